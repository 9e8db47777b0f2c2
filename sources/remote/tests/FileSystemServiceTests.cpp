// The file-system service on a scanned temporary tree: into the Trash of the test's own data
// folder and, as root, of a tmpfs the test mounts, restorable from there; deleting for good with
// its errors; a Trash that refuses leaves the file; copies and the file columns.
#include "shell/namespace/Kiv.Shell.Platform.Namespace.h"
#include "shell/namespace/Kiv.Shell.Trash.h"
#include "sources/remote/Kiv.RemoteStorage.FileSystem.h"
#include "lib/settings/Kiv.ServiceLocator.h"
#include "testsupport/Kiv.Test.RealScan.h"
#include "testsupport/Kiv.Test.TempDir.h"

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

namespace kiv {
namespace {

namespace fs = std::filesystem;

std::string Slurp(const std::string& pPath) {
  std::ifstream in(pPath, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A tmpfs of the test's own, unmounted when the object goes; empty Path() unless root.
class TTmpfs {
public:
  TTmpfs() {
    if (geteuid() != 0 || !fFolder.Valid()) return;
    if (mount("kiv-test", fFolder.Path().c_str(), "tmpfs", 0, "size=4m,mode=0755") == 0) fMounted = fFolder.Path();
  }
  ~TTmpfs() {
    if (!fMounted.empty()) umount2(fMounted.c_str(), MNT_DETACH);
  }
  TTmpfs(const TTmpfs&) = delete;
  TTmpfs& operator=(const TTmpfs&) = delete;
  const std::string& Path() const { return fMounted; }
  bool ReadOnly() { return mount(nullptr, fMounted.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0; }

private:
  test::TTempDir fFolder{"kiv-trash-mount"};
  std::string fMounted;
};

class FileSystemService : public ::testing::Test {
protected:
  void SetUp() override {
    const char* saved = getenv("XDG_DATA_HOME");
    fHadData = saved != nullptr;
    if (saved) fSavedData = saved;
    TShellNamespace::ReloadLocations([&] { setenv("XDG_DATA_HOME", fData.File("share").c_str(), 1); });
  }
  void TearDown() override {
    TShellNamespace::ReloadLocations([&] {
      if (fHadData) setenv("XDG_DATA_HOME", fSavedData.c_str(), 1);
      else unsetenv("XDG_DATA_HOME");
    });
  }

  // The node of pPath in a scan of pTop (folders with a trailing "/").
  Ref<IHierarchicalObject> Scanned(const std::string& pTop, const std::string& pPath) {
    fRoot = realscan::ScanAndWait(pTop);
    return Find(pPath);
  }
  Ref<IHierarchicalObject> Find(const std::string& pPath) {
    const bool folder = pPath.back() == '/';
    Ref<IHierarchicalObject> object = fRoot->FindElementByPath(
        pPath, true, {folder ? THierarchicalObjectType::htFolder : THierarchicalObjectType::htFile}, nullptr);
    EXPECT_TRUE(object) << pPath;
    return object;
  }

  test::TTempDir fTree{"kiv-fs-service"};
  test::TTempDir fData{"kiv-fs-service-data"};
  Ref<TCustomRoot> fRoot;
  Ref<TFileSystemRemoteStorageService> fService = Make<TFileSystemRemoteStorageService>(std::string("/"));

private:
  bool fHadData = false;
  std::string fSavedData;
};

TEST_F(FileSystemService, TheTrashTakesScannedFilesAndFoldersDirectlyAndGivesThemBack) {
  const std::string top = fTree.Path() + "/";
  const std::string file = fTree.Write("a b.txt", "content");
  fTree.Write("folder/inner.txt", "inner");
  for (const std::string& path : {file, fTree.File("folder")}) {
    SCOPED_TRACE(path);
    const bool folder = fs::is_directory(path);
    Ref<IHierarchicalObject> object = Scanned(top, folder ? path + "/" : path);
    ASSERT_TRUE(object);
    fService->Delete(object, false);
    EXPECT_FALSE(fs::exists(path));
    // Straight into the Trash of the data folder, under its own name, with where it came from.
    const std::string trashed = fData.File("share/Trash/files/") + fs::path(path).filename().string();
    ASSERT_TRUE(fs::exists(trashed));
    EXPECT_NE(Slurp(fData.File("share/Trash/info/") + fs::path(path).filename().string() + ".trashinfo").find("Path="),
              std::string::npos);
    EXPECT_EQ(TUserTrash::Restore(trashed), path);
    EXPECT_TRUE(fs::exists(folder ? path + "/inner.txt" : path));
  }
  EXPECT_EQ(Slurp(file), "content");
}

TEST_F(FileSystemService, AnotherFileSystemsItemsGoToItsOwnTrash) {
  TTmpfs volume;
  if (volume.Path().empty()) GTEST_SKIP() << "mounting a tmpfs needs root";
  const std::string file = volume.Path() + "/on tmpfs.bin";
  std::ofstream(file) << "x";
  Ref<IHierarchicalObject> object = Scanned(volume.Path() + "/", file);
  ASSERT_TRUE(object);
  fService->Delete(object, false);
  const std::string trashed = volume.Path() + "/.Trash-" + std::to_string(geteuid()) + "/files/on tmpfs.bin";
  EXPECT_TRUE(fs::exists(trashed));
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(TUserTrash::Restore(trashed), file);
  EXPECT_EQ(Slurp(file), "x");
  // The file system's top is no item to trash.
  try {
    TFileSystemRemoteStorageService::DeleteWithUndo(volume.Path());
    FAIL() << "the top of a file system went to the Trash";
  } catch (const EOSError& e) {
    EXPECT_EQ(e.ErrorCode, 50u);
  }
}

// A refused trashing and a refused deletion raise their error; the file stays.
TEST_F(FileSystemService, AFailedDeletionRaisesAndLeavesTheFile) {
  TTmpfs volume;
  if (volume.Path().empty()) GTEST_SKIP() << "mounting a tmpfs needs root";
  const std::string file = volume.Path() + "/stays.txt";
  std::ofstream(file) << "kept";
  Ref<IHierarchicalObject> object = Scanned(volume.Path() + "/", file);
  ASSERT_TRUE(object);
  ASSERT_TRUE(volume.ReadOnly());
  for (bool permanently : {false, true}) {
    SCOPED_TRACE(permanently ? "for good" : "into the Trash");
    EXPECT_THROW(fService->Delete(object, permanently), EOSError);
    EXPECT_EQ(Slurp(file), "kept");
  }
}

TEST_F(FileSystemService, DeletingForGoodRemovesTheItemOrSaysWhyNot) {
  const std::string file = fTree.Write("gone.txt", "x");
  fTree.Write("tree/a/b.txt", "b");
  fs::create_symlink(fTree.File("tree"), fTree.File("link"));
  Ref<IHierarchicalObject> link = Scanned(fTree.Path() + "/", fTree.File("link"));
  Ref<IHierarchicalObject> folder = Find(fTree.File("tree/"));
  Ref<IHierarchicalObject> object = Find(file);
  ASSERT_TRUE(link && folder && object);
  // A link goes itself, never what it points to.
  fService->Delete(link, true);
  EXPECT_FALSE(fs::is_symlink(fTree.File("link")));
  EXPECT_TRUE(fs::exists(fTree.File("tree/a/b.txt")));
  fService->Delete(folder, true);
  EXPECT_FALSE(fs::exists(fTree.File("tree")));
  fService->Delete(object, true);
  EXPECT_FALSE(fs::exists(file));
  // Gone already: that is an error of its own, not a success.
  try {
    fService->Delete(object, true);
    FAIL() << "a missing file was reported deleted";
  } catch (const EOSError& e) {
    EXPECT_EQ(e.ErrorCode, 2u);
  }
}

TEST_F(FileSystemService, CopiesFilesButNoURLs) {
  const std::string source = fTree.Write("source.txt", "copied");
  fService->Copy(source, fTree.File("target.txt"));
  EXPECT_EQ(Slurp(fTree.File("target.txt")), "copied");
  try {
    fService->Copy("https://anna:secret@host/file", fTree.File("x"));
    FAIL() << "a URL was copied";
  } catch (const ENotImplemented& e) {
    EXPECT_EQ(e.Message(), "TFileSystemRemoteStorageService does not support URLs: https://host/file");
  }
  fService->CreateFolder(fTree.Path(), "made/below", {});
  EXPECT_TRUE(fs::is_directory(fTree.File("made/below")));
}

// A target that is no path of this system is refused, and nothing lands in the working folder
// under a name made of it. (Shares are written through the SMB client: SmbSignInTests.)
TEST_F(FileSystemService, WritesNothingToATargetThatIsNoLocalPath) {
  const std::string source = fTree.Write("source.txt", "copied");
  const std::string work = fTree.File("work");
  fs::create_directories(work);
  struct TWorkingFolder {
    fs::path Was = fs::current_path();
    explicit TWorkingFolder(const std::string& pFolder) { fs::current_path(pFolder); }
    ~TWorkingFolder() { fs::current_path(Was); }
  };
  std::optional<TWorkingFolder> inWork(std::in_place, work);
  struct TCase {
    std::string Target;
    bool URL;
  };
  for (const TCase& c :
       std::vector<TCase>{{"ftp://anna:secret@server/share/x.txt", true}, {"relative/x.txt", false}, {"", false}}) {
    SCOPED_TRACE(c.Target);
    try {
      fService->Copy(source, c.Target);
      FAIL() << "copied";
    } catch (const ENotImplemented& e) {
      EXPECT_TRUE(c.URL);
      EXPECT_EQ(e.Message().find("secret"), std::string::npos) << e.Message();
    } catch (const EOSError& e) {
      EXPECT_FALSE(c.URL);
      EXPECT_EQ(e.ErrorCode, 161u);
    }
    EXPECT_ANY_THROW(fService->CreateFolder(c.Target, "folder", {}));
  }
  inWork.reset();
  EXPECT_TRUE(fs::is_empty(work));
}

TEST_F(FileSystemService, AnswersTheFileColumns) {
  fTree.Write("target.txt", "t");
  fs::create_symlink("target.txt", fTree.File("link.txt"));
  Ref<IHierarchicalObject> link = Scanned(fTree.Path() + "/", fTree.File("link.txt"));
  Ref<IHierarchicalObject> file = Find(fTree.File("target.txt"));
  ASSERT_TRUE(link && file);
  auto value = [&](const Ref<IHierarchicalObject>& pObject, TViewType pColumn) {
    bool cache = true;
    return fService->GetMetaData(Query<IMetaDataFormatter>(pObject), TMetaDataHelper::FromViewType(pColumn), cache);
  };
  EXPECT_EQ(value(link, TViewType::vt_LinkTarget).AsString(), "target.txt");
  EXPECT_TRUE(value(file, TViewType::vt_LinkTarget).IsNull());
  EXPECT_EQ(value(file, TViewType::vt_PathDelimiter).AsString(), "/");
  EXPECT_EQ(value(file, TViewType::vt_DisplayPath).AsString(), fTree.File("target.txt"));
}

// What asks a scanned local folder for its service (file operations, the sign-in before a scan)
// gets this one, for that folder, and its deletion goes to the Trash.
TEST_F(FileSystemService, AScannedLocalFolderIsServedByIt) {
  TFileSystemRemoteStorageService::Register();
  const std::string file = fTree.Write("served.txt", "s");
  Ref<IHierarchicalObject> object = Scanned(fTree.Path() + "/", file);
  ASSERT_TRUE(object);
  Ref<IRemoteStorageService> service = fRoot->GetRemoteStorageService();
  auto* fileSystem = dynamic_cast<TFileSystemRemoteStorageService*>(service.Get());
  ASSERT_TRUE(fileSystem);
  EXPECT_EQ(fileSystem->GetBasePath(), fTree.Path() + "/");
  service->Authenticate(false);
  EXPECT_EQ(service->GetAuthenticationState(), TAuthenticationState::Authenticated);
  service->Delete(object, false);
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(TUserTrash::Restore(fData.File("share/Trash/files/served.txt")), file);
}

TEST(FileSystemServiceRegistration, ServesLocalWebDavDiskImageAndShareTargets) {
  TFileSystemRemoteStorageService::Register();
  for (const char* prefix : {"file:", "webdav:", "vdisk:", "smb:"}) {
    SCOPED_TRACE(prefix);
    Ref<IRemoteStorageService> service;
    ASSERT_TRUE(TKivGlobalContainer::TryResolve<IRemoteStorageService>(service, prefix, std::string("/srv/data")));
    auto* fileSystem = dynamic_cast<TFileSystemRemoteStorageService*>(service.Get());
    ASSERT_TRUE(fileSystem);
    EXPECT_EQ(fileSystem->GetBasePath(), "/srv/data");
  }
  // A share in its network notation is signed in to as the SMB URL of the same place.
  auto share = Make<TFileSystemRemoteStorageService>(std::string("\\\\server\\share\\dir"));
  EXPECT_EQ(share->GetBaseURL().Protocol, "smb");
  EXPECT_EQ(share->GetBaseURL().Host, "server");
}

} // namespace
} // namespace kiv
