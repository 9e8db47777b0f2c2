// A path on one line: the item's icon, an optional check box and the path, shortened in the
// middle when it is too wide (the first folders that fit, "..", the last part); a double click
// opens the item. And the path edit: an edit with a browse button for a folder or a file, which
// tells whether the typed path exists and matches its file filter.
#pragma once

#include "lib/concurrency/Kiv.Threading.h"
#include "shell/namespace/KivItemIdList.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <string>

class QCheckBox;
class QLineEdit;
class QToolButton;

namespace kiv {

class TKivImageFromImageList;
class TKivSystemImageListView;

enum class TDisplayType : uint8_t { dtAuto, dtDisplayName };

class TKivPathLabel : public QWidget {
public:
  explicit TKivPathLabel(QWidget* pParent = nullptr);
  ~TKivPathLabel() override;

  static const char* Version();

  std::string Path() const { return fPath; }
  void SetPath(const std::string& pPath);
  Ref<IItemIdList> ItemIdList() const { return fItemIdList; }
  void SetItemIdList(Ref<IItemIdList> pValue);
  TDisplayType DisplayType() const { return fDisplayType; }
  void SetDisplayType(TDisplayType pValue);
  bool ShowCheckbox() const { return fCheckbox != nullptr; }
  void SetShowCheckbox(bool pValue);
  bool ShowIcon() const { return fImage != nullptr; }
  void SetShowIcon(bool pValue);
  bool Checked() const;
  void SetChecked(bool pValue);
  bool UsePathAsHint = true;
  bool ExecuteOnDblClick = true;
  std::function<void()> OnCheckStateChanged;
  std::function<void()> OnDblClick;

  // The text shown now (shortened or whole).
  QString Caption() const { return fCaption; }
  void FullRefresh();

  // pText shortened to fit pLimit as the width function measures: the head keeps whole leading
  // folders, ".." and the delimiter stand for what is left out, the last part stays; what still
  // does not fit loses its end to "...". Counts UTF-16 units and never splits a surrogate pair.
  static QString ShortenDisplayPath(const QString& pText, int pLimit, const std::function<int(const QString&)>& pWidth);

protected:
  void paintEvent(QPaintEvent* pEvent) override;
  void resizeEvent(QResizeEvent* pEvent) override;
  void mouseDoubleClickEvent(QMouseEvent* pEvent) override;
  void keyReleaseEvent(QKeyEvent* pEvent) override;
  void changeEvent(QEvent* pEvent) override;

private:
  void UpdateDisplayPath();
  void AdjustLayout();
  void UpdateCaption();
  void ExecuteItem();
  int TextLeft() const;

  std::string fPath;
  Ref<IItemIdList> fItemIdList;
  TDisplayType fDisplayType = TDisplayType::dtAuto;
  QString fDisplayPath;
  QString fCaption;
  QString fOwnHint;
  QCheckBox* fCheckbox = nullptr;
  TKivImageFromImageList* fImage = nullptr;
  std::unique_ptr<TKivSystemImageListView> fImages;
  CancellationToken fCancellationToken;
};

class TKivPathEdit : public QWidget {
public:
  explicit TKivPathEdit(QWidget* pParent = nullptr);
  ~TKivPathEdit() override;

  static const char* Version();

  std::string Path() const;
  // The same text in another letter case changes nothing.
  void SetPath(const std::string& pPath);
  bool FolderMode() const { return fFolderMode; }
  void SetFolderMode(bool pValue);
  // "Description|mask;mask|Description|mask"; a last element without partner is its own mask.
  std::string FileFilter;
  std::string DialogTitle;
  std::string DefaultExt;
  std::string DialogButtonCaption;
  std::string InitialDialogPath;
  bool OpenDialogButtonEnabled() const;
  void SetOpenDialogButtonEnabled(bool pValue);

  // Whether the text names an existing folder (folder mode) or file.
  bool IsValidPath() const;
  // Whether the file name part matches the filter's masks (a folder path passes in folder mode).
  bool CheckFilter() const;

  std::function<void()> OnChange;
  std::function<void()> OnClick;
  std::function<void(bool& pAllowOpen)> OnButtonClick;
  // The dialogs; tests put their own in.
  std::function<bool(std::string& pPath)> BrowseForFolder;
  std::function<bool(std::string& pPath)> BrowseForFile;

  QLineEdit* Edit() const { return fEdit; }
  QToolButton* Button() const { return fButton; }

  void BrowseClick();

private:
  bool DefaultBrowseForFolder(std::string& pPath);
  bool DefaultBrowseForFile(std::string& pPath);

  QLineEdit* fEdit = nullptr;
  QToolButton* fButton = nullptr;
  bool fFolderMode = false;
  QString fHint;
};

} // namespace kiv
