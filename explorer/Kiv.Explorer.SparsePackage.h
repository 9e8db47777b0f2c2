// The package that gives the program an identity for the newer context menu of another system.
// No file manager here needs one: the switches are accepted and say so, and the options never
// use that menu.
#pragma once

#include "lib/settings/Kiv.CommandLineParser.h"

namespace kiv {

inline constexpr const char* cPackageNotAvailable = "The context-menu package is not available on this system.";

// "REGISTERPACKAGE" and "UNREGISTERPACKAGE" at the moment tmCreate: the answer on standard output.
void RegisterSparsePackageSwitches(IKivCommandLineParser& pParser);

} // namespace kiv
