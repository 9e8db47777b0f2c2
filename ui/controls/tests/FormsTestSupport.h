// Fixtures of the form tests: a private folder with the registry root and the XDG folders in it,
// monitors of the test's own, a chosen pixels-per-inch value and captured addresses.
#pragma once

#include "testsupport/Kiv.Test.TempDir.h"
#include "ui/controls/Kiv.UI.Controls.h"
#include "ui/controls/Kiv.UI.Form.h"
#include "ui/controls/Kiv.UI.HelpDisplay.h"
#include "ui/controls/Kiv.UI.UrlOpener.h"

#include <QApplication>
#include <QRect>
#include <QSettings>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace kiv::testing {

// Qt keeps the folder of its own settings file (the file dialogs' state) from its first use and
// writes the file there again in later tests and at exit, after that test's folder is gone. So it
// has one folder for the whole run: made before Qt's statics, it is removed after them.
inline test::TTempDir gQtSettingsFolder{"kiv-forms-qt"};

class TFormTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(gQtSettingsFolder.Valid());
    for (QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat})
      QSettings::setPath(format, QSettings::UserScope, QString::fromStdString(gQtSettingsFolder.Path()));
    fTemp = test::TTempDir("kiv-forms-test");
    ASSERT_TRUE(fTemp.Valid());
    fRoot = fTemp.Path();
    for (const char* sub : {"home", "config", "registry"}) std::filesystem::create_directories(fRoot + "/" + sub);
    ::setenv("KIV_REGISTRY_ROOT", (fRoot + "/registry").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (fRoot + "/config").c_str(), 1);
    SetMonitors({QRect(0, 0, 1920, 1080)});
    TUrlLauncher::SetOpener([this](const std::string& pUrl) {
      fOpened.push_back(pUrl);
      return true;
    });
    THelpDisplay::ResetRepeatGuard();
  }

  void TearDown() override {
    QApplication::closeAllWindows();
    QApplication::processEvents();
    TUrlLauncher::SetOpener(nullptr);
    TFormScreens::SetWorkAreaProvider(nullptr);
    TControlHelper::SetPPIProvider(nullptr);
    TKIVForm::SetMainForm(nullptr);
    ::unsetenv("KIV_REGISTRY_ROOT");
    fTemp.Remove();
  }
  test::TTempDir fTemp;

  void SetMonitors(std::vector<QRect> pAreas) {
    TFormScreens::SetWorkAreaProvider([pAreas] { return pAreas; });
  }
  static void SetPPI(int pPPI) {
    TControlHelper::SetPPIProvider([pPPI](const QWidget*) { return pPPI; });
  }
  static void Settle() {
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
  }

  std::string fRoot;
  std::vector<std::string> fOpened;
};

} // namespace kiv::testing
