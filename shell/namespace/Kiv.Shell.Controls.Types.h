// The small types the shell controls and the shell browser share: event arguments, the custom
// icon hook, drop effects and the answers of the item enumeration.
#pragma once

#include "lib/core/Kiv.Sets.h"
#include "shell/namespace/Kiv.Shell.Types.h"

#include <cstdint>
#include <functional>
#include <string>

namespace kiv {

// How a shell command was started.
enum class TCommandSource : uint8_t { Call, Keyboard, ContextMenu };

// The check-box state of an item in a selection list.
enum class TKivSelectionState : uint8_t { ssUnused, ssDisabled, ssChecked, ssUnChecked, ssGrayed };

struct TBeforeCommandEventArgs {
  TShellCommand fCommand;
  Ref<IItemIdListCollection> fItems;
  TCommandSource fCommandSource = TCommandSource::Call;
  bool fCancel = false;

  static TBeforeCommandEventArgs Create(TShellCommand pCommand, Ref<IItemIdListCollection> pItems,
                                        TCommandSource pCommandSource) {
    return TBeforeCommandEventArgs{std::move(pCommand), std::move(pItems), pCommandSource, false};
  }
};

// May set fCancel.
using TBeforeCommandFunc = std::function<void(TBeforeCommandEventArgs& pArgs)>;

struct TKivSearchEventArgs {
  std::string fQuery;
  std::string fFolderPath;
  bool fSearchRecursive = true;

  static TKivSearchEventArgs Create(std::string pQuery, std::string pFolderPath) {
    return TKivSearchEventArgs{std::move(pQuery), std::move(pFolderPath), true};
  }
};

struct TCustomizeIconEventArgs {
  bool fCustomized = false;
  // The image list of the user interface; not owned.
  void* fImageList = nullptr;
  int32_t fImageIndex = 0;
  std::string fCaption;

  void SetCaption(std::string pCaption) {
    fCaption = std::move(pCaption);
    fCustomized = true;
  }
  void SetImageIndex(int32_t pImageIndex) {
    fImageIndex = pImageIndex;
    fCustomized = true;
  }
  void SetImageList(void* pImageList) {
    fImageList = pImageList;
    fCustomized = true;
  }
};

using TCustomizeIconEvent =
    std::function<void(void* pSender, const std::string& pPath, TCustomizeIconEventArgs& pEventArgs)>;

// The process-wide hook that lets the application give a path its own icon or caption. Its
// question and the answer that follows it belong together on the main thread.
class TGlobalCustomIconHandler {
public:
  TGlobalCustomIconHandler() = delete;

  // An empty handler removes it.
  static void SetOnGetCustomIconForPath(TCustomizeIconEvent pHandler);
  static bool HasCustomization(void* pSender, const std::string& pPath);
  // The arguments as the last HasCustomization left them.
  static TCustomizeIconEventArgs GetCustomization();
};

// Drop effects; a set is kept in a byte (bit n = member n).
enum class TKivDropEffect : uint8_t { deDefault, deCopy, deMove, deLink, deNone };
using TKivDropEffects = TSet<TKivDropEffect>;

// The effect bits of drag and drop: none 0, copy 1, move 2, link 4.
TKivDropEffect ToKivDropEffect(uint32_t pDropEffect);
uint32_t ToDropEffect(TKivDropEffect pEffect);
// Copy, move and link for deDefault; nothing for deNone; else the members' bits.
uint32_t DropEffectsToMask(TKivDropEffects pEffects);
// deNone and deDefault, newly added, exclude all other members; other members added to a set
// that holds one of them remove it.
void AssignDropEffects(TKivDropEffects& pCurrent, TKivDropEffects pNew);

// Answers of the shell browser's item enumeration.
enum class TEnumResult : uint8_t { sbnNoMoreItems, sbnOK, sbnAsync };

} // namespace kiv
