/*
 * Seeds registry values with a chosen type and raw bytes through TRegistry, then reads, writes and
 * deletes them through TRegUtils, TKivRegIniFile and an options reader. Seeding goes around
 * TRegUtils, so its reading is checked apart from its own writing. Each test creates the keys it
 * needs before asking for them. The last test goes one layer higher and fills a published-property
 * object from a machine-wide key.
 */
#include "lib/settings/Kiv.OptionsSerializer.h"
#include "lib/settings/Kiv.RegUtils.h"

#include "testsupport/Kiv.Test.Settings.h"

#include <cstring>

using namespace kiv;
using kiv::testing::TSettingsTest;

namespace {

// Target of the options reader. Each initial value differs from the one the last test stores, so a
// property the reader skipped can be told from one it read.
class TRegistryDefaults : public TInterfacedObject {
public:
  bool fFlag = false;
  // Stored as a DWORD, while fFlag is stored as the string "1". The reader takes only the string
  // form for a bool, so this one keeps its initial false.
  bool fDwordFlag = false;
  int32_t fThreads = 8;
  double fRatio = 0.5;
  // Counterpart of fRatio: the same number stored as text instead of eight raw bytes, which leaves
  // this property at 0.5.
  double fStringRatio = 0.5;
  std::string fName = "built in";
  std::vector<std::string> fFolders;
  // The names bound here must match the value names the last test writes. The list is the
  // exception: "Folders" is a subkey there, not a value.
  static void DeclareProperties(TRttiClassBuilder<TRegistryDefaults>& c) {
    c.Property("Flag", &TRegistryDefaults::fFlag);
    c.Property("DwordFlag", &TRegistryDefaults::fDwordFlag);
    c.Property("Threads", &TRegistryDefaults::fThreads);
    c.Property("Ratio", &TRegistryDefaults::fRatio);
    c.Property("StringRatio", &TRegistryDefaults::fStringRatio);
    c.Property("Name", &TRegistryDefaults::fName);
    c.StringList("Folders", &TRegistryDefaults::fFolders);
  }
};
KIV_REGISTER_CLASS(TRegistryDefaults, void);

// The leading backslash makes the path start at the root key, and true creates missing keys on the
// way. A failing ASSERT leaves only this helper, so the calling test records the failure and goes
// on.
void WriteValue(HKEY pRoot, const std::string& pKey, const TRegistryValue& pValue) {
  TRegistry reg;
  reg.SetRootKey(pRoot);
  ASSERT_TRUE(reg.OpenKey("\\" + pKey, true));
  reg.WriteValue(pValue);
}

// Copies the number's bytes as they lie in memory; on a little-endian machine Dword(2) gives 02 00
// 00 00.
std::string Dword(uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); }
std::string Binary(double v) { return std::string(reinterpret_cast<const char*>(&v), sizeof v); }

} // namespace

class SettingsRegUtils : public TSettingsTest {};

TEST_F(SettingsRegUtils, BooleansAndNumbers) {
  const auto HKCU = HKEY::HKEY_CURRENT_USER;
  WriteValue(HKCU, "Software\\T", {"Two", TRegDataType::rdInteger, Dword(2)});
  WriteValue(HKCU, "Software\\T", {"One", TRegDataType::rdInteger, Dword(1)});
  WriteValue(HKCU, "Software\\T", {"Text", TRegDataType::rdString, "1"});
  WriteValue(HKCU, "Software\\T", {"Bytes", TRegDataType::rdBinary, "\x05\x00\x00\x00\x09"});
  // A DWORD is not true merely because it is non-zero: 2 reads as false, 1 as true.
  EXPECT_FALSE(TRegUtils::GetKeyBool("Software\\T\\Two"));
  // A leading backslash in the path makes no difference to the lookup.
  EXPECT_TRUE(TRegUtils::GetKeyBool("\\Software\\T\\One"));
  EXPECT_TRUE(TRegUtils::GetKeyBool("Software\\T\\Text"));
  EXPECT_EQ(TRegUtils::GetKeyValue("Software\\T\\Bytes", -1), 5);
  EXPECT_EQ(TRegUtils::GetKeyValue("Software\\T\\Missing", -1), -1);
  EXPECT_EQ(TRegUtils::GetKeyString("Software\\T", "Text", "d"), "1");
  // A value of another type yields the default; the integer 2 is not turned into the text "2".
  EXPECT_EQ(TRegUtils::GetKeyString("Software\\T", "Two", "d"), "d");
  // The last part of the path may name a value or a key, and either one counts as existing.
  EXPECT_TRUE(TRegUtils::GetKeyExists("Software\\T\\Text"));
  EXPECT_TRUE(TRegUtils::GetKeyExists("Software\\T"));
  EXPECT_FALSE(TRegUtils::GetKeyExists("Software\\T\\Nothing"));

  EXPECT_TRUE(TRegUtils::HasAccess("Software\\T", KEY_READ));
  EXPECT_TRUE(TRegUtils::HasAccess("\\Software\\T", KEY_ALL_ACCESS));
  EXPECT_FALSE(TRegUtils::HasAccess("Software\\None", KEY_READ));
  TKivRegIniFile ini(HKCU, "Software\\T", KEY_ALL_ACCESS);
  // 2.5 has an exact binary form, so the comparison after the round trip can be exact.
  ini.WriteFloat("Sub", "F", 2.5);
  EXPECT_EQ(ini.ReadFloat("Sub", "F", 0), 2.5);
  EXPECT_EQ(ini.ReadFloat("Sub", "Missing", -1), -1);

  // The part after the last backslash is the value name; the key Software\New does not exist yet
  // and is created by the write.
  TRegUtils::SetKeyString("Software\\New\\Value", "v");
  TRegUtils::SetKeyBool("Software\\New\\On", true);
  EXPECT_EQ(TRegUtils::GetKeyString("Software\\New\\Value"), "v");
  EXPECT_TRUE(TRegUtils::GetKeyBool("Software\\New\\On"));
}

// Both hives hold the number 32 only below Wow6432Node. A lookup without that node must find it in
// the machine hive and miss it in the user hive.
TEST_F(SettingsRegUtils, ThirtyTwoBitViewIsAskedOnlyWhereTheRegistryRedirects) {
  WriteValue(HKEY::HKEY_LOCAL_MACHINE, "SOFTWARE\\Wow6432Node\\Vendor", {"V", TRegDataType::rdInteger, Dword(32)});
  WriteValue(HKEY::HKEY_CURRENT_USER, "SOFTWARE\\Wow6432Node\\Vendor", {"V", TRegDataType::rdInteger, Dword(32)});
  EXPECT_EQ(TRegUtils::GetKeyValue("SOFTWARE\\Vendor\\V", 0, HKEY::HKEY_LOCAL_MACHINE), 32);
  EXPECT_TRUE(TRegUtils::GetKeyExists("Software\\Vendor\\V", HKEY::HKEY_LOCAL_MACHINE));
  EXPECT_EQ(TRegUtils::GetKeyValue("SOFTWARE\\Vendor\\V", 0, HKEY::HKEY_CURRENT_USER), 0);
  // A native value equal to the default also asks the 32-bit view.
  WriteValue(HKEY::HKEY_LOCAL_MACHINE, "SOFTWARE\\Vendor", {"V", TRegDataType::rdInteger, Dword(7)});
  EXPECT_EQ(TRegUtils::GetKeyValue("SOFTWARE\\Vendor\\V", 7, HKEY::HKEY_LOCAL_MACHINE), 32);
  // With default 7 the native 7 looks like a missing value, so the 32-bit 32 wins. With default 1
  // the native 7 differs from the default and is the answer.
  EXPECT_EQ(TRegUtils::GetKeyValue("SOFTWARE\\Vendor\\V", 1, HKEY::HKEY_LOCAL_MACHINE), 7);
}

TEST_F(SettingsRegUtils, Deleting) {
  const auto HKCU = HKEY::HKEY_CURRENT_USER;
  WriteValue(HKCU, "Software\\D", {"Value", TRegDataType::rdString, "x"});
  WriteValue(HKCU, "Software\\D\\Leaf", {"In", TRegDataType::rdString, "x"});
  WriteValue(HKCU, "Software\\D\\Branch\\Sub", {"In", TRegDataType::rdString, "x"});
  // The same call removes a value or a key, whichever the path names. Leaf below goes although it
  // still holds a value; only subkeys stop the removal.
  TRegUtils::DeleteKey("Software\\D\\Value");
  EXPECT_FALSE(TRegUtils::GetKeyExists("Software\\D\\Value"));
  TRegUtils::DeleteKey("Software\\D\\Leaf");
  EXPECT_FALSE(TRegUtils::GetKeyExists("Software\\D\\Leaf"));
  // A key with subkeys is not removed as a single key; as a hive it is.
  TRegUtils::DeleteKey("Software\\D\\Branch");
  EXPECT_TRUE(TRegUtils::GetKeyExists("Software\\D\\Branch"));
  // Branch holds no value of its own, but its subkey Sub is enough to make it not empty.
  TRegUtils::DeleteHiveIfEmpty("Software\\D\\Branch");
  EXPECT_TRUE(TRegUtils::GetKeyExists("Software\\D\\Branch"));
  TRegUtils::DeleteHive("Software\\D\\Branch");
  EXPECT_FALSE(TRegUtils::GetKeyExists("Software\\D\\Branch"));
  WriteValue(HKCU, "Software\\E\\Empty", {"V", TRegDataType::rdString, "x"});
  // The value has to go first, since the key counts as empty only without it.
  TRegUtils::DeleteKey("Software\\E\\Empty\\V");
  TRegUtils::DeleteHiveIfEmpty("Software\\E\\Empty");
  EXPECT_FALSE(TRegUtils::GetKeyExists("Software\\E\\Empty"));
  // Deleting a hive that is not there is quietly accepted.
  EXPECT_NO_THROW(TRegUtils::DeleteHive("Software\\Nothing\\Here"));
}

TEST_F(SettingsRegUtils, WriteFailuresNameThePathAndTheValue) {
  // The machine hive's folder is taken by a file, so nothing can be written there.
  WriteFile(Path("registry/HKLM"), "");
  try {
    TRegUtils::SetKeyString("SOFTWARE\\Vendor\\Name", "v", HKEY::HKEY_LOCAL_MACHINE);
    FAIL();
  } catch (const ERegistryException& e) {
    std::string message = e.what();
    std::string tail = " (Path: \"SOFTWARE\\Vendor\\Name\", Value: v)";
    // Guards the subtractions below: the sizes are unsigned and would wrap round if the message
    // were shorter than the tail.
    ASSERT_GT(message.size(), tail.size());
    EXPECT_EQ(message.substr(message.size() - tail.size()), tail);
    // What precedes the tail must be exactly the system's text for the error code the exception
    // carries.
    EXPECT_EQ(message.substr(0, message.size() - tail.size()), SysErrorMessage(e.ErrorCode));
  }
  // An operation number the function does not know must raise an exception instead of being
  // ignored.
  EXPECT_THROW(TRegUtils::KeyOperation("X", HKEY::HKEY_CURRENT_USER, static_cast<TRegKeyOperation>(9), false, {}, {}, {}),
               EUnknownEnumException);
}

TEST_F(SettingsRegUtils, MachineDefaultsThroughTheOptionsReader) {
  const auto HKLM = HKEY::HKEY_LOCAL_MACHINE;
  // Only below Wow6432Node, as a 32-bit installer leaves them.
  const std::string key = "Software\\Wow6432Node\\Kiv Software\\Defaults";
  WriteValue(HKLM, key, {"Flag", TRegDataType::rdString, "1"});
  WriteValue(HKLM, key, {"DwordFlag", TRegDataType::rdInteger, Dword(1)});
  WriteValue(HKLM, key, {"Threads", TRegDataType::rdString, "4"});
  WriteValue(HKLM, key, {"Ratio", TRegDataType::rdBinary, Binary(0.125)});
  WriteValue(HKLM, key, {"StringRatio", TRegDataType::rdString, "0.125"});
  WriteValue(HKLM, key, {"Name", TRegDataType::rdString, "machine"});
  WriteValue(HKLM, key, {"AppVersion", TRegDataType::rdBinary, Binary(9.51)});
  WriteValue(HKLM, key + "\\Folders", {"/srv/a", TRegDataType::rdString, "ignored"});
  WriteValue(HKLM, key + "\\Folders", {"/srv/b", TRegDataType::rdInteger, Dword(0)});

  // The path is given without Wow6432Node, so everything read below comes by way of the 32-bit
  // view.
  auto reader = Make<TSimpleRegistryOptionsReader>("GlobalOptions", HKLM, "Software\\Kiv Software\\Defaults");
  EXPECT_EQ(reader->ReadCurrentName(), "GlobalOptions");
  // -1 stands for no version read so far; reading "AppVersion" as a float further down replaces it
  // with 9.51.
  EXPECT_EQ(reader->GetLastReadAppVersion(), -1.0);
  auto o = Make<TRegistryDefaults>();
  EXPECT_TRUE(ReadPublishedProperties(o.Get(), *reader, {}));
  EXPECT_TRUE(o->fFlag);
  EXPECT_FALSE(o->fDwordFlag);
  EXPECT_EQ(o->fThreads, 4);
  EXPECT_EQ(o->fRatio, 0.125);
  EXPECT_EQ(o->fStringRatio, 0.5);
  EXPECT_EQ(o->fName, "machine");
  // The list is made of the value names below Folders. Their types and data, "ignored" and 0, play
  // no part.
  EXPECT_EQ(o->fFolders, (std::vector<std::string>{"/srv/a", "/srv/b"}));
  double v = 0;
  EXPECT_TRUE(reader->ReadFloat("AppVersion", v, true));
  EXPECT_EQ(reader->GetLastReadAppVersion(), 9.51);
  EXPECT_EQ(reader->ReadObjectType(), "noClassname");

  // A section name is a single step down, so one containing a backslash is refused.
  EXPECT_THROW(reader->MoveToChildSection("A\\B", TCreationOption::coNever), EInvalidArgumentValue);
  // Even coAlways creates nothing here; a missing section simply gives false.
  EXPECT_FALSE(reader->MoveToChildSection("Missing", TCreationOption::coAlways));
  EXPECT_TRUE(reader->MoveToChildSection("Folders", TCreationOption::coNever));
  EXPECT_EQ(reader->ReadCurrentName(), "Folders");
  reader->MoveToParentSection();
  EXPECT_EQ(reader->ReadCurrentName(), "GlobalOptions");
  // The reader never writes.
  reader->WriteString("Name", "changed");
  reader->EnsureWriteSettings(true);
  // Reads the full 32-bit path, where the value was seeded, to see that the write left it alone.
  EXPECT_EQ(TRegUtils::GetKeyString(key, "Name", "", HKLM), "machine");
}
