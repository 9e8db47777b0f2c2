// Globally unique identifiers: the braced text form {0D152F90-A31E-4091-AD70-7D027A7CBB81}.
// The one definition of TGUID lives with the core's shell services.
#pragma once

#include "lib/core/Kiv.Shell.Services.h"
