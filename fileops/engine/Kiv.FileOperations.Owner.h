// Giving files another owner through their roots' "setowner" command, as the windows' change-owner
// commands do it.
#pragma once

#include "model/Kiv.RaziRovorAzidodovir.Interfaces.h"

#include <string>

namespace kiv {

// Each object, last first, gets pOwner (an account name) as its owner; a failure asks whether to
// go on (Abort, Ignore, Ignore all). No object whose root offers the command: an error dialog.
// The number of objects whose owner changed.
int32_t ChangeOwnerOf(const THierarchicalObjects& pObjects, const std::string& pOwner);

} // namespace kiv
