/*
 * Turns query text into a tree of conditions by recursive descent over lexer tokens. Parse checks
 * length and bracket balance, then ParseText alternates between reading an operand, which is a
 * term or a bracketed group parsed by a recursive call, and letting ParseConjunctions attach the
 * terms that follow. The two share a TLevel, through which ParseConjunctions announces how the
 * next group is to be joined. ReadTerm fills in the grammar's defaults and leaves the lexer on the
 * token after the term, a position the later steps rely on. With language processing on, a bare
 * word can also gain an OR alternative as extension, file group, size or date.
 */
#include "expressions/Kiv.Search.Parser.h"

#include "lib/core/Kiv.DateTime.h"
#include "lib/core/Kiv.DateUtils.h"
#include "lib/core/Kiv.Debug.h"
#include "scan/enumerators/Kiv.Enumerators.Interfaces.h"
#include "lib/core/Kiv.Exceptions.h"
#include "lib/core/Kiv.StringUtils.h"

#include <array>
#include <regex>
#include <utility>

namespace kiv {

namespace {

using T = TTokenType;

// Raised inside a parse that nests too deeply; Parse turns it into the caller's error.
struct ENestingLimit {};

// The length test keeps a lone quotation mark from counting as both the opening and the closing
// one.
bool IsQuotedValue(std::string_view pText) { return pText.size() >= 2 && pText.front() == '"' && pText.back() == '"'; }

// Removes every quotation mark, inner ones included: "a"b becomes ab.
std::string WithoutQuotes(std::string_view pText) {
  std::string result;
  for (char c : pText)
    if (c != '"') result += c;
  return result;
}

// Without a function nothing can be combined, so the left side is kept and the right one is used
// just when the left is null.
Ref<IExpression> Join(const TConjunctionFunction& pFunction, const Ref<IExpression>& pLeft,
                      const Ref<IExpression>& pRight) {
  if (pFunction) return pFunction(pLeft, pRight);
  return pLeft ? pLeft : pRight;
}

// A null side is neutral here, so a further word without a condition leaves the other side
// unchanged.
Ref<IExpression> AndJoin(const Ref<IExpression>& pLeft, const Ref<IExpression>& pRight) {
  if (!pLeft) return pRight;
  if (!pRight) return pLeft;
  return pLeft->AndWith(pRight);
}

// Written in the locale's short format because the date keywords read locale text; a fixed format
// could swap day and month when read back.
std::string DateText(TDateTime pDate) {
  TLocaleFormatSettings settings = GetLocaleFormatSettings();
  return FormatDateTime(settings.ShortDateFormat, pDate, settings);
}

std::string TimespanStartText(const TTimespan& pSpan) { return DateText(pSpan.GetTimespanStart().ToLocalDateTime()); }
std::string TimespanEndText(const TTimespan& pSpan) { return DateText(pSpan.GetTimespanEnd().ToLocalDateTime()); }

// ISO 8601 as people type it: a day ("2020-01-01"), a day with its time ("2020-01-01T10:00",
// seconds optional, a blank in place of the "T") or a month ("2020-01"). The result is the text of
// the locale that the date keywords read: one date, or the month's first and last day.
std::optional<std::string> IsoDateText(const std::string& pText) {
  // Both patterns must match the whole text. They expect lower-cased input, as TryParseDateText
  // supplies it, which is why the separator is a small "t".
  static const std::regex month(R"((\d{4})-(\d{1,2}))");
  static const std::regex day(R"((\d{4})-(\d{1,2})-(\d{1,2})(?:[t ](\d{1,2}):(\d{2})(?::(\d{2}))?)?)");
  std::smatch m;
  // Reads from m by reference, so it refers to whichever pattern was matched last. A group that
  // took no part gives -1.
  auto number = [&m](size_t pIndex) { return StrToIntDef(m[pIndex].str(), -1); };
  TDateTime date = 0;
  if (std::regex_match(pText, m, month)) {
    // Checked first because DaysInAMonth needs a real month: "2020-13" stops here, while "2020-02"
    // goes on to give 1 and 29 February.
    if (!TryEncodeDate(number(1), number(2), 1, date)) return std::nullopt;
    return DateText(date) + "-" + DateText(EncodeDate(number(1), number(2), DaysInAMonth(number(1), number(2))));
  }
  if (!std::regex_match(pText, m, day) || !TryEncodeDate(number(1), number(2), number(3), date)) return std::nullopt;
  if (!m[4].matched) return DateText(date);
  const int second = m[6].matched ? number(6) : 0;
  // The groups hold digits only, so upper bounds are enough. "24:00" is refused, not carried over
  // to the next day.
  if (number(4) > 23 || number(5) > 59 || second > 59) return std::nullopt;
  date += EncodeTime(number(4), number(5), second, 0);
  TLocaleFormatSettings settings = GetLocaleFormatSettings();
  return DateText(date) + " " +
         FormatDateTime(m[6].matched ? settings.LongTimeFormat : settings.ShortTimeFormat, date, settings);
}

bool LooksLikeDate(const std::string& pText) {
  TDateTime value = 0;
  return IsDateTimeText(Trim(pText), value);
}

} // namespace

// State of one bracket level, shared by ParseText and ParseConjunctions. The latter sets
// PendingConjunction and MoveFirst when it meets a group, and ParseText acts on them in its next
// round.
struct TExpressionParser::TLevel {
  Ref<IExpressionLexer> Lexer;
  // The conjunction announced for a group that follows the condition built so far.
  TConjunctionFunction PendingConjunction;
  // False when the lexer already stands on the "(" of the next group; moving first would then skip
  // the bracket.
  bool MoveFirst = true;
};

TDSMExpressionParser::TDSMExpressionParser(const TGrammarSettings& pSettings)
    : TExpressionParser(Ref<ILexerGrammar>(Make<TDSMLexerGrammar>(pSettings).Get())) {}

Ref<IExpression> TExpressionParser::Parse(const std::string& pText) {
  // A text never has more characters than bytes, so the costly count runs only when the byte size
  // exceeds the limit. 5000 two-byte letters are 10000 bytes but 5000 characters, and pass.
  if (pText.size() > MaximumQueryLength && Utf8ToCodePoints(pText).size() > MaximumQueryLength)
    throw EInvalidArgumentValue("Failed to parse: the query is longer than " + std::to_string(MaximumQueryLength) +
                                " characters");
  try {
    if (fLexerGrammar->GetSettings().SupportBrackets && !BracketsBalanced(pText)) return nullptr;
    return ParseText(pText, 0);
  } catch (const ENestingLimit&) {
    // An exception thrown from one handler is not caught by its sibling, so this message reaches
    // the caller without the "Failed to parse: <text>" wrapping below.
    throw EInvalidArgumentValue("Failed to parse: the query nests brackets or OR deeper than " +
                                std::to_string(MaximumNesting) + " levels");
  } catch (const EInvalidArgumentValue&) {
    EInvalidArgumentValue error("Failed to parse: " + pText);
    // Keeps the original refusal as the cause. std::current_exception yields it only while this
    // handler is running.
    error.SetInnerException(std::current_exception());
    throw error;
  }
}

// Counts marker tokens, not characters, so a bracket that the lexer reads as part of a value does
// not upset the balance. The result stays false unless the end token is reached at depth 0: ")("
// stops at -1, and "((a)" ends at 1.
bool TExpressionParser::BracketsBalanced(const std::string& pText) {
  if (pText.empty()) return false;
  TExpressionLexer lexer(pText, fLexerGrammar);
  int depth = 0;
  bool balanced = false;
  lexer.PeekEach([&](const TLexerToken& pToken) {
    // Refused before any group is parsed.
    if (pToken.TokenType == T::StartMarkerToken && ++depth > MaximumNesting) throw ENestingLimit{};
    if (pToken.TokenType == T::EndMarkerToken && --depth < 0) return false;
    if (pToken.TokenType == T::EndOfFileToken) balanced = depth == 0;
    return true;
  });
  return balanced;
}

// Reads an optional conjunction, keyword and operator, then the value tokens. The lexer must
// already stand on a token. On true it stands on the first token after the term; on false it may
// have moved past a conjunction, keyword or operator that had no value.
bool TExpressionParser::ReadTerm(IExpressionLexer& pLexer, TTerm& pTerm) {
  pTerm.Token.Initialize();
  pTerm.UsesDefaultProperty = false;
  TExpressionToken& term = pTerm.Token;
  TLexerToken current = pLexer.GetCurrentToken();
  if (current.TokenType == T::EndOfFileToken) return false;

  if (current.TokenType == T::ConjunctionToken) {
    term.TokenConjunction = current.TokenString;
    if (!pLexer.MoveNext()) return false;
    current = pLexer.GetCurrentToken();
  } else {
    TConjunction conjunction = fLexerGrammar->GetConjunctions()->GetDefaultConjunction();
    // ParseConjunctions looks the joining function up by this text, so a term typed without a
    // conjunction needs one too. For the first term of a level the conjunction is read but not
    // used.
    if (!conjunction.Identifiers.empty()) term.TokenConjunction = conjunction.Identifiers.front();
  }

  if (current.TokenType == T::PropertyToken) {
    term.TokenProperty = current.TokenString;
    if (!pLexer.MoveNext()) return false;
    current = pLexer.GetCurrentToken();
  } else {
    term.TokenProperty = fLexerGrammar->GetProperties()->GetDefaultProperty().Identifier;
    // Set only when no keyword was typed. A word after an explicit keyword therefore gets no
    // language processing, even if that keyword is the default one.
    pTerm.UsesDefaultProperty = true;
  }

  bool hasValue = false;
  if (current.TokenType == T::OperatorToken) {
    term.TokenOperator = current.TokenString;
    // «name:==x»: the second operator is part of the value.
    while (pLexer.Peek(1).TokenType == T::OperatorToken) {
      pLexer.MoveNext();
      // For «name:==x» the operator becomes "=" and the value starts as "=", then grows to "=x"
      // below. The raw text keeps blanks typed between the parts.
      term.TokenValue += pLexer.GetCurrentToken().TokenRawString;
      hasValue = true;
    }
    pLexer.MoveNext();
    current = pLexer.GetCurrentToken();
  } else {
    term.TokenOperator = fLexerGrammar->GetOperators()->GetDefaultOperator().Identifier;
  }

  if (current.TokenType == T::ValueToken) {
    term.TokenValue += current.TokenRawString;
    while (pLexer.Peek(1).TokenType == T::ValueToken) {
      pLexer.MoveNext();
      term.TokenValue += pLexer.GetCurrentToken().TokenRawString;
    }
    hasValue = true;
    pLexer.MoveNext();
  }
  // Only the outer blanks go. hasValue tells that value tokens were seen, so the trimmed text can
  // still be empty.
  term.TokenValue = Trim(term.TokenValue);
  return hasValue;
}

// Null for an unknown keyword or when the function yields nothing, and that ends the level. A
// refused value leaves as an exception that Parse wraps.
Ref<IExpression> TExpressionParser::CreateTermCondition(const TExpressionToken& pTerm) {
  TPropertySettings settings = fLexerGrammar->GetProperties()->GetPropertySettings(pTerm.TokenProperty);
  if (!settings.PropertyFunction) return nullptr;
  return settings.PropertyFunction(pTerm.TokenProperty, pTerm.TokenValue, pTerm.TokenOperator);
}

Ref<IExpression> TExpressionParser::TermCondition(IExpressionLexer& pLexer, const TTerm& pTerm) {
  if (fLexerGrammar->GetSettings().LanguageProcessing && pTerm.UsesDefaultProperty)
    return CreateLanguageCondition(pLexer, pTerm.Token);
  return CreateTermCondition(pTerm.Token);
}

// Builds the plain condition and at most one alternative, tried in the order extension, file
// group, size, date; the first hit wins. The lexer stands behind the term on entry and moves
// further only when more words are taken into the alternative. A fully quoted value is searched
// literally.
Ref<IExpression> TExpressionParser::CreateLanguageCondition(IExpressionLexer& pLexer, const TExpressionToken& pTerm) {
  Ref<IExpression> condition = CreateTermCondition(pTerm);
  if (!condition || IsQuotedValue(pTerm.TokenValue)) return condition;
  std::string value = WithoutQuotes(pTerm.TokenValue);
  if (value.empty()) return condition;

  Ref<IProperties> properties = fLexerGrammar->GetProperties();
  std::optional<TExpressionToken> extra;
  auto extraWith = [&](const std::string& pProperty, const std::string& pValue) {
    TExpressionToken token = pTerm;
    token.TokenProperty = pProperty;
    token.TokenValue = pValue;
    extra = token;
  };

  if (properties->IsProperty("extension:") && value.front() == '.') extraWith("extension:", value);

  Ref<IFileTypeGroups> groups = fLexerGrammar->GetSettings().AvailableFileGroups;
  if (!extra && properties->IsProperty("filetype:") && groups) {
    for (const auto& group : groups->GetEnumerator()) {
      if (!group) continue;
      std::string caption = group->GetCaption();
      std::string candidate = value;
      // Grows the typed text token by token while it is still a beginning of the caption: "Audio"
      // continues to "Audio Files" for a group of that name. This only peeks, so a group that
      // fails to match consumes nothing.
      for (int count = 0; TextStartsWith(caption, candidate); ++count) {
        if (SameText(caption, candidate)) {
          // A group name typed as several words: the words after the first are terms too.
          for (int i = 0; i < count - 1; ++i) {
            TTerm further;
            if (!ReadTerm(pLexer, further)) break;
            condition = AndJoin(condition, CreateTermCondition(further.Token));
          }
          extraWith("filetype:", candidate);
          extra->TokenConjunction = "OR";
          break;
        }
        // Starts with Peek(0), because ReadTerm has already made the token after the term the
        // current one.
        TLexerToken next = pLexer.Peek(count);
        if (next.TokenType == T::EndOfFileToken) break;
        candidate += next.TokenRawString;
      }
      if (extra) break;
    }
  }

  if (!extra && properties->IsProperty("size:")) {
    try {
      // Called just to see whether it throws; the typed text is what gets passed on. A value that
      // reads as a size is not tried as a date.
      StrToSizeWithUnit(value, true);
      extraWith("size:", value);
    } catch (const EConvertError& e) {
      TDebug::LogException(e);
    }
  }

  if (!extra && properties->IsProperty("modified:")) {
    // The current token is the one between the two words, so the second word is at Peek(1). Two
    // words are tried before one because the first may be a date by itself: "january" alone means
    // this year, "january 2020" does not.
    TLexerToken next = pLexer.Peek(1);
    std::string twoWords = next.TokenType == T::ValueToken ? value + " " + WithoutQuotes(next.TokenRawString) : "";
    if (!twoWords.empty() && TryParseDateText(twoWords)) {
      TTerm dropped;
      // Moves the lexer past the second word, which now belongs to the date and must not become a
      // term of its own.
      ReadTerm(pLexer, dropped);
      extraWith("modified:", twoWords);
    } else if (TryParseDateText(value)) {
      extraWith("modified:", value);
    } else if (value.find('-') != std::string::npos) {
      std::vector<std::string> parts =
          ParseDelimitedText(value, U'-', U'\0', TSplitOptions{TSplitOption::soTrimItems});
      if (parts.size() == 2)
        extraWith(LooksLikeDate(parts[0]) && LooksLikeDate(parts[1]) ? "modified:" : pTerm.TokenProperty, value);
    } else if (LooksLikeDate(value)) {
      extraWith("modified:", value);
    }
  }

  if (!extra) return condition;
  Ref<IExpression> alternative = CreateTermCondition(*extra);
  if (!condition) return alternative;
  return alternative ? condition->OrWith(alternative) : condition;
}

// Each round takes one operand, joins it, and lets ParseConjunctions run up to the next group. For
// "a OR (b)" the first round reads a and stores the OR function as pending; the second parses b as
// a group and joins it to a.
Ref<IExpression> TExpressionParser::ParseText(const std::string& pText, int pNesting) {
  if (pNesting > MaximumNesting) throw ENestingLimit{};
  const bool brackets = fLexerGrammar->GetSettings().SupportBrackets;
  TLevel level;
  level.Lexer = Make<TExpressionLexer>(pText, fLexerGrammar);
  IExpressionLexer& lexer = *level.Lexer;
  Ref<IExpression> condition, group;
  for (;;) {
    if (level.MoveFirst && !lexer.MoveNext()) return condition;
    level.MoveFirst = true;

    if (brackets && lexer.GetCurrentToken().TokenType == T::StartMarkerToken) {
      // The group runs from this "(" to where its closing bracket's raw text begins.
      size_t low = lexer.GetCurrentTokenEnd() - 1;
      // Adding up raw texts gives true byte offsets because they include skipped blanks. In "(a
      // b)" low is 0 and high grows from 1 to 4, so the group text is the 3 bytes "a b" and
      // SetPosition(4) reads the ")".
      size_t high = low + 1;
      int depth = 1;
      lexer.PeekEach([&](const TLexerToken& pToken) {
        // Refused before any group is parsed.
    if (pToken.TokenType == T::StartMarkerToken && ++depth > MaximumNesting) throw ENestingLimit{};
        if (pToken.TokenType == T::EndMarkerToken && --depth == 0) return false;
        if (pToken.TokenType == T::EndOfFileToken) return false;
        high += pToken.TokenRawString.size();
        return true;
      });
      lexer.SetPosition(high);
      group = ParseText(pText.substr(low + 1, high - low - 1), pNesting + 1);
    }

    if (!condition) {
      if (group) {
        condition = std::move(group);
        group = nullptr;
        // Steps off the closing bracket so that ParseConjunctions sees what follows the group.
        lexer.MoveNext();
      } else {
        TTerm term;
        // Also reached when the level starts with "()": the group is null, the current token is
        // the ")", no value is found and the level ends without a condition.
        if (!ReadTerm(lexer, term)) return condition;
        condition = TermCondition(lexer, term);
      }
    }
    if (!condition) return condition;

    if (group && level.PendingConjunction) {
      condition = Join(level.PendingConjunction, condition, group);
      level.PendingConjunction = nullptr;
      lexer.MoveNext();
    }
    // A group after a conjunction that started no term («a OR OR (b)») is dropped.
    group = nullptr;
    if (!ParseConjunctions(level, condition, pNesting)) return condition;
  }
}

// Folds the following terms into pLeft until a group or the end. "a b OR c" gives (a AND b) OR c.
// For "a OR b c" the nested call first turns b into b AND c, then a is joined to it. Each OR in a
// chain adds a nesting level.
bool TExpressionParser::ParseConjunctions(TLevel& pLevel, Ref<IExpression>& pLeft, int pNesting) {
  if (pNesting > MaximumNesting) throw ENestingLimit{};
  const bool brackets = fLexerGrammar->GetSettings().SupportBrackets;
  Ref<IConjunctions> conjunctions = fLexerGrammar->GetConjunctions();
  IExpressionLexer& lexer = *pLevel.Lexer;
  for (;;) {
    if (brackets) {
      TLexerToken current = lexer.GetCurrentToken();
      if (current.TokenType == T::ConjunctionToken && lexer.Peek(1).TokenType == T::StartMarkerToken) {
        // The lexer is left on the conjunction, so ParseText's next MoveNext lands on the "(".
        // Outer calls of this method meet the same token and stop the same way.
        pLevel.PendingConjunction = conjunctions->GetConjunctionFunction(current.TokenString);
        return true;
      }
      if (current.TokenType == T::StartMarkerToken) {
        pLevel.PendingConjunction = conjunctions->GetDefaultConjunction().ConjunctionFunction;
        pLevel.MoveFirst = false;
        return true;
      }
    }
    TTerm term;
    // No term here is not an error: ParseText moves past this token and goes on, or finds the end
    // of the text.
    if (!ReadTerm(lexer, term)) return true;
    Ref<IExpression> right = TermCondition(lexer, term);
    if (!right) return false;
    bool goOn = true;
    // The AND terms after an OR bind to its right side.
    if (!conjunctions->IsDefaultConjunction(term.Token.TokenConjunction))
      goOn = ParseConjunctions(pLevel, right, pNesting + 1);
    // Joined before goOn is looked at, so what the nested call had gathered is kept even when the
    // level ends there.
    pLeft = Join(conjunctions->GetConjunctionFunction(term.Token.TokenConjunction), pLeft, right);
    if (!goOn) return false;
  }
}

// Tries a four-digit year, ISO forms, day words and month names in turn. A period comes back as
// first and last day joined by a hyphen, a single day as one date.
std::optional<std::string> TExpressionParser::TryParseDateText(const std::string& pValue) {
  std::string text = Trim(LowerCaseText(pValue));
  if (text.size() == 4 && IsNumber(text, false)) {
    int year = StrToIntDef(text, -1);
    TDateTime first = 0, last = 0;
    if (year < 0 || !TryEncodeDate(year, 1, 1, first) || !TryEncodeDate(year, 12, 31, last)) return std::nullopt;
    return DateText(first) + "-" + DateText(last);
  }

  if (std::optional<std::string> iso = IsoDateText(text)) return iso;

  // The count must equal the number of rows; spare elements would hold null names that the loop
  // compares with the text. Names must be lower-case, like the text they are compared with.
  static const std::array<std::pair<std::array<const char*, 2>, TIntervalDefinition>, 8> words{{
      {{"heute", "today"}, TIntervalDefinition::ThisDay},
      {{"gestern", "yesterday"}, TIntervalDefinition::Yesterday},
      {{"diese woche", "this week"}, TIntervalDefinition::ThisWeek},
      {{"letzte woche", "last week"}, TIntervalDefinition::LastWeek},
      {{"dieser monat", "this month"}, TIntervalDefinition::ThisMonth},
      {{"letzter monat", "last month"}, TIntervalDefinition::LastMonth},
      {{"dieses jahr", "this year"}, TIntervalDefinition::ThisYear},
      {{"letztes jahr", "last year"}, TIntervalDefinition::LastYear},
  }};
  for (const auto& [names, interval] : words) {
    if (text != names[0] && text != names[1]) continue;
    TTimespan span = IntervalDefinitionToTimespan(interval);
    if (interval == TIntervalDefinition::ThisDay || interval == TIntervalDefinition::Yesterday)
      return TimespanStartText(span);
    return TimespanStartText(span) + " - " + TimespanEndText(span);
  }

  std::vector<std::string> parts =
      ParseDelimitedText(text, U' ', U'\0', TSplitOptions{TSplitOption::soSkipEmpty});
  // Empty parts are skipped, so several blanks between month and year do no harm; a third word
  // rules out a month.
  if (parts.empty() || parts.size() > 2) return std::nullopt;
  TLocaleFormatSettings settings = GetLocaleFormatSettings();
  for (int month = 1; month <= 12; ++month) {
    if (LowerCaseText(settings.LongMonthNames[static_cast<size_t>(month - 1)]) != parts[0]) continue;
    int year = 0;
    if (parts.size() == 2) {
      if (!IsNumber(parts[1], false)) return std::nullopt;
      // A number too large for int gives -1 and is refused on the next line.
      year = StrToIntDef(parts[1], -1);
      if (year < 0) return std::nullopt;
    } else {
      year = DecodeDateTime(Today()).Year;
    }
    TDateTime first = 0;
    if (!TryEncodeDate(year, month, 1, first)) return std::nullopt;
    TDateTime last = EncodeDate(year, month, DaysInAMonth(year, month));
    return DateText(first) + "-" + DateText(last);
  }
  return std::nullopt;
}

} // namespace kiv
