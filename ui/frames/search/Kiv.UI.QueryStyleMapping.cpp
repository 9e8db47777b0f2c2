/*
 * Carries the colours of a query's lexed pieces over to the search edit's styled parts unchanged,
 * and turns each piece's two bold flags into font style entries, one for normal and one for
 * selected text.
 */
#include "ui/frames/search/Kiv.UI.QueryStyleMapping.h"

#include "expressions/Kiv.Search.Parser.h"
#include "expressions/Kiv.Search.Syntax.Colorizing.h"

namespace kiv {

TStringCustomStyleMappingFunction CreateQueryStyleMapping() {
  TDSMExpressionParser parser;
  TQueryColorMappingFunction pieces = TDSMSyntaxColorizing::GetColorMapping(parser.GetLexerGrammar());
  // The parser ends with this call; the lambda keeps the colouring function by value and runs it
  // anew for every text.
  return [pieces](const std::string& pText) {
    TStyledParts parts;
    for (const TQueryPiece& piece : pieces(pText)) {
      TCustomStyleSettings style;
      style.FontColor = piece.Style.FontColor;
      style.BackGroundColor = piece.Style.BackGroundColor;
      style.FontColorSelected = piece.Style.FontColorSelected;
      style.BackGroundColorSelected = piece.Style.BackGroundColorSelected;
      if (piece.Style.Bold) style.FontStyle.Include(TFontStyle::fsBold);
      if (piece.Style.BoldSelected) style.FontStyleSelected.Include(TFontStyle::fsBold);
      parts.emplace_back(piece.Text, style);
    }
    return parts;
  };
}

} // namespace kiv
