#include "lib/io/tests/FilesTestSupport.h"
#include "lib/io/Kiv.PathUtils.Recent.h"
#include "lib/settings/Kiv.XMLUtils.h"

#include <gtest/gtest.h>

using namespace kiv;
using kiv::testing::WriteFile;

namespace {

std::vector<std::string> Texts(IRecentlyUsedStrings& pList) {
  std::vector<std::string> texts;
  for (Ref<IEnumerator<std::string>> e = pList.GetEnumerator(); e->MoveNext();) texts.push_back(e->GetCurrent());
  return texts;
}

class RecentlyUsedTest : public kiv::testing::TFolderTest {
protected:
  void SetUp() override {
    TFolderTest::SetUp();
    TRecentlyUsedStrings::SetClock([this] { return fNow; });
  }
  // One hour after the one before.
  void AddLater(IRecentlyUsedStrings& pList, const std::string& pText) {
    fNow += 1.0 / 24;
    pList.Add(pText);
  }
  void TearDown() override {
    TRecentlyUsedStrings::SetClock(nullptr);
    TRecentlyUsedPaths::SetRecentDocumentSink(nullptr);
  }
  double fNow = 45000;
};

} // namespace

TEST_F(RecentlyUsedTest, KeepsTheNewestWithinTheBound) {
  Ref<TRecentlyUsedStrings> list = Make<TRecentlyUsedStrings>(3);
  for (const char* text : {"a", "b", "c"}) AddLater(*list, text);
  EXPECT_EQ(Texts(*list), (std::vector<std::string>{"c", "b", "a"}));
  // Another case is the same entry, used again.
  AddLater(*list, "A");
  EXPECT_EQ(list->Count(), 3);
  EXPECT_EQ(Texts(*list), (std::vector<std::string>{"a", "c", "b"}));
  AddLater(*list, "d");
  EXPECT_EQ(Texts(*list), (std::vector<std::string>{"d", "a", "c"}));
  EXPECT_EQ(list->GetOldest(), "c");
  EXPECT_EQ(list->GetNewest(), "d");
  list->SetMaxEntries(2);
  EXPECT_EQ(Texts(*list), (std::vector<std::string>{"d", "a"}));
  AddLater(*list, "");
  EXPECT_EQ(list->Count(), 2);
  list->Delete("D");
  EXPECT_EQ(Texts(*list), std::vector<std::string>{"a"});
  // A clone is a list of its own.
  Ref<IRecentlyUsedStrings> clone = list->Clone();
  AddLater(*clone, "z");
  EXPECT_EQ(list->Count(), 1);
  EXPECT_EQ(clone->Count(), 2);
  Ref<TRecentlyUsedStrings> empty = Make<TRecentlyUsedStrings>(5);
  EXPECT_EQ(empty->GetOldest(), "");
  EXPECT_EQ(empty->GetNewest(), "");
}

TEST_F(RecentlyUsedTest, PathsAreCanonicalAndMustExistWhenNew) {
  WriteFile(P("file.txt"), "x");
  std::vector<std::string> reported;
  TRecentlyUsedPaths::SetRecentDocumentSink([&](const std::string& p) { reported.push_back(p); });
  Ref<TRecentlyUsedPaths> list = Make<TRecentlyUsedPaths>(10);
  AddLater(*list, fTemp.Path() + "/sub/../file.txt");
  AddLater(*list, P("missing/folder"));
  AddLater(*list, fTemp.Path() + "/");
  AddLater(*list, "\\\\unreachable\\share\\x");
  AddLater(*list, P("*.txt"));
  EXPECT_EQ(Texts(*list), (std::vector<std::string>{P("*.txt"), "\\\\unreachable\\share\\x", fTemp.Path() + "/", P("file.txt")}));
  EXPECT_EQ(reported, std::vector<std::string>{P("file.txt")});
  list->Delete(fTemp.Path() + "/./file.txt");
  EXPECT_EQ(list->Count(), 3);
  // Old entries, as an option file gives them back, are not checked.
  list->AddWithTimeStamp(P("gone"), 1000);
  EXPECT_EQ(list->GetOldest(), P("gone"));
  EXPECT_NE(dynamic_cast<TRecentlyUsedPaths*>(list->Clone().Get()), nullptr);
}

TEST_F(RecentlyUsedTest, StoredInOptionFiles) {
  const std::string file = P("options.xml");
  Ref<TRecentlyUsedPaths> paths = Make<TRecentlyUsedPaths>(10);
  paths->AddWithTimeStamp(P("one"), 100.5);
  paths->AddWithTimeStamp(P("two"), 200.25);
  {
    Ref<TXMLOptionsReaderWriter> writer = Make<TXMLOptionsReaderWriter>(file, "Root", false, true, 0, true);
    paths->WriteProperties(*writer, "Recent");
    writer->EnsureWriteSettings(false);
  }
  Ref<TXMLOptionsReaderWriter> reader = Make<TXMLOptionsReaderWriter>(file, "Root", false, true, 0, true);
  Ref<TRecentlyUsedStrings> back = Make<TRecentlyUsedStrings>(1);
  EXPECT_TRUE(back->ReadProperties(*reader, "Recent"));
  // The bound is not applied while reading.
  EXPECT_EQ(Texts(*back), (std::vector<std::string>{P("two"), P("one")}));
  EXPECT_EQ(back->GetOldest(), P("one"));
  // A missing section keeps what the list holds.
  EXPECT_FALSE(back->ReadProperties(*reader, "Other"));
  EXPECT_EQ(back->Count(), 2);
  reader->MoveToFirstLevelSection();
  ASSERT_TRUE(reader->MoveToChildSection("Recent", TCreationOption::coNever));
  EXPECT_EQ(reader->ReadObjectType(), "TRecentlyUsedPaths");
}
