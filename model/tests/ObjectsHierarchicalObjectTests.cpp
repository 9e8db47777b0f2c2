/*
 * Exercises THierarchicalObject together with its placeholder for unusable paths, its creation
 * from a path and its decorator. The tests put values in through SetValue, the setters or a source
 * item and read them back as plain numbers, formatted text or dates. The shared root matters
 * throughout: its states decide whether changes are announced, its Changed counter records those
 * announcements, and an object stops naming it once either of them is disposed. Small test classes
 * supply a list of roots and root operations, so that errors, existing paths and content can be
 * chosen per case.
 */
#include "testsupport/Kiv.Test.Objects.h"

#include "lib/core/Kiv.ByteStreams.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>

namespace kiv {
namespace {

using namespace objects_test;
using V = TViewType;

class ObjectsHierarchicalObjectTest : public ::testing::Test {
protected:
  void SetUp() override { EnsureIntermediateValueSupplier(); }
  // Also runs when a test has disposed the root itself, so Dispose can be called twice on the same
  // root.
  void TearDown() override { root->Dispose(); }
  // Sets both values, since the derived columns compare size with allocation and a new object
  // knows neither.
  Ref<THierarchicalObject> NewObject(int64_t pSize, int64_t pAllocated) {
    auto object = Make<THierarchicalObject>(root.Get());
    object->SetSize(pSize);
    object->SetAllocated(pAllocated);
    return object;
  }
  Ref<TTestRoot> root = Make<TTestRoot>();
};

TEST_F(ObjectsHierarchicalObjectTest, ANewObjectHasAnUnknownSize) {
  auto object = Make<THierarchicalObject>(root.Get());
  // None marks an unknown size and is not the same as 0. It is formatted as empty text, so an
  // unknown size does not look like an empty file.
  EXPECT_EQ(TPlainValue::None, object->GetSize());
  EXPECT_EQ("", object->GetFormattedString(VT(V::vt_Size)));
  // A view type without a rule of its own has no value.
  EXPECT_EQ(TPlainValue::None, object->GetPlainValue(VT(V::vt_Percent)));
  object->SetSize(1024);
  EXPECT_NE("", object->GetFormattedString(VT(V::vt_Size)));
}

TEST_F(ObjectsHierarchicalObjectTest, DerivedSizeColumns) {
  struct TCase {
    int64_t Size, Allocated, CDSize, CompressionRate;
  } cases[] = {
      {2049, 2049, 4096, 0}, {4096, 4096, 4096, 0}, {0, 0, 0, 0}, {1000, 250, 2048, 750000}, {1000, 1200, 2048, 0},
  };
  for (const TCase& c : cases) {
    auto object = NewObject(c.Size, c.Allocated);
    // The size is rounded up to whole blocks of 2048: 2049 needs two and gives 4096, 4096 stays as
    // it is, 1000 gives 2048 and 0 stays 0.
    EXPECT_EQ(c.CDSize, object->GetPlainValue(VT(V::vt_CDSize))) << c.Size;
    // The rate is the saved share in millionths: (1000 - 250) / 1000 is 0.75, so 750000. An
    // allocation above the size, 1200 for 1000, gives 0 and not a negative rate.
    EXPECT_EQ(c.CompressionRate, object->GetPlainValue(VT(V::vt_CompressionRate))) << c.Size << "/" << c.Allocated;
  }
  auto file = NewObject(1000, 250);
  // A plain object counts as one file, so the average file size below is 1000 / 1.
  EXPECT_EQ(1, file->GetFiles());
  EXPECT_EQ(0, file->GetFolders());
  EXPECT_EQ(1000, file->GetPlainValue(VT(V::vt_AverageFileSize)));
}

TEST_F(ObjectsHierarchicalObjectTest, LastAccessIsNeverBeforeTheLastChange) {
  auto object = Make<THierarchicalObject>(root.Get());
  object->SetValue(VT(V::vt_LastChange), TVariant::FileTime(5000));
  object->SetValue(VT(V::vt_LastAccess), TVariant::FileTime(4000));
  // The later of the two dates is answered: a stored access of 4000 is raised to the change date
  // 5000, while 6000 stands.
  EXPECT_EQ(5000u, object->GetLastAccessDate().Date);
  object->SetValue(VT(V::vt_LastAccess), TVariant::FileTime(6000));
  EXPECT_EQ(6000u, object->GetLastAccessDate().Date);
  // Unknown and nothing in the cache (the root is not live: nothing is asked).
  root->SetStates({});
  auto unknown = Make<THierarchicalObject>(root.Get());
  unknown->SetValue(VT(V::vt_LastChange), TVariant::FileTime(5000));
  // An unknown access stays 0. The change date corrects a known access but does not replace a
  // missing one.
  EXPECT_EQ(0u, unknown->GetLastAccessDate().Date);
}

TEST_F(ObjectsHierarchicalObjectTest, DirLevelCountsFromTheRoot_sPath) {
  auto object = Make<THierarchicalObject>(root.Get());
  object->SetFullPath("/data/a/b/");
  // Only the folders below the root's own path count, here a and b.
  EXPECT_EQ(2, object->GetPlainValue(VT(V::vt_DirLevel)));
  auto loose = Make<THierarchicalObject>(nullptr);
  loose->SetFullPath("/data/a/b/");
  // Without a root there is no starting point, so the level is 0. The path length needs no root
  // and includes the closing slash, which makes 10.
  EXPECT_EQ(0, loose->GetPlainValue(VT(V::vt_DirLevel)));
  EXPECT_EQ(10, loose->GetPlainValue(VT(V::vt_PathLength)));
}

TEST_F(ObjectsHierarchicalObjectTest, FullPathSetsFolderAndName) {
  auto object = Make<THierarchicalObject>(root.Get());
  // One value fills two fields: the path is split after the last slash into "/data/sub/" and
  // "report.txt". The extension keeps its dot.
  object->SetValue(VT(V::vt_FullPath), TVariant(std::string("/data/sub/report.txt")));
  EXPECT_EQ("report.txt", object->GetObjectName());
  EXPECT_EQ("/data/sub/", object->GetPath());
  EXPECT_EQ("/data/sub/report.txt", object->GetFullPath());
  EXPECT_EQ(".txt", object->GetFormattedString(VT(V::vt_Extension)));
  EXPECT_EQ("report", object->GetFormattedString(VT(V::vt_NameWithoutExtension)));
  // A rename drops the known full path; it is built again from folder and name.
  object->SetName("other.txt");
  EXPECT_EQ("/data/sub/other.txt", object->GetFullPath());
  // URLs give their decoded last part as the name.
  object->SetFullPath("https://host/share/a%20b.txt");
  EXPECT_EQ("a b.txt", object->GetObjectName());
  // An empty path is refused and changes nothing.
  EXPECT_THROW(object->SetValue(VT(V::vt_FullPath), TVariant(std::string())), EInvalidArgumentValue);
  // Still the text from before the refused call. It also shows that the full path stays encoded
  // although the name was decoded.
  EXPECT_EQ("https://host/share/a%20b.txt", object->GetFullPath());
}

TEST_F(ObjectsHierarchicalObjectTest, SetValueFillsTheOwnFieldsAndTheCache) {
  auto object = Make<THierarchicalObject>(root.Get());
  // Zeroed so that the count below covers just the four calls that follow.
  root->Changed = 0;
  object->SetValue(VT(V::vt_Size), TVariant(300));
  object->SetValue(VT(V::vt_Allocated), TVariant(4096));
  object->SetValue(VT(V::vt_CreationDate), TVariant::FileTime(77));
  object->SetValue(VT(V::vt_Owner), TVariant(std::string("alice")));
  EXPECT_EQ(300, object->GetSize());
  EXPECT_EQ(4096, object->GetAllocated());
  EXPECT_EQ(77, object->GetPlainValue(VT(V::vt_CreationDate)));
  EXPECT_EQ("alice", object->GetFormattedString(VT(V::vt_Owner)));
  // One announcement for each SetValue, whether the value is a number, a date or a text.
  EXPECT_EQ(4, root->Changed.load());

  // Attributes are accepted in several forms: letters such as "RH" are turned into bits, 2.0 is
  // read as the integer 2, and both -1 and true end up as 0x80000000.
  struct TCase {
    TVariant Value;
    uint32_t Attributes;
  } cases[] = {{TVariant(std::string("RH")), 0x3}, {TVariant(0x10), 0x10}, {TVariant(-1), 0x80000000u},
               {TVariant(2.0), 0x2}, {TVariant(true), 0x80000000u}};
  for (const TCase& c : cases) {
    object->SetValue(VT(V::vt_Attributes), c.Value);
    EXPECT_EQ(c.Attributes, object->GetAttributes().Value) << c.Value.AsString();
  }
}

TEST_F(ObjectsHierarchicalObjectTest, ObserversHearOfChangesOnlyOnceTheRootIsUp) {
  auto object = Make<THierarchicalObject>(root.Get());
  // rsInitializing holds the announcement back although the root is live as well. Taking that
  // state away is enough for the next change to be counted.
  root->SetStates({TRootState::rsInitializing, TRootState::rsLive});
  object->SetValue(VT(V::vt_Version), TVariant(std::string("1.0")));
  EXPECT_EQ(0, root->Changed.load());
  root->SetStates({TRootState::rsLive});
  object->SetValue(VT(V::vt_Version), TVariant(std::string("2.0")));
  EXPECT_EQ(1, root->Changed.load());
  // A disposed root is not touched any more, and the object no longer names it.
  root->Dispose();
  object->SetValue(VT(V::vt_Version), TVariant(std::string("3.0")));
  EXPECT_EQ(1, root->Changed.load());
  EXPECT_FALSE(object->GetRoot());
}

TEST_F(ObjectsHierarchicalObjectTest, AssignFromCopiesTheItemAndItsExtraColumns) {
  auto item = Make<TTestItem>();
  item->Name = "sub";
  // Given without a closing slash on purpose: the object answers "/data/", so folder and name can
  // be joined directly.
  item->Folder = "/data";
  // Both the folder type and the compression state expected below are derived from these
  // attributes.
  item->Attributes = TAttributes(0x810);
  item->Change = TKivFileTime(900);
  item->Access = TKivFileTime(950);
  item->Creation = TKivFileTime(800);
  item->Size = 10;
  item->Allocated = 4;
  item->Files = 3;
  item->Folders = 2;
  // An extra column is not a field of the item, yet it has to arrive in the new object along with
  // the fields.
  item->Extra[V::vt_Owner] = TVariant(std::string("bob"));
  auto object = Make<THierarchicalObject>(Ref<IHierarchicalBase>(item), root.Get());
  EXPECT_EQ("sub", object->GetObjectName());
  EXPECT_EQ("/data/", object->GetPath());
  EXPECT_EQ(THierarchicalObjectType::htFolder, object->GetHierarchicalObjectType());
  EXPECT_EQ((TCompressionStates{TCompressionState::compr_yes}), object->GetCompression());
  EXPECT_EQ(900u, object->GetLastChangeDate().Date);
  EXPECT_EQ(950u, object->GetLastAccessDate().Date);
  EXPECT_EQ(800u, object->GetCreationDate().Date);
  EXPECT_EQ(3, object->GetFiles());
  EXPECT_EQ(2, object->GetFolders());
  EXPECT_EQ(10, object->GetSize());
  EXPECT_EQ("bob", object->GetFormattedString(VT(V::vt_Owner)));
  // Compression can also be read as a plain column, where compr_yes alone is 2.
  EXPECT_EQ(2, object->GetPlainValue(TKivColumns::CompressionState()));
}

TEST_F(ObjectsHierarchicalObjectTest, ThreadsAskingForANewCacheGetTheSameOne) {
  // The race exists only for the first request to an object, so each round starts with a new one.
  // Repeating it raises the chance that the threads really collide.
  for (int round = 0; round < 20; ++round) {
    auto object = Make<THierarchicalObject>(root.Get());
    TMetaDataCache* seen[4] = {};
    std::vector<std::thread> threads;
    // Each thread writes its own slot of seen, so no lock is needed, and the captured copy of
    // object keeps it alive. The slots are read only after the joins.
    for (auto& s : seen) threads.emplace_back([&s, object] { s = object->GetMetaDataCache().Get(); });
    for (auto& t : threads) t.join();
    for (auto* s : seen) EXPECT_EQ(seen[0], s);
    // The interface query must lead to the same cache. The cast is there because the two sides
    // have to be compared as pointers to the same interface.
    EXPECT_TRUE(QueryObject<IMetaDataCache>(Ref<IHierarchicalObject>(object)).Get() ==
                static_cast<IMetaDataCache*>(seen[0]));
  }
}

TEST_F(ObjectsHierarchicalObjectTest, DisposeDetachesTheRootAndSilencesTheCache) {
  auto object = Make<THierarchicalObject>(root.Get());
  object->SetValue(VT(V::vt_Owner), TVariant(std::string("alice")));
  QueryObject<IDisposable>(Ref<IHierarchicalObject>(object))->Dispose();
  EXPECT_FALSE(object->GetRoot());
  // The owner was set before, but a disposed object no longer answers it and gives empty text.
  EXPECT_EQ("", object->GetFormattedString(VT(V::vt_Owner)));
}

// Tells, while it is taken apart, whether a node of it still answers it as its root: on the
// thread destroying it, and on another.
class TRootTellingItsNode : public TTestRoot {
public:
  // A plain pointer: the test keeps the node alive until after the root is gone.
  THierarchicalObject* Node = nullptr;
  // The results are written to variables of the test, because the root no longer exists when they
  // are checked.
  bool* OnItsThread = nullptr;
  bool* OnAnother = nullptr;

protected:
  void BeforeDestruction() override {
    *OnItsThread = Node->GetRoot().Get() != nullptr;
    // Joined at once, so the other thread asks while the destruction is still under way and its
    // answer is there before the hook returns.
    std::thread([this] { *OnAnother = Node->GetRoot().Get() != nullptr; }).join();
  }
};

TEST_F(ObjectsHierarchicalObjectTest, ARootBeingDestroyedIsNotTakenUpAgainByAnotherThread) {
  // Both flags start as the opposite of what is expected, so the test also fails if the hook does
  // not run.
  bool onItsThread = false, onAnother = true;
  auto dying = Make<TRootTellingItsNode>();
  auto node = Make<THierarchicalObject>(dying.Get());
  dying->Node = node.Get();
  dying->OnItsThread = &onItsThread;
  dying->OnAnother = &onAnother;
  // A reference taken and dropped there would destroy the root a second time.
  dying = nullptr;
  EXPECT_TRUE(onItsThread);
  EXPECT_FALSE(onAnother);
}

TEST_F(ObjectsHierarchicalObjectTest, ImagesComeFromTheCacheOrTheExtension) {
  // The lookup gives 9 whatever the type or extension, so any other number below must come from
  // elsewhere.
  TShellFileTypeInformation::Install({[](THierarchicalObjectType, const std::string&) { return 9; }, nullptr});
  auto object = Make<THierarchicalObject>(root.Get());
  root->SetStates({});
  EXPECT_EQ(9, object->GetImage(TImageKind::ikNormal));
  object->SetValue(VT(V::vt_ImageIndex), TVariant(4));
  // The cached index wins over the lookup, and the selected image uses it too. An overlay is not
  // affected and stays at -1.
  EXPECT_EQ(4, object->GetImage(TImageKind::ikSelected));
  EXPECT_EQ(-1, object->GetImage(TImageKind::ikOverlay));
  // Without a root there is no image, even though the lookup is still installed.
  EXPECT_EQ(-1, Make<THierarchicalObject>(nullptr)->GetImage(TImageKind::ikNormal));
  // Install is static: without this call the lookup would stay in place after the test.
  TShellFileTypeInformation::Install({});
}

// ---- Placeholders ----

TEST_F(ObjectsHierarchicalObjectTest, DummyAnswersWhatWasSetAndDerivesItsPath) {
  std::string error = "Access is denied.";
  auto dummy = Make<THierarchicalBaseDummy>("/data/gone/file.bin", &error, nullptr);
  EXPECT_EQ("file.bin", dummy->GetObjectName());
  EXPECT_EQ("/data/gone/file.bin", dummy->GetFullPath());
  // This column leaves out the closing slash, unlike GetPath of a real object.
  EXPECT_EQ("/data/gone", dummy->GetFormattedString(VT(V::vt_PathWithoutName)));
  EXPECT_EQ("/data/gone/file.bin", dummy->GetFormattedString(VT(V::vt_DisplayPath)));
  EXPECT_EQ(error, dummy->GetFormattedString(VT(V::vt_Error)));
  dummy->SetValue(VT(V::vt_Size), TVariant(42));
  // An array is shown as one text, its parts joined by a comma and a space.
  dummy->SetValue(VT(V::vt_Owner), TVariant::Array({TVariant(std::string("a")), TVariant(std::string("b"))}));
  EXPECT_EQ(42, dummy->GetSize());
  EXPECT_EQ("a, b", dummy->GetFormattedString(VT(V::vt_Owner)));
  try {
    // This column was neither set nor can it be derived from the path, so asking for it raises.
    // The failure line is reached only if nothing was thrown.
    dummy->GetFormattedString(VT(V::vt_Annotation));
    ADD_FAILURE() << "no exception";
  } catch (const EInvalidOperation& e) {
    // Position 0 requires the message to begin with this sentence; further text may follow.
    EXPECT_EQ(0u, e.Message().find("Querying meta data for a dummy object is not possible."));
  }
}

class TTestRoots : public TInterfacedObject, public virtual IScanRoots {
public:
  // Has to be set before a root is requested, because calling an empty std::function throws.
  std::function<Ref<IHierarchicalRoot>(const std::string&)> Create;
  std::string Asked;
  Ref<IEnumerator<Ref<IHierarchicalRoot>>> GetEnumerator() override { return nullptr; }
  void Remove(const Ref<IHierarchicalRoot>&) override {}
  void Add(const Ref<IHierarchicalRoot>&) override {}
  Ref<IHierarchicalRoot> CreateRootIfNotExists(const std::string& pPath, bool) override {
    // Noted before Create runs, so the path is kept even when Create throws.
    Asked = pPath;
    return Create(pPath);
  }
  Ref<IHierarchicalRoot> FindRootByPath(const std::string&) override { return nullptr; }
  int32_t Count() override { return 0; }
  Ref<IHierarchicalRoot> First() override { return nullptr; }
};

TEST_F(ObjectsHierarchicalObjectTest, ObjectsFromPathsNeverRaiseForUnusablePaths) {
  auto roots = Make<TTestRoots>();
  // The function must turn exceptions into a result with an error. The first two give code 50 and
  // keep their own message; EAbort, here without a text, gives 1067 and the system's message for
  // it.
  struct TCase {
    std::function<Ref<IHierarchicalRoot>(const std::string&)> Create;
    int64_t ErrorCode;
    std::string Error;
  } cases[] = {
      {[](const std::string&) -> Ref<IHierarchicalRoot> { throw ENotSupportedException("not here"); }, 50, "not here"},
      {[](const std::string&) -> Ref<IHierarchicalRoot> { throw EInvalidArgumentValue("bad"); }, 50, "bad"},
      {[](const std::string&) -> Ref<IHierarchicalRoot> { throw EAbort(""); }, 1067, SysErrorMessageEx(1067)},
  };
  for (const TCase& c : cases) {
    roots->Create = c.Create;
    Ref<IHierarchicalObject> result =
        THierarchicalObject::CreateHierarchicalObjectFromPath("/data/x.txt", Ref<IScanRoots>(roots), true);
    EXPECT_EQ(c.ErrorCode, result->GetPlainValue(VT(V::vt_ErrorCode)));
    EXPECT_EQ(c.Error, result->GetFormattedString(VT(V::vt_Error)));
    // No root could be had, so the error is reported for the source "/" and not for the file. That
    // is also the path the list was asked for.
    EXPECT_EQ("/", result->GetFullPath());
  }
  EXPECT_EQ("/", roots->Asked);
}

TEST_F(ObjectsHierarchicalObjectTest, ObjectsFromPathsOfRootsThatAreNotLive) {
  auto roots = Make<TTestRoots>();
  roots->Create = [this](const std::string&) { return Ref<IHierarchicalRoot>(root); };
  root->SetStates({TRootState::rsInitializing});
  Ref<IHierarchicalObject> missing =
      THierarchicalObject::CreateHierarchicalObjectFromPath("/data/x.txt", Ref<IScanRoots>(roots), true);
  // With checking on, a root that is not live cannot confirm the path, and the result carries
  // error 2.
  EXPECT_EQ(2, missing->GetPlainValue(VT(V::vt_ErrorCode)));
  EXPECT_EQ(SysErrorMessageEx(2), missing->GetFormattedString(VT(V::vt_Error)));
  // A side effect of the call: the root leaves the initializing state and is marked as showing a
  // previous state.
  EXPECT_TRUE(root->GetState().Contains(TRootState::rsPreviousState));
  EXPECT_FALSE(root->GetState().Contains(TRootState::rsInitializing));

  // The same root without checking: the object comes back with its path and no error, although
  // nobody confirmed that the file exists.
  Ref<IHierarchicalObject> object =
      THierarchicalObject::CreateHierarchicalObjectFromPath("/data/x.txt", Ref<IScanRoots>(roots), false);
  EXPECT_EQ(0, object->GetPlainValue(VT(V::vt_ErrorCode)));
  EXPECT_EQ("/data/x.txt", object->GetFullPath());
  EXPECT_EQ("x.txt", object->GetObjectName());
}

// A root whose operations tell which paths exist and give the content of objects.
class TRootWithOperations : public TTestRoot, public virtual IRootOperations {
public:
  // Compared as exact text with an object's full path, so a closing slash makes a difference.
  std::set<std::string> Existing;
  std::string Content = "abc";
  // A null object counts as not valid.
  bool CheckIfValid(const Ref<IHierarchicalObject>& pObject) override {
    return pObject && Existing.contains(pObject->GetFullPath());
  }
  // Gives the same content for whatever object is asked for.
  Ref<IStream> GetStream(const Ref<IHierarchicalObject>&, TStreamRetrieval) override {
    return Ref<IStream>(Make<TContent>(Content));
  }

private:
  class TContent : public TInterfacedObject, public virtual IStream {
  public:
    explicit TContent(std::string pText) : fText(std::move(pText)) {}
    // Each call makes a new stream, which belongs to the caller.
    std::unique_ptr<TStream> OpenStream() override { return std::make_unique<TBytesStream>(fText); }

  private:
    std::string fText;
  };
};

TEST_F(ObjectsHierarchicalObjectTest, ObjectsFromPathsAskTheRootOperationsWhetherThePathExists) {
  // The source is checked before the file. If "/" is missing, the error names the source and the
  // root loses rsLive; if just the file is missing, the error names the file and the root stays
  // live. Without checking, an empty Existing does no harm.
  struct TCase {
    const char* Name;
    std::set<std::string> Existing;
    bool Check;
    int64_t ErrorCode;
    const char* FullPath;
    bool Live;
  } cases[] = {
      {"source gone", {}, true, 2, "/", false},
      {"root there, file gone", {"/"}, true, 2, "/data/x.txt", true},
      {"both there", {"/", "/data/x.txt"}, true, 0, "/data/x.txt", true},
      {"not checked", {}, false, 0, "/data/x.txt", true},
  };
  for (const TCase& c : cases) {
    auto opsRoot = Make<TRootWithOperations>();
    opsRoot->Existing = c.Existing;
    opsRoot->SetStates({TRootState::rsInitializing, TRootState::rsLive});
    auto element = Make<TTestElement>(opsRoot.Get(), nullptr, "");
    element->ChangeFolderStatesInterlocked({TFolderState::fsIsRoot}, {});
    // The root element takes its path from here, so it becomes "/", the entry that tells whether
    // the source exists.
    opsRoot->Path = "/";
    opsRoot->RootElement = Ref<IHierarchicalElement>(element);
    auto roots = Make<TTestRoots>();
    roots->Create = [&opsRoot](const std::string&) { return Ref<IHierarchicalRoot>(opsRoot); };
    Ref<IHierarchicalObject> result =
        THierarchicalObject::CreateHierarchicalObjectFromPath("/data/x.txt", Ref<IScanRoots>(roots), c.Check);
    EXPECT_EQ(c.ErrorCode, result->GetPlainValue(VT(V::vt_ErrorCode))) << c.Name;
    // Without an error code the error text has to be empty, too.
    EXPECT_EQ(c.ErrorCode ? SysErrorMessageEx(2) : std::string(), result->GetFormattedString(VT(V::vt_Error))) << c.Name;
    EXPECT_EQ(c.FullPath, result->GetFullPath()) << c.Name;
    EXPECT_EQ(c.Live, opsRoot->GetState().Contains(TRootState::rsLive)) << c.Name;
    // The element goes before the root it was created with.
    element->Dispose();
    opsRoot->Dispose();
  }
}

TEST_F(ObjectsHierarchicalObjectTest, ContentComesThroughTheRootOperations) {
  auto object = Make<THierarchicalObject>(root.Get());
  object->SetFullPath("/data/a.txt");
  // This root offers no content, so the query for a stream gives nothing even though the object
  // has a full path.
  EXPECT_FALSE(QueryObject<IStream>(Ref<IHierarchicalObject>(object)));
  auto opsRoot = Make<TRootWithOperations>();
  auto withContent = Make<THierarchicalObject>(opsRoot.Get());
  withContent->SetFullPath("/data/a.txt");
  bool cacheable = true;
  // The well-known MD5 of "abc", which is the Content of the root. The supplier can only have got
  // it through the root's GetStream.
  EXPECT_EQ("900150983cd24fb0d6963f7d28e17f72",
            Make<TBaseMetaDataSupplier>()
                ->GetMetaData(Ref<IMetaDataFormatter>(withContent), VT(V::vt_MD5), cacheable)
                .AsString());
  opsRoot->Dispose();
}

// ---- Decorator ----

class TReason : public TInterfacedObject {
public:
  // Any class can be attached to a decorator; this one carries a text so that GetData can be
  // recognised.
  std::string Text = "matched";
};

TEST_F(ObjectsHierarchicalObjectTest, DecoratorPassesCallsOnAndAnnouncesLateValuesForBoth) {
  auto object = Make<THierarchicalObject>(root.Get());
  object->SetFullPath("/data/a.txt");
  object->SetSize(5);
  {
    // Lives in its own block, so that it is released before the second half of the test.
    auto decorator = Make<THierarchicalObjectDecorator<TReason>>(Ref<IHierarchicalObject>(object), Make<TReason>());
    EXPECT_EQ("a.txt", decorator->GetObjectName());
    EXPECT_EQ(5, decorator->GetSize());
    EXPECT_EQ("matched", decorator->GetData()->Text);
    root->Changed = 0;
    // Written straight into the cache of the inner object, past the decorator. The count of 2 is
    // one announcement for the object and one for the decorator.
    QueryObject<IMetaDataCache>(Ref<IHierarchicalObject>(object))->SetValue(VT(V::vt_Owner), TVariant(std::string("x")));
    EXPECT_EQ(2, root->Changed.load());
  }
  root->Changed = 0;
  QueryObject<IMetaDataCache>(Ref<IHierarchicalObject>(object))->SetValue(VT(V::vt_Owner), TVariant(std::string("y")));
  // Only the object itself is announced now: a released decorator has stopped listening to the
  // cache.
  EXPECT_EQ(1, root->Changed.load());
}

} // namespace
} // namespace kiv
