/*
 * Tests the encrypted flag before the compressed one, so the order of the two checks decides the
 * colour of an item that has both.
 */
#include "shell/controls/Kiv.Shell.Items.h"

namespace kiv {

QColor ShellItemTextColor(TKivShellItemFlags pFlags, TKivShellShowOptions pOptions) {
  if (pOptions.Contains(TKivShellShowOption::soColorEncrypted) && pFlags.Contains(TKivShellItemFlag::sitEncrypted))
    return QColor(0, 0x80, 0);
  if (pOptions.Contains(TKivShellShowOption::soColorCompressed) && pFlags.Contains(TKivShellItemFlag::sitCompressed))
    return QColor(0, 0, 0xFF);
  return {};
}

} // namespace kiv
