/*
 * Checks the texts, the decisions and the error window of the file operation dialogs. Small root
 * and object classes feed them paths, protocol prefixes and errors, and the fixture installs a
 * presentation that records the dialog content and answers with a preset result, so a test reads
 * both what would be asked and what the caller does with the reply. The prefix of a root steers
 * much of the behaviour, from the system folder warning to the trash support. The presentation is
 * global, so the fixture sets it before each test and removes it afterwards. The error list is the
 * exception and opens a real modal window.
 */
#include "lib/core/Kiv.Application.h"
#include "model/Kiv.Hierarchical.Exporting.Settings.h"
#include "options/Kiv.RaziRovorAzidodovir.Options.h"
#include "lib/settings/Kiv.GlobalOptions.h"
#include "model/Kiv.RaziRovorAzidodovir.Root.h"
#include "lib/core/Kiv.Resources.h"
#include "model/Kiv.RaziRovorAzidodovir.RootOperations.Base.h"
#include "lib/settings/Kiv.ServiceLocator.h"
#include "ui/controls/Kiv.UI.RaziRovorAzidodovir.h"

#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>

#include "ui/controls/tests/FormsTestSupport.h"
#include "testsupport/Kiv.Test.ModalDriver.h"

#include <gtest/gtest.h>

using namespace kiv;
using namespace kiv::testing;

namespace {
// The product options of a test, never saved.
class TTestProductOptions : public TKIVVedoZaredGlobalOptions {
public:
  TTestProductOptions()
      : TKIVVedoZaredGlobalOptions(nullptr, TGlobalOptionsConfig::Create("GlobalOptions.xml", TSaveBeforeDestroy::sbdNever,
                                                                         0, false)) {}
};
} // namespace

namespace {

// A root with a chosen path and protocol prefix and nothing to scan. The prefix is what the tests
// vary to make the same paths count as local, remote or without a trash.
class TPrefixRoot : public TBaseRoot {
public:
  TPrefixRoot(std::string pPath, std::string pPrefix) : TBaseRoot(std::move(pPath)), fPrefix(std::move(pPrefix)) {}
  Ref<IHierarchicalElement> GetHierarchicalObject() override { return nullptr; }
  void Scan() override {}
  std::string GetFormattedString(const TShellColumnId& pColumn) override {
    // Replaces the prefix column alone; other columns keep the answer of the base class.
    if (pColumn == TViewTypeHelper::ToMetaData(TViewType::vt_ProtocolPrefix)) return fPrefix;
    return TBaseRoot::GetFormattedString(pColumn);
  }

private:
  std::string fPrefix;
};

// A file with a fixed path, root and error text; the remaining interface methods return neutral
// values. It keeps a reference to its root, so the root lives at least as long as the object.
class TObject : public TInterfacedObject, public virtual IHierarchicalObject {
public:
  TObject(std::string pPath, Ref<IHierarchicalRoot> pRoot, std::string pError = {})
      : fPath(std::move(pPath)), fRoot(std::move(pRoot)), fError(std::move(pError)) {}
  std::string GetFormattedString(const TShellColumnId& pColumn) override {
    if (pColumn == TViewTypeHelper::ToMetaData(TViewType::vt_DisplayPath)) return fPath;
    if (pColumn == TViewTypeHelper::ToMetaData(TViewType::vt_Error)) return fError;
    return {};
  }
  int64_t GetPlainValue(const TShellColumnId&) override { return 0; }
  // For "/data/a b.txt" the last slash is at 5 and the name starts at 6. Without a slash rfind
  // gives npos, and adding 1 wraps to 0, so the whole path is the name.
  std::string GetObjectName() override { return fPath.substr(fPath.rfind('/') + 1); }
  std::string GetFullPath() override { return fPath; }
  TAttributes GetAttributes() override { return {}; }
  TKivFileTime GetLastAccessDate() override { return {}; }
  TKivFileTime GetLastChangeDate() override { return {}; }
  int64_t GetSize() override { return 0; }
  int64_t GetAllocated() override { return 0; }
  bool IsFolder() override { return false; }
  TMetaDataArray GetSupportedMetaData() override { return {}; }
  THierarchicalObjectType GetHierarchicalObjectType() override { return THierarchicalObjectType::htFile; }
  Ref<IHierarchicalRoot> GetRoot() override { return fRoot; }
  void AssignFrom(const Ref<IHierarchicalBase>&) override {}
  Ref<IInterface> GetCapability(THierarchicalCapability) override { return nullptr; }

private:
  std::string fPath;
  Ref<IHierarchicalRoot> fRoot;
  std::string fError;
};

// Takes the place of the dialog on screen: it counts the calls, keeps the last content and returns
// Reply at once. A test sets Reply before the call it wants answered and compares Count to learn
// whether a dialog was asked for at all.
class TAnswering : public TInterfacedObject, public virtual IDialogPresentation {
public:
  TModalResult Reply = mrYes;
  int Count = 0;
  TDialogContent Last;
  TModalResult Execute(TDialogContent& pContent) override {
    ++Count;
    // Kept as a copy, because the content belongs to the caller and the tests read it after the
    // call has returned.
    Last = pContent;
    return Reply;
  }
  // Joins the separate pieces of text, so a search also finds a sentence that is spread over
  // several of them.
  std::string Text() const {
    std::string s;
    for (const auto& p : Last.Text) s += p.Text;
    return s;
  }
};

// Gives each test fresh options and a fresh recorder with a count of 0 and mrYes as the reply.
class DSMDialog : public TFormTest {
protected:
  void SetUp() override {
    TFormTest::SetUp();
    fOptions = Make<TTestProductOptions>();
    fAnswers = Make<TAnswering>();
    TDialog::SetPresentation(fAnswers);
    // The counts hold only if each dialog reaches the recorder, so no list of remembered answers
    // is set.
    TDialog::SetDoNotAskAgainList(nullptr);
  }
  void TearDown() override {
    // Undoes SetUp in reverse. The presentation goes first, so that nothing reaches this fixture's
    // recorder any more, and the base class is torn down last.
    TDialog::SetPresentation(nullptr);
    fOptions = nullptr;
    TFormTest::TearDown();
  }
  Ref<TAnswering> fAnswers;
  Ref<TTestProductOptions> fOptions;
};

// Makes one object per path, in the given order, all sharing one root and without an error text.
std::vector<Ref<IHierarchicalObject>> Objects(const Ref<IHierarchicalRoot>& pRoot, const std::vector<std::string>& pPaths) {
  std::vector<Ref<IHierarchicalObject>> result;
  for (const auto& p : pPaths) result.push_back(Make<TObject>(p, pRoot));
  return result;
}

} // namespace

TEST_F(DSMDialog, DeleteConfirmationNamesOneFileOrCountsMany) {
  auto root = Make<TPrefixRoot>("/data", "file:");
  // The flag chooses between the trash (false) and permanent deletion (true). One object is named
  // by the last part of its path, while two are only counted.
  EXPECT_EQ(TDialog::PlainText(TDSMDialog::DeleteConfirmationText(Objects(root, {"/data/a b.txt"}), false)),
            "Are you sure you want to move \"a b.txt\" to the Trash?");
  EXPECT_EQ(TDialog::PlainText(TDSMDialog::DeleteConfirmationText(Objects(root, {"/data/a", "/data/b"}), true)),
            "Are you sure you want to permanently delete these 2 items? They cannot be restored.");
  fAnswers->Reply = mrYes;
  EXPECT_TRUE(TDSMDialog::ShowDeleteConfirmation(Objects(root, {"/data/a"}), false));
  EXPECT_EQ(fAnswers->Last.Title, "Confirm Delete Operation");
  fAnswers->Reply = mrNo;
  EXPECT_FALSE(TDSMDialog::ShowDeleteConfirmation(Objects(root, {"/data/a"}), false));
  // Without a GUI the confirmation returns true and asks nobody. Reply is still mrNo here, so the
  // true cannot come from the recorder, and the unchanged count confirms it.
  SetNoGUIFlag(true);
  int before = fAnswers->Count;
  EXPECT_TRUE(TDSMDialog::ShowDeleteConfirmation(Objects(root, {"/data/a"}), false));
  EXPECT_EQ(fAnswers->Count, before);
  // The flag is global and would silence the dialogs of later tests.
  SetNoGUIFlag(false);
}

TEST_F(DSMDialog, SystemFolderWarningListsTenAndCountsTheRest) {
  // The upper-case prefix must still count as local.
  auto local = Make<TPrefixRoot>("/", "FILE:");
  auto remote = Make<TPrefixRoot>("/", "ssh:");
  auto paths = [](int pCount) {
    std::vector<std::string> p;
    for (int i = 0; i < pCount; ++i) p.push_back("/usr/bin/tool" + std::to_string(i));
    return p;
  };
  // Twelve paths run from tool0 to tool11. The first ten are listed, so tool9 is the last one
  // named, and tool10 and tool11 become the "2 more".
  std::string twelve = TDialog::PlainText(TDSMDialog::SystemFoldersText(Objects(local, paths(12))));
  EXPECT_NE(twelve.find("\"/usr/bin/tool9\""), std::string::npos);
  EXPECT_EQ(twelve.find("tool10"), std::string::npos);
  EXPECT_NE(twelve.find(" and 2 more critical file(s)\r\n\r\nDo you want to proceed?"), std::string::npos);
  std::string ten = TDialog::PlainText(TDSMDialog::SystemFoldersText(Objects(local, paths(10))));
  EXPECT_NE(ten.find("tool9"), std::string::npos);
  // Exactly ten fit the list, so the line with the remaining count is left out altogether.
  EXPECT_EQ(ten.find("more critical"), std::string::npos);
  // The same paths on a remote root are not critical, and neither is a local file in a home folder
  // below; both give an empty text.
  EXPECT_EQ(TDSMDialog::SystemFoldersText(Objects(remote, paths(3))), "");
  EXPECT_EQ(TDSMDialog::SystemFoldersText(Objects(local, {"/home/alice/notes.txt"})), "");

  int before = fAnswers->Count;
  // An empty warning text means there is nothing to ask, so the operation may go on without a
  // dialog.
  EXPECT_TRUE(TDSMDialog::WarnForSystemFolders(Objects(remote, paths(3)), TFileOperationType::DeleteOperation));
  EXPECT_EQ(fAnswers->Count, before);
  fAnswers->Reply = mrNo;
  // One critical file is enough to ask, and mrNo stops the operation. The operation type supplies
  // the verb in the title, here "move".
  EXPECT_FALSE(TDSMDialog::WarnForSystemFolders(Objects(local, paths(1)), TFileOperationType::MoveOperation));
  EXPECT_EQ(TDialog::PlainText(fAnswers->Last.Title),
            "You are attempting to move files from a system folder. This may affect the stability of your system.");
}

TEST_F(DSMDialog, ErrorMessagesAndPathsNotFound) {
  struct TCase {
    std::string Message, Path, Expected;
  };
  // An empty path leaves the message as it is. The second message already names the path, if case
  // and the trailing slash are ignored, so the path is not repeated. In the third it is missing
  // and is put in front.
  const TCase cases[] = {{"Access denied", "", "Access denied"},
                         {"Cannot read /Data/Photos: gone", "/data/photos/", "Cannot read /Data/Photos: gone"},
                         {"Access denied", "/data/x/", "Path \"/data/x/\": Access denied"}};
  for (const TCase& c : cases) EXPECT_EQ(TDialog::PlainText(TDSMDialog::ErrorMessageText(c.Message, c.Path)), c.Expected);
  int before = fAnswers->Count;
  // An empty list returns drNone without opening a dialog.
  EXPECT_EQ(TDSMDialog::ShowPathsNotFoundError({}), TKivDialogResult::drNone);
  EXPECT_EQ(fAnswers->Count, before);
  // Only the entries with a space or a comma are quoted, so the commas between entries stay
  // distinguishable from those inside a path.
  EXPECT_EQ(TDSMDialog::CommaText({"/a", "/b c", "/d,e"}), "/a,\"/b c\",\"/d,e\"");
  fAnswers->Reply = mrOk;
  EXPECT_EQ(TDSMDialog::ShowPathsNotFoundError({"/gone"}), TKivDialogResult::drOk);
  EXPECT_NE(fAnswers->Text().find("The path(s) could not be accessed and will be skipped."), std::string::npos);
}

TEST_F(DSMDialog, ExportSettingsComeFromAndGoBackToTheOptions) {
  auto options = TKIVVedoZaredGlobalOptions::Instance();
  options->SetOpenSavedFiles(true);
  options->SetLastReportType(TFileFilter::ffPdf);
  TKivSaveDialogProperties p;
  // The properties are reused between calls, so the assignment has to clear a caption that does
  // not apply when there is more than one media type.
  p.CheckBoxCaption1 = "left over";
  TDSMDialog::AssignGlobalSettings(p, {TMediaType::cmExcel, TMediaType::cmCSV});
  EXPECT_TRUE(p.CheckBoxCaption1.empty());
  EXPECT_EQ(p.CheckBoxCaption2, "O&pen file after saving");
  EXPECT_TRUE(p.CheckState2);
  EXPECT_EQ(p.FileFilters, (TFileFilters{TFileFilter::ffExcelSave, TFileFilter::ffCsv, TFileFilter::ffAllFiles}));
  // The last report type, PDF, is not among the offered filters, and the selection falls to CSV,
  // not to the first filter. Once the last type is Excel, which is offered, it is selected.
  EXPECT_EQ(p.FileFilterSelected, TFileFilter::ffCsv);
  options->SetLastReportType(TFileFilter::ffExcelSave);
  TDSMDialog::AssignGlobalSettings(p, {TMediaType::cmExcel, TMediaType::cmCSV});
  EXPECT_EQ(p.FileFilterSelected, TFileFilter::ffExcelSave);

  // With a single media type the title names it, and the first check box carries that type's own
  // expandable report setting.
  options->MediaSettings(TMediaType::cmExcel)->SetExpandableReport(true);
  TDSMDialog::AssignGlobalSettings(p, {TMediaType::cmExcel});
  EXPECT_EQ(p.Title, GetApplicationTitle() + " - Excel Export");
  EXPECT_TRUE(p.CheckState1);
  // The three values are the opposite of, or differ from, what the options hold now, so the checks
  // after the extraction pass only if it really wrote them back.
  p.CheckState1 = false;
  p.CheckState2 = false;
  p.FileFilterSelected = TFileFilter::ffAllFiles;
  TDSMDialog::ExtractGlobalSettings(p, {TMediaType::cmExcel});
  EXPECT_FALSE(options->MediaSettings(TMediaType::cmExcel)->GetExpandableReport());
  EXPECT_FALSE(options->GetOpenSavedFiles());
  EXPECT_EQ(options->GetLastReportType(), TFileFilter::ffAllFiles);
  // Puts back the two values that the extraction overwrote, as they were set earlier in this test.
  options->SetOpenSavedFiles(true);
  options->SetLastReportType(TFileFilter::ffExcelSave);
}

namespace {
// Operations of the test prefixes: "trash:" roots can move to the trash, "notrash:" ones cannot.
class TTrashOperations : public TBaseRootOperations {
public:
  explicit TTrashOperations(Ref<IHierarchicalRoot> pRoot) : TBaseRootOperations(std::move(pRoot)) {}
  bool IsRootLive() override { return true; }
  // One class serves both registered prefixes and decides from its root's prefix at the time of
  // the call. Commands other than delete are refused, and the object passed in plays no part.
  bool IsCommandSupported(const TShellCommand& pCommand, const Ref<IHierarchicalObject>&) override {
    return pCommand.fCommand == TShellAction::saDelete &&
           fRoot->GetFormattedString(TViewTypeHelper::ToMetaData(TViewType::vt_ProtocolPrefix)) == "trash:";
  }
};
} // namespace

TEST_F(DSMDialog, ForceDeleteAsksOnceOnlyWhenARootCannotUseTheTrash) {
  TKivGlobalContainer::RegisterType<IRootOperations, TTrashOperations, Ref<IHierarchicalRoot>>("trash:");
  TKivGlobalContainer::RegisterType<IRootOperations, TTrashOperations, Ref<IHierarchicalRoot>>("notrash:");
  auto recycling = Make<TPrefixRoot>("/a", "trash:");
  auto other = Make<TPrefixRoot>("/b", "notrash:");
  // No operations are registered for this prefix. Such a root does not count as one that refuses
  // the trash, so the first call below returns true without asking.
  auto unknown = Make<TPrefixRoot>("/c", "nowhere:");
  TDSMDialog::TObjectsByRoot canRecycle = {{recycling, Objects(recycling, {"/a/x"})}, {unknown, Objects(unknown, {"/c/y"})}};
  EXPECT_TRUE(TDSMDialog::ShowForceDeleteConfirmation(canRecycle));
  EXPECT_EQ(fAnswers->Count, 0);

  // The root that cannot use the trash appears twice, yet each call asks a single question: the
  // count goes from 0 to 1 and then to 2.
  TDSMDialog::TObjectsByRoot mixed = {{recycling, Objects(recycling, {"/a/x"})},
                                      {other, Objects(other, {"/b/y"})},
                                      {other, Objects(other, {"/b/z"})}};
  fAnswers->Reply = mrCancel;
  // mrCancel turns into false and mrYes below into true, so only an explicit yes lets the deletion
  // go on.
  EXPECT_FALSE(TDSMDialog::ShowForceDeleteConfirmation(mixed));
  EXPECT_EQ(fAnswers->Count, 1);
  EXPECT_NE(fAnswers->Text().find("Some of the items can not be moved to the Trash."), std::string::npos);
  fAnswers->Reply = mrYes;
  EXPECT_TRUE(TDSMDialog::ShowForceDeleteConfirmation(mixed));
  EXPECT_EQ(fAnswers->Count, 2);
}

TEST_F(DSMDialog, ErrorListWindowShowsPathAndErrorSortedByPath) {
  auto root = Make<TPrefixRoot>("/data", "file:");
  // Given in the order z, a, so the expected order a, z can only come from sorting by path.
  std::vector<Ref<IHierarchicalObject>> errors = {Make<TObject>("/data/z", root, "Access denied"),
                                                  Make<TObject>("/data/a", root, "File not found")};
  QStringList rows, headers;
  std::string message;
  // ShowErrors does not return while its modal window is open, so the driver must exist before the
  // call. Its function reads the window, and the results are compared after it has closed.
  TModalDriver driver([&](QWidget* w) {
    auto* list = Find<QTreeWidget>(w, TDSMDialog::ListName);
    for (int i = 0; i < list->topLevelItemCount(); ++i)
      rows << list->topLevelItem(i)->text(0) + "|" + list->topLevelItem(i)->text(1);
    message = Find<QLabel>(w, "MessageLabel")->text().toStdString();
    // The window only informs, so it has an OK button and no way to cancel.
    EXPECT_EQ(Find<QPushButton>(w, "CancelButton"), nullptr);
    // Closes the window; without this click the call to ShowErrors would keep waiting.
    Find<QPushButton>(w, "OkButton")->click();
  });
  TDSMDialog::ShowErrors(errors, "Errors detected within the last scan.", "", {});
  EXPECT_EQ(rows, (QStringList{"/data/a|File not found", "/data/z|Access denied"}));
  EXPECT_EQ(message, "Errors detected within the last scan.");
}
