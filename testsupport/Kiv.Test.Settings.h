// A private folder per test with HOME, the XDG folders, TMPDIR and the registry root pointed
// into it, and the reports of the settings services collected instead of logged.
#pragma once

#include "testsupport/Kiv.Test.TempDir.h"
#include "lib/settings/Kiv.Settings.Diagnostics.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kiv::testing {

// Isolates a test from the user's environment by changing process-wide state in SetUp and putting
// it back in TearDown. Variables pass through SetEnv, which keeps the earlier value for the
// restore, so a test that changes further ones should use it too. Reports arrive through a sink
// bound to the fixture and gather in fReports, which CountReports and HasReport search.
class TSettingsTest : public ::testing::Test {
protected:
  void SetUp() override {
    fTemp = test::TTempDir("kiv-settings-test");
    // A failure leaves SetUp here, before any variable is redirected, and the test body does not
    // run.
    ASSERT_TRUE(fTemp.Valid());
    fRoot = fTemp.Path();
    for (const char* sub : {"home", "config", "data", "tmp", "registry", "xdg"}) std::filesystem::create_directories(fRoot + "/" + sub);
    SetEnv("HOME", fRoot + "/home");
    SetEnv("XDG_CONFIG_HOME", fRoot + "/config");
    SetEnv("XDG_DATA_HOME", fRoot + "/data");
    SetEnv("TMPDIR", fRoot + "/tmp");
    SetEnv("KIV_REGISTRY_ROOT", fRoot + "/registry");
    SetEnv("XDG_CONFIG_DIRS", fRoot + "/xdg");
    fPreviousSink = SetSettingsReportSink(
        [this](TSettingsReportKind pKind, const std::string& pText) { fReports.push_back({pKind, pText}); });
  }

  void TearDown() override {
    // The installed sink captures this fixture, so it must be gone before the fixture is
    // destroyed.
    SetSettingsReportSink(fPreviousSink);
    for (auto& [name, value] : fSavedEnv) {
      if (value)
        ::setenv(name.c_str(), value->c_str(), 1);
      else
        ::unsetenv(name.c_str());
    }
    fTemp.Remove();
  }
  test::TTempDir fTemp;

  void SetEnv(const std::string& pName, const std::string& pValue) {
    // Only the first call per name saves: with "a" set outside, calls with "b" and then "c" still
    // restore "a".
    if (!fSavedEnv.count(pName)) {
      const char* old = std::getenv(pName.c_str());
      // Copied before setenv can invalidate the pointer; nullopt marks a variable that was unset,
      // as distinct from an empty one.
      fSavedEnv[pName] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    ::setenv(pName.c_str(), pValue.c_str(), 1);
  }

  std::string Path(const std::string& pRelative) const { return fRoot + "/" + pRelative; }

  // A file that cannot be opened reads as an empty string.
  static std::string ReadFile(const std::string& pPath) {
    std::ifstream in(pPath, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  static void WriteFile(const std::string& pPath, const std::string& pContent) {
    std::filesystem::create_directories(std::filesystem::path(pPath).parent_path());
    std::ofstream(pPath, std::ios::binary) << pContent;
  }

  int CountReports(TSettingsReportKind pKind) const {
    int n = 0;
    for (const auto& r : fReports) n += r.first == pKind;
    return n;
  }
  bool HasReport(TSettingsReportKind pKind, const std::string& pPart) const {
    for (const auto& r : fReports)
      if (r.first == pKind && r.second.find(pPart) != std::string::npos) return true;
    return false;
  }

  std::string fRoot;
  std::vector<std::pair<TSettingsReportKind, std::string>> fReports;

private:
  std::map<std::string, std::optional<std::string>> fSavedEnv;
  TSettingsReportSink fPreviousSink;
};

} // namespace kiv::testing
