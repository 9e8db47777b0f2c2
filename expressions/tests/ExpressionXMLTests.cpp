/*
 * Sends condition trees through XML and back, and pins both the stored layout and what the reader
 * makes of damaged, unknown or missing input. Trees travel through the text of a container or
 * through an options reader and writer, and the results are compared by Equals, by display text or
 * node by node. The clock is shared by the process, so the test that replaces it also gives it
 * back.
 */
#include "expressions/tests/ExpressionTestSupport.h"
#include "expressions/Kiv.Expressions.MetaData.h"
#include "lib/settings/Kiv.XMLUtils.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

namespace kiv {
namespace {

using testing::Col;
using testing::E;
using testing::Multi;
using V = TViewType;

// A parse error is recorded without stopping the test, and the document is returned either way.
Ref<TXMLDocument> Parse(const std::string& pText) {
  Ref<TXMLDocument> doc = Make<TXMLDocument>();
  std::string error;
  EXPECT_TRUE(doc->LoadFromText(pText, error)) << error << "\n" << pText;
  return doc;
}

std::string Attribute(TXMLNode* pNode, const char* pName) {
  std::string value;
  TKIVXMLDomElement::ReadAttribute(pNode, pName, value);
  return value;
}

// Gives null when there is no such element; StoredLayout uses that to prove that a flag was not
// written.
TXMLNode* Child(TXMLNode* pNode, const char* pName) { return TKIVXMLDomElement::GetSubNode(pName, pNode, nullptr, false); }

// Through the container, as option files and exported filters carry trees.
Ref<TContainerExpression> RoundTrip(std::initializer_list<Ref<IExpression>> pItems) {
  // The items are wrapped in a container first, so a tree under test comes back as
  // SubExpressions()[0], one level below the result.
  return TContainerExpression::CreateFromXML(Multi<TContainerExpression>(pItems)->ToXMLString());
}

// Mixes cases that a reader could lose: an inactive leaf, a relative and an absolute span, a
// nested OR, a value beyond 32 bits (5000000000) and a negative one. The order counts, as
// TreesComeBackEqual fetches the folders condition by its index 4.
Ref<TExpressionAnd> SampleTree() {
  Ref<TAttributeExpression> inactive = Make<TAttributeExpression>(TAttributesHelper::FromString("HS"), true);
  inactive->SetActive(false);
  return Multi<TExpressionAnd>(
      {E(inactive), E(Make<TTimespanExpression>(TTimespan::Create(1, 3, TDateValue::dvMonths, false),
                                                Col(V::vt_CreationDate), true)),
       E(Make<TTimespanExpression>(TTimespan::Create(EncodeDate(2020, 2, 1), EncodeDateTime(2021, 3, 4, 12, 30, 0, 0)),
                                   Col(V::vt_LastAccess), false)),
       E(Multi<TExpressionOr>({E(Make<TSizeExpression>(Col(V::vt_Size), TOperator::Larger, 5000000000LL, false)),
                               E(Make<TRecursionLevelExpression>(Col(V::vt_DirLevel), TOperator::Smaller, 3, false)),
                               E(Make<TNumericExpression>(Col(V::vt_Files), TOperator::NotEqual, -7, true))})),
       E(Make<TFilesAndFoldersExpression>(TFilesFolders::ffFoldersOnly)), E(Make<TSkipOfflineFilesExpression>())});
}

TEST(ExpressionXML, TreesComeBackEqual) {
  // Relative spans render their bounds from the clock.
  SetNowFunction([] { return std::chrono::system_clock::time_point(std::chrono::seconds(1715947200)); });
  Ref<TExpressionAnd> tree = SampleTree();
  Ref<TContainerExpression> back = RoundTrip({E(tree)});
  ASSERT_EQ(back->GetCount(), 1);
  EXPECT_TRUE(back->SubExpressions()[0]->Equals(E(tree))) << back->ToXMLString();
  EXPECT_EQ(back->SubExpressions()[0]->ToDisplayString(), tree->ToDisplayString());
  auto* folders = dynamic_cast<TFilesAndFoldersExpression*>(
      dynamic_cast<TExpressionAnd*>(back->SubExpressions()[0].Get())->SubExpressions()[4].Get());
  ASSERT_NE(folders, nullptr);
  EXPECT_EQ(folders->GetFilesAndFolders(), TFilesFolders::ffFoldersOnly);
  EXPECT_EQ(folders->ToString(), "Include folders only");
  SetNowFunction(nullptr);
}

TEST(ExpressionXML, CombinedExpressionsComeBackActiveAndEmptyGroupsAreLost) {
  Ref<TExpressionAnd> tree = Multi<TExpressionAnd>(
      {E(Make<TNumericExpression>(Col(V::vt_Files), TOperator::Larger, 1, false)), E(Make<TExpressionOr>())});
  // Switching off the AND reaches its children too: the leaf is never switched off itself, yet it
  // comes back inactive below a parent that comes back active.
  tree->SetActive(false);
  Ref<TContainerExpression> back = RoundTrip({E(tree)});
  ASSERT_EQ(back->GetCount(), 1);
  auto* a = dynamic_cast<TExpressionAnd*>(back->SubExpressions()[0].Get());
  ASSERT_NE(a, nullptr);
  EXPECT_TRUE(a->GetActive());
  ASSERT_EQ(a->GetCount(), 1);
  EXPECT_FALSE(a->SubExpressions()[0]->GetActive()) << "a leaf keeps its own flag";
}

// Spells out element names and values literally, so that a change to the stored form fails here
// even when writing and reading still agree with each other.
TEST(ExpressionXML, StoredLayout) {
  Ref<TSizeExpression> size = Make<TSizeExpression>(Col(V::vt_Size), TOperator::LargerOrEqual, 1024, false);
  Ref<TXMLDocument> doc = Parse(size->ToXMLString());
  TXMLNode* root = doc->Root();
  EXPECT_EQ(TKIVXMLDomElement::NodeName(root), "TSizeExpression");
  EXPECT_EQ(Attribute(root, "Type"), "TSizeExpression");
  EXPECT_EQ(TKIVXMLDomElement::NodeText(Child(root, "Value")), "1024");
  // The operator is stored as a number, 4 for LargerOrEqual, so files already written depend on
  // that numbering.
  EXPECT_EQ(TKIVXMLDomElement::NodeText(Child(root, "Operator")), "4");
  TXMLNode* column = Child(Child(root, "MetaData"), "Column");
  ASSERT_NE(column, nullptr);
  EXPECT_EQ(TKIVXMLDomElement::NodeText(Child(column, "fmtid")), "{DE632DE0-4253-4BAB-85C4-CA3BE18AA0F6}");
  EXPECT_EQ(TKIVXMLDomElement::NodeText(Child(column, "pid")), "2");
  EXPECT_NE(Child(root, "Active"), nullptr);
  EXPECT_NE(Child(root, "Negated"), nullptr);

  Ref<TExpressionAnd> tree = Multi<TExpressionAnd>({E(size), E(Make<TExpressionOr>())});
  tree->SetActive(false);
  Ref<TXMLDocument> treeDoc = Parse(tree->ToXMLString());
  TXMLNode* node = treeDoc->Root();
  EXPECT_EQ(TKIVXMLDomElement::NodeName(node), "TExpressionAnd");
  EXPECT_EQ(Child(node, "Active"), nullptr) << "a combined expression's flag is not stored";
  // A child sits in an element named Item with its class in the Type attribute, while the root
  // element carries the class as its own name as well.
  TXMLNode* first = Child(node, "Item");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(Attribute(first, "Type"), "TSizeExpression");
}

// A creatable class that is no expression: a stored file must not bring it to life.
class TNotAnExpression : public TInterfacedObject {
public:
  // Counts constructions, which tells a class that was refused beforehand from an object that was
  // made and then thrown away.
  TNotAnExpression() { ++Created; }
  static inline std::atomic<int> Created{0};
};
// Without the registration the name would be unknown to the factory, and the test would only
// repeat the case of TUnknownExpression.
KIV_REGISTER_CREATABLE_CLASS(TNotAnExpression, void);

// Of the nine children three survive, and a bad one does not stop the reading of those after it.
// Item1 and Item2 are read like Item, but Other is not. The broken fmtid does not cost the
// condition with the value 8 its place, and the empty OR is dropped.
TEST(ExpressionXML, UnreadableItemsAreSkipped) {
  const std::string xml = R"(<TContainerExpression Type="TContainerExpression">
  <Item Type="TUnknownExpression"><Active>True</Active></Item>
  <Item><Active>True</Active></Item>
  <Item Type="TNotAnExpression"><Active>True</Active></Item>
  <Item Type="TMetaDataExpression"><Active>True</Active></Item>
  <Item1 Type="TNumericExpression"><Value>5</Value></Item1>
  <Other Type="TNumericExpression"><Value>6</Value></Other>
  <Item2 Type="TNumericExpression"><Value>7</Value></Item2>
  <Item Type="TNumericExpression"><MetaData><Column><fmtid>not a guid</fmtid><pid>1</pid></Column></MetaData><Value>8</Value></Item>
  <Item Type="TExpressionOr"/>
</TContainerExpression>)";
  Ref<TContainerExpression> back = TContainerExpression::CreateFromXML(xml);
  ASSERT_EQ(back->GetCount(), 3);
  std::vector<int64_t> values;
  for (const auto& e : back->SubExpressions()) values.push_back(dynamic_cast<TNumericExpression*>(e.Get())->GetValue());
  EXPECT_EQ(values, (std::vector<int64_t>{5, 7, 8}));
  EXPECT_EQ(TNotAnExpression::Created.load(), 0);
}

// The reader answers with an empty container, not with null, for a cut-off text, no text, a root
// of another class and a text that declares entities.
TEST(ExpressionXML, BadTextGivesAnEmptyContainer) {
  for (const std::string& xml :
       {std::string("<TContainerExpression"), std::string(),
        std::string("<TExpressionAnd Type=\"TExpressionAnd\"><Item Type=\"TSizeExpression\"/></TExpressionAnd>"),
        std::string("<!DOCTYPE d [<!ENTITY e \"x\">]><TContainerExpression><Item "
                    "Type=\"TNumericExpression\"><Value>&e;</Value></Item></TContainerExpression>")}) {
    EXPECT_EQ(TContainerExpression::CreateFromXML(xml)->GetCount(), 0) << xml;
  }
}

TEST(ExpressionXML, ReadingReplacesAndMissingSectionsLeaveAlone) {
  Ref<TXMLOptionsReaderWriter> rw =
      Make<TXMLOptionsReaderWriter>(std::string(), "GlobalOptions", false, true, 0, true);
  Ref<TExpressionAnd> stored = SampleTree();
  stored->WriteProperties(*rw, "Filter\\Expression");

  Ref<TExpressionAnd> target =
      Multi<TExpressionAnd>({E(Make<TNumericExpression>(Col(V::vt_Files), TOperator::Equal, 99, false))});
  EXPECT_FALSE(target->ReadProperties(*rw, "Missing"));
  EXPECT_EQ(target->GetCount(), 1);
  // The condition with 99 has to go, since Equals would fail if the stored items were appended to
  // it.
  EXPECT_TRUE(target->ReadProperties(*rw, "Filter\\Expression"));
  EXPECT_TRUE(target->Equals(E(stored)));
  // The reader stands where it started: a second read finds the same section.
  Ref<TExpressionAnd> again = Make<TExpressionAnd>();
  EXPECT_TRUE(again->ReadProperties(*rw, "Filter\\Expression"));
  EXPECT_EQ(again->GetCount(), stored->GetCount());
}

} // namespace
} // namespace kiv
