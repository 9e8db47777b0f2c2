// The colouring of the search box: the query text cut into pieces, one per token, each with the
// style of its token kind, and tokens that stand where they make no sense marked red. Free of
// any widget library: the search box paints the pieces with its own painter.
#pragma once

#include "expressions/Kiv.Search.Parsing.Interfaces.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kiv {

// Colour values as the views use them: 0x00BBGGRR, or a system colour (high byte set) that the
// painter resolves from its palette.
using TQueryColor = int32_t;

struct TQueryColors {
  static constexpr TQueryColor SystemColor = static_cast<TQueryColor>(0xFF000000u);
  static constexpr TQueryColor clWindow = SystemColor | 5;
  static constexpr TQueryColor clWindowText = SystemColor | 8;
  static constexpr TQueryColor clHighlight = SystemColor | 13;
  static constexpr TQueryColor clHighlightText = SystemColor | 14;
  static constexpr TQueryColor clGrayText = SystemColor | 17;
  static constexpr TQueryColor clHotLight = SystemColor | 26;
  static constexpr TQueryColor clGreen = 0x008000;
  static constexpr TQueryColor clFuchsia = 0xFF00FF;
  static constexpr TQueryColor clRed = 0x0000FF;

  static constexpr TQueryColor RGB(int pRed, int pGreen, int pBlue) {
    return static_cast<TQueryColor>((pRed & 0xFF) | ((pGreen & 0xFF) << 8) | ((pBlue & 0xFF) << 16));
  }
};

struct TQueryPieceStyle {
  TQueryColor FontColor = TQueryColors::clWindowText;
  bool Bold = false;
  TQueryColor BackGroundColor = TQueryColors::clWindow;
  TQueryColor FontColorSelected = TQueryColors::clWindowText;
  bool BoldSelected = false;
  TQueryColor BackGroundColorSelected = TQueryColors::RGB(166, 202, 240);
};

// One piece of the text; the pieces in order make up the whole text. The trailing blanks form a
// last piece of the end-of-text kind.
struct TQueryPiece {
  size_t Offset = 0;
  std::string Text;
  TTokenType TokenType = TTokenType::ValueToken;
  bool Valid = true;
  TQueryPieceStyle Style;
};

using TQueryColorMappingFunction = std::function<std::vector<TQueryPiece>(const std::string& pText)>;

class TDSMSyntaxColorizing {
public:
  TDSMSyntaxColorizing() = delete;

  // The function keeps one lexer on the grammar and reuses it, so it is not reentrant.
  static TQueryColorMappingFunction GetColorMapping(const Ref<ILexerGrammar>& pGrammar);

  // Whether the system's high-contrast mode is on; asked at each call of a mapping function.
  // Without a source it is off.
  static void SetHighContrastSource(std::function<bool()> pSource);
};

} // namespace kiv
