// The box that floats over a tile or row so that the user can rename its object in place: Enter
// or clicking elsewhere keeps the new name, Escape drops it. The new name is reported once, after
// the box has closed, on the main thread.
#pragma once

#include "lib/core/Kiv.Core.h"

#include <functional>
#include <memory>
#include <string>

class QLineEdit;
class QWidget;

namespace kiv {

class IHierarchicalObject;

class TRenameCaption {
public:
  using TRenamedProc = std::function<void(const std::string& pNewName)>;

  TRenameCaption();
  ~TRenameCaption();
  TRenameCaption(const TRenameCaption&) = delete;
  TRenameCaption& operator=(const TRenameCaption&) = delete;

  // pRenamedProc may be empty: the box then closes without reporting.
  void Show(const std::string& pCurrentName, int x, int y, int pWidth, TRenamedProc pRenamedProc);
  // At screen position x, y; the name without its extension is selected.
  void Popup(int x, int y, int pWidth);
  // Hidden; nothing is reported.
  void Close();
  bool Visible() const;
  // When shown: the text of this moment is reported once the current event has been handled.
  void ExecuteAndClose();

  // The selection Popup makes for pName: its first pLength UTF-16 units from the start.
  static int SelectionLength(const std::string& pName);

  QWidget* ProxyWindow() const;
  QLineEdit* Edit() const;

private:
  struct TImpl;
  std::unique_ptr<TImpl> fImpl;
};

// Shows pBox over the object's tile with the object's name; a committed new name goes to the
// rename command of the object's root, whose failures are shown as the program shows errors.
void RenameInPlace(TRenameCaption& pBox, const Ref<IHierarchicalObject>& pObject, int x, int y, int pWidth);

} // namespace kiv
