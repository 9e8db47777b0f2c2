#include "model/Kiv.Presenter.Interfaces.h"

#include <gtest/gtest.h>

namespace kiv {
namespace {

using P = TPresenterIDHelper;
using L = TPresenterIDsHelper;

const TPresenterID& ID(size_t pNumber) { return P::KnownIDs().at(pNumber); }

TEST(PresenterIDs, EveryKeyParsesBackToItsIdentifier) {
  ASSERT_EQ(38u, P::KnownIDs().size());
  for (size_t i = 0; i < P::KnownIDs().size(); ++i) {
    std::string key = P::ToKey(ID(i));
    TPresenterID parsed;
    bool ok = P::TryParseKey(key, parsed);
    if (i == 25 || i == 26 || i == 34 || i == 37) {
      // No key: the identifier form, which the parser does not take.
      EXPECT_EQ(P::GUIDToIdentifier(ID(i)), key);
      EXPECT_FALSE(ok) << key;
      EXPECT_TRUE(P::TryParseKey(P::GUIDToStr(ID(i)), parsed));
    } else {
      EXPECT_TRUE(ok) << key;
    }
    EXPECT_TRUE(parsed == ID(i)) << i;
  }
}

TEST(PresenterIDs, KeysIgnoreCaseAndKnowTheirAliases) {
  struct {
    const char* Text;
    int Number; // -1: not parsed
  } cases[] = {{"piechart", 0},
               {"AgeOfFilesChart", 7},
               {"FileAgesChart", 7},
               {"ageoffiles", 7},
               {"SimilarFolders", 20},
               {"SimilarFoldersTreemap", 21},
               {"{2B51C689-03FB-4A5B-86AB-21A3DA602335}", 13},
               {"{2b51c689-03fb-4a5b-86ab-21a3da602335}", 13},
               {"2B51C689-03FB-4A5B-86AB-21A3DA602335", -1},
               {"{00000000-0000-0000-0000-000000000000}", -1},
               {"{2B51C689-03FB-4A5B-86AB-21A3DA60233}", -1},
               {"Nothing", -1},
               {"", -1}};
  for (auto& c : cases) {
    TPresenterID id = ID(1);
    bool ok = P::TryParseKey(c.Text, id);
    EXPECT_EQ(c.Number >= 0, ok) << c.Text;
    if (c.Number >= 0) EXPECT_TRUE(id == ID(static_cast<size_t>(c.Number))) << c.Text;
    else EXPECT_TRUE(id == TGUID{}) << c.Text;
  }
}

TEST(PresenterIDs, CaptionsAndTextForms) {
  EXPECT_EQ("Folders Pie Chart", P::GetCaption(ID(0)));
  EXPECT_EQ("Directory tree", P::GetCaption(ID(13)));
  EXPECT_EQ("Basic Search", P::GetCaption(ID(34)));
  EXPECT_EQ("ConfigureScans", P::ToKey(ID(36)));
  for (size_t i : {25u, 26u, 36u}) {
    try {
      P::GetCaption(ID(i));
      FAIL() << i;
    } catch (const ENotImplemented& e) {
      EXPECT_EQ(P::GUIDToStr(ID(i)) + " is no known TPresenterID", e.Message());
    }
  }
  EXPECT_THROW(P::GetCaption(TGUID{}), ENotImplemented);
  EXPECT_EQ("DD20B240_34EB_4383_BE9C_308469214818", P::GUIDToIdentifier(ID(34)));
  EXPECT_EQ(38u, P::GUIDToStr(ID(2)).size());
  EXPECT_TRUE(P::StrToGUID("{C291B481-96A7-4A83-8108-BD24297FD2DF}") == ID(2));
  EXPECT_THROW(P::StrToGUID("C291B481-96A7-4A83-8108-BD24297FD2DF"), EConvertError);
  TGUID a = P::NewGUID(), b = P::NewGUID();
  EXPECT_FALSE(a == b);
  EXPECT_EQ(4, a.D3 >> 12);
}

TEST(PresenterIDs, ListOperationsKeepOrder) {
  TPresenterIDs list{ID(3), ID(1), ID(3), ID(2)};
  L::Add(list, ID(1));
  EXPECT_EQ(4u, list.size());
  L::Add(list, ID(9));
  EXPECT_EQ(5u, list.size());
  L::Remove(list, ID(3));
  EXPECT_EQ((TPresenterIDs{ID(1), ID(2), ID(9)}), list);
  EXPECT_TRUE(L::ContainsAll(list, {}));
  EXPECT_FALSE(L::ContainsAny(list, {}));
  EXPECT_TRUE(L::ContainsAll(list, {ID(9), ID(1)}));
  EXPECT_FALSE(L::ContainsAll(list, {ID(9), ID(4)}));
  EXPECT_TRUE(L::ContainsAny(list, {ID(4), ID(2)}));
  EXPECT_EQ(list, L::Intersect(list, list));
  EXPECT_TRUE(L::Subtract(list, list).empty());
  EXPECT_EQ((TPresenterIDs{ID(1), ID(9)}), L::Subtract(list, {ID(2)}));
  EXPECT_EQ((TPresenterIDs{ID(2), ID(9)}), L::Intersect(list, {ID(9), ID(2), ID(5)}));
}

} // namespace
} // namespace kiv
