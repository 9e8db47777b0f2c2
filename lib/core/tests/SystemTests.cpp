#include "lib/core/Kiv.DateTime.h"
#include "lib/core/Kiv.MainThread.h"
#include "lib/core/Kiv.MetaData.Helper.h"
#include "lib/core/Kiv.Resources.h"
#include "lib/core/Kiv.SysUtils.h"
#include "lib/core/Kiv.WinApi.h"
#include "testsupport/Kiv.Test.SystemTempDir.h"

#include <gtest/gtest.h>

#include <fenv.h>
#include <time.h>
#include <unistd.h>

namespace kiv {
namespace {

TEST(SystemOS, MinimumVersionAndNames) {
  const std::pair<std::string, bool> kernels[] = {
      {"4.10.17", false}, {"4.11", true}, {"4.11.0.9", true}, {"6.1.0", true}, {"3.99", false}, {"10", true}};
  for (const auto& [text, ok] : kernels) EXPECT_EQ(TSystem::IsOSVersionSupported(TVersion::Parse(text)), ok) << text;
  EXPECT_NO_THROW(TSystem::EnsureMinOSSupport()); // this machine runs a supported kernel
  EXPECT_GE(TSystem::GetOSVersion().fMajor, 4);

  test::TTempDir dir;
  std::string release = dir.Write("os-release", "NAME=\"Debian\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n");
  EXPECT_EQ(TSystem::GetOSName(release), "Debian GNU/Linux 12 (bookworm)");
  EXPECT_EQ(TSystem::GetOSName(dir.Write("short", "NAME=Arch\n")), "Arch");

  TSystem::SetProductHomeURL("https://home.example");
  std::string message = TSystem::BuildMinOSSupportMessage("Old Linux");
  EXPECT_EQ(message, "This version of " + GetApplicationTitle() +
                         " does not support Old Linux. Please use an older version.\r\n\r\n"
                         "For more information, please visit https://home.example");
  EXPECT_EQ(TSystem::MinOSSupportVisitURL(), "https://home.example/" + LowerCaseText(GetApplicationTitle()) + "/");
}

TEST(SystemFacts, ErrorsTicksAndUnits) {
  for (uint32_t code : {5u, 53u, 64u, 65u, 1326u, 1920u}) EXPECT_TRUE(TSystem::IsAccessDeniedError(code)) << code;
  for (uint32_t code : {0u, 2u, 1327u}) EXPECT_FALSE(TSystem::IsAccessDeniedError(code)) << code;
  EXPECT_TRUE(TSystem::IsTimeElapsed(TSystem::TickCount(), 0));
  EXPECT_FALSE(TSystem::IsTimeElapsed(TSystem::TickCount(), 3600000));
  EXPECT_DOUBLE_EQ(TSystem::UnitToLoMetric(1, TPageMeasureUnits::pmInches), 254);
  EXPECT_DOUBLE_EQ(TSystem::LoMetricToUnit(254, TPageMeasureUnits::pmMillimeters), 25.4);
  try {
    TSystem::UnitToLoMetric(1, static_cast<TPageMeasureUnits>(9));
    FAIL();
  } catch (const EUnknownEnumException& e) {
    EXPECT_EQ(e.Message(), "Unknown page measure unit.");
  }
  errno = ENOENT;
  EXPECT_EQ(TSystem::GetLastErrorMessage(), "No such file or directory");
  errno = 0;
  EXPECT_EQ(TSystem::GetLastErrorMessage(), "");
  EXPECT_FALSE(TSystem::IsValidHandle(0));
  EXPECT_FALSE(TSystem::IsValidHandle(-1));
  EXPECT_TRUE(TSystem::IsValidHandle(3));
}

TEST(SystemFacts, MachineAndProcess) {
  EXPECT_GT(TSystem::GetFreeAvailableMemory(), 0u);
  EXPECT_GT(TSystem::GetWorkingSetSize(), 0);
  EXPECT_EQ(TSystem::GetMemoryAllocationGranularity(), static_cast<uint32_t>(sysconf(_SC_PAGESIZE)));
  EXPECT_EQ(TSystem::IsAdministrator(), geteuid() == 0);
  EXPECT_TRUE(TSystem::IsUserInGroup(545));
  EXPECT_FALSE(TSystem::IsUserInGroup(1));
  EXPECT_NE(TSystem::GetLoadedDllPath("libcrypto.so").find("libcrypto.so"), std::string::npos);
  EXPECT_EQ(TSystem::GetLoadedDllPath("libkiv-not-loaded.so"), "");
  EXPECT_TRUE(TSystem::IsPortable()); // no uninstaller beside the test program
  EXPECT_EQ(TSystem::GetPackageFamilyName(), "");
  EXPECT_FALSE(TSystem::EnsureMinDotNetVersion());
  EXPECT_TRUE(TSystem::SetEnvironmentVariable("KIV_SYSTEM_SET", "1"));
  EXPECT_EQ(TSystem::ExpandEnvironmentStrings("%KIV_SYSTEM_SET%"), "1");
  EXPECT_FALSE(TSystem::SetEnvironmentVariable("A=B", "1"));
  EXPECT_FALSE(TSystem::GetOSLanguage().empty());
}

TEST(SystemFacts, ComputerNameCache) {
  int calls = 0;
  bool fail = true;
  TSystem::SetComputerNameQuery([&](TComputerNameFormat, std::string& name) {
    ++calls;
    name = "box";
    return !fail;
  });
  EXPECT_EQ(TSystem::GetComputerName(TComputerNameFormat::ComputerNameDnsHostname), "");
  fail = false;
  EXPECT_EQ(TSystem::GetComputerName(TComputerNameFormat::ComputerNameDnsHostname), "box");
  EXPECT_EQ(TSystem::GetComputerName(TComputerNameFormat::ComputerNameDnsHostname), "box");
  EXPECT_EQ(calls, 2);
  TSystem::SetComputerNameQuery(nullptr);
  char host[256] = {};
  gethostname(host, sizeof host - 1);
  std::string shortName(host);
  shortName = shortName.substr(0, shortName.find('.'));
  EXPECT_EQ(TSystem::GetComputerName(TComputerNameFormat::ComputerNameDnsHostname), shortName);
  EXPECT_EQ(TSystem::GetComputerName(TComputerNameFormat::ComputerNameNetBIOS), UpperCaseText(shortName.substr(0, 15)));
}

TEST(SystemFacts, VirtualMachineSigns) {
  struct {
    std::string product, board, bios;
    bool expected;
  } cases[] = {
      {"VirtualBox", "Oracle Corporation", "innotek GmbH", true},
      {"Standard PC (Q35 + ICH9, 2009)", "", "SeaBIOS", true},
      {"Virtual Machine", "Microsoft Corporation", "Microsoft Corporation", true},
      {"VMware Virtual Platform", "Intel Corporation", "Phoenix", true},
      {"OptiPlex 7080", "Intel Corporation", "Dell Inc.", false},
      {"Surface Pro", "Microsoft Corporation", "Microsoft Corporation", false},
      {"", "", "", false},
  };
  for (const auto& c : cases) {
    test::TTempDir dmi;
    dmi.Write("product_name", c.product + "\n");
    dmi.Write("board_vendor", c.board + "\n");
    dmi.Write("bios_vendor", c.bios + "\n");
    EXPECT_EQ(TSystem::IsVirtualMachine(dmi.Path()), c.expected) << c.product;
  }
  EXPECT_FALSE(TSystem::IsVirtualMachine("/nonexistent-dmi"));
}

TEST(SystemFacts, FallbackFonts) {
  TSystem::SetInstalledFontsProvider([] { return std::vector<std::string>{"DejaVu Sans", "PMingLiU"}; });
  EXPECT_EQ(TSystem::GetDefaultFontName(), "Segoe UI");
  EXPECT_EQ(TSystem::GetFallbackFontName("zh-Hant-TW"), "PMingLiU");
  EXPECT_EQ(TSystem::GetFallbackFontName("fr"), "Arial Unicode MS");
  EXPECT_EQ(TSystem::GetFallbackFontName("ja"), "Arial Unicode MS");
  TSystem::SetDefaultFontName("Cantarell");
  EXPECT_EQ(TSystem::GetFallbackFontName("zh-Hant-TW"), "Cantarell");
  TSystem::SetDefaultFontName("");
  TSystem::SetInstalledFontsProvider(nullptr);
}

TEST(SystemFacts, DelayPumpsTheMainQueue) {
  SetMainThread();
  bool ran = false;
  TMainThreadQueue::Queue([&] { ran = true; });
  TSystem::Delay(1, TSystem::TProcessMessages::pmNoMessages);
  EXPECT_FALSE(ran);
  TSystem::Delay(1);
  EXPECT_TRUE(ran);
}

TEST(SystemFacts, Windows) {
  try {
    TSystem::SetForegroundApplication("", "");
    FAIL();
  } catch (const EInvalidArgumentValue& e) {
    EXPECT_EQ(e.Message(), "At least one argument (class name, window title) has to be defined.");
  }
  using W = TWindowSystemServices::TWindowInfo;
  uintptr_t raised = 0;
  TSystem::SetWindowSystemServices({[] {
                                      return std::vector<W>{{1, 42, true, true, false, "Tool", "owned"},
                                                            {2, 42, false, false, false, "Main", "hidden"},
                                                            {3, 42, false, false, true, "Main", "minimised"},
                                                            {4, 7, false, true, false, "Other", "other"}};
                                    },
                                    [&](uintptr_t w) {
                                      raised = w;
                                      return true;
                                    }});
  EXPECT_EQ(TSystem::GetWindowFromProcessID(42), 3u);
  EXPECT_EQ(TSystem::GetWindowFromProcessID(99), 0u);
  EXPECT_EQ(TSystem::GetWindowCaptionFromHandle(4), "other");
  EXPECT_TRUE(TSystem::SetForegroundApplication("Other", ""));
  EXPECT_EQ(raised, 4u);
  try {
    TSystem::SetForegroundApplication("Nothing", "");
    FAIL();
  } catch (const EInvalidArgumentValue& e) {
    EXPECT_EQ(e.Message(), "Invalid window handle.");
  }
  TSystem::SetWindowSystemServices({});
}

TEST(SystemKeyboard, StrokesAndStates) {
  std::vector<std::string> events;
  TKeyboard::SetKeyboardServices({[&](uint16_t vk, bool down, bool extended) {
                                    events.push_back(std::to_string(vk) + (down ? " down" : " up") +
                                                     (extended ? " ext" : ""));
                                  },
                                  [](uint16_t vk) { return vk == TKeyboard::VK_CONTROL; }});
  TKeyboard::SendKeyStroke('A', {TShiftStateFlag::ssCtrl, TShiftStateFlag::ssShift}, true);
  EXPECT_EQ(events, (std::vector<std::string>{"17 down", "16 down", "65 down ext", "65 up ext", "16 up", "17 up"}));
  EXPECT_TRUE(TKeyboard::IsKeyPressed({}));
  EXPECT_TRUE(TKeyboard::IsKeyPressed({TShiftStateFlag::ssCtrl, TShiftStateFlag::ssLeft}));
  EXPECT_FALSE(TKeyboard::IsKeyPressed({TShiftStateFlag::ssCtrl, TShiftStateFlag::ssAlt}));
  EXPECT_FALSE(TKeyboard::ShiftKeyDown());
  EXPECT_EQ(TKeyboard::ShiftState2KeyState({TShiftStateFlag::ssShift, TShiftStateFlag::ssLeft, TShiftStateFlag::ssAlt}),
            1u | 4u | 32u);
  EXPECT_EQ(TKeyboard::ShiftState2KeyState({TShiftStateFlag::ssRight, TShiftStateFlag::ssCtrl, TShiftStateFlag::ssMiddle}),
            2u | 8u | 16u);
  TKeyboard::SetKeyboardServices({});
}

TEST(SystemConvert, WordHalves) {
  EXPECT_EQ(TConvert::DoubleDWORDToInt64(4294967295u, 0), 4294967295LL);
  EXPECT_EQ(TConvert::DoubleDWORDToInt64(0, 0x80000000u), INT64_MIN);
  EXPECT_EQ(TConvert::DoubleDWORDToUInt64(1, 2), 0x200000001ULL);
  uint32_t lo = 0, hi = 0;
  TConvert::Int64ToDoubleDWord(-2, lo, hi);
  EXPECT_EQ(lo, 0xFFFFFFFEu);
  EXPECT_EQ(hi, 0xFFFFFFFFu);
}

TEST(SystemVariant, KindsAndConversionsWithDefaults) {
  EXPECT_TRUE(TVariant().IsEmpty());
  EXPECT_TRUE(TVariant::Null().IsNull());
  EXPECT_FALSE(TVariant() == TVariant::Null());
  EXPECT_TRUE(VarIsNullOrEmpty(TVariant()));
  EXPECT_TRUE(VarIsNullOrEmpty(TVariant::Null()));
  EXPECT_FALSE(VarIsNullOrEmpty(TVariant("")));
  EXPECT_TRUE(VarIsDate(TVariant::Date(1.5)));

  EXPECT_EQ(VarToIntDef(TVariant("12"), 7), 12);
  EXPECT_EQ(VarToIntDef(TVariant(" -3 "), 7), -3);
  EXPECT_EQ(VarToIntDef(TVariant("abc"), 7), 7);
  EXPECT_EQ(VarToIntDef(TVariant(5000000000LL), 7), 7);
  EXPECT_EQ(VarToIntDef(TVariant("5000000000"), 7), 7);
  EXPECT_EQ(VarToIntDef(TVariant::Null(), 3), 3);
  EXPECT_EQ(VarToIntDef(TVariant(2.5), 0), 2); // halves to even
  EXPECT_EQ(VarToIntDef(TVariant(true), 0), -1);
  EXPECT_EQ(VarToIntDef(TVariant::Array({1}), 9), 9);
  EXPECT_EQ(VarToInt64Def(TVariant("99999999999999999999"), -1), -1);
  EXPECT_EQ(VarToInt64Def(TVariant("$FF"), -1), 255);
  EXPECT_EQ(VarToUInt64Def(TVariant(18446744073709551615ULL), 0), 18446744073709551615ULL);
  EXPECT_DOUBLE_EQ(VarToFloatDef(TVariant("1.5"), 0), 1.5);
  EXPECT_DOUBLE_EQ(VarToDoubleDef(TVariant("x"), 4), 4);
  EXPECT_EQ(TVariant(0.1).AsString(), "0.1");
  EXPECT_EQ(TVariant::Date(45000.5).AsString(), "2023-03-15 12:00:00");
}

TEST(SystemVariant, FileTimesAndTexts) {
  EXPECT_EQ(VarToFileTimeDef(TVariant("abc"), 9), 9u);
  EXPECT_EQ(VarToFileTimeDef(TVariant("123"), 9), 123u);
  EXPECT_EQ(VarToFileTimeDef(TVariant(5), 9), 5u);
  EXPECT_EQ(VarToFileTimeDef(TVariant::FileTime(77), 9), 77u);
  EXPECT_EQ(VarToFileTimeDef(TVariant(), 9), 9u);
  // A local date becomes the UTC file time of that moment.
  std::tm local{};
  local.tm_year = 2024 - 1900;
  local.tm_mon = 0;
  local.tm_mday = 2;
  local.tm_hour = 3;
  local.tm_min = 4;
  local.tm_sec = 5;
  local.tm_isdst = -1;
  time_t t = mktime(&local);
  uint64_t expected = (static_cast<uint64_t>(t) + 11644473600ULL) * 10000000ULL;
  EXPECT_EQ(VarToFileTimeDef(TVariant::Date(EncodeDateTime(2024, 1, 2, 3, 4, 5, 0)), 0), expected);

  EXPECT_EQ(VarToStrJoined(TVariant::Array({"a", "", "b"})), "a, b");
  EXPECT_EQ(VarToStrJoined(TVariant::Array({"", "b"})), ", b");
  EXPECT_EQ(VarToStrJoined(TVariant::Array({1, 2.5, true})), "1, 2.5, True");
  EXPECT_EQ(VarToStrJoined(TVariant::Null()), "");
  EXPECT_EQ(VarArrayToStr(TVariant::Array({"x", "y"}), "|"), "x|y");

  TMetaData viewType = TMetaDataHelper::FromViewType(TViewType::vt_Size);
  TMetaData shellColumn;
  shellColumn.PropertyId = 4;
  EXPECT_EQ(FormatVariantForColumn(TVariant(12), shellColumn), "12");
  SetShellPropertyServices({[](const TShellColumnId& c) -> uint8_t { return c.PropertyId == 5 ? 3 : 1; },
                            [](const TVariant& v, const TShellColumnId&) { return "<" + v.AsString() + ">"; }});
  EXPECT_EQ(FormatVariantForColumn(TVariant(12), shellColumn), "<12>");
  EXPECT_EQ(FormatVariantForColumn(TVariant(12), viewType), "12");
  shellColumn.PropertyId = 5; // a date-time column
  EXPECT_EQ(FormatVariantForColumn(TVariant(12), shellColumn), "12");
  SetShellPropertyServices({});
  EXPECT_TRUE(TMetaDataHelper::IsViewType(viewType));
  EXPECT_EQ(TMetaDataHelper::ViewTypeFormatId().ToString(), "{DE632DE0-4253-4BAB-85C4-CA3BE18AA0F6}");
}

TEST(SystemVariant, FloatingPointMask) {
  feenableexcept(FE_DIVBYZERO | FE_INVALID);
  int masked = MaskFloatingPointExceptions();
  EXPECT_EQ(masked & (FE_DIVBYZERO | FE_INVALID), 0);
  EXPECT_EQ(fegetexcept(), 0);
}

TEST(SystemNetwork, JoinInformationFromConfiguration) {
  test::TTempDir root;
  TNetJoinInformation info;
  auto local = Make<TLocalNetworkManagement>(root.Path());
  EXPECT_EQ(local->NetGetJoinInformation("", info), NERR_Success);
  EXPECT_EQ(info.JoinStatus, TNetSetupJoinStatus::jsNetSetupUnjoined);
  root.Write("etc/samba/smb.conf", "[global]\n  workgroup = OFFICE\n[share]\n workgroup = NOT\n");
  EXPECT_EQ(local->NetGetJoinInformation("", info), NERR_Success);
  EXPECT_EQ(info.JoinStatus, TNetSetupJoinStatus::jsNetSetupWorkgroupName);
  EXPECT_EQ(info.DomainOrWorkgroupName, "OFFICE");
  // The default realm of a stock krb5.conf joins nothing; the host keytab of a join does.
  root.Write("etc/krb5.conf", "[libdefaults]\n default_realm = EXAMPLE.ORG\n");
  EXPECT_EQ(local->NetGetJoinInformation("", info), NERR_Success);
  EXPECT_EQ(info.JoinStatus, TNetSetupJoinStatus::jsNetSetupWorkgroupName);
  root.Write("etc/krb5.keytab", std::string("\x05\x02", 2));
  EXPECT_EQ(local->NetGetJoinInformation("", info), NERR_Success);
  EXPECT_EQ(info.JoinStatus, TNetSetupJoinStatus::jsNetSetupDomainName);
  EXPECT_EQ(info.DomainOrWorkgroupName, "EXAMPLE.ORG");
  EXPECT_EQ(local->NetGetJoinInformation("some-other-computer-kiv", info), ERROR_NOT_SUPPORTED);
  std::vector<TShareInfo2> shares;
  EXPECT_EQ(local->NetShareEnum("server", shares), ERROR_NOT_SUPPORTED);
}

TEST(SystemNetwork, WinbindAndSssdMembershipNeedTheirDirectoryEvidence) {
  struct Case {
    const char* Name;
    std::vector<std::pair<std::string, std::string>> Files;
    TNetSetupJoinStatus Status;
    const char* Domain;
  } cases[] = {
      {"ADS member with winbind secrets",
       {{"etc/samba/smb.conf", "[global]\nsecurity = ADS\nrealm = AD.EXAMPLE.ORG\nworkgroup = AD\n"},
        {"var/lib/samba/private/secrets.tdb", "tdb"}},
       TNetSetupJoinStatus::jsNetSetupDomainName, "AD.EXAMPLE.ORG"},
      {"NT domain member", {{"etc/samba/smb.conf", "[global]\nsecurity = domain\nworkgroup = NT4\n"}, {"var/lib/samba/private/secrets.tdb", "tdb"}},
       TNetSetupJoinStatus::jsNetSetupDomainName, "NT4"},
      {"standalone Samba server keeps secrets too",
       {{"etc/samba/smb.conf", "[global]\nsecurity = user\nworkgroup = HOME\n"}, {"var/lib/samba/private/secrets.tdb", "tdb"}},
       TNetSetupJoinStatus::jsNetSetupWorkgroupName, "HOME"},
      {"ADS settings without a join", {{"etc/samba/smb.conf", "[global]\nsecurity = ads\nworkgroup = AD\n"}},
       TNetSetupJoinStatus::jsNetSetupWorkgroupName, "AD"},
      {"SSSD with the AD provider",
       {{"etc/sssd/sssd.conf", "[sssd]\ndomains = corp, other\n[domain/corp]\nid_provider = ad\nad_domain = corp.example.org\n"}},
       TNetSetupJoinStatus::jsNetSetupDomainName, "corp.example.org"},
      {"SSSD with local files only", {{"etc/sssd/sssd.conf", "[sssd]\ndomains = local\n[domain/local]\nid_provider = files\n"}},
       TNetSetupJoinStatus::jsNetSetupUnjoined, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    test::TTempDir root;
    for (const auto& [file, text] : c.Files) root.Write(file, text);
    TNetJoinInformation info;
    ASSERT_EQ(Make<TLocalNetworkManagement>(root.Path())->NetGetJoinInformation("", info), NERR_Success);
    EXPECT_EQ(info.JoinStatus, c.Status);
    EXPECT_EQ(info.DomainOrWorkgroupName, c.Domain);
  }
}

} // namespace
} // namespace kiv
