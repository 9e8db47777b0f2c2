#include "Kiv.FileFilters.h"
#include "Kiv.IO.Files.h"
#include "Kiv.ProductInfo.h"
#include "Kiv.Resources.h"
#include "Kiv.UI.ListView.h"
#include "Kiv.UI.Printers.h"
#include "Vastmere.Options.h"
#include "Vastmere.UI.Main.ExportCommands.h"
#include "Vastmere.UI.Main.ScanCommands.h"
#include "Vastmere.UI.Main.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QKeySequence>
#include <QListWidget>
#include <QPointer>
#include <QPrinter>

#include <algorithm>
#include <filesystem>
#include <memory>

namespace kiv {

namespace {

using TElement = Ref<IHierarchicalElement>;

// The drive list's rows as it shows them, in a report list that the list writers and the list
// printer take.
std::unique_ptr<TListViewEx> AsReportList(const std::vector<std::string>& pTexts, int pWidth) {
  auto list = std::make_unique<TListViewEx>();
  list->setColumnCount(1);
  list->setHeaderLabels({QString::fromStdString(LoadResString("Name"))});
  list->setColumnWidth(0, std::max(pWidth, 200));
  for (const std::string& text : pTexts) {
    auto* row = new QTreeWidgetItem(list.get());
    row->setText(0, QString::fromStdString(text));
  }
  return list;
}

std::unique_ptr<TListViewEx> AsReportList(QListWidget* pDrives) {
  std::vector<std::string> texts;
  for (int i = 0; pDrives && i < pDrives->count(); ++i) texts.push_back(pDrives->item(i)->text().toStdString());
  return AsReportList(texts, pDrives ? pDrives->width() : 0);
}

// Excel for an Excel file name, CSV for ".csv" in any case, else text; the medium's settings
// decide on appending, the header line and the separator. 0 on success.
uint32_t SaveReportList(TListViewEx* pList, const std::string& pFileName) {
  const TMediaType media = TFile::IsExcelFile(pFileName)            ? TMediaType::cmExcel
                           : TFile::HasExtension(pFileName, ".csv") ? TMediaType::cmCSV
                                                                    : TMediaType::cmText;
  Ref<TGlobalOptions> options = TGlobalOptions::Instance();
  Ref<TMediaSettings> settings = options ? options->MediaSettings(media) : nullptr;
  const bool append = settings && settings->GetAppendtoFiles();
  const bool header = !settings || settings->IncludeHeader();
  std::string separator = settings ? settings->GetListSeparator() : std::string();
  if (media == TMediaType::cmText && separator.empty()) separator = "\t";
  return ExportListViewToFile(pList, pFileName, append, header, separator, "", false, nullptr, "", false);
}

// The drive list in the presenter manager (its key is "ScansList"), so that exports find it as
// they find the other views. It shows no element: the drives do not follow the current folder.
class TDriveListPresenter : public TInterfacedObject,
                            public virtual IPresenter<TElement>,
                            public virtual ISimpleFileExportable {
public:
  TDriveListPresenter(TMainForm& pForm, Ref<IPresenterManager<TElement>> pManager)
      : fForm(&pForm), fManager(std::move(pManager)) {}

  void Update(const TElement&, TUpdateLevel) override {}
  Ref<IPresenterManager<TElement>> GetPresenterManager() override { return fManager; }
  void Dispose() override { fManager = nullptr; }

  void SaveToFile(const std::string& pFileName) override {
    QListWidget* drives = fForm ? fForm->findChild<QListWidget*>("DriveList") : nullptr;
    if (!drives) return;
    std::unique_ptr<TListViewEx> list = AsReportList(drives);
    SaveReportList(list.get(), pFileName);
  }

private:
  QPointer<TMainForm> fForm;
  Ref<IPresenterManager<TElement>> fManager;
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
  std::vector<std::string> texts;
  for (const auto& row : DriveListRows()) texts.push_back(row.second);
  std::unique_ptr<TListViewEx> list = AsReportList(texts, 0);
  const uint32_t code = SaveReportList(list.get(), pFileName);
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
        std::unique_ptr<TListViewEx> list = AsReportList(form->findChild<QListWidget*>("DriveList"));
        TListViewPrint::PrintListView(list.get(), 32, TProductInfo::ProductName(), TPrinterUtils::Printer());
      })->setVisible(TMainWindowOutput::CanExport(TMediaType::cmPrinter));
  pForm.AddCommand("ListViewCopyAction", "&Copy", "Copy the drive list to the clipboard.", QKeySequence(), [form] {
    std::unique_ptr<TListViewEx> list = AsReportList(form->findChild<QListWidget*>("DriveList"));
    QApplication::clipboard()->setText(QString::fromStdString(GetListViewText(list.get(), true, "\t", "")));
  });
}

} // namespace kiv
