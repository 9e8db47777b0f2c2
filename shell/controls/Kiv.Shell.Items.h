// What the folder list's items and the folder tree's nodes share: their flags and the colour a
// compressed or encrypted item's caption takes.
#pragma once

#include "lib/core/Kiv.Sets.h"
#include "shell/namespace/KivShellBrowser.h"

#include <QColor>

#include <cstdint>

namespace kiv {

// Bit n of the set is the flag of ordinal n.
enum class TKivShellItemFlag : uint8_t {
  sitIsFolder, sitCompressed, sitEncrypted, sitIsSlow, sitIsRoot, sitSticky, sitFilledAsync, sitCustomCaption, sitDummy
};
using TKivShellItemFlags = TSet<TKivShellItemFlag>;

// Blue for a compressed item with soColorCompressed, green for an encrypted one with
// soColorEncrypted (green when both apply); an invalid colour otherwise.
QColor ShellItemTextColor(TKivShellItemFlags pFlags, TKivShellShowOptions pOptions);

} // namespace kiv
