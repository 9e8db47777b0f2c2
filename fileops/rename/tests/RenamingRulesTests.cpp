// The rules of the bulk renamer on names: one table of cases, the numbering over a batch, the
// configurations rules are rebuilt from, their descriptions, and rule sets as XML.
#include "fileops/rename/Kiv.FileOperations.RenamingRules.h"
#include "fileops/rename/Kiv.FileOperations.RuleSets.h"

#include "testsupport/Kiv.Test.TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>

using namespace kiv;
using S = TRenamingScope;
using C = TRenamingConfiguration;

namespace {

// Goes through CreateRule, the factory ReplaceRules in the dialog also uses, so the cases cover
// the path from a stored configuration to a working rule and not only the rule classes themselves.
Ref<IRenamingRule> R(const C& pConfiguration) { return CreateRule(pConfiguration); }

// One row of the table. Before is renamed as one batch, in order, and After[i] is the name
// expected for Before[i], so both lists must have the same length or the comparison fails.
struct TRuleCase {
  const char* Name;
  // A factory instead of a finished list: the rules are built when the loop reaches the row, so
  // each row starts with rules that have no counter or error left from another row.
  std::function<TRenamingRules()> Rules;
  std::vector<std::string> Before;
  std::vector<std::string> After;
};

// Positions count from 1 and in characters, not bytes: inserting X at 3 turns "ünï" into "ünXï"
// though ü takes two bytes. From the right, position 1 is the end, so deleting 3 characters there
// turns "report_old" into "report_". Ranges past the end are cut: "ab" minus 3 characters from
// position 2 leaves "a".
TEST(RenamingRules, EachRuleTurnsNamesAsUsersExpect) {
  // Needed before any rule runs: one row replaces "me" with %KIV_RENAME_TEST_USER% and expects "by
  // ann.txt". The last argument overwrites a value the environment may already hold.
  setenv("KIV_RENAME_TEST_USER", "ann", 1);
  // The row on long extensions fixes the limit: 32 characters after the dot are still an extension
  // and stay untouched by a rule for the name only, 33 make the whole text the name. ".bashrc" has
  // no extension at all, since its only dot is the first character.
  const std::vector<TRuleCase> cases = {
      {"lower-case extension", [] { return TRenamingRules{R(C::CreateUpperLowercaseRuleConfiguration(TCaseMode::ToLower, S::ExtensionOnly, true))}; },
       {"photo.JPG"}, {"photo.jpg"}},
      {"upper-case name only", [] { return TRenamingRules{R(C::CreateUpperLowercaseRuleConfiguration(TCaseMode::ToUpper, S::FileNameOnly, true))}; },
       {"photo.JPG", "café.txt"}, {"PHOTO.JPG", "CAFÉ.txt"}},
      {"first letters, blanks kept", [] { return TRenamingRules{R(C::CreateUpperLowercaseRuleConfiguration(TCaseMode::FirstLetterToUpper, S::FileNameAndExtension, true))}; },
       {"my holiday pics", "two  blanks", "éclair au chocolat"}, {"My Holiday Pics", "Two  Blanks", "Éclair Au Chocolat"}},
      {"replace ignores case", [] { return TRenamingRules{R(C::CreateReplaceRuleConfiguration("A", "b", S::FileNameAndExtension, false, true))}; },
       {"Aa.txt", "none.txt"}, {"bb.txt", "none.txt"}},
      {"replace on the extension drops leading dots", [] { return TRenamingRules{Ref<IRenamingRule>(Make<TReplaceRule>(".txt", ".log", S::ExtensionOnly))}; },
       {"a.txt", "a.TXT.bak"}, {"a.log", "a.TXT.bak"}},
      {"replacement expands the environment", [] { return TRenamingRules{R(C::CreateReplaceRuleConfiguration("me", "%KIV_RENAME_TEST_USER%", S::FileNameOnly, false, true))}; },
       {"by me.txt"}, {"by ann.txt"}},
      {"expression with groups", [] { return TRenamingRules{R(C::CreateReplaceRuleConfiguration("(\\d+)-(\\d+)", "$2-$1", S::FileNameOnly, true, true))}; },
       {"img 12-34.png", "IMG.png"}, {"img 34-12.png", "IMG.png"}},
      {"expression is case-sensitive, empty matches never replace", [] { return TRenamingRules{R(C::CreateReplaceRuleConfiguration("x*", "_", S::FileNameOnly, true, true))}; },
       {"axXb.c"}, {"a_Xb.c"}},
      {"a bad expression leaves the name", [] { return TRenamingRules{R(C::CreateReplaceRuleConfiguration("(", "_", S::FileNameOnly, true, true))}; },
       {"a(b.txt"}, {"a(b.txt"}},
      {"runaway backtracking gives up", [] { return TRenamingRules{R(C::CreateReplaceRuleConfiguration("(a+)+$", "_", S::FileNameAndExtension, true, true))}; },
       {std::string(40, 'a') + "!"}, {std::string(40, 'a') + "!"}},
      {"insert as suffix", [] { return TRenamingRules{R(C::CreateInsertRuleConfiguration("X", 1, false, S::FileNameOnly, true))}; },
       {"name.doc"}, {"nameX.doc"}},
      {"insert as prefix", [] { return TRenamingRules{R(C::CreateInsertRuleConfiguration("X", 1, true, S::FileNameOnly, true))}; },
       {"name.doc"}, {"Xname.doc"}},
      {"insert at a position", [] { return TRenamingRules{R(C::CreateInsertRuleConfiguration("X", 3, true, S::FileNameOnly, true))}; },
       {"name.doc", "ünï.doc"}, {"naXme.doc", "ünXï.doc"}},
      {"insert from the right and past the end", [] { return TRenamingRules{R(C::CreateInsertRuleConfiguration("X", 2, false, S::FileNameOnly, true)),
                                                                           R(C::CreateInsertRuleConfiguration("Y", 99, true, S::FileNameOnly, true))}; },
       {"name.doc"}, {"namXeY.doc"}},
      {"insert into a missing extension", [] { return TRenamingRules{R(C::CreateInsertRuleConfiguration("txt", 1, true, S::ExtensionOnly, true))}; },
       {"README", "a.md"}, {"README.txt", "a.txtmd"}},
      {"delete from the right", [] { return TRenamingRules{R(C::CreateDeletionRuleConfiguration("", 1, 3, false, S::FileNameOnly, false, true))}; },
       {"report_old.txt"}, {"report_.txt"}},
      {"delete from the left", [] { return TRenamingRules{R(C::CreateDeletionRuleConfiguration("", 2, 3, true, S::FileNameOnly, false, true))}; },
       {"abcdef.txt", "ab.txt"}, {"aef.txt", "a.txt"}},
      {"delete nothing for length 0", [] { return TRenamingRules{R(C::CreateDeletionRuleConfiguration("", 1, 0, true, S::FileNameOnly, false, true))}; },
       {"abc.txt"}, {"abc.txt"}},
      {"delete texts ignoring case", [] { return TRenamingRules{R(C::CreateDeletionRuleConfiguration("a;b", 0, 0, true, S::FileNameOnly, false, true))}; },
       {"AbBa cab.txt"}, {" c.txt"}},
      {"a quoted item keeps its semicolon", [] { return TRenamingRules{R(C::CreateDeletionRuleConfiguration("\"x;y\";z", 0, 0, true, S::FileNameAndExtension, false, true))}; },
       {"ax;yzb;"}, {"ab;"}},
      {"delete by expression", [] { return TRenamingRules{R(C::CreateDeletionRuleConfiguration("\\s*\\(\\d+\\)", 0, 0, true, S::FileNameOnly, true, true))}; },
       {"song (1).mp3"}, {"song.mp3"}},
      {"rules work on the output of the one before", [] { return TRenamingRules{R(C::CreateReplaceRuleConfiguration("a", "b", S::FileNameOnly, false, true)),
                                                                               R(C::CreateReplaceRuleConfiguration("b", "c", S::FileNameOnly, false, true))}; },
       {"a.txt"}, {"c.txt"}},
      {"the other order", [] { return TRenamingRules{R(C::CreateReplaceRuleConfiguration("b", "c", S::FileNameOnly, false, true)),
                                                     R(C::CreateReplaceRuleConfiguration("a", "b", S::FileNameOnly, false, true))}; },
       {"a.txt"}, {"b.txt"}},
      {"inactive rules are skipped", [] { return TRenamingRules{R(C::CreateReplaceRuleConfiguration("a", "b", S::FileNameOnly, false, false))}; },
       {"a.txt"}, {"a.txt"}},
      {"a long extension belongs to the name", [] { return TRenamingRules{R(C::CreateUpperLowercaseRuleConfiguration(TCaseMode::ToUpper, S::FileNameOnly, true))}; },
       {"a." + std::string(33, 'x'), "a." + std::string(32, 'x'), ".bashrc"},
       {"A." + std::string(33, 'X'), "A." + std::string(32, 'x'), ".BASHRC"}},
      {"numbers padded and running over the batch", [] { return TRenamingRules{R(C::CreateSequenceRuleConfiguration(9, 1, 3, true, S::FileNameOnly, true))}; },
       {"a.jpg", "b.jpg", "c.jpg"}, {"009a.jpg", "010b.jpg", "011c.jpg"}},
      {"numbers as suffix, longer than the padding", [] { return TRenamingRules{R(C::CreateSequenceRuleConfiguration(99, 1, 1, false, S::FileNameOnly, true))}; },
       {"a.jpg", "b.jpg"}, {"a99.jpg", "b100.jpg"}},
  };
  for (const TRuleCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TRenamingRules rules = c.Rules();
    // Opens the batch the numbering needs; a sequence rule refuses Apply without it, as the next
    // test shows.
    BeginRulesUpdate(rules);
    std::vector<std::string> after;
    // The same rule objects see each name in turn, which is what lets a counter run on: start 9
    // with padding 3 gives 009, 010 and 011. With padding 1, 99 is followed by a plain 100, so
    // padding never cuts a number.
    for (const std::string& name : c.Before) after.push_back(ApplyRules(rules, name));
    EndRulesUpdate(rules);
    EXPECT_EQ(after, c.After);
  }
}

// Errors come at three different times: on building a rule, on its first use, or as a stored text
// that leaves the rule in place. Each block below fixes which one applies.
TEST(RenamingRules, ANumberOutsideABatchIsRefusedAndABadExpressionMarksItsRule) {
  Ref<IRenamingRule> sequence = R(C::CreateSequenceRuleConfiguration(1, 1, 0, true, S::FileNameOnly, true));
  EXPECT_THROW(sequence->Apply("a"), EInvalidOpException);
  // The expression has an open bracket, yet building the rule must not throw: the dialog makes a
  // rule on each keystroke, and half-typed expressions are normal there. The fault is only kept
  // for RuleError.
  Ref<IRenamingRule> bad = R(C::CreateReplaceRuleConfiguration("([a-", "", S::FileNameOnly, true, true));
  EXPECT_NE(RuleError(bad).find("regular expression"), std::string::npos) << RuleError(bad);
  // This expression is well-formed, so there is no error at first. Only matching it against forty
  // letters and a "!" makes the search explode, and the error then recorded has to outlast the
  // Apply call that met it.
  Ref<IRenamingRule> runaway = R(C::CreateDeletionRuleConfiguration("(a+)+$", 0, 0, true, S::FileNameAndExtension, true, true));
  EXPECT_TRUE(RuleError(runaway).empty());
  runaway->Apply(std::string(40, 'a') + "!");
  EXPECT_FALSE(RuleError(runaway).empty());
  // The same kind of text without the expression flag is plain text to search for, so a lone
  // bracket is no error.
  EXPECT_TRUE(RuleError(R(C::CreateReplaceRuleConfiguration("(", "", S::FileNameOnly, false, true))).empty());
  C notANumber = C::CreateSequenceRuleConfiguration(1, 1, 0, true, S::FileNameOnly, true);
  // The start number of a sequence is kept as text in InsertString. Text that is no number has to
  // stop CreateRule with EConvertError instead of starting from some default.
  notANumber.InsertString = "one";
  EXPECT_THROW(CreateRule(notANumber), EConvertError);
  C unknown;
  // A value outside the known rule types, as a changed or newer settings file could hold, must be
  // refused and not mapped to some other rule.
  unknown.RenamingType = static_cast<TRenamingType>(9);
  EXPECT_THROW(CreateRule(unknown), EUnknownEnumException);
}

// Options and rule files store configurations, not rules, so whatever a rule loses on the way back
// is lost to the user. The list therefore includes inactive rules, positions from the right and
// each kind of scope.
TEST(RenamingRules, RulesGiveBackTheConfigurationTheyWereBuiltFrom) {
  const TRenamingConfigurations configurations = {
      C::CreateReplaceRuleConfiguration("a", "b", S::FileNameAndExtension, false, true),
      C::CreateReplaceRuleConfiguration("(x)", "$1y", S::FileNameOnly, true, false),
      C::CreateInsertRuleConfiguration("pre", 4, false, S::ExtensionOnly, true),
      C::CreateSequenceRuleConfiguration(7, 2, 3, true, S::FileNameOnly, true),
      C::CreateDeletionRuleConfiguration("x;y", 0, 0, true, S::FileNameOnly, false, true),
      C::CreateDeletionRuleConfiguration("", 2, 5, false, S::FileNameAndExtension, false, false),
      C::CreateUpperLowercaseRuleConfiguration(TCaseMode::FirstLetterToUpper, S::ExtensionOnly, true),
  };
  EXPECT_EQ(ConfigurationsOf(CreateRules(configurations)), configurations);
  // Assign takes over the other rule's settings and its active state.
  Ref<IRenamingRule> target = R(C::CreateSequenceRuleConfiguration(1, 1, 0, true, S::FileNameOnly, true));
  // Source and target are both sequence rules here: start 1, position 1 and no padding must become
  // start 7, position 2 and padding 3.
  target->Assign(R(configurations[3]));
  EXPECT_EQ(target->GetConfiguration(), configurations[3]);
}

// The dialog shows these texts as the rows of its rule list. Position 1 reads as "prefix" or
// "suffix" depending on the side it counts from; from position 2 on the number is spelled out,
// with "from the right" added where it applies.
TEST(RenamingRules, DescriptionsNameWhatEachRuleDoes) {
  const std::vector<std::pair<C, std::string>> cases = {
      {C::CreateReplaceRuleConfiguration("a", "b", S::FileNameAndExtension, false, true), "Replace \"a\" with \"b\" (Full name)"},
      {C::CreateReplaceRuleConfiguration("\\d", "", S::FileNameOnly, true, true),
       "Replace Regular Expression \"\\d\" with \"\" (Filename/Foldername only)"},
      {C::CreateInsertRuleConfiguration("x", 1, true, S::FileNameOnly, true), "Insert \"x\" as prefix (Filename/Foldername only)"},
      {C::CreateInsertRuleConfiguration("x", 1, false, S::ExtensionOnly, true), "Insert \"x\" as suffix (Extension only)"},
      {C::CreateInsertRuleConfiguration("x", 3, false, S::FileNameOnly, true),
       "Insert \"x\" at position 3 from the right (Filename/Foldername only)"},
      {C::CreateSequenceRuleConfiguration(5, 2, 3, true, S::FileNameOnly, true),
       "Insert consecutive number at position 2, starting with 5. Pad to length 3 (Filename/Foldername only)"},
      {C::CreateDeletionRuleConfiguration("a;b", 0, 0, true, S::FileNameOnly, false, true), "Delete text \"a;b\" (Filename/Foldername only)"},
      {C::CreateDeletionRuleConfiguration("", 2, 4, false, S::FileNameOnly, false, true),
       "Delete 4 characters, starting from position 2 from the right (Filename/Foldername only)"},
      {C::CreateUpperLowercaseRuleConfiguration(TCaseMode::ToLower, S::FileNameAndExtension, true), "Convert to Lowercase (Full name)"},
  };
  for (const auto& [configuration, text] : cases) EXPECT_EQ(R(configuration)->ToString(), text);
}

// Covers both directions of the file format: what Save writes must load as an equal list, and
// input that is malformed, oversized or brings its own entities must end in an exception, never in
// a partial rule list.
TEST(RuleSets, ASavedRuleSetLoadsEqualAndHostileFilesAreRefused) {
  test::TTempDir temp("kiv-rulesets");
  // The first rule holds angle brackets, an ampersand, quotes and a non-ASCII letter, so the round
  // trip only works if texts are escaped on writing and decoded on reading.
  const TRenamingConfigurations rules = {
      C::CreateReplaceRuleConfiguration("<a & \"b\">", "ü", S::FileNameAndExtension, true, true),
      C::CreateSequenceRuleConfiguration(3, 1, 2, false, S::FileNameOnly, false),
      C::CreateUpperLowercaseRuleConfiguration(TCaseMode::ToLower, S::ExtensionOnly, true),
  };
  const std::string file = temp.File("rules.xml");
  TRuleSetFile::Save(file, rules);
  EXPECT_EQ(TRuleSetFile::Load(file), rules);
  std::string text;
  {
    // Binary mode keeps the bytes as they were written, since the checks below are on the exact
    // text.
    std::ifstream in(file, std::ios::binary);
    text.assign(std::istreambuf_iterator<char>(in), {});
  }
  // rfind from position 0 finds the text only at the very start, so nothing, such as an XML
  // declaration, may come before the root element.
  EXPECT_EQ(text.rfind("<RenamingConfigurations>", 0), 0u) << text;
  // Fixes the spelling other readers of the file depend on: type and scope as numbers, the flag as
  // "True", and no whitespace between the elements.
  EXPECT_NE(text.find("<Item><RenamingType>0</RenamingType><Active>True</Active><Scope>1</Scope>"), std::string::npos) << text;
  // A well-formed document with another root is no error but an empty list; the dialog then keeps
  // the rules it has.
  EXPECT_EQ(TRuleSetFile::RuleSetFromXml("<Other><Item/></Other>"), TRenamingConfigurations{});

  // The last row fills the root with as many blanks as the limit allows, so the tags around them
  // push it over.
  const std::vector<std::pair<const char*, std::string>> hostile = {
      {"entities", "<!DOCTYPE r [<!ENTITY a \"aaaa\"><!ENTITY b \"&a;&a;&a;&a;\">]><RenamingConfigurations><Item>"
                   "<RemoveString>&b;</RemoveString></Item></RenamingConfigurations>"},
      {"outside file", "<!DOCTYPE r [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><RenamingConfigurations><Item>"
                       "<RemoveString>&x;</RemoveString></Item></RenamingConfigurations>"},
      {"not well-formed", "<RenamingConfigurations><Item>"},
      {"too large", "<RenamingConfigurations>" + std::string(TRuleSetFile::MaxFileSize, ' ') + "</RenamingConfigurations>"},
  };
  for (const auto& [name, xml] : hostile) {
    SCOPED_TRACE(name);
    EXPECT_THROW(TRuleSetFile::RuleSetFromXml(xml), EInvalidArgumentValue);
  }
  // A file that cannot be opened is a system error and keeps its own exception type, apart from
  // the one for bad content.
  EXPECT_THROW(TRuleSetFile::Load(temp.File("missing.xml")), EOSError);
}

} // namespace
