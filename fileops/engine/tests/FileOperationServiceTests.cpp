// Uploads into a service-based root and copies out of one, on a test root whose storage service
// keeps its files in a second temporary folder.
#include "scan/enumerators/Kiv.Enumerators.Interfaces.h"
#include "fileops/engine/Kiv.FileOperations.h"
#include "lib/core/Kiv.MainThread.h"
#include "lib/core/Kiv.MetaData.Helper.h"
#include "model/Kiv.RaziRovorAzidodovir.RootOperations.Base.h"
#include "testsupport/Kiv.Test.TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

using namespace kiv;

namespace {

namespace fs = std::filesystem;
using T = TFileOperationType;
using C = TFileCollisionBehavior;

constexpr const char* kStore = "test://store";

// A missing file gives an empty string rather than an error, so a comparison with the expected
// content fails by itself.
std::string ReadAll(const std::string& pPath) {
  std::ifstream in(pPath, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A root reached only through its operations and its service: "test://store/x" is the file x of
// the service's folder.
class TServiceRoot : public TBaseRootOperations,
                     public virtual IHierarchicalRoot,
                     public virtual IRemoteStorageServiceProvider,
                     public virtual IRemoteStorageService {
public:
  explicit TServiceRoot(std::string pFolder) : TBaseRootOperations(nullptr), fFolder(std::move(pFolder)) {}

  std::string Local(const std::string& pPath) const {
    std::string path = pPath;
    if (path.starts_with(kStore)) path = path.substr(std::string(kStore).size());
    return fFolder + path;
  }

  // IHierarchicalRoot
  std::string GetFormattedString(const TShellColumnId& pColumn) override {
    // Only the prefix and the delimiter have a value; every other column is answered with an empty
    // string.
    if (pColumn == TMetaDataHelper::FromViewType(TViewType::vt_ProtocolPrefix)) return "test:";
    if (pColumn == TMetaDataHelper::FromViewType(TViewType::vt_PathDelimiter)) return "/";
    return {};
  }
  int64_t GetPlainValue(const TShellColumnId&) override { return TPlainValue::None; }
  // The root offers no listing and, below, no lookup. The tests therefore name their sources by
  // path through CreatePathObject.
  Ref<IHierarchicalEnumerator> CreateRootEnumerator(THierarchicalEnumeratorFlags, const Ref<IHierarchicalElement>&) override {
    return nullptr;
  }
  Ref<IHierarchicalObject> FindElementByPath(const std::string&, bool, THierarchicalObjectTypes,
                                             const Ref<IHierarchicalElement>&) override {
    return nullptr;
  }
  std::string GetPath() override { return std::string(kStore) + "/"; }
  Ref<IHierarchicalElement> GetHierarchicalObject() override { return nullptr; }
  TRootStates GetState() override { return fStates; }
  void SetState(TRootStates pStates) override { fStates = pStates; }
  std::string GetRootClassName() override { return "TServiceRoot"; }
  void Scan() override {}
  std::string ToString() override { return kStore; }
  void Dispose() override {}

  // The operations
  bool CheckIfValid(const Ref<IHierarchicalObject>& pObject) override {
    struct stat st {};
    // The null check comes first, since the path is read from the object. lstat accepts a dangling
    // link as an existing entry.
    return pObject && lstat(Local(pObject->GetFullPath()).c_str(), &st) == 0;
  }
  void ExecuteCommand(const Ref<IHierarchicalObject>& pObject, const TShellCommand& pCommand) override {
    const std::string local = Local(pObject->GetFullPath());
    if (pCommand.fCommand == TShellAction::saCopy) {
      // Only the source is translated; Destination is used as a local path unchanged. copy_file
      // throws when the destination exists, so a conflict has to be settled before this command is
      // given.
      fs::copy_file(local, pCommand.Destination);
    } else if (pCommand.fCommand == TShellAction::saDeleteNoUndo) {
      // Removes a single entry and throws for a folder that still has content.
      fs::remove(local);
    } else {
      TBaseRootOperations::ExecuteCommand(pObject, pCommand);
    }
  }

  // The service
  Ref<IRemoteStorageService> GetRemoteStorageService() override { return Ref<IRemoteStorageService>(this); }
  void Delete(const Ref<IHierarchicalObject>& pObject, bool) override { fs::remove(Local(pObject->GetFullPath())); }
  void Upload(const std::string& pLocalPath, const Ref<IHierarchicalObject>& pTargetFolder, uint32_t) override {
    const std::string folder = Local(pTargetFolder->GetFullPath());
    fs::create_directories(folder);
    fs::copy_file(pLocalPath, folder + "/" + fs::path(pLocalPath).filename().string());
  }
  void Download(const Ref<IHierarchicalObject>& pObject, const std::string& pLocalPath) override {
    fs::copy_file(Local(pObject->GetFullPath()), pLocalPath);
  }
  void Copy(const std::string&, const std::string&) override {}
  void CreateFolder(const std::string& pParentPath, const std::string& pName, const std::string&) override {
    // Creates missing parents as well and accepts a folder that is already there, so repeated
    // calls do no harm.
    fs::create_directories(Local(pParentPath) + "/" + pName);
  }
  void Authenticate(bool) override {}
  // Reports a finished login, so a run has no reason to stop and ask for one.
  TAuthenticationState GetAuthenticationState() override { return TAuthenticationState::Authenticated; }
  void ResetAuthentication() override {}

private:
  std::string fFolder;
  TRootStates fStates;
};

// Starts at zero, which is also what a run without a driver returns. Zero errors alone thus proves
// little, and the tests check the files as well.
struct TOutcome {
  size_t Affected = 0, Errors = 0;
};

// Starts the operation and pumps the main thread's queue until the driver reaches a final status
// or a minute has passed. The counts live in shared memory because the callback may still be held,
// or even called, after a timeout has ended this function.
TOutcome RunToTheEnd(const THierarchicalObjects& pSources, const TFileOperationOptions& pOptions) {
  auto outcome = std::make_shared<TOutcome>();
  Ref<TFileOperationWorkItem> driver = TFileOperation::Execute(
      pSources, pOptions,
      [outcome](const TFileOperationOptions&, const THierarchicalObjects& pAffected, const THierarchicalObjects&,
                const THierarchicalObjects& pErrors, bool) {
        outcome->Affected = pAffected.size();
        outcome->Errors = pErrors.size();
      });
  EXPECT_TRUE(driver);
  // EXPECT is used above because ASSERT cannot return from a function with a result; this line
  // does the early return, so the null driver is not used below.
  if (!driver) return *outcome;
  EXPECT_TRUE(TMainThreadQueue::PumpUntil([&] { return IsFinalStatus(driver->GetStatus()); }, std::chrono::minutes(1)));
  return *outcome;
}

} // namespace

TEST(FileOperationService, UploadMovesIntoTheServicesFolder) {
  test::TTempDir local, store;
  const std::string file = local.Write("sel/a.txt", "a");
  local.Write("sel/sub/b.txt", "b");
  auto root = Make<TServiceRoot>(store.Path());
  TFileOperationOptions options;
  options.Create(std::string(kStore) + "/in", T::MoveOperation, {}, C::KeepExisting, -1);
  // The destination is only a string in the root's own notation, so the root that can translate it
  // has to be passed along.
  options.DestinationRoot = Ref<IHierarchicalRoot>(root);
  TOutcome outcome = RunToTheEnd({TFileOperation::CreatePathObject(local.File("sel"), nullptr, true)}, options);
  EXPECT_EQ(outcome.Errors, 0u);
  // Counts the two files; the folders sel and sub hold something and are not counted themselves.
  EXPECT_EQ(outcome.Affected, 2u);
  EXPECT_EQ(ReadAll(store.File("in/sel/a.txt")), "a");
  EXPECT_EQ(ReadAll(store.File("in/sel/sub/b.txt")), "b");
  // Only what the service took left its place.
  EXPECT_FALSE(fs::exists(file));
  // Once both files are uploaded, the emptied sub and then sel have to go too.
  EXPECT_FALSE(fs::exists(local.File("sel")));
}

TEST(FileOperationService, UploadKeepsWhatTheServiceHolds) {
  test::TTempDir local, store;
  const std::string file = local.Write("a.txt", "new");
  // Seeds the store directly, behind the service, so the name is taken before the run begins.
  store.Write("in/a.txt", "old");
  auto root = Make<TServiceRoot>(store.Path());
  TFileOperationOptions options;
  options.Create(std::string(kStore) + "/in", T::CopyOperation, {}, C::KeepExisting, -1);
  options.DestinationRoot = Ref<IHierarchicalRoot>(root);
  TOutcome outcome = RunToTheEnd({TFileOperation::CreatePathObject(file, nullptr, false)}, options);
  // Upload would throw on the taken name, so a run without errors means the conflict was found and
  // settled without trying it.
  EXPECT_EQ(outcome.Errors, 0u);
  EXPECT_EQ(ReadAll(store.File("in/a.txt")), "old");
  EXPECT_EQ(ReadAll(file), "new");
}

TEST(FileOperationService, CopyOutOfTheService) {
  test::TTempDir local, store;
  store.Write("docs/r.txt", "report");
  auto root = Make<TServiceRoot>(store.Path());
  // The target folder is created first, because copy_file does not create missing parents.
  ASSERT_EQ(mkdir(local.File("out").c_str(), 0755), 0);
  TFileOperationOptions options;
  // The type is a move although the destination is local, so the file must also disappear from the
  // store at the end.
  options.Create(local.File("out"), T::MoveOperation, {}, C::KeepExisting, -1);
  // The object carries its root, through which its path is reached; DestinationRoot is left unset
  // because the target is an ordinary folder.
  Ref<IHierarchicalObject> source =
      TFileOperation::CreatePathObject(std::string(kStore) + "/docs/r.txt", Ref<IHierarchicalRoot>(root), false);
  TOutcome outcome = RunToTheEnd({source}, options);
  EXPECT_EQ(outcome.Errors, 0u);
  EXPECT_EQ(ReadAll(local.File("out/r.txt")), "report");
  EXPECT_FALSE(fs::exists(store.File("docs/r.txt")));
}
