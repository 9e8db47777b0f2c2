/*
 * Tests dictionaries and lists that write themselves to a settings store and read themselves back.
 * The store is a tree of sections in memory with one current position, and a container moves to
 * its section, puts one child section there per entry and moves back. Tests look at the tree
 * directly, or build one by hand, and then read it into a container. Since reads and writes act on
 * the current section, many tests also check that the position was restored. The last tests cover
 * object identity and holders that keep other objects alive.
 */
#include "lib/concurrency/tests/ContainersTestSupport.h"
#include "lib/concurrency/Kiv.Generics.Serializable.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

using namespace kiv;
using namespace kiv::containers_test;

namespace {

// A settings store in memory: sections with named values and ordered child sections.
struct TSection {
  std::string Name;
  std::string Type;
  // Values of all types are kept as text; the typed reads and writes of the store convert them.
  std::map<std::string, std::string> Values;
  // Held by pointer so that a section keeps its address when the vector grows. The parent links,
  // the store's current position and the references returned by Add depend on that.
  std::vector<std::unique_ptr<TSection>> Children;
  // Not owned. It stays null for the root and is set by Add for the others.
  TSection* Parent = nullptr;

  // Appends without looking for an existing section of that name, so a parent can hold several
  // children called Item. Order of insertion is kept.
  TSection& Add(const std::string& pName) {
    auto child = std::make_unique<TSection>();
    child->Name = pName;
    child->Parent = this;
    Children.push_back(std::move(child));
    return *Children.back();
  }
  // Builds an entry by hand in the form the containers write, and also lets a test leave out the
  // key or the value.
  TSection& AddItem(std::map<std::string, std::string> pValues) {
    TSection& item = Add("Item");
    item.Values = std::move(pValues);
    return item;
  }
  // Looks at direct children only. The first match wins, and null means there is none.
  TSection* Find(const std::string& pName) {
    for (auto& c : Children)
      if (c->Name == pName) return c.get();
    return nullptr;
  }
};

class TMemoryOptions : public TInterfacedObject, public virtual IOptionsReaderWriter {
public:
  TSection fRoot;
  // Points at the root or at a section below it, and each read or write acts there. Not owned.
  TSection* fCurrent = &fRoot;

  // With coAlways the search is skipped and a new section is added even if the name exists, which
  // allows two sections named Item side by side. With coNever a missing section gives false and
  // the position stays. The remaining option reuses a section or creates it.
  bool MoveToChildSection(const std::string& pSectionName, TCreationOption pCreationOptions) override {
    if (pCreationOptions != TCreationOption::coAlways)
      if (TSection* existing = fCurrent->Find(pSectionName)) {
        fCurrent = existing;
        return true;
      }
    if (pCreationOptions == TCreationOption::coNever) return false;
    fCurrent = &fCurrent->Add(pSectionName);
    return true;
  }
  // At the root this does nothing, so surplus calls cannot move the position out of the tree.
  void MoveToParentSection() override {
    if (fCurrent->Parent) fCurrent = fCurrent->Parent;
  }
  // With no children the position stays where it was, so the caller is still in the parent and
  // must not move up.
  bool MoveToFirstChild() override {
    if (fCurrent->Children.empty()) return false;
    fCurrent = fCurrent->Children.front().get();
    return true;
  }
  // The current section must not be the root, which has no parent to search. After the last
  // sibling this returns false and stays on it, so one MoveToParentSection is still needed to get
  // back.
  bool MoveToNextSibling() override {
    auto& siblings = fCurrent->Parent->Children;
    // The last section is left out because it has no successor. Adding 1 to the index avoids
    // subtracting from an unsigned size, which would wrap for an empty vector.
    for (size_t i = 0; i + 1 < siblings.size(); ++i)
      if (siblings[i].get() == fCurrent) {
        fCurrent = siblings[i + 1].get();
        return true;
      }
    return false;
  }
  // Empties the section but keeps the section itself, with its name, type and place among its
  // siblings. The position and pointers to this section stay valid, while pointers to its former
  // children do not.
  void EraseCurrentSection() override {
    fCurrent->Children.clear();
    fCurrent->Values.clear();
  }
  void WriteObjectType(const std::string& pType) override { fCurrent->Type = pType; }

  // When the name is missing the output is left untouched, so a default set by the caller
  // survives. The typed reads below keep to the same rule.
  bool ReadString(const std::string& pVarName, std::string& pValue) override {
    auto it = fCurrent->Values.find(pVarName);
    if (it == fCurrent->Values.end()) return false;
    pValue = it->second;
    return true;
  }
  bool ReadInteger(const std::string& pVarName, int32_t& pValue) override {
    int64_t v;
    if (!ReadInt64(pVarName, v)) return false;
    // Narrows without a range check, so the stored number has to fit into 32 bits.
    pValue = static_cast<int32_t>(v);
    return true;
  }
  bool ReadInt64(const std::string& pVarName, int64_t& pValue) override {
    std::string text;
    if (!ReadString(pVarName, text)) return false;
    // Text that does not start with a number makes stoll throw; the false result is kept for a
    // missing name.
    pValue = std::stoll(text);
    return true;
  }
  bool ReadBool(const std::string& pVarName, bool& pValue) override {
    std::string text;
    if (!ReadString(pVarName, text)) return false;
    // Only the exact text True reads as true; any other spelling reads as false. The return value
    // tells whether the name was found, not what it held.
    pValue = text == "True";
    return true;
  }
  void WriteString(const std::string& pVarName, const std::string& pValue) override { fCurrent->Values[pVarName] = pValue; }
  // Integers pass through WriteInt64 to WriteString, so there is a single place where values enter
  // the section. Writing a name again replaces its value.
  void WriteInteger(const std::string& pVarName, int32_t pValue) override { WriteInt64(pVarName, pValue); }
  void WriteInt64(const std::string& pVarName, int64_t pValue) override { WriteString(pVarName, std::to_string(pValue)); }
  void WriteBool(const std::string& pVarName, bool pValue) override { WriteString(pVarName, pValue ? "True" : "False"); }

  // Not used by the containers.
  bool GetClearCollectionsOnReading() override { return false; }
  void SetClearCollectionsOnReading(bool) override {}
  bool GetRemoteConnected() override { return false; }
  double GetLastReadAppVersion() override { return 0; }
  TConvertExceptionEvent GetOnConvertException() override { return nullptr; }
  void SetOnConvertException(TConvertExceptionEvent) override {}
  void SetNumberOfBackups(int32_t) override {}
  void EnsureWriteSettings(bool) override {}
  void MoveToFirstLevelSection() override {}
  bool SectionExists(const std::string& pSectionName) override { return fCurrent->Find(pSectionName) != nullptr; }
  void DeleteOption(const std::string& pVarName) override { fCurrent->Values.erase(pVarName); }
  bool ReadFloat(const std::string&, double&, bool) override { return false; }
  bool ReadStrings(std::vector<std::string>&) override { return false; }
  void WriteFloat(const std::string&, double, bool) override {}
  void WriteStrings(const std::vector<std::string>&) override {}
  std::string ReadObjectType() override { return fCurrent->Type; }
  std::string ReadCurrentName() override { return fCurrent->Name; }
};

// Copies the entries into a sorted map, so that comparisons do not depend on the order in which a
// dictionary lists them.
template <class K, class V>
std::map<K, V> Content(ISimpleReadOnlyDictionary<K, V>& pDictionary) {
  std::map<K, V> content;
  for (auto pair : Ref<IEnumerator<TPair<K, V>>>(pDictionary.GetEnumerator())) content[pair.Key] = pair.Value;
  return content;
}

class ContainersSerializable : public ::testing::Test {
protected:
  void SetUp() override {
    // The hook captures the fixture, so it has to be removed before the fixture is destroyed.
    // TearDown does that, and GoogleTest runs it even when a fatal assertion has ended the test
    // body early.
    SetGenericsLogHook([this](const std::string& message) { fLog.push_back(message); });
  }
  void TearDown() override { SetGenericsLogHook(nullptr); }

  Ref<TMemoryOptions> fStore = Make<TMemoryOptions>();
  std::vector<std::string> fLog;
};

// Writes the content with one dictionary, checks the stored tree and reads it with a second one.
// The caller names only the dictionary type; key and value types are deduced from the map, which
// is why the callers spell that type out. A failed ASSERT leaves just this helper, not the calling
// test.
template <class TDict, class K, class V>
void ExpectRoundTrip(const std::map<K, V>& pContent, const std::string& pClassName) {
  auto store = Make<TMemoryOptions>();
  auto written = Make<TDict>();
  for (const auto& [k, v] : pContent) written->Add(k, v);
  written->WriteProperties(*store, "Dict");
  // Writing moves into the section and its items; the position must be back at the root, or the
  // next container would write in the wrong place.
  ASSERT_EQ(store->fCurrent, &store->fRoot);
  TSection* section = store->fRoot.Find("Dict");
  ASSERT_NE(section, nullptr);
  EXPECT_EQ(section->Type, pClassName);
  EXPECT_EQ(section->Children.size(), pContent.size());
  for (auto& item : section->Children) {
    EXPECT_EQ(item->Name, "Item");
    // An entry becomes one section named Item with the two values Key and Value.
    EXPECT_TRUE(item->Values.count("Key") && item->Values.count("Value"));
  }

  // Starts from an empty dictionary, so whatever it holds afterwards came from the store.
  auto read = Make<TDict>();
  EXPECT_TRUE(read->ReadProperties(*store, "Dict"));
  EXPECT_EQ(store->fCurrent, &store->fRoot);
  // The extra parentheses keep the comma between the template arguments from splitting the macro's
  // argument.
  EXPECT_EQ((Content<K, V>(*read)), pContent);
}

// EXPECT is used because ASSERT returns without a value and so does not compile in a function that
// returns one.
TGUID Guid(const std::string& pText) {
  TGUID g;
  EXPECT_TRUE(TGUID::TryParse(pText, g));
  return g;
}

TEST_F(ContainersSerializable, TypedDictionariesRoundTrip) {
  ExpectRoundTrip<TSerializableStringIntDictionary>(std::map<std::string, int32_t>{{"a", 1}, {"b", -2}},
                                                    "TSerializableStringIntDictionary");
  ExpectRoundTrip<TSerializableIntStringDictionary>(std::map<int32_t, std::string>{{7, "seven"}, {8, ""}},
                                                    "TSerializableIntStringDictionary");
  ExpectRoundTrip<TSerializableStringBooleanDictionary>(std::map<std::string, bool>{{"on", true}, {"off", false}},
                                                        "TSerializableStringBooleanDictionary");
}

TEST_F(ContainersSerializable, GuidKeysAreStoredBracedInUpperCase) {
  auto dictionary = Make<TSerializableGUIDIntegerDictionary>();
  // Given in lower case, found in the store in upper case, and looked up in upper case below: the
  // key is the GUID's value, not its text.
  dictionary->Add(Guid("{0d152f90-a31e-4091-ad70-7d027a7cbb81}"), 1);
  dictionary->WriteProperties(*fStore, "");
  EXPECT_EQ(fStore->fRoot.Type, "TSerializableGUIDIntegerDictionary");
  ASSERT_EQ(fStore->fRoot.Children.size(), 1u);
  EXPECT_EQ(fStore->fRoot.Children[0]->Values["Key"], "{0D152F90-A31E-4091-AD70-7D027A7CBB81}");
  auto read = Make<TSerializableGUIDIntegerDictionary>();
  EXPECT_TRUE(read->ReadProperties(*fStore, ""));
  int32_t value = 0;
  EXPECT_TRUE(read->TryGetValue(Guid("{0D152F90-A31E-4091-AD70-7D027A7CBB81}"), value));
  EXPECT_EQ(value, 1);

  // The first entry is still valid, but a key that cannot be parsed raises. It is not passed over
  // like an incomplete item.
  fStore->fRoot.AddItem({{"Key", "not a guid"}, {"Value", "2"}});
  EXPECT_THROW(dictionary->ReadProperties(*fStore, ""), EConvertError);
  EXPECT_EQ(fStore->fCurrent, &fStore->fRoot); // the position is restored on the way out
}

TEST_F(ContainersSerializable, ReadingNeedsTheSectionAndCompleteItems) {
  // The argument decides whether reading clears the dictionary first: true here, false for the
  // dictionary at the end of this test.
  auto dictionary = Make<TSerializableStringIntDictionary>(true);
  dictionary->Add("kept", 1);
  EXPECT_FALSE(dictionary->ReadProperties(*fStore, "Missing"));
  EXPECT_EQ(dictionary->GetCount(), 1); // not even cleared

  TSection& section = fStore->fRoot.Add("Dict");
  // One item lacks its value and the other its key. Both are skipped, and since no entry was read
  // the result is false although the section exists.
  section.AddItem({{"Key", "no value"}});
  section.AddItem({{"Value", "1"}});
  EXPECT_FALSE(dictionary->ReadProperties(*fStore, "Dict"));
  EXPECT_EQ(dictionary->GetCount(), 0); // cleared, since the section exists
  EXPECT_EQ(fStore->fCurrent, &fStore->fRoot);

  // The two incomplete items are still in the section. One complete item is enough for the read to
  // succeed.
  section.AddItem({{"Key", "good"}, {"Value", "5"}});
  // Without clearing, the entries read are merged into those already present.
  auto keeping = Make<TSerializableStringIntDictionary>(false);
  keeping->Add("kept", 1);
  EXPECT_TRUE(keeping->ReadProperties(*fStore, "Dict"));
  EXPECT_EQ((Content<std::string, int32_t>(*keeping)), (std::map<std::string, int32_t>{{"kept", 1}, {"good", 5}}));
}

TEST_F(ContainersSerializable, WritingReplacesTheSection) {
  auto dictionary = Make<TSerializableStringIntDictionary>();
  // An empty dictionary still leaves a section with its type, so it can be told from one that was
  // never written.
  dictionary->WriteProperties(*fStore, "Dict");
  TSection* section = fStore->fRoot.Find("Dict");
  ASSERT_NE(section, nullptr);
  EXPECT_EQ(section->Type, "TSerializableStringIntDictionary");
  EXPECT_TRUE(section->Children.empty());

  dictionary->Add("a", 1);
  dictionary->WriteProperties(*fStore, "Dict");
  // Writing the same content twice must not double the items: the old ones are erased before the
  // new ones are added.
  dictionary->WriteProperties(*fStore, "Dict");
  EXPECT_EQ(fStore->fRoot.Children.size(), 1u);
  // This pointer was taken before the rewrites. It is still good because the section is emptied
  // and reused, not removed and created anew.
  EXPECT_EQ(section->Children.size(), 1u);

  // With no prefix the current section is the one rewritten.
  fStore->fCurrent = section;
  Make<TSerializableStringIntDictionary>()->WriteProperties(*fStore, "");
  EXPECT_EQ(fStore->fCurrent, section);
  EXPECT_TRUE(section->Children.empty());
}

TEST_F(ContainersSerializable, AKeyHeldTwiceTakesTheLaterValueAndIsLogged) {
  TSection& section = fStore->fRoot.Add("Paths");
  // This key and the next differ in letter case and a trailing delimiter, so as paths they are the
  // same and the three items give two entries.
  section.AddItem({{"Key", "C:\\Data"}, {"Value", "True"}});
  section.AddItem({{"Key", "c:\\data\\"}, {"Value", "False"}});
  section.AddItem({{"Key", "/srv"}, {"Value", "True"}});

  auto paths = Make<TCheckablePathsDictionary>(true);
  EXPECT_TRUE(paths->ReadProperties(*fStore, "Paths"));
  EXPECT_EQ(paths->GetCount(), 2);
  // The later item supplied the value, False, but the key keeps the spelling that came first.
  EXPECT_EQ(paths->GetUncheckedPaths(), std::vector<std::string>{"C:\\Data"});
  EXPECT_EQ(paths->GetCheckedPaths(), std::vector<std::string>{"/srv"});
  // Just the repeated key is logged. The message names the later spelling and the class, so the
  // offending entry can be found in the store.
  ASSERT_EQ(fLog.size(), 1u);
  EXPECT_NE(fLog[0].find("c:\\data\\"), std::string::npos);
  EXPECT_NE(fLog[0].find("TCheckablePathsDictionary"), std::string::npos);
}

TEST_F(ContainersSerializable, CheckablePathsCompareAsPaths) {
  auto paths = Make<TCheckablePathsDictionary>();
  paths->Add("C:\\Data", true);
  EXPECT_TRUE(paths->ContainsKey("c:\\data\\"));
  EXPECT_TRUE(paths->ContainsKey("\\\\server\\share") == false);
  // The share was unknown a line earlier. Once it is added, it is found in other letter case and
  // without the trailing delimiter, as the drive path was.
  paths->Add("\\\\Server\\Share\\", false);
  EXPECT_TRUE(paths->ContainsKey("\\\\server\\share"));
  // Native paths keep their letter case; a trailing delimiter still does not count.
  paths->Add("/data/", true);
  EXPECT_TRUE(paths->ContainsKey("/data"));
  EXPECT_FALSE(paths->ContainsKey("/Data"));

  Ref<ICheckablePaths> checkable = paths;
  auto checked = checkable->GetCheckedPaths();
  // Compared as sets because the order of the paths is not fixed. The paths come back as they were
  // added, with the trailing delimiter of the second one.
  EXPECT_EQ(std::set<std::string>(checked.begin(), checked.end()), (std::set<std::string>{"C:\\Data", "/data/"}));
  EXPECT_EQ(checkable->GetUncheckedPaths(), std::vector<std::string>{"\\\\Server\\Share\\"});
}

// Stores logins the plain way; records whether the lock is held while entries are read.
class TTestConcurrentDictionary : public TConcurrentSerializableDictionary<std::string, std::string> {
public:
  using TConcurrentSerializableDictionary::TConcurrentSerializableDictionary;
  // Assigned anew on each key read, so it tells about the last entry only; the test reads a single
  // one.
  bool fReadUnderLock = false;

protected:
  bool ReadKey(const std::string& pName, std::string& pKey, IOptionsReaderWriter& pReader) override {
    fReadUnderLock = !IsFree(fLock);
    return pReader.ReadString(pName, pKey);
  }
  bool ReadValue(const std::string& pName, const std::string&, std::string& pValue, IOptionsReaderWriter& pReader) override {
    return pReader.ReadString(pName, pValue);
  }
  void WriteKey(const std::string& pName, const std::string& pKey, IOptionsReaderWriter& pWriter) override {
    pWriter.WriteString(pName, pKey);
  }
  void WriteValue(const std::string& pName, const std::string& pValue, IOptionsReaderWriter& pWriter) override {
    pWriter.WriteString(pName, pValue);
  }
};

TEST_F(ContainersSerializable, ConcurrentVariantTransfersUnderItsLock) {
  auto written = Make<TTestConcurrentDictionary>();
  written->Add("user", "secret");
  written->WriteProperties(*fStore, "Logins");
  // The stored type is the name of the derived class, though that class does nothing to supply it.
  EXPECT_EQ(fStore->fRoot.Find("Logins")->Type, "TTestConcurrentDictionary");

  // The dictionary clears itself on reading, so the stale entry must be gone and the count must be
  // 1.
  auto read = Make<TTestConcurrentDictionary>(true);
  read->Add("stale", "x");
  EXPECT_TRUE(read->ReadProperties(*fStore, "Logins"));
  EXPECT_TRUE(read->fReadUnderLock);
  EXPECT_EQ(read->GetCount(), 1);
  EXPECT_EQ((Content<std::string, std::string>(*read)), (std::map<std::string, std::string>{{"user", "secret"}}));
}

TEST_F(ContainersSerializable, AssignReplacesTheContentOrNothing) {
  auto dictionary = Make<TTestConcurrentDictionary>();
  dictionary->Add("old", "1");
  using TPairs = std::vector<TPair<std::string, std::string>>;
  // The source replaces the content and is not merged into it: the old entry is gone afterwards.
  dictionary->Assign(Make<TDeletionSafeEnumerator<TPair<std::string, std::string>>>(TPairs{{"a", "1"}, {"b", "2"}}));
  EXPECT_EQ((Content<std::string, std::string>(*dictionary)),
            (std::map<std::string, std::string>{{"a", "1"}, {"b", "2"}}));

  // The key c comes twice, so the assignment raises. The two earlier entries must survive, which
  // rules out clearing the dictionary before the source has been taken in completely.
  auto twice = Make<TDeletionSafeEnumerator<TPair<std::string, std::string>>>(TPairs{{"c", "1"}, {"c", "2"}});
  EXPECT_THROW(dictionary->Assign(twice), EArgumentException);
  EXPECT_EQ(dictionary->GetCount(), 2);
}

// An element that stores itself.
class TTemplate : public TInterfacedObject, public virtual IKIVSerializable {
public:
  std::string fName;
  // The prefix is ignored: the name goes into the current section, so the list must have moved to
  // the element's own section before this call.
  void WriteProperties(IOptionsReaderWriter& pWriter, const std::string&) override { pWriter.WriteString("Name", fName); }
  bool ReadProperties(IOptionsReaderWriter& pReader, const std::string&) override {
    return pReader.ReadString("Name", fName);
  }
};

class TTemplateList : public TSerializableList<Ref<IKIVSerializable>> {
protected:
  // The list holds interface references and cannot know which class to create for a stored
  // section. It gets an empty element here, which then fills itself through ReadProperties.
  Ref<IKIVSerializable> CreateItem() override { return Make<TTemplate>(); }
};

TEST_F(ContainersSerializable, ListsStoreOneSectionPerElement) {
  auto strings = Make<TSerializableList<std::string>>();
  strings->Add("one");
  strings->Add("two");
  strings->WriteProperties(*fStore, "Strings");
  auto readStrings = Make<TSerializableList<std::string>>();
  // Shows that a successful read replaces the earlier elements and does not append to them.
  readStrings->Add("stale");
  EXPECT_TRUE(readStrings->ReadProperties(*fStore, "Strings"));
  EXPECT_EQ(Collect<std::string>(readStrings->GetEnumerator()), (std::vector<std::string>{"one", "two"}));
  // A missing section gives false and leaves the two strings in place.
  EXPECT_FALSE(readStrings->ReadProperties(*fStore, "Missing"));
  EXPECT_EQ(readStrings->GetCount(), 2);

  // A section that exists without items is a valid empty list: the read succeeds and clears the
  // old content.
  fStore->fRoot.Add("Empty");
  EXPECT_TRUE(readStrings->ReadProperties(*fStore, "Empty"));
  EXPECT_EQ(readStrings->GetCount(), 0);

  auto templates = Make<TTemplateList>();
  auto first = Make<TTemplate>();
  first->fName = "Big files";
  templates->Add(first);
  templates->WriteProperties(*fStore, "Templates");
  EXPECT_EQ(fStore->fRoot.Find("Templates")->Type, "TTemplateList");
  auto readTemplates = Make<TTemplateList>();
  EXPECT_TRUE(readTemplates->ReadProperties(*fStore, "Templates"));
  ASSERT_EQ(readTemplates->GetCount(), 1);
  // The cast reaches the field behind the interface. It relies on CreateItem having made a
  // TTemplate.
  EXPECT_EQ(dynamic_cast<TTemplate*>(readTemplates->GetItem(0).Get())->fName, "Big files");
  EXPECT_EQ(fStore->fCurrent, &fStore->fRoot);
}

TEST(ContainersHelpers, IsSameObjectComparesObjects) {
  auto observer = Make<TRecordingObserver<int>>();
  Ref<IObserver<int>> asObserver = observer;
  Ref<IInterface> asInterface = observer;
  EXPECT_TRUE(TGenerics::IsSameObject(asObserver, asInterface));
  // Two null references count as the same object, even when their interface types differ; null and
  // a live object do not.
  EXPECT_TRUE(TGenerics::IsSameObject(Ref<IInterface>(), Ref<IObserver<int>>()));
  EXPECT_FALSE(TGenerics::IsSameObject(asInterface, Ref<IInterface>()));
  EXPECT_FALSE(TGenerics::IsSameObject(asInterface, Ref<IInterface>(Make<TRecordingObserver<int>>())));
}

TEST(ContainersHelpers, KeepAliveHoldersAndTheWrappedIndicator) {
  std::atomic<int> destroyed{0};
  // The aggregator takes a null among its references and holds the other two. Nothing else refers
  // to those, so they live exactly as long as it does.
  Ref<IInterface> aggregator = Make<TRefAggregator>(Ref<IInterface>(Named("a", &destroyed)), nullptr,
                                                    Ref<IInterface>(Named("c", &destroyed)));
  EXPECT_EQ(destroyed.load(), 0);
  aggregator = nullptr;
  EXPECT_EQ(destroyed.load(), 2);

  auto token = TCancellationToken::Construct();
  Ref<ICancellationIndicator> wrapped =
      Make<TWrappedCancellationIndicatorWithRef>(Ref<ICancellationIndicator>(token), Named("kept", &destroyed));
  EXPECT_FALSE(wrapped->IsCancellationRequested());
  token->Cancel();
  // The wrapper passes the question on to the token, so a cancellation made after the wrapper was
  // built is seen through it.
  EXPECT_TRUE(wrapped->IsCancellationRequested());
  // Dropping the wrapper also frees the object it kept, the third one destroyed in this test.
  wrapped = nullptr;
  EXPECT_EQ(destroyed.load(), 3);

  // With no indicator to ask, the wrapper answers that cancellation was requested, so waiting code
  // would stop and not run on.
  EXPECT_TRUE(Make<TWrappedCancellationIndicatorWithRef>(nullptr, nullptr)->IsCancellationRequested());
}

} // namespace
