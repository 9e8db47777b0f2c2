/*
 * Pins the list of file type groups: which group a file name falls into, how lists are copied,
 * compared, stored and read back, and how icons and name patterns draw on them. In the built-in
 * list the catch-all group stays last and takes names that no other group claims. The list source
 * and the icon source are shared by the process, so the tests that replace them empty them again
 * at their end.
 */
#include "expressions/Kiv.FileTypeGroups.h"

#include "expressions/Kiv.FileGroupPattern.h"

#include "lib/core/Kiv.Exceptions.h"
#include "lib/settings/Kiv.XMLUtils.h"

#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

namespace kiv {
namespace {

TEST(FileTypeGroupsDefaults, BuiltInListAndLookups) {
  auto groups = Make<TStandardFileTypes>();
  ASSERT_EQ(groups->Count(), 18);
  EXPECT_EQ(groups->GetItem(0)->GetCaption(), "Audio");
  EXPECT_EQ(groups->GetItem(0)->GetExtensionForIcon(), "*.wav");
  EXPECT_EQ(groups->GetItem(5)->GetCaption(), "Software Development");
  EXPECT_EQ(groups->GetItem(5)->GetExtensionForIcon(), "");
  EXPECT_EQ(groups->GetItem(17)->GetCaption(), "Miscellaneous Files");
  for (int i = 0; i < groups->Count(); ++i) EXPECT_EQ(groups->GetItem(i)->IsFallbackGroup(), i == 17) << i;
  // A negative index does not fail: -2 leads to the same caption as 2.
  EXPECT_EQ(groups->GetItem(-2)->GetCaption(), groups->GetItem(2)->GetCaption());

  // Letter case does not matter, and a known extension wins over the "._" prefix: "._song.mp3" is
  // Audio, while "._song" has no such extension and goes to MacOS.
  const struct {
    const char* Text;
    const char* Group;
  } cases[] = {
      {"x.mp3", "Audio"},          {"X.MP3", "Audio"},
      {"._song.mp3", "Audio"},     {"._song", "MacOS"},
      {"a.unknownext", "Miscellaneous Files"}, {".txt", "Text"},
      {"main.cpp", "Software Development"},     {"report.docx", "Office"},
      {"disk.vhdx", "Virtualization"},          {"x.pyc", "Miscellaneous Files"}, // ".pyc" has no leading "*"
  };
  for (const auto& c : cases)
    EXPECT_EQ(groups->GetItem(groups->IndexOfMatchingGroup(c.Text))->GetCaption(), c.Group) << c.Text;
  // The programs and libraries of this system count as applications, as those of Windows do.
  for (const char* program :
       {"libz.so.1.3", "Krita-5.2.AppImage", "install.sh", "driver.run", "org.gnome.Maps.desktop", "setup.exe"})
    EXPECT_EQ(groups->GetItem(groups->IndexOfMatchingGroup(program))->GetCaption(), "Application") << program;

  EXPECT_EQ(groups->FindByCaption("AUDIO").Get(), groups->GetItem(0).Get());
  EXPECT_EQ(groups->FindByCaption("Nope"), nullptr);
}

TEST(FileTypeGroupsList, AddGroupKeepsTheCatchAllLast) {
  auto groups = Make<TStandardFileTypes>();
  auto mine = Make<TFileTypeGroup>("Mine", "*.mine,*.own", "my files", "");
  groups->AddGroup(mine);
  // The new group takes index 17 and pushes the catch-all group on to 18.
  EXPECT_EQ(groups->IndexOf(mine), 17);
  EXPECT_EQ(groups->GetItem(18)->GetCaption(), "Miscellaneous Files");
  EXPECT_EQ(groups->IndexOfMatchingGroup("a.OWN"), 17);

  auto empty = Make<TFileTypeGroups>();
  empty->AddGroup(mine);
  EXPECT_EQ(empty->IndexOf(mine), 0);
  // Without the catch-all group an unmatched name gives 0 as well.
  EXPECT_EQ(empty->IndexOfMatchingGroup("a.txt"), 0);

  auto nonAscii = Make<TFileTypeGroups>();
  // Only ASCII letters are folded when captions are compared, so "Ü" and "ü" stay different.
  nonAscii->Add("Übung", "*.u", "", "");
  EXPECT_EQ(nonAscii->FindByCaption("übung"), nullptr);
  EXPECT_NE(nonAscii->FindByCaption("Übung"), nullptr);

  // An empty pattern text gives a group that matches nothing, not one that matches everything.
  auto none = Make<TFileTypeGroup>("None", "", "", "");
  EXPECT_FALSE(none->GetPatterns().Matches("anything"));
}

TEST(FileTypeGroupsList, AssignMakesIndependentCopies) {
  auto source = Make<TStandardFileTypes>();
  auto copy = Make<TFileTypeGroups>();
  copy->Assign(source);
  ASSERT_EQ(copy->Count(), 18);
  // Equals does not go by content: a list with the same groups is unequal, while a list equals
  // itself. Use SameContent to compare what the lists hold.
  EXPECT_FALSE(copy->Equals(source));
  EXPECT_TRUE(source->Equals(source));
  // Changing a pattern list inside the copy shows that the groups were copied too; with shared
  // groups the source would contain "*.new" as well.
  copy->GetItem(0)->GetPatterns().Add("*.new");
  EXPECT_EQ(source->GetItem(0)->GetPatterns().IndexOf("*.new"), -1);
  EXPECT_EQ(copy->GetItem(0)->GetCaption(), "Audio");
  EXPECT_EQ(copy->GetItem(0)->GetDescription(), source->GetItem(0)->GetDescription());
  copy->Assign(nullptr);
  EXPECT_EQ(copy->Count(), 0);
}

// A copy has the same content until any part of a group changes.
TEST(FileTypeGroupsList, SameContentComparesEveryPartOfEveryGroup) {
  const std::vector<std::pair<const char*, std::function<void(IFileTypeGroups&)>>> changes = {
      {"caption", [](IFileTypeGroups& g) { g.GetItem(1)->SetCaption("Other"); }},
      {"description", [](IFileTypeGroups& g) { g.GetItem(2)->SetDescription("Other"); }},
      {"pattern added", [](IFileTypeGroups& g) { g.GetItem(0)->GetPatterns().Add("*.new"); }},
      {"pattern removed", [](IFileTypeGroups& g) { g.GetItem(0)->GetPatterns().Delete(0); }},
      {"group removed", [](IFileTypeGroups& g) { g.Delete(3); }},
      {"order", [](IFileTypeGroups& g) {
         // The reference keeps the group alive between Delete and Insert. After the deletion the
         // former second group stands at 0, so inserting at 1 swaps the first two and leaves the
         // count alone.
         Ref<IFileTypeGroup> first = g.GetItem(0);
         g.Delete(0);
         g.Insert(1, first);
       }},
  };
  auto source = Make<TStandardFileTypes>();
  for (const auto& [name, change] : changes) {
    // Each change gets a new copy, as a leftover from an earlier change would make the lists
    // differ by itself.
    auto copy = Make<TFileTypeGroups>();
    copy->Assign(source);
    EXPECT_TRUE(TFileTypeGroups::SameContent(copy, source)) << name;
    change(*copy);
    EXPECT_FALSE(TFileTypeGroups::SameContent(copy, source)) << name;
  }
  EXPECT_TRUE(TFileTypeGroups::SameContent(Make<TFileTypeGroups>(), nullptr));
  EXPECT_FALSE(TFileTypeGroups::SameContent(source, nullptr));
}

TEST(FileTypeGroupsPersistence, OptionsRoundTrip) {
  auto source = Make<TStandardFileTypes>();
  auto rw = Make<TXMLOptionsReaderWriter>(std::string(), "GlobalOptions", false, true, 0, true);
  source->WriteProperties(*rw, "FileTypes");
  // The type is read inside the section; the step back is needed because ReadProperties looks for
  // "FileTypes" from the current section.
  ASSERT_TRUE(rw->MoveToChildSection("FileTypes", TCreationOption::coNever));
  EXPECT_EQ(rw->ReadObjectType(), "TStandardFileTypes");
  rw->MoveToParentSection();

  auto back = Make<TStandardFileTypes>();
  // A new TStandardFileTypes already holds the built-in groups, so without clearing it the
  // comparison would pass even if nothing were read.
  back->Clear();
  EXPECT_TRUE(back->ReadProperties(*rw, "FileTypes"));
  ASSERT_EQ(back->Count(), source->Count());
  for (int i = 0; i < source->Count(); ++i) {
    EXPECT_EQ(back->GetItem(i)->GetCaption(), source->GetItem(i)->GetCaption());
    EXPECT_EQ(back->GetItem(i)->GetDescription(), source->GetItem(i)->GetDescription());
    EXPECT_EQ(back->GetItem(i)->GetExtensionForIcon(), source->GetItem(i)->GetExtensionForIcon());
    EXPECT_EQ(back->GetItem(i)->GetPatterns().Strings(), source->GetItem(i)->GetPatterns().Strings()) << i;
  }
  EXPECT_FALSE(back->Equals(source));
  EXPECT_FALSE(back->ReadProperties(*rw, "Missing"));
  EXPECT_EQ(back->Count(), 18); // a missing section changes nothing
}

TEST(FileTypeGroupsPersistence, GroupWithoutPatternsMatchesNothing) {
  auto rw = Make<TXMLOptionsReaderWriter>(std::string(), "GlobalOptions", false, true, 0, true);
  rw->MoveToChildSection("FileTypes", TCreationOption::coIfNotExists);
  rw->WriteObjectType("TFileTypeGroups");
  rw->MoveToChildSection("Item", TCreationOption::coAlways);
  rw->WriteString("Caption", "Bare");
  rw->MoveToFirstLevelSection();
  auto groups = Make<TFileTypeGroups>();
  // False does not mean that nothing was read: the group is in the list with its caption, just
  // without patterns.
  EXPECT_FALSE(groups->ReadProperties(*rw, "FileTypes"));
  ASSERT_EQ(groups->Count(), 1);
  EXPECT_EQ(groups->GetItem(0)->GetCaption(), "Bare");
  EXPECT_FALSE(groups->GetItem(0)->GetPatterns().Matches("x.txt"));
}

TEST(FileTypeGroupsProvider, BuiltInUntilTheOptionsSetTheirList) {
  TDSMFileTypeGroupsProvider provider;
  EXPECT_EQ(provider.CurrentFileTypeGroups()->Count(), 18);
  auto mine = Make<TFileTypeGroups>();
  // The source is static, so the provider made earlier sees the new list as well. The lambda holds
  // its own reference to the list.
  TDSMFileTypeGroupsProvider::SetCurrentFileTypeGroupsSource([mine] { return Ref<IFileTypeGroups>(mine); });
  EXPECT_EQ(provider.CurrentFileTypeGroups().Get(), static_cast<IFileTypeGroups*>(mine.Get()));
  TDSMFileTypeGroupsProvider::SetCurrentFileTypeGroupsSource({});
}

TEST(FileTypeGroupsIcons, CachedUntilReset) {
  int calls = 0;
  // Answers 7 just for "*.wav", so a 7 proves that the icon extension was asked for and not the
  // pattern "*.mp3".
  TFileTypeGroup::SetIconSource([&](const std::string& p) { ++calls; return p == "*.wav" ? 7 : 0; }, [] { return 3; });
  auto audio = Make<TFileTypeGroup>("Audio", "*.mp3", "", "*.wav");
  auto plain = Make<TFileTypeGroup>("Plain", "*.zzz", "", "");
  EXPECT_EQ(audio->GetSystemIconIndex(), 7);
  EXPECT_EQ(audio->GetSystemIconIndex(), 7);
  EXPECT_EQ(calls, 1);
  // The icon source answers 0 here, so the index comes from the second function. That was call
  // two; the reset of the audio group below causes call three.
  EXPECT_EQ(plain->GetSystemIconIndex(), 3);
  audio->ResetSystemIconIndex();
  EXPECT_EQ(audio->GetSystemIconIndex(), 7);
  EXPECT_EQ(calls, 3);
  // The lambda refers to the local counter, so it must be gone before the test ends.
  TFileTypeGroup::SetIconSource({}, {});
}

} // namespace
} // namespace kiv

namespace kiv {
namespace {

TEST(FileTypeGroupsPattern, NamesAGroupAndMatchesItsExtensions) {
  // The pattern looks up its text among the captions of the provider's groups, without regard to
  // case, so "audio" finds "Audio".
  RegisterFileTypeGroupsProvider();
  auto audio = Make<TFileGroupPattern>("audio", TPatternType::ptyInclude);
  EXPECT_TRUE(audio->IsValid());
  EXPECT_EQ(audio->GetTarget(), TPatternTargetHelper::ToMetaData(TPatternTarget::ptaFileType));
  EXPECT_TRUE(audio->Matches("/music/a.MP3", false));
  EXPECT_FALSE(audio->Matches("/music/a.txt", false));

  auto unknown = Make<TFileGroupPattern>("Nope", TPatternType::ptyInclude);
  // An unknown caption is not refused at construction: the pattern exists, but it is invalid,
  // carries a message and matches nothing.
  EXPECT_FALSE(unknown->IsValid());
  EXPECT_EQ(unknown->ErrorMessage(), "No file group found matching \"Nope\"");
  EXPECT_FALSE(unknown->Matches("/a.mp3", false));

  // A list switches such patterns off when it takes them over.
  auto source = Make<TPatternList>(false, TPatternType::ptyInclude, false);
  source->Add(Ref<IPattern>(unknown));
  auto list = Make<TPatternList>(Ref<IPatterns>(source), false);
  EXPECT_FALSE(list->GetItem(0)->GetActive());

  // The Class value picks the class to create, and Text is again the caption of a group.
  auto back = TCustomPattern::CreateForXML({{"Class", "TFileGroupPattern"}, {"Text", "Videos"}, {"Active", "-1"},
                                            {"PatternTarget", "9"}, {"PatternType", "0"}});
  EXPECT_EQ(back->ClassType(), "TFileGroupPattern");
  EXPECT_TRUE(back->Matches("/v/x.mkv", false));
}

} // namespace
} // namespace kiv
