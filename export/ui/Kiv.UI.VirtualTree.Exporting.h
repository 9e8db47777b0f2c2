// What a tree or list control shows, as text: delimited text, CSV, HTML or RTF made of the
// control's visible columns and the cell texts it displays, and the actions that export or copy
// it. The control is only read on the main thread; other threads wait for it there.
#pragma once

#include "lib/core/Kiv.FileFilters.h"
#include "model/Kiv.RaziRovorAzidodovir.Interfaces.h"
#include "lib/core/Kiv.UI.Dialogs.h"
#include "ui/controls/Kiv.UI.VirtualTree.h"

#include <QAction>

#include <functional>

#include <memory>
#include <string>
#include <vector>

namespace kiv {

enum class TVTExportType : uint8_t { etText, etHTML, etRTF, etExcel, etPDF, etCSV };
enum class TVSTTextSourceType : uint8_t { tstAll, tstSelected, tstChecked };

struct TVtExportSettings {
  TFileFilter FileType = TFileFilter::ffText;
  bool Append = true;
  bool IncludeHeader = true;
  std::string Separator;
  std::string Quote;
  TMarkStates MarkStates;
  bool ExpandedOnly = false;
  Ref<IKivProgressControl> Progress;
  std::string IndentString;
  std::string Title;
  std::shared_ptr<std::vector<std::string>> SubTitleList;
  struct TMargins {
    int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
  } Margins;

  static TVtExportSettings Create(TFileFilter pFileType, const std::string& pTitle);
  TVSTTextSourceType GetTextSourceType() const;
  TVTExportType GetVtExportType() const;
};

// Couples a progress control to the nodes a representation writes.
class TVTExportProgress : public TDisposableObject {
public:
  TVTExportProgress(Ref<IKivProgressControl> pProgress, TVirtualStringTreeEx* pTree, TMarkStates pMarkStates);
  void Dispose() override;
  // One node written; false when the user asked to stop.
  bool NodeExported();
  const Ref<IKivProgressControl>& Progress() const { return fProgress; }

private:
  Ref<IKivProgressControl> fProgress;
  TVirtualStringTreeEx* fVirtualTree = nullptr;
};

class TVirtualStringTreeHelper {
public:
  TVirtualStringTreeHelper() = delete;
  // ENotImplemented for another file type.
  static std::string GetTextualRepresentation(TVirtualStringTreeEx& pTree, const TVtExportSettings& pSettings);
};

// The base of the actions that export a tree control; the control is the action's own tree or,
// without one, the widget that has the focus when the action runs.
class TVirtualStringTreeExport : public QAction {
public:
  explicit TVirtualStringTreeExport(QObject* pParent = nullptr);

  TVirtualStringTreeEx* GetTree() const { return fTree; }
  void SetTree(TVirtualStringTreeEx* pTree) { fTree = pTree; }
  bool GetIncludeHeader() const { return fIncludeHeader; }
  void SetIncludeHeader(bool pValue) { fIncludeHeader = pValue; }
  bool GetSelectedOnly() const { return fSelectedOnly; }
  void SetSelectedOnly(bool pValue) { fSelectedOnly = pValue; }
  bool GetExpandedOnly() const { return fExpandedOnly; }
  void SetExpandedOnly(bool pValue) { fExpandedOnly = pValue; }

  std::string GetTreeText(TVirtualStringTreeEx& pTree, TFileFilter pFileFilter);
  void ExecuteTarget(QObject* pTarget);

protected:
  virtual Ref<IKivProgressControl> CreateProgress();
  virtual void DoExport(TVirtualStringTreeEx& pTree) = 0;

  std::string fSeparator = "\t";
  std::string fQuote;
  bool fIncludeHeader = true;
  bool fSelectedOnly = false;
  bool fExpandedOnly = false;

private:
  TVirtualStringTreeEx* fTree = nullptr;
};

// "&Copy to Clipboard": the tree as text ("CF_Text") and as CSV.
class TVirtualStringTreeCopy : public TVirtualStringTreeExport {
public:
  explicit TVirtualStringTreeCopy(QObject* pParent = nullptr);

protected:
  void DoExport(TVirtualStringTreeEx& pTree) override;
};

// "&Save...": the tree as a text, CSV or HTML file, or, when the rows are objects with paths, the
// list of their full paths (one a line).
class TVirtualStringTreeSave : public TVirtualStringTreeExport {
public:
  explicit TVirtualStringTreeSave(QObject* pParent = nullptr);

  // The full paths of the rows in their order; without it no path list is offered.
  std::function<std::vector<std::string>()> Paths;
  // The save dialog (the record holds the offered types and the path-list box); tests answer
  // instead of it. None restores the dialog.
  using TChooseFile = std::function<bool(TKivSaveDialogProperties& pProperties)>;
  static void SetChooseFile(TChooseFile pChooseFile);

protected:
  void DoExport(TVirtualStringTreeEx& pTree) override;
};

} // namespace kiv
