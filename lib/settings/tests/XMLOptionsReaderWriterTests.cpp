/*
 * Exercises TXMLOptionsReaderWriter against option files in a test folder. A typical test opens a
 * reader/writer, moves through sections, writes values and saves with EnsureWriteSettings. It then
 * checks the raw file text or opens a second instance on the same path to prove that the values
 * survive. That order matters, because the file is looked at only after a save. Other tests
 * prepare a damaged, linked, locked or unreachable file first and check what is reported, what is
 * kept and what is left alone.
 */
#include "lib/settings/Kiv.XMLUtils.h"

#include "testsupport/Kiv.Test.Settings.h"

#include <sys/stat.h>

using namespace kiv;
using kiv::testing::TSettingsTest;

class SettingsXMLOptions : public TSettingsTest {
protected:
  // The parameters are ordered by how often the tests set them, while the constructor takes
  // exclusive, raise, backups, indent. A change to either order has to be matched in the call
  // below, since the bools would convert without an error.
  Ref<TXMLOptionsReaderWriter> Open(const std::string& pFile, int32_t pBackups = 0, bool pIndent = true,
                                    bool pRaise = false, bool pExclusive = false) {
    return Make<TXMLOptionsReaderWriter>(pFile, "GlobalOptions", pExclusive, pRaise, pBackups, pIndent);
  }
  std::string File() const { return Path("config/app/GlobalOptions.xml"); }
  // The directory iterator gives names in no defined order, so they are sorted to allow a
  // comparison with a fixed list. The folder must exist, otherwise the iterator throws.
  std::vector<std::string> FolderEntries(const std::string& pFolder) const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(pFolder)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(SettingsXMLOptions, MissingFileIsCreatedOnTheFirstSave) {
  // One backup is asked for, yet the folder must hold a single file after the save: there was no
  // earlier state to back up.
  auto rw = Open(File(), 1);
  EXPECT_EQ(rw->ReadCurrentName(), "GlobalOptions");
  int32_t i = 5;
  // A failed read does not leave the caller's variable alone, it sets it to 0. Starting from 5
  // makes that visible.
  EXPECT_FALSE(rw->ReadInteger("Count", i));
  EXPECT_EQ(i, 0);
  // The last argument true stores the value as an attribute of the current section, while
  // WriteInteger creates a child element. Both forms are checked in the text below.
  rw->WriteFloat("Version", 2, true);
  rw->WriteInteger("Count", 3);
  rw->EnsureWriteSettings(true);
  EXPECT_EQ(FolderEntries(Path("config/app")), std::vector<std::string>{"GlobalOptions.xml"});
  std::string text = ReadFile(File());
  EXPECT_NE(text.find("<GlobalOptions Version=\"2\">"), std::string::npos) << text;
  EXPECT_NE(text.find("<Count>3</Count>"), std::string::npos);
}

TEST_F(SettingsXMLOptions, SectionsNavigation) {
  WriteFile(File(), "<Other><GlobalOptions Type=\"TGlobalOptions\"><A><B>1</B></A><A>2</A><A>3</A></GlobalOptions></Other>");
  // At document level the root's own name enters the root.
  auto rw = Open(File());
  // Section names match without regard to case, so "other" finds the element Other.
  EXPECT_TRUE(rw->MoveToChildSection("other", TCreationOption::coNever));
  EXPECT_EQ(rw->ReadCurrentName(), "Other");
  EXPECT_EQ(rw->ReadObjectType(), "noClassname");
  rw->MoveToParentSection();
  // Back at document level: value and section operations act on the root again.
  EXPECT_TRUE(rw->SectionExists("GlobalOptions"));
  // Standing at document level, the name GlobalOptions is not the root's, so it is looked up among
  // the root's children.
  EXPECT_TRUE(rw->MoveToChildSection("GlobalOptions", TCreationOption::coNever));
  EXPECT_EQ(rw->ReadObjectType(), "TGlobalOptions");
  // A path whose second level is missing stops at the first one.
  EXPECT_FALSE(rw->MoveToChildSection("A\\C", TCreationOption::coNever));
  EXPECT_EQ(rw->ReadCurrentName(), "A");
  // The path is relative to A, where the failed move ended, and both missing levels are created.
  EXPECT_TRUE(rw->MoveToChildSection("C\\D", TCreationOption::coIfNotExists));
  EXPECT_EQ(rw->ReadCurrentName(), "D");
  // The first level is the root element itself, not one of its children. One parent step from
  // there reaches document level, and a further one has no effect.
  rw->MoveToFirstLevelSection();
  EXPECT_EQ(rw->ReadCurrentName(), "Other");
  rw->MoveToParentSection();
  rw->MoveToParentSection();
  EXPECT_EQ(rw->ReadCurrentName(), "Other");

  ASSERT_TRUE(rw->MoveToChildSection("GlobalOptions", TCreationOption::coNever));
  ASSERT_TRUE(rw->MoveToFirstChild());
  // The count starts at 1 because MoveToFirstChild already stands on the first of the three A
  // elements.
  int count = 1;
  while (rw->MoveToNextSibling()) ++count;
  EXPECT_EQ(count, 3);
  rw->MoveToParentSection();
  // DeleteOption removes the later of two equal names.
  rw->DeleteOption("a");
  std::string text;
  EXPECT_TRUE(rw->ReadString("A", text));
  EXPECT_EQ(text, "1");
  // coAlways adds another A although two exist, where coIfNotExists would have entered an existing
  // one.
  EXPECT_TRUE(rw->MoveToChildSection("A", TCreationOption::coAlways));
  rw->MoveToParentSection();
  rw->EnsureWriteSettings(false);
  EXPECT_NE(ReadFile(File()).find("<A>2</A>"), std::string::npos);
  // A blank cannot be part of an XML name, so the name is refused with an exception instead of
  // producing a file that cannot be parsed.
  EXPECT_THROW(rw->MoveToChildSection("not valid", TCreationOption::coIfNotExists), EInvalidArgumentValue);
}

TEST_F(SettingsXMLOptions, ValueTextFormsAndConversionErrors) {
  auto rw = Open(File());
  rw->WriteBool("B", true);
  // This sum is not exactly 0.3. All 17 digits must be written for the value read back to compare
  // equal.
  rw->WriteFloat("F", 0.1 + 0.2, false);
  rw->WriteInt64("I", -5000000000);
  // The literal is split because b and c are hex digits and would otherwise join the escape before
  // them. U+FFFF is not allowed in XML and comes back as a question mark, while the control
  // character 0x01 survives.
  rw->WriteString("S", std::string("a\xEF\xBF\xBF" "b\x01" "c"));
  rw->WriteString("Letters", "abc");
  rw->WriteString("Blank", "   ");
  rw->WriteString("Padded", " x ");
  rw->EnsureWriteSettings(false);
  std::string text = ReadFile(File());
  EXPECT_NE(text.find("<B>True</B>"), std::string::npos);
  EXPECT_NE(text.find("<F>0.30000000000000004</F>"), std::string::npos);

  auto back = Open(File());
  std::vector<std::string> names;
  // A handler set here takes the place of the default one. The failed read of Letters must
  // therefore reach this list and leave no error entry behind.
  back->SetOnConvertException([&](IOptionsReaderWriter*, const std::string& pName, const std::exception&) { names.push_back(pName); });
  bool b = false;
  double f = 0;
  int64_t i = 0;
  std::string s;
  EXPECT_TRUE(back->ReadBool("b", b) && b);
  EXPECT_TRUE(back->ReadFloat("F", f, false));
  EXPECT_EQ(f, 0.1 + 0.2);
  EXPECT_TRUE(back->ReadInt64("I", i));
  EXPECT_EQ(i, -5000000000);
  EXPECT_TRUE(back->ReadString("S", s));
  EXPECT_EQ(s, "a?b\x01" "c");
  EXPECT_TRUE(back->ReadString("Blank", s));
  EXPECT_EQ(s, "   ");
  EXPECT_TRUE(back->ReadString("Padded", s));
  EXPECT_EQ(s, " x ");
  int32_t n = 9;
  EXPECT_FALSE(back->ReadInteger("Letters", n));
  EXPECT_EQ(n, 0);
  EXPECT_EQ(names, std::vector<std::string>{"Letters"});

  // The default handler writes one error entry.
  auto fresh = Open(File());
  EXPECT_FALSE(fresh->ReadInteger("Letters", n));
  // Exactly one entry also proves that the earlier failure, which went to the custom handler, was
  // not reported a second time.
  EXPECT_EQ(CountReports(TSettingsReportKind::srkEventError), 1);
  EXPECT_TRUE(HasReport(TSettingsReportKind::srkEventError, "Property name: Letters"));

  // Besides the word in either case, a number other than zero reads as true, including negative
  // and fractional ones.
  for (const char* yes : {"true", "TRUE", "1", "-1", "2.5"}) {
    back->WriteString("X", yes);
    EXPECT_TRUE(back->ReadBool("X", b) && b) << yes;
  }
}

TEST_F(SettingsXMLOptions, AppVersionIsRemembered) {
  WriteFile(File(), "<GlobalOptions Version=\"2\" AppVersion=\"9.51\"/>");
  auto rw = Open(File());
  double v = 0;
  // Reading the attribute named AppVersion also stores its value in the reader, where
  // GetLastReadAppVersion finds it later.
  EXPECT_TRUE(rw->ReadFloat("AppVersion", v, true));
  EXPECT_EQ(rw->GetLastReadAppVersion(), 9.51);
  WriteFile(File(), "<GlobalOptions Version=\"2\"/>");
  auto other = Open(File());
  EXPECT_FALSE(other->ReadFloat("AppVersion", v, true));
  EXPECT_EQ(other->GetLastReadAppVersion(), 0.0);
}

TEST_F(SettingsXMLOptions, StringLists) {
  auto rw = Open(File());
  ASSERT_TRUE(rw->MoveToChildSection("Empty", TCreationOption::coIfNotExists));
  rw->WriteStrings({});
  std::vector<std::string> strings{"x"};
  // An empty list counts as nothing read, so the result is false, but the target is still cleared
  // of its old entry x.
  EXPECT_FALSE(rw->ReadStrings(strings));
  EXPECT_TRUE(strings.empty());
  rw->MoveToParentSection();
  ASSERT_TRUE(rw->MoveToChildSection("List", TCreationOption::coIfNotExists));
  rw->WriteStrings({"one", "two"});
  EXPECT_TRUE(rw->ReadStrings(strings));
  EXPECT_EQ(strings, (std::vector<std::string>{"one", "two"}));
  rw->EnsureWriteSettings(false);
  // Even without entries the section keeps its type mark, so an empty list can be told from a
  // section that was never written.
  EXPECT_NE(ReadFile(File()).find("<Empty Type=\"TStringList\"/>"), std::string::npos);

  // Entries are recognised by element name: Item and String followed by a number are taken, Other
  // is skipped, which leaves a and c.
  WriteFile(File(), "<GlobalOptions><L><Item>a</Item><Other>b</Other><String7>c</String7></L></GlobalOptions>");
  auto mixed = Open(File());
  ASSERT_TRUE(mixed->MoveToChildSection("L", TCreationOption::coNever));
  EXPECT_TRUE(mixed->ReadStrings(strings));
  EXPECT_EQ(strings, (std::vector<std::string>{"a", "c"}));
}

TEST_F(SettingsXMLOptions, BackupsKeepTheEarlierStates) {
  auto rw = Open(File(), 3);
  // The first save finds no file to back up and the next three each push one state down. After
  // four saves bak0 holds the newest earlier state, 3, and bak2 the oldest, 1.
  for (int i = 1; i <= 4; ++i) {
    rw->WriteInteger("Save", i);
    rw->EnsureWriteSettings(true);
  }
  EXPECT_EQ(FolderEntries(Path("config/app")),
            (std::vector<std::string>{"GlobalOptions.bak0.xml", "GlobalOptions.bak1.xml", "GlobalOptions.bak2.xml",
                                      "GlobalOptions.xml"}));
  EXPECT_NE(ReadFile(File()).find("<Save>4</Save>"), std::string::npos);
  EXPECT_NE(ReadFile(Path("config/app/GlobalOptions.bak0.xml")).find("<Save>3</Save>"), std::string::npos);
  EXPECT_NE(ReadFile(Path("config/app/GlobalOptions.bak2.xml")).find("<Save>1</Save>"), std::string::npos);
}

TEST_F(SettingsXMLOptions, UnreadableFileIsKeptBeforeItIsReplaced) {
  const std::string broken = "<GlobalOptions><Count>1</Count>";
  WriteFile(File(), broken);
  auto rw = Open(File());
  EXPECT_FALSE(rw->GetLastXMLParseError().empty());
  // The copy is made while loading, before anything is saved, so the original text is kept even if
  // the program ends without a save.
  EXPECT_EQ(ReadFile(File() + ".corrupt"), broken);
  EXPECT_TRUE(HasReport(TSettingsReportKind::srkEventWarning, "GlobalOptions.xml.corrupt"));
  // Loading the same file again makes no second copy.
  auto again = Open(File());
  EXPECT_FALSE(std::filesystem::exists(File() + ".corrupt1"));
  rw->WriteInteger("Count", 2);
  rw->EnsureWriteSettings(false);
  EXPECT_NE(ReadFile(File()).find("<Count>2</Count>"), std::string::npos);
  EXPECT_EQ(ReadFile(File() + ".corrupt"), broken);

  // An empty file is no loss: nothing is kept, and saving it unchanged writes a file that reads.
  WriteFile(Path("config/app/Empty.xml"), "");
  auto empty = Open(Path("config/app/Empty.xml"));
  EXPECT_FALSE(std::filesystem::exists(Path("config/app/Empty.xml.corrupt")));
  empty->EnsureWriteSettings(false);
  EXPECT_TRUE(Open(Path("config/app/Empty.xml"))->GetLastXMLParseError().empty());
}

TEST_F(SettingsXMLOptions, AKeptCopyIsAsPrivateAsItsSourceAndNeverMadeThroughALinkOrForAFileTheUserNamed) {
  const std::string broken = "TOPSECRET not xml";
  struct TCase {
    const char* Name;
    bool Link;  // the option file is a link to a private file elsewhere
    bool Named; // a file the user named, read for one run
    bool Kept;
  } cases[] = {
      {"Own.xml", false, false, true},
      {"Linked.xml", true, false, false},
      {"Named.xml", false, true, false},
  };
  WriteFile(Path("elsewhere/secret"), broken);
  ::chmod(Path("elsewhere/secret").c_str(), 0600);
  for (const TCase& c : cases) {
    const std::string file = Path(std::string("config/app/") + c.Name);
    if (c.Link) {
      std::filesystem::create_directories(Path("config/app"));
      ASSERT_EQ(::symlink(Path("elsewhere/secret").c_str(), file.c_str()), 0);
    } else {
      WriteFile(file, broken);
      ::chmod(file.c_str(), 0600);
    }
    // The last argument is false for a file the user named, which turns off the copy for it.
    auto rw = Make<TXMLOptionsReaderWriter>(file, "GlobalOptions", false, false, 0, true, !c.Named);
    EXPECT_FALSE(rw->GetLastXMLParseError().empty()) << c.Name;
    struct stat st {};
    // lstat looks at the directory entry itself and does not follow links, so a copy made as a
    // link would be noticed too.
    EXPECT_EQ(::lstat((file + ".corrupt").c_str(), &st) == 0, c.Kept) << c.Name;
    if (c.Kept) {
      EXPECT_EQ(st.st_mode & 0777, 0600u) << c.Name;
      EXPECT_EQ(ReadFile(file + ".corrupt"), broken);
    } else {
      // What could not be kept is never replaced either.
      rw->WriteInteger("Count", 2);
      rw->EnsureWriteSettings(false);
      EXPECT_EQ(ReadFile(file), broken) << c.Name;
    }
  }
  EXPECT_TRUE(HasReport(TSettingsReportKind::srkUserError, "Named.xml\" could not be read"));
  struct stat link {};
  // Comparing contents would not show a link swapped for a regular file with the same text, so the
  // entry's type is checked as well.
  ASSERT_EQ(::lstat(Path("config/app/Linked.xml").c_str(), &link), 0);
  EXPECT_TRUE(S_ISLNK(link.st_mode));
}

TEST_F(SettingsXMLOptions, ExclusiveUseKeepsOthersOutUntilTheFirstSave) {
  WriteFile(File(), "<GlobalOptions><Owner>first</Owner></GlobalOptions>");
  // The fifth argument asks for exclusive use. The instance holds the file from opening until its
  // first save, which is why the third one below can read it.
  auto first = Open(File(), 0, true, false, true);
  auto second = Open(File(), 0, true, false, true);
  std::string owner;
  EXPECT_FALSE(second->ReadString("Owner", owner));
  EXPECT_TRUE(HasReport(TSettingsReportKind::srkUserError, "An error occurred while opening file"));
  // What the second could not read it does not overwrite.
  second->WriteString("Owner", "second");
  second->EnsureWriteSettings(false);
  EXPECT_NE(ReadFile(File()).find("first"), std::string::npos);
  first->EnsureWriteSettings(false);
  auto third = Open(File(), 0, true, false, true);
  EXPECT_TRUE(third->ReadString("Owner", owner));
  EXPECT_EQ(owner, "first");
}

TEST_F(SettingsXMLOptions, CdataValuesAreReplacedWhenWrittenAgain) {
  auto rw = Open(File(), 0, false);
  // The sequence ]]> ends a CDATA section, so this value does not fit into a single one. Writing
  // again must replace every piece, or parts of the old value would show up next to "new".
  rw->WriteString("S", "old ]]> value");
  rw->EnsureWriteSettings(false);
  auto again = Open(File(), 0, false);
  again->WriteString("S", "new");
  again->EnsureWriteSettings(false);
  auto back = Open(File());
  std::string s;
  EXPECT_TRUE(back->ReadString("S", s));
  EXPECT_EQ(s, "new");
}

TEST_F(SettingsXMLOptions, SaveFailures) {
  // A regular file takes the name of a needed folder, so creating config/blocker/sub fails
  // whatever rights the test runs with.
  WriteFile(Path("config/blocker"), "a file where the folder should be");
  std::string file = Path("config/blocker/sub/GlobalOptions.xml");
  auto quiet = Open(file);
  quiet->WriteInteger("X", 1);
  EXPECT_NO_THROW(quiet->EnsureWriteSettings(false));
  EXPECT_TRUE(HasReport(TSettingsReportKind::srkEventWarning, "Error during directory creation:"));
  auto loud = Open(file, 0, true, true);
  try {
    // No value was written here, yet the save must still try to create the folder and fail.
    loud->EnsureWriteSettings(false);
    FAIL();
  } catch (const EOleSysError& e) {
    // rfind with position 0 tests for a prefix: it gives 0 only if the message starts with this
    // text.
    EXPECT_EQ(std::string(e.what()).rfind("Error during directory creation: \"" + Path("config/blocker/sub/") + "\".", 0), 0u);
    EXPECT_NE(std::string(e.what()).find("XML file path: \"" + file + "\""), std::string::npos);
    EXPECT_NE(e.ErrorCode, 0);
  }
}

TEST_F(SettingsXMLOptions, XmlTextOfTheFirstElement) {
  // With an empty file name the document lives in memory only, and the save below must cope with
  // that.
  auto rw = Make<TXMLOptionsReaderWriter>("", "Root", false, false, 0, true);
  ASSERT_TRUE(rw->MoveToChildSection("Obj", TCreationOption::coIfNotExists));
  rw->WriteInteger("A", 1);
  rw->EnsureWriteSettings(true);
  // An empty name gives the first element below the root, not the root. A name selects a child of
  // the current section, again without regard to case.
  EXPECT_EQ(rw->GetXMLString(false, ""), "<Obj><A>1</A></Obj>");
  EXPECT_EQ(rw->GetXMLString(false, "a"), "<A>1</A>");
  auto copy = Make<TXMLOptionsReaderWriter>("", "", false, false, 0, true);
  // The assigned text brings its own root, so Obj becomes the root of the copy. The read of A at
  // document level then acts on it directly.
  copy->Assign(rw->GetXMLString(true, ""));
  int32_t a = 0;
  EXPECT_TRUE(copy->ReadInteger("A", a));
  EXPECT_EQ(a, 1);
  EXPECT_EQ(copy->ReadCurrentName(), "Obj");
}
