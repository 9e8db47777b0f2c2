/*
 * Checks the registry through real hive files. The fixture gives a test its own temporary folder
 * and points KIV_REGISTRY_ROOT into it, so that what the test bodies write lands there and not in
 * the hives of the user or the machine. Several tests use more than one TRegistry object, because
 * what one object writes must be visible to another.
 */
#include "testsupport/Kiv.Test.TempDir.h"
#include "platform/registry/Kiv.Platform.Registry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

using namespace kiv;

class PlatformRegistry : public ::testing::Test {
protected:
  void SetUp() override {
    fTemp = kiv::test::TTempDir("kiv-registry-test");
    // A fatal failure here keeps the test body from running, so no body works on hives outside the
    // temporary folder.
    ASSERT_TRUE(fTemp.Valid());
    fRoot = fTemp.Path();
    ::setenv("KIV_REGISTRY_ROOT", (fRoot + "/reg").c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("KIV_REGISTRY_ROOT");
    fTemp.Remove();
  }
  kiv::test::TTempDir fTemp;
  static std::string Read(const std::string& pPath) {
    std::ifstream in(pPath, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  std::string fRoot;
};

TEST_F(PlatformRegistry, HiveFilesFollowTheEnvironment) {
  EXPECT_EQ(TRegistry::HiveFile(HKEY::HKEY_LOCAL_MACHINE), fRoot + "/reg/HKLM/registry.xml");
  EXPECT_EQ(TRegistry::HiveFile(HKEY::HKEY_CURRENT_USER), fRoot + "/reg/HKCU/registry.xml");
  ::unsetenv("KIV_REGISTRY_ROOT");
  ::setenv("XDG_CONFIG_HOME", (fRoot + "/cfg").c_str(), 1);
  // With the override gone, XDG_CONFIG_HOME moves the user's hive while the machine's keeps its
  // fixed path. The test compares names and opens neither file.
  EXPECT_EQ(TRegistry::HiveFile(HKEY::HKEY_CURRENT_USER), fRoot + "/cfg/kiv-software/registry.xml");
  EXPECT_EQ(TRegistry::HiveFile(HKEY::HKEY_LOCAL_MACHINE), "/etc/kiv-software/registry.xml");
  ::unsetenv("XDG_CONFIG_HOME");
}

TEST_F(PlatformRegistry, TypedValuesRoundTrip) {
  // The length 19 is the literal's 18 characters plus its closing zero, so the text also carries a
  // null byte, beside control characters, a byte that is not UTF-8 and XML markup.
  const std::string awkward = std::string("ctl\x01\x1f bad\xff & <x>\r\n", 19);
  {
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("\\Software\\Kiv Software\\Test", true));
    reg.WriteString("Name", "text with \"quotes\"");
    reg.WriteString("Awkward", awkward);
    reg.WriteInteger("Count", -7);
    reg.WriteBinaryData("Blob", std::string("\0\x01\xfe", 3));
    reg.WriteExpandString("Path", "%HOME%/x");
  }
  TRegistry reg(KEY_READ);
  ASSERT_TRUE(reg.OpenKeyReadOnly("\\SOFTWARE\\kiv software\\TEST"));
  EXPECT_EQ(reg.ReadString("name"), "text with \"quotes\"");
  EXPECT_EQ(reg.ReadString("Awkward"), awkward);
  EXPECT_EQ(reg.ReadInteger("Count"), -7);
  EXPECT_EQ(reg.ReadBinaryData("Blob"), std::string("\0\x01\xfe", 3));
  EXPECT_EQ(reg.GetDataType("Path"), TRegDataType::rdExpandString);
  EXPECT_EQ(reg.GetValueNames(), (std::vector<std::string>{"Name", "Awkward", "Count", "Blob", "Path"}));
  EXPECT_THROW(reg.ReadInteger("Name"), ERegistryException);
  EXPECT_EQ(reg.ReadString("Missing"), "");
  // Read-only access refuses writes.
  EXPECT_THROW(reg.WriteString("Name", "x"), ERegistryException);
}

TEST_F(PlatformRegistry, KeysAndTheThirtyTwoBitView) {
  TRegistry reg(KEY_ALL_ACCESS | KEY_WOW64_32KEY);
  reg.SetRootKey(HKEY::HKEY_LOCAL_MACHINE);
  ASSERT_TRUE(reg.OpenKey("\\SOFTWARE\\Vendor", true));
  reg.WriteInteger("Bits", 32);
  TRegistry native;
  native.SetRootKey(HKEY::HKEY_LOCAL_MACHINE);
  EXPECT_FALSE(native.KeyExists("\\SOFTWARE\\Vendor"));
  // What the 32-bit object wrote as \SOFTWARE\Vendor lies one level deeper for the native one.
  EXPECT_TRUE(native.KeyExists("\\Software\\Wow6432Node\\Vendor"));
  EXPECT_FALSE(native.OpenKey("\\SOFTWARE\\Vendor", false));
  ASSERT_TRUE(native.OpenKey("\\SOFTWARE", false));
  EXPECT_TRUE(native.HasSubKeys());
  EXPECT_EQ(native.GetKeyNames(), std::vector<std::string>{"Wow6432Node"});
  EXPECT_TRUE(native.DeleteKey("Wow6432Node"));
  EXPECT_FALSE(native.KeyExists("\\Software\\Wow6432Node"));
  EXPECT_FALSE(native.DeleteKey("Wow6432Node"));
}

TEST_F(PlatformRegistry, WritersDoNotLoseEachOthersValues) {
  TRegistry first, second;
  ASSERT_TRUE(first.OpenKey("\\K", true));
  ASSERT_TRUE(second.OpenKey("\\K", true));
  // Both objects opened the key before either wrote. If a writer saved the state it saw on
  // opening, B would wipe out A, and C would wipe out B.
  first.WriteString("A", "1");
  second.WriteString("B", "2");
  first.WriteString("C", "3");
  TRegistry reader(KEY_READ);
  ASSERT_TRUE(reader.OpenKey("\\K", false));
  EXPECT_EQ(reader.GetValueNames(), (std::vector<std::string>{"A", "B", "C"}));
}

TEST_F(PlatformRegistry, UnreadableHiveIsNotReplaced) {
  std::string file = TRegistry::HiveFile(HKEY::HKEY_CURRENT_USER);
  std::filesystem::create_directories(std::filesystem::path(file).parent_path());
  // The stream is a temporary that closes at the end of the statement, so the cut-off XML is on
  // disk before the registry reads it.
  std::ofstream(file) << "<Registry><Key Name=\"A\">";
  TRegistry reg;
  EXPECT_FALSE(reg.OpenKey("\\A", false));
  EXPECT_FALSE(reg.OpenKey("\\A", true));
  EXPECT_EQ(reg.LastError(), 1015u);
  EXPECT_EQ(Read(file), "<Registry><Key Name=\"A\">");
}
