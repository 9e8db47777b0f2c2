/*
 * Accepts the two package switches on the command line and answers either with the same fixed
 * line, without registering anything.
 */
#include "explorer/Kiv.Explorer.SparsePackage.h"

#include <cstdio>

namespace kiv {

void RegisterSparsePackageSwitches(IKivCommandLineParser& pParser) {
  for (const char* name : {"REGISTERPACKAGE", "UNREGISTERPACKAGE"})
    pParser.RegisterCmdLineSwitch(
        name, [](const Ref<ICommandLineItem>&) { std::printf("%s\n", cPackageNotAvailable); }, {TTimeMoment::tmCreate},
        TValueExpected::veNo, true, nullptr, false);
}

} // namespace kiv
