#include "lib/core/Kiv.FileFilters.h"
#include "lib/io/Kiv.IO.Files.h"
#include "lib/core/Kiv.ProductInfo.h"
#include "lib/core/Kiv.Resources.h"
#include "lib/core/Kiv.MainThread.h"
#include "shell/controls/Kiv.Shell.DriveList.h"
#include "shell/namespace/Kiv.Shell.Columns.h"
#include "export/ui/Kiv.UI.ListView.h"
#include "ui/core/Kiv.UI.Printers.h"
#include "options/Vastmere.Options.h"
#include "app/main/window/Vastmere.UI.Main.ExportCommands.h"
#include "app/main/window/Vastmere.UI.Main.ScanCommands.h"
#include "app/main/window/Vastmere.UI.Main.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QKeySequence>
#include <QElapsedTimer>
#include <QPointer>
#include <QPrinter>

#include <algorithm>
#include <filesystem>
#include <memory>

namespace kiv {

namespace {

using TElement = Ref<IHierarchicalElement>;

// The space of a size column in bytes ("251000000000 Bytes"), so that a workbook types the
// whole column as numbers of one unit; empty where the list shows no number.
std::string SpaceInBytes(TKivDriveList& pDrives, TKivCheckableListItem* pItem, int pColumn) {
  auto* drive = dynamic_cast<TKivDriveListItem*>(pItem);
  if (!drive || drive->NotResponding || drive->TotalSpace <= 0) return {};
  const TShellColumnId& id = pDrives.ShellColumn(pColumn).Id;
  const int64_t bytes = id == TShellColumns::FullCapacity()         ? drive->TotalSpace
                        : id == TShellColumns::FreeSize()           ? drive->FreeSpace
                        : id == TCustomDriveListColumns::UsedSize() ? drive->UsedSpace()
                                                                    : -1;
  if (bytes < 0) return {};
  return std::to_string(bytes) + " " + TrimChars(TSizeUnitHelper::GetUnitText(TSizeUnit::suByte), " ", true, true);
}

// The drive list's shown columns in their order and its rows as it shows them, in a report list
// that the list writers and the list printer take; with pSizesInBytes its sizes are in bytes.
std::unique_ptr<TListViewEx> AsReportList(TKivDriveList* pDrives, bool pSizesInBytes = false) {
  auto list = std::make_unique<TListViewEx>();
  if (!pDrives) return list;
  std::vector<int> columns;
  for (int c = 0; c < pDrives->ShellColumnCount(); ++c)
    if (pDrives->IsColumnVisible(pDrives->ShellColumn(c).Id)) columns.push_back(c);
  std::sort(columns.begin(), columns.end(),
            [&](int a, int b) { return pDrives->GetColumnPosition(a) < pDrives->GetColumnPosition(b); });
  list->setColumnCount(static_cast<int>(columns.size()));
  QStringList headers;
  for (int c : columns) headers << QString::fromStdString(pDrives->Column(c).Text);
  list->setHeaderLabels(headers);
  for (size_t i = 0; i < columns.size(); ++i)
    list->setColumnWidth(static_cast<int>(i), std::max(pDrives->GetColumnWidth(columns[i]), i == 0 ? 200 : 60));
  for (TKivCheckableListItem* item : pDrives->Items()) {
    auto* row = new QTreeWidgetItem(list.get());
    for (size_t i = 0; i < columns.size(); ++i) {
      std::string text = pSizesInBytes ? SpaceInBytes(*pDrives, item, columns[i]) : std::string();
      if (text.empty()) text = pDrives->OnGetText(item->Node, columns[i]);
      row->setText(static_cast<int>(i), QString::fromStdString(text));
    }
  }
  return list;
}

// Until every row has its space or has not answered within its timeout, at most 10 s, with the
// events and the workers' answers handled meanwhile.
void WaitForSpace(TKivDriveList& pDrives) {
  QElapsedTimer timer;
  timer.start();
  while (pDrives.IsPopulating() && timer.elapsed() < 10000) {
    QApplication::processEvents(QEventLoop::AllEvents, 20);
    TMainThreadQueue::CheckSynchronize(std::chrono::milliseconds(5));
  }
}

// The options' colours of the bars, light or dark.
void ApplyBarColours(TKivDriveList& pDrives) {
  Ref<TGlobalOptions> options = TGlobalOptions::Instance();
  const bool dark = options && options->IsDarkMode();
  pDrives.StatusBarColor = dark ? QColor(0, 191, 83) : QColor(0, 232, 0);
  pDrives.WarnColor = dark ? QColor(232, 180, 23) : QColor(255, 255, 0);
  pDrives.ErrorColor = dark ? QColor(234, 0, 0) : QColor(255, 0, 0);
  pDrives.viewport()->update();
}

// The used-space column is shown as the options remember.
void ApplyCustomColumns(TKivDriveList& pDrives) {
  Ref<TGlobalOptions> options = TGlobalOptions::Instance();
  const TMetaDataArray visible = options ? options->GetVisibleDriveListCustomColumns() : TMetaDataArray();
  const bool used = std::find(visible.begin(), visible.end(), TCustomDriveListColumns::UsedSize()) != visible.end();
  pDrives.SetColumnVisibility(TCustomDriveListColumns::UsedSize(), used);
}

void SaveCustomColumns(TKivDriveList& pDrives) {
  if (Ref<TGlobalOptions> options = TGlobalOptions::Instance())
    options->SetVisibleDriveListCustomColumns(pDrives.IsColumnVisible(TCustomDriveListColumns::UsedSize())
                                                  ? TMetaDataArray{TCustomDriveListColumns::UsedSize()}
                                                  : TMetaDataArray{});
}

// Excel for an Excel file name, CSV for ".csv" in any case, else text; the medium's settings
// decide on appending, the header line and the CSV separator. A text file separates its fields
// by tabs, as its values hold blanks ("251 GB"); a workbook gets the sizes in bytes. 0 on success.
uint32_t SaveReportList(TKivDriveList* pDrives, const std::string& pFileName) {
  const TMediaType media = TFile::IsExcelFile(pFileName)            ? TMediaType::cmExcel
                           : TFile::HasExtension(pFileName, ".csv") ? TMediaType::cmCSV
                                                                    : TMediaType::cmText;
  Ref<TGlobalOptions> options = TGlobalOptions::Instance();
  Ref<TMediaSettings> settings = options ? options->MediaSettings(media) : nullptr;
  const bool append = settings && settings->GetAppendtoFiles();
  const bool header = !settings || settings->IncludeHeader();
  const std::string separator = media == TMediaType::cmText ? std::string("\t")
                                : settings                  ? settings->GetListSeparator()
                                                            : std::string();
  std::unique_ptr<TListViewEx> list = AsReportList(pDrives, media == TMediaType::cmExcel);
  return ExportListViewToFile(list.get(), pFileName, append, header, separator, "", false, nullptr, "", false);
}

// The drive list in the presenter manager (its key is "ScansList"), so that exports find it as
// they find the other views. It shows no element: the drives do not follow the current folder,
// but a change of the options gives the list their paths, names, row height and colours.
class TDriveListPresenter : public TInterfacedObject,
                            public virtual IPresenter<TElement>,
                            public virtual ISimpleFileExportable {
public:
  TDriveListPresenter(TMainForm& pForm, Ref<IPresenterManager<TElement>> pManager)
      : fForm(&pForm), fManager(std::move(pManager)), fToken(TCancellationToken::Construct()) {
    if (TKivDriveList* drives = Drives()) {
      drives->SetAutoSizeColumn(0);
      ApplyCustomColumns(*drives);
      ApplyBarColours(*drives);
    }
  }

  void Update(const TElement&, TUpdateLevel pLevel) override {
    if (pLevel != TUpdateLevel::ualConfigChanged) return;
    if (!IsMainThread()) {
      Ref<IPresenter<TElement>> self(this);
      TMainThreadQueue::Queue([self] { self->Update(nullptr, TUpdateLevel::ualConfigChanged); });
      return;
    }
    TKivDriveList* drives = Drives();
    if (!drives || fToken->IsCancellationRequested() || !drives->isEnabled()) return;
    SaveCustomColumns(*drives);
    ApplyBarColours(*drives);
    ApplyDriveListOptions(*drives);
    drives->SmartRefresh();
  }
  Ref<IPresenterManager<TElement>> GetPresenterManager() override { return fManager; }
  void Dispose() override {
    if (TKivDriveList* drives = Drives(); drives && !fToken->IsCancellationRequested()) SaveCustomColumns(*drives);
    fToken->Cancel();
    fManager = nullptr;
  }

  void SaveToFile(const std::string& pFileName) override {
    TKivDriveList* drives = Drives();
    if (!drives) return;
    WaitForSpace(*drives);
    SaveReportList(drives, pFileName);
  }

private:
  TKivDriveList* Drives() const { return fForm ? fForm->findChild<TKivDriveList*>("DriveList") : nullptr; }

  QPointer<TMainForm> fForm;
  Ref<IPresenterManager<TElement>> fManager;
  Ref<ICancellationToken> fToken;
};

void ExportDriveList(TMainForm& pForm, TFileFilter pFileType) {
  TKivSaveDialogProperties properties = TKivSaveDialogProperties::Create(
      GetApplicationTitle() + " " + LoadResString("Export"),
      {TFileFilter::ffText, TFileFilter::ffCsv, TFileFilter::ffExcelSave, TFileFilter::ffAllFiles}, pFileType);
  properties.FileName = "Drives";
  properties.ShowFileTypeExtensions = true;
  if (!TMainWindowOutput::Questions().ChooseFile(properties) || properties.FileName.empty()) return;
  std::string file = properties.FileName;
  // A type chosen in the dialog gives a name without one its extension.
  if (std::filesystem::path(file).extension().empty()) {
    if (properties.FileFilterSelected == TFileFilter::ffCsv) file += ".csv";
    else if (properties.FileFilterSelected == TFileFilter::ffExcelSave) file += ".xlsx";
    else if (properties.FileFilterSelected == TFileFilter::ffText) file += ".txt";
  }
  Ref<IPresenterManager<TElement>> manager = pForm.PresenterManager();
  Ref<IPresenter<TElement>> presenter = manager ? manager->GetPresenter(PresenterIDOfKey("ScansList")) : nullptr;
  if (Ref<ISimpleFileExportable> exportable = Query<ISimpleFileExportable>(presenter)) exportable->SaveToFile(file);
}

} // namespace

bool SaveDriveListToFile(const std::string& pFileName, std::string& pError) {
  TKivDriveList drives;
  drives.SetDefaultUpdateInterval(0);
  ApplyCustomColumns(drives);
  ApplyDriveListOptions(drives);
  WaitForSpace(drives);
  const uint32_t code = SaveReportList(&drives, pFileName);
  if (code != 0) pError = "the file could not be written (error " + std::to_string(code) + ").";
  return code == 0;
}

void AddDriveListCommands(TMainForm& pForm) {
  TMainForm* form = &pForm;
  if (Ref<IPresenterManager<TElement>> manager = pForm.PresenterManager())
    manager->RegisterPresenter(PresenterIDOfKey("ScansList"),
                               Ref<IPresenter<TElement>>(Make<TDriveListPresenter>(pForm, manager)), false);
  pForm.AddCommand("DriveListSaveAction", "&Export", "Export the drive list to a file.", QKeySequence(),
                   [form] { ExportDriveList(*form, TFileFilter::ffText); });
  struct TExport {
    const char* Name;
    const char* Caption;
    TFileFilter Type;
  };
  for (const TExport& e : {TExport{"ExportDriveListToTxtAction", "&Text file", TFileFilter::ffText},
                           TExport{"ExportDriveListToCsvAction", "&Comma separated values (CSV)", TFileFilter::ffCsv},
                           TExport{"ExportDriveListToExcelAction", "&Microsoft Excel file", TFileFilter::ffExcelSave}}) {
    const TFileFilter type = e.Type;
    pForm.AddCommand(e.Name, e.Caption, "Export the drive list to a file.", QKeySequence(),
                     [form, type] { ExportDriveList(*form, type); });
  }
  pForm.AddCommand("PrintDriveListAction", "Prin&t", "Print the drive list.", QKeySequence(), [form] {
        if (!TMainWindowOutput::Questions().PrintDialog()) return;
        std::unique_ptr<TListViewEx> list = AsReportList(form->findChild<TKivDriveList*>("DriveList"));
        TListViewPrint::PrintListView(list.get(), 32, TProductInfo::ProductName(), TPrinterUtils::Printer());
      })->setVisible(TMainWindowOutput::CanExport(TMediaType::cmPrinter));
  pForm.AddCommand("ListViewCopyAction", "&Copy", "Copy the drive list to the clipboard.", QKeySequence(), [form] {
    std::unique_ptr<TListViewEx> list = AsReportList(form->findChild<TKivDriveList*>("DriveList"));
    QApplication::clipboard()->setText(QString::fromStdString(GetListViewText(list.get(), true, "\t", "")));
  });
}

} // namespace kiv
