/*
 * Checks the value types that shell controls pass around: actions with their verbs and captions,
 * commands built from actions or text, property values with their dates and ordering, drop
 * effects, and the global hook for custom icons. Most tests run a table of inputs against expected
 * results and touch no files. Two kinds of process-wide state are changed, the time zone and the
 * icon handler, and both are put back within the test that changes them.
 */
#include "shell/namespace/Kiv.Shell.Controls.Types.h"
#include "shell/namespace/Kiv.Shell.Types.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <time.h>

#include <optional>
#include <string>

using namespace kiv;

namespace {

using A = TShellAction;
using O = TOperationOption;

// The time zone for one test; the one before comes back afterwards.
class TTimeZone {
public:
  explicit TTimeZone(const char* pZone) {
    // The old value is copied, because the text getenv points to may be changed by setenv. The
    // optional tells an unset variable from an empty one, so the destructor can restore either.
    if (const char* tz = getenv("TZ")) fSaved = tz;
    setenv("TZ", pZone, 1);
    // Makes the C library take up the changed variable before local times are computed.
    tzset();
  }
  ~TTimeZone() {
    if (fSaved)
      setenv("TZ", fSaved->c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

private:
  std::optional<std::string> fSaved;
};

} // namespace

TEST(ShellTypesTests, ActionVerbsAndCaptions) {
  struct TCase {
    A Action;
    const char* Verb;
    const char* Caption;
  };
  // Both delete actions share the verb DELETE, so a verb alone does not lead back to one action.
  // The ampersand in a caption marks the access key.
  for (const TCase& c :
       {TCase{A::saDefault, "DEFAULT", "&Open / Execute"}, TCase{A::saCut, "CUT", "Cu&t"},
        TCase{A::saDelete, "DELETE", "&Delete"}, TCase{A::saDeleteNoUndo, "DELETE", "&Delete"},
        TCase{A::saCopyPath, "copypath", "Cop&y as Path"}, TCase{A::saCreateNewFolder, "NewFolder", "New Folder"},
        TCase{A::saOpenCommandPrompt, "cmd", "Open &terminal"},
        TCase{A::saBdeUnlock, "unlock-bde", "&Unlock drive"}, TCase{A::saOpenWith, "openas", "Open wit&h..."},
        TCase{A::saGoUp, "GOUP", "Go &Up"}}) {
    EXPECT_EQ(TShellActionHelper::ToVerb(c.Action), c.Verb);
    EXPECT_EQ(TShellActionHelper::ToCaption(c.Action, true), c.Caption);
  }
  // Without access keys the ampersand is taken out, also from the middle of a word.
  EXPECT_EQ(TShellActionHelper::ToCaption(A::saOpenWith, false), "Open with...");
  try {
    TShellActionHelper::ToVerb(A::saUnknown);
    // Reached only if no exception came. The messages are compared in full, so a change to their
    // wording shows up here.
    FAIL();
  } catch (const EInvalidOperation& e) {
    EXPECT_EQ(e.Message(), "It is not possible to deliver a string verb for saUnknown.");
  }
  try {
    TShellActionHelper::ToCaption(A::saUnknown, true);
    FAIL();
  } catch (const EInvalidOperation& e) {
    EXPECT_EQ(e.Message(), "No string for TShellAction 17");
  }
}

TEST(ShellTypesTests, ActionsFromText) {
  struct TCase {
    const char* Text;
    A Action;
  };
  // The first action in declaration order wins, by caption or by verb, ignoring case.
  for (const TCase& c : {TCase{"DELETE", A::saDelete}, TCase{"&Open", A::saOpen}, TCase{"open", A::saOpen},
                         TCase{"&open / execute", A::saDefault}, TCase{"COPYPATH", A::saCopyPath},
                         TCase{"new folder", A::saCreateNewFolder}}) {
    EXPECT_EQ(TShellActionHelper::FromString(c.Text), c.Action) << c.Text;
    EXPECT_TRUE(TShellActionHelper::Equals(c.Action, c.Text));
  }
  try {
    TShellActionHelper::FromString("Windows.ModernShare");
    FAIL();
  } catch (const EInvalidCast& e) {
    EXPECT_EQ(e.Message(), "No TShellAction member could be found for: Windows.ModernShare");
  }
  // Text that FromString would reject with an exception simply compares as unequal here.
  EXPECT_FALSE(TShellActionHelper::Equals(A::saOpen, "Windows.ModernShare"));
  // "DELETE" leads to saDelete, which is declared first, so the action without undo is not equal
  // to its own verb.
  EXPECT_FALSE(TShellActionHelper::Equals(A::saDeleteNoUndo, "DELETE"));
}

TEST(ShellTypesTests, CommandsAndTheirOptions) {
  // Deleting without undo differs from the copy below in one option: soAllowUndo is missing.
  EXPECT_EQ(TShellCommand::Create(A::saDeleteNoUndo, "").OperationOptions,
            (TOperationOptions{O::soNoConfirmMkDir, O::soAsync}));
  TShellCommand copy = TShellCommand::Create(A::saCopy, "/target");
  EXPECT_EQ(copy.OperationOptions, (TOperationOptions{O::soAllowUndo, O::soNoConfirmMkDir, O::soAsync}));
  EXPECT_EQ(copy.fVerb, "COPY");
  EXPECT_EQ(copy.Destination, "/target");

  // Text that matches no action is kept as the verb under saUnknown, so ToCommand can hand it back
  // unchanged.
  TShellCommand share = "Windows.ModernShare";
  EXPECT_EQ(share.fCommand, A::saUnknown);
  EXPECT_EQ(share.ToCommand(), "Windows.ModernShare");
  EXPECT_EQ(TShellCommand("open").fCommand, A::saOpen);
  // For an unknown verb a caption is made from the text itself: underscores become spaces and an
  // ampersand goes in front.
  EXPECT_EQ(TShellCommand(std::string_view("Open_In_New")).ToString(true), "&Open In New");
  EXPECT_EQ(TShellCommand(A::saCut).ToString(false), "Cut");
  EXPECT_EQ(TShellCommand().ToCommand(), "DEFAULT");
  EXPECT_TRUE(TShellCommand(A::saCopy).In({A::saCopy, A::saCut}));
  EXPECT_TRUE(TShellCommand(A::saCopy) == A::saCopy);
  EXPECT_TRUE(TShellCommand(A::saCopy) == "copy");
}

TEST(ShellTypesTests, CommandEqualityIsDecidedByTheLeftSide) {
  EXPECT_TRUE(TShellCommand("Foo") == TShellCommand("FOO"));
  // Filled in by hand, because building a command from "open" would find saOpen and not leave the
  // action unknown.
  TShellCommand unknownOpen;
  unknownOpen.fCommand = A::saUnknown;
  unknownOpen.fVerb = "open";
  TShellCommand open = A::saOpen;
  // With an unknown action on the left the verbs are compared, with a known one the actions are.
  // Equality is therefore not symmetric, and swapping the operands can change the result.
  EXPECT_TRUE(unknownOpen == open) << "the verbs compare";
  EXPECT_FALSE(open == unknownOpen) << "the actions compare";
}

TEST(ShellTypesTests, PropertyValueDates) {
  // In a POSIX zone string the sign counts westwards, so minus two lies east and local time is UTC
  // plus two hours.
  TTimeZone zone("UTC-2"); // two hours east of UTC
  TKivFileTime noon = TKivFileTime::FromUTC(TUTCDateTime(EncodeDateTime(2024, 1, 15, 12, 0, 0, 0)));
  // A file time variant is taken as UTC and a date variant as local time. Noon UTC here and 14:00
  // local below are therefore the same moment and compare equal.
  TShellPropertyValue utc = TShellPropertyValue::FromVariant(TVariant::FileTime(noon.Date));
  EXPECT_NEAR(utc.ToLocalDateTime(), EncodeDateTime(2024, 1, 15, 14, 0, 0, 0), 1e-6);
  EXPECT_NEAR(utc.ToFileDateTime(), EncodeDateTime(2024, 1, 15, 12, 0, 0, 0), 1e-6);
  EXPECT_NEAR(utc.ToVariant().DateValue(), EncodeDateTime(2024, 1, 15, 12, 0, 0, 0), 1e-6);

  TShellPropertyValue local =
      TShellPropertyValue::FromVariant(TVariant::Date(EncodeDateTime(2024, 1, 15, 14, 0, 0, 0)));
  EXPECT_NEAR(local.ToLocalDateTime(), EncodeDateTime(2024, 1, 15, 14, 0, 0, 0), 1e-6);
  EXPECT_NEAR(local.ToFileDateTime(), EncodeDateTime(2024, 1, 15, 12, 0, 0, 0), 1e-6);
  EXPECT_EQ(utc, local);
  EXPECT_EQ(LocalDateTimeToFileTime(EncodeDateTime(2024, 1, 15, 14, 0, 0, 0)), noon);
  // Text that cannot be read as a date gives 0 and no exception.
  EXPECT_EQ(TShellPropertyValue::FromVariant(TVariant("not a date")).ToDateTime(), 0);
  EXPECT_EQ(UniversalToLocalDateTime(1e9), 1e9) << "beyond the calendar the value stays";
}

TEST(ShellTypesTests, PropertyValueKindsAndOrder) {
  EXPECT_TRUE(TShellPropertyValue::CreateEmpty().IsEmpty());
  EXPECT_TRUE(TShellPropertyValue::CreateNull().IsNull());
  // A variant that holds an empty interface reference counts as null, not as a value.
  EXPECT_TRUE(TShellPropertyValue::FromVariant(TVariant(Ref<IInterface>())).IsNull());
  EXPECT_EQ(TShellPropertyValue::FromVariant(TVariant::Array({"a", "b"})).ToString(), "a; b");
  EXPECT_EQ(TShellPropertyValue::CreateNull().ToString(), "");

  auto v = [](TVariant x) { return TShellPropertyValue::FromVariant(x); };
  EXPECT_EQ(v("Text").CompareTo(v("TEXT")), 0);
  EXPECT_LT(v(1).CompareTo(v(2)), 0);
  // An integer and a fraction are compared as numbers; cutting 2.5 down to 2 would make them
  // equal.
  EXPECT_GT(v(2.5).CompareTo(v(2)), 0);
  // Empty sorts before null, and null before real values such as 0.
  EXPECT_LT(TShellPropertyValue::CreateEmpty().CompareTo(TShellPropertyValue::CreateNull()), 0);
  EXPECT_LT(TShellPropertyValue::CreateNull().CompareTo(v(0)), 0);
  EXPECT_NE(v("a"), v("b"));
}

TEST(ShellTypesTests, DropEffects) {
  using E = TKivDropEffect;
  // None and default do not stay together with other effects. When one of them is newly added, it
  // replaces the rest; when it was there before and something else is added, it gives way. Copy
  // with copy and none becomes none, but none with none and move becomes move.
  struct TAssign {
    TKivDropEffects Current, New, Expected;
  };
  for (const TAssign& c : {TAssign{{E::deCopy}, {E::deCopy, E::deNone}, {E::deNone}},
                           TAssign{{E::deNone}, {E::deNone, E::deMove}, {E::deMove}},
                           TAssign{{E::deCopy}, {E::deDefault, E::deLink}, {E::deDefault}},
                           TAssign{{E::deDefault}, {E::deDefault, E::deLink}, {E::deLink}},
                           TAssign{{E::deCopy}, {E::deCopy, E::deMove}, {E::deCopy, E::deMove}}}) {
    TKivDropEffects current = c.Current;
    AssignDropEffects(current, c.New);
    EXPECT_EQ(current.Mask(), c.Expected.Mask());
  }
  // Copy is 1, move 2 and link 4, so copy and link make 5. Default stands for the three together,
  // 7, even beside none; without default, none beats the others and gives 0.
  EXPECT_EQ(DropEffectsToMask({E::deCopy, E::deLink}), 5u);
  EXPECT_EQ(DropEffectsToMask({E::deDefault, E::deNone}), 7u);
  EXPECT_EQ(DropEffectsToMask({E::deNone, E::deMove}), 0u);
  EXPECT_EQ(ToKivDropEffect(2), E::deMove);
  // Several bits at once cannot be one effect and become default. The way back turns default into
  // copy, so the two conversions do not undo each other.
  EXPECT_EQ(ToKivDropEffect(3), E::deDefault);
  EXPECT_EQ(ToDropEffect(E::deDefault), 1u);
}

TEST(ShellTypesTests, CustomIconHook) {
  // HasCustomization asks the handler and keeps the answer, and GetCustomization then returns it,
  // so the two have to be called in this order. Without a handler the kept answer is a plain,
  // uncustomized one.
  EXPECT_FALSE(TGlobalCustomIconHandler::HasCustomization(nullptr, "/x"));
  TCustomizeIconEventArgs none = TGlobalCustomIconHandler::GetCustomization();
  EXPECT_FALSE(none.fCustomized);
  EXPECT_EQ(none.fImageList, nullptr);
  EXPECT_EQ(none.fImageIndex, 0);
  EXPECT_EQ(none.fCaption, "");

  TGlobalCustomIconHandler::SetOnGetCustomIconForPath(
      [](void*, const std::string& pPath, TCustomizeIconEventArgs& pArgs) {
        // Setting the caption is enough to mark the answer as customized; for other paths the
        // arguments stay untouched.
        if (pPath == "/special") pArgs.SetCaption("Special");
      });
  EXPECT_TRUE(TGlobalCustomIconHandler::HasCustomization(nullptr, "/special"));
  EXPECT_EQ(TGlobalCustomIconHandler::GetCustomization().fCaption, "Special");
  EXPECT_FALSE(TGlobalCustomIconHandler::HasCustomization(nullptr, "/plain"));
  EXPECT_EQ(TGlobalCustomIconHandler::GetCustomization().fCaption, "") << "each question starts afresh";
  // The handler is global and would otherwise go on answering in later tests.
  TGlobalCustomIconHandler::SetOnGetCustomIconForPath(nullptr);
}
