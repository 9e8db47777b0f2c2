/*
 * Checks how a query text is cut into pieces and which colour, weight and validity each piece
 * gets. A mapping function is made once from a grammar and then called with query texts; it
 * returns the pieces in text order, each with the blanks before it. The first test compares a
 * compact print of the pieces, the second their offsets and validity, the third the selected and
 * high-contrast styles. The high-contrast source is set on the colouring class and not on a
 * mapping, so the test that replaces it has to put it back.
 */
#include "expressions/tests/QueryTestSupport.h"

#include "expressions/Kiv.Search.Syntax.Colorizing.h"

#include <gtest/gtest.h>

namespace kiv::testing {
namespace {

using C = TQueryColors;

// The RGB values serve as case labels, so they must be compile-time constants and differ from the
// named colours. A colour not listed is printed as its number, which keeps it visible in a failed
// comparison.
std::string ColorName(TQueryColor pColor) {
  switch (pColor) {
  case C::clGreen: return "green";
  case C::RGB(204, 76, 76): return "operator";
  case C::RGB(50, 112, 187): return "blue";
  case C::clFuchsia: return "fuchsia";
  case C::clWindowText: return "text";
  case C::clRed: return "red";
  case C::clGrayText: return "gray";
  case C::clHotLight: return "hotlight";
  case C::clHighlight: return "highlight";
  default: return std::to_string(pColor);
  }
}

// "[name:]green [report]text", a "*" after the colour for bold.
std::string Pieces(const TQueryColorMappingFunction& pMapping, const std::string& pText) {
  // Only the unselected font colour and the weight are printed; backgrounds and selected colours
  // need checks of their own.
  std::string result;
  for (const auto& piece : pMapping(pText))
    result += (result.empty() ? "[" : " [") + piece.Text + "]" + ColorName(piece.Style.FontColor) +
              (piece.Style.Bold ? "*" : "");
  return result;
}

TEST(QueryColoring, ColoursTokensByKindAndMarksMisplacedOnesRed) {
  // Blanks belong to the piece after them, as in "[ OR]". The exception is a run of blanks that
  // itself joins two terms and becomes a piece. In "name: OR x" both the keyword without a value
  // and the operator are red, while in "a OR OR b" only the first operator is.
  struct TCase {
    const char* Text;
    const char* Pieces;
  } cases[] = {
      {"", ""},
      {"name:report", "[name:]green [report]text"},
      {"name: OR x", "[name:]red [ OR]red* [ x]text"},
      {"OR x", "[OR]red* [ x]text"},
      {"a OR OR b", "[a]text [ OR]red* [ OR]blue* [ b]text"},
      // The blank conjunction is a bold piece of the blanks.
      {"a  b", "[a]text [  ]blue* [b]text"},
      {"size:>=5MB", "[size:]green [>=]operator [5MB]text"},
      {"name:==x", "[name:]green [=]operator [=]text [x]text"},
      {"a ", "[a]text [ ]text"},
      {"(a, b)", "[(]fuchsia* [a]text [,]blue* [ b]text [)]fuchsia*"},
      // A keyword directly before another keyword, or before a conjunction past its operator.
      {"name:size:>1", "[name:]red [size:]green [>]operator [1]text"},
      {"size:> OR 1", "[size:]red [>]operator [ OR]blue* [ 1]text"},
      {"a AND", "[a]text [ AND]blue*"},
      // A value its keyword cannot read.
      {"modified:1.1.2020,2.2.2020", "[modified:]green [1.1.2020]red [,]red [2.2.2020]red"},
      {"modified:<2020-01-01 name:x", "[modified:]green [<]operator [2020-01-01]text [ name:]green [x]text"},
  };
  TQueryColorMappingFunction mapping = TDSMSyntaxColorizing::GetColorMapping(ProductGrammar());
  for (const auto& c : cases) EXPECT_EQ(Pieces(mapping, c.Text), c.Pieces) << c.Text;
}

TEST(QueryColoring, PiecesCoverTheTextWithTheirOffsets) {
  TQueryColorMappingFunction mapping = TDSMSyntaxColorizing::GetColorMapping(ProductGrammar());
  const std::string text = "  name: OR x  \"q r\"(size:>1MB, b)   ";
  std::vector<TQueryPiece> pieces = mapping(text);
  std::string joined;
  for (const auto& piece : pieces) {
    // An offset must equal the length of all pieces before it, which rules out gaps and overlaps.
    // The piece "  name:" has 7 characters, so " OR" starts at 7.
    EXPECT_EQ(piece.Offset, joined.size()) << piece.Text;
    joined += piece.Text;
  }
  EXPECT_EQ(joined, text);
  // The three closing blanks have no token after them, so the end token carries them; without it
  // the joined text would be too short.
  EXPECT_EQ(pieces.back().TokenType, TTokenType::EndOfFileToken);
  EXPECT_EQ(pieces.back().Text, "   ");

  // The misplaced tokens with their positions, each piece with the blanks before it.
  std::vector<std::pair<size_t, std::string>> invalid;
  for (const auto& piece : pieces)
    if (!piece.Valid) invalid.emplace_back(piece.Offset, piece.Text);
  EXPECT_EQ(invalid, (std::vector<std::pair<size_t, std::string>>{{0, "  name:"}, {7, " OR"}}));
}

TEST(QueryColoring, SelectionAndHighContrastColours) {
  TQueryColorMappingFunction mapping = TDSMSyntaxColorizing::GetColorMapping(ProductGrammar());
  std::vector<TQueryPiece> normal = mapping("name:x OR (y)");
  // The six pieces are "name:", "x", " OR", " (", "y" and ")". A wrong count ends the test here,
  // before the indexes below are used.
  ASSERT_EQ(normal.size(), 6u);
  EXPECT_EQ(normal[0].Style.FontColorSelected, C::clGreen);
  EXPECT_EQ(normal[2].Style.BoldSelected, true);
  EXPECT_EQ(normal[2].Style.BackGroundColor, C::clWindow);
  EXPECT_EQ(normal[2].Style.BackGroundColorSelected, C::RGB(166, 202, 240));

  // The mapping was made before this call and still changes its colours, so the source is asked
  // when a text is coloured, not when the mapping is created.
  TDSMSyntaxColorizing::SetHighContrastSource([] { return true; });
  EXPECT_EQ(Pieces(mapping, "name:x OR (y) size:>1 OR OR z"),
            "[name:]gray [x]text [ OR]highlight* [ (]highlight* [y]text [)]highlight* [ size:]gray [>]hotlight "
            "[1]text [ OR]red* [ OR]highlight* [ z]text");
  EXPECT_EQ(mapping("name:x")[0].Style.FontColorSelected, C::clHighlightText);
  // The source outlives this test. Left in place, it would give later tests in the same process
  // the high-contrast colours.
  TDSMSyntaxColorizing::SetHighContrastSource(nullptr);
  EXPECT_EQ(Pieces(mapping, "name:x"), "[name:]green [x]text");
}

} // namespace
} // namespace kiv::testing
