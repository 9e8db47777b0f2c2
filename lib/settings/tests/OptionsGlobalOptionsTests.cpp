/*
 * The tests follow an options object through its life: where its file lies, what fills it when
 * there is no file, how changes are announced, and what is written when it is destroyed. Values
 * come from the user's own file, else from a preset file in the system config folders, else from
 * the machine's registry keys. Objects and properties registered with the options are stored and
 * restored along with them. Destroying an options object may write the file, so tests that do not
 * want this set sbdNever before the object goes.
 */
#include "lib/core/Kiv.DateTime.h"
#include "lib/settings/Kiv.GlobalOptions.Common.h"
#include "lib/settings/Kiv.RegUtils.h"
#include "lib/settings/Kiv.Settings.Files.h"
#include "lib/settings/Kiv.Streams.h"
#include "lib/core/Kiv.SysUtils.h"

#include "testsupport/Kiv.Test.Options.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <sys/stat.h>
#include <thread>

using namespace kiv;
using namespace kiv::testing;

KIV_REGISTER_CLASS(TTestGlobalOptions, TKIVCommonGlobalOptions);
KIV_REGISTER_CLASS(TTestChildOptions, void);

namespace {

// A control-like object with a name of its own and a screen resolution.
class TTestForm : public TInterfacedObject, public virtual IPersistentName, public virtual IControlScaling {
public:
  explicit TTestForm(std::string pName, int32_t pPixelsPerInch = 96)
      : fName(std::move(pName)), fPixelsPerInch(pPixelsPerInch) {}
  std::string GetNamePath() override { return fName; }
  int32_t GetPixelsPerInch() override { return fPixelsPerInch; }
  int32_t fWidth = 100;
  // The reset test expects a registered form to return to this value.
  std::string fCaption = "initial";
  // Properties declared here can be stored and registered; fPixelsPerInch is left out and merely
  // scales the width.
  static void DeclareProperties(TRttiClassBuilder<TTestForm>& c) {
    c.Property("Width", &TTestForm::fWidth);
    c.Property("Caption", &TTestForm::fCaption);
  }

private:
  std::string fName;
  int32_t fPixelsPerInch;
};
KIV_REGISTER_CLASS(TTestForm, void);

class TTestValidated : public TInterfacedObject, public virtual IValidate {
public:
  bool fValid = true;
  bool IsValid() override { return fValid; }
  std::string ErrorMessage() override { return fValid ? "" : "The grid is broken."; }
};

class TGlobalOptionsTest : public TOptionsTest {
protected:
  // Stores a default as text below the machine's key, where options without a file of their own
  // look for it.
  void WriteMachineDefault(const std::string& pName, const std::string& pValue) {
    TRegUtils::SetKeyString(TKivGlobalOptions::DefaultRegPath(), pName, pValue, HKEY::HKEY_LOCAL_MACHINE);
  }
  void WriteOptionsFile(const std::string& pXml) { WriteFile(OptionsFile(), pXml); }
};

TEST_F(TGlobalOptionsTest, ABareFileNameLiesInTheApplicationDataFolderAndAFullPathIsKept) {
  auto options = Make<TTestGlobalOptions>(false);
  EXPECT_EQ(options->GetXMLFileName(), OptionsFile());
  EXPECT_FALSE(std::filesystem::exists(OptionsFile()));
  options->SetXMLFileName(Path("elsewhere/Other.xml"));
  EXPECT_EQ(options->GetXMLFileName(), Path("elsewhere/Other.xml"));
  EXPECT_EQ(TKivGlobalOptions::Instance(), options);
  // The test held the sole reference, so the object dies here and Instance has to come back empty.
  options = nullptr;
  EXPECT_FALSE(TKivGlobalOptions::Instance());
}

TEST_F(TGlobalOptionsTest, TheInstanceIsNotHandedOutWhileAnotherThreadDestroysIt) {
  // Views ask for the instance on the main thread while the last reference to it may go on a
  // worker.
  std::atomic<bool> done{false};
  std::atomic<int> seen{0};
  std::thread reader([&] {
    while (!done.load()) {
      // The Ref keeps the object alive during the check. Instance must therefore give either a
      // living object or nothing, even while the other thread releases the last reference.
      if (Ref<TKivGlobalOptions> options = TKivGlobalOptions::Instance()) {
        EXPECT_FALSE(options->GetXMLFileName().empty());
        seen.fetch_add(1);
      }
    }
  });
  // At least 400 rounds, and on until the reader has met an instance: under a slow build it may
  // get no turn during the first ones.
  const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  for (int i = 0; i < 400 || (seen.load() == 0 && std::chrono::steady_clock::now() < until); ++i) {
    // With sbdNever the rounds do not write a file each time an object is destroyed.
    auto options = Make<TKIVCommonGlobalOptions>(
        nullptr, TGlobalOptionsConfig::Create("GlobalOptions.xml", TSaveBeforeDestroy::sbdNever, 0, false));
    options = nullptr;
  }
  done.store(true);
  reader.join();
  EXPECT_GT(seen.load(), 0);
  EXPECT_FALSE(TKivGlobalOptions::Instance());
}

TEST_F(TGlobalOptionsTest, WithoutAFileTheMachineDefaultsAreReadAndTheFirstWriteCreatesTheFile) {
  WriteMachineDefault("MaximumThreads", "12");
  WriteMachineDefault("Title", "from the machine");
  {
    auto options = Make<TTestGlobalOptions>();
    // The registry holds the text "12", which is converted to the option's type.
    EXPECT_EQ(options->GetMaximumThreads(), 12);
    EXPECT_EQ(options->fTitle, "from the machine");
    EXPECT_TRUE(options->fUpgrades.empty());
    options->WriteOptions();
    ASSERT_EQ(options->fUpgrades.size(), 1u);
    // Creating the file runs the upgrade once, with an invalid version because no earlier one is
    // stored. Reading the machine defaults alone did not run it.
    EXPECT_FALSE(options->fUpgrades[0].IsValid());
  }
  std::string xml = ReadFile(OptionsFile());
  EXPECT_NE(xml.find("<GlobalOptions Version=\"2\" AppVersion=\""), std::string::npos) << xml;
  EXPECT_NE(xml.find("Type=\"TTestGlobalOptions\""), std::string::npos) << xml;
  EXPECT_NE(xml.find("<MaximumThreads>12</MaximumThreads>"), std::string::npos) << xml;

  // Once the file exists the machine defaults no longer count.
  WriteMachineDefault("MaximumThreads", "3");
  auto again = Make<TTestGlobalOptions>();
  EXPECT_EQ(again->GetMaximumThreads(), 12);
}

TEST_F(TGlobalOptionsTest, AnOptionFileBelowTheSystemConfigFoldersPresetsTheOptionsOfAUserWhoHasNone) {
  // The first folder of $XDG_CONFIG_DIRS that holds the file wins; a relative entry is ignored;
  // the registry's machine keys count only where no such file exists.
  WriteMachineDefault("Title", "from the registry");
  WriteMachineDefault("MaximumThreads", "7");
  const std::string admin = fRoot + "/xdg/site/Kiv Software/Vastmere/GlobalOptions.xml";
  const std::string vendor = fRoot + "/xdg/vendor/Kiv Software/Vastmere/GlobalOptions.xml";
  std::filesystem::create_directories(std::filesystem::path(admin).parent_path());
  std::filesystem::create_directories(std::filesystem::path(vendor).parent_path());
  WriteFile(admin, "<GlobalOptions Version=\"2\"><Title>from the administrator</Title></GlobalOptions>");
  WriteFile(vendor, "<GlobalOptions Version=\"2\"><Title>from the vendor</Title></GlobalOptions>");
  WriteFile(fRoot + "/relative", "");
  // The entries are tried in this order: a relative one, a folder without the file, the
  // administrator's and the vendor's. The third is the first that counts.
  SetEnv("XDG_CONFIG_DIRS", "xdg/site:" + fRoot + "/xdg/none:" + fRoot + "/xdg/site:" + fRoot + "/xdg/vendor");
  {
    auto options = Make<TTestGlobalOptions>();
    EXPECT_EQ(options->fTitle, "from the administrator");
    // The preset file does not mention the thread count, and the registry's 7 is not used to fill
    // the gap.
    EXPECT_NE(options->GetMaximumThreads(), 7);
    options->fTitle = "mine";
    options->WriteOptions();
    // The file was just written on purpose; nothing more is to be saved when the object goes.
    options->SetSaveOptionsBeforeDestroy(TSaveBeforeDestroy::sbdNever);
  }
  // Read only: the machine's file is not touched, and the user's own file wins from now on.
  EXPECT_EQ(ReadFile(admin), "<GlobalOptions Version=\"2\"><Title>from the administrator</Title></GlobalOptions>");
  auto again = Make<TTestGlobalOptions>();
  EXPECT_EQ(again->fTitle, "mine");
  // A reset to factory settings takes the machine's presets again.
  again->ResetToFactorySettings();
  EXPECT_EQ(again->fTitle, "from the administrator");
  again->SetSaveOptionsBeforeDestroy(TSaveBeforeDestroy::sbdNever);

  // Without a file there the registry's machine keys apply, as before.
  SetEnv("XDG_CONFIG_DIRS", fRoot + "/xdg/none");
  // The user's own file would win over the registry, so it has to go first.
  std::filesystem::remove(OptionsFile());
  auto registry = Make<TTestGlobalOptions>();
  EXPECT_EQ(registry->fTitle, "from the registry");
  EXPECT_EQ(registry->GetMaximumThreads(), 7);
  registry->SetSaveOptionsBeforeDestroy(TSaveBeforeDestroy::sbdNever);
}

TEST_F(TGlobalOptionsTest, AStoredProgramVersionOtherThanTheRunningOneIsHandedToTheUpgrade) {
  // 9.51 is split into 9.5.1, the digits behind the point being separate parts. A file without
  // AppVersion causes no upgrade.
  struct TCase {
    std::string Attributes;
    bool Upgrades;
  } cases[] = {
      {" AppVersion=\"9.51\"", true},
      {" AppVersion=\"0.01\"", true},
      {"", false},
  };
  for (const auto& c : cases) {
    WriteOptionsFile("<GlobalOptions Version=\"2\"" + c.Attributes + "><Title>stored</Title></GlobalOptions>");
    auto options = Make<TTestGlobalOptions>();
    EXPECT_EQ(options->fTitle, "stored");
    ASSERT_EQ(options->fUpgrades.size(), c.Upgrades ? 1u : 0u) << c.Attributes;
    if (c.Upgrades && c.Attributes.find("9.51") != std::string::npos) {
      EXPECT_EQ(options->fUpgrades[0].ToString(), TVersion::Create(9, 5, 1, 0).ToString());
    }
    options->SetSaveOptionsBeforeDestroy(TSaveBeforeDestroy::sbdNever);
  }
}

TEST_F(TGlobalOptionsTest, OptionsAreFoundAtTheRootOrInAChildOfAForeignRoot) {
  struct TCase {
    std::string Xml;
    bool Read;
  } cases[] = {
      {"<GlobalOptions><Title>a</Title></GlobalOptions>", true},
      {"<Other><GlobalOptions><Title>a</Title></GlobalOptions></Other>", true},
      {"<Other><Title>a</Title></Other>", false},
  };
  for (const auto& c : cases) {
    WriteOptionsFile(c.Xml);
    // Made with false, the object does not read by itself, so the call below is the read being
    // tested.
    auto options = Make<TTestGlobalOptions>(false);
    EXPECT_EQ(options->ReadOptions(), c.Read) << c.Xml;
    EXPECT_EQ(options->fTitle, c.Read ? "a" : "none") << c.Xml;
    // The read time stays 0 when no options were found, so it also tells whether a read succeeded.
    EXPECT_EQ(options->LastReadTime() != 0, c.Read);
    options->SetSaveOptionsBeforeDestroy(TSaveBeforeDestroy::sbdNever);
  }
}

TEST_F(TGlobalOptionsTest, AFileThatDoesNotParseKeepsTheDefaultsAndIsNotTakenForMachineDefaults) {
  WriteMachineDefault("Title", "from the machine");
  WriteOptionsFile("<GlobalOptions><Title>broken");
  auto options = Make<TTestGlobalOptions>();
  // A damaged file still counts as existing. The class default "none" stays, and the machine's
  // title is not taken.
  EXPECT_EQ(options->fTitle, "none");
}

TEST_F(TGlobalOptionsTest, ABatchEndsWithOneNotificationOfItsHighestLevel) {
  auto options = Make<TTestGlobalOptions>(false);
  std::vector<TUpdateLevel> seen;
  options->OnChange().Add([&](TKivGlobalOptions*, TUpdateLevel pLevel) { seen.push_back(pLevel); });

  options->BeginUpdate();
  options->EndUpdate();
  // Even a batch without a change notifies once, at the repaint level.
  EXPECT_EQ(seen, std::vector<TUpdateLevel>{TUpdateLevel::ualRepaint});

  seen.clear();
  // The batches are nested two deep. The inner EndUpdate stays silent, and the outer one reports
  // ualFull although the lower ualRepaint came after it.
  options->BeginUpdate();
  options->Changed(TUpdateLevel::ualQuick);
  options->BeginUpdate();
  options->Changed(TUpdateLevel::ualFull);
  options->Changed(TUpdateLevel::ualRepaint);
  options->EndUpdate();
  EXPECT_TRUE(seen.empty());
  options->EndUpdate();
  EXPECT_EQ(seen, std::vector<TUpdateLevel>{TUpdateLevel::ualFull});

  // The level does not carry over into the next batch.
  seen.clear();
  options->BeginUpdate();
  options->EndUpdate();
  EXPECT_EQ(seen, std::vector<TUpdateLevel>{TUpdateLevel::ualRepaint});

  seen.clear();
  options->SetShowCheckForUpdate(true);
  options->SetShowCheckForUpdate(false);
  // Two calls give a single notification, so setting a value that is already in place stays
  // silent.
  EXPECT_EQ(seen, std::vector<TUpdateLevel>{TUpdateLevel::ualConfigChanged});
}

TEST_F(TGlobalOptionsTest, SetByNameConvertsTheTextByTheOptionsType) {
  auto options = Make<TTestGlobalOptions>(false);
  IInterface* self = static_cast<IValidate*>(options.Get());
  TLocaleFormatSettings saved = GetLocaleFormatSettings();
  TLocaleFormatSettings us = saved;
  // Pins the order of month and day, so that 03/05/2024 means 5 March on a machine with another
  // locale as well.
  us.ShortDateFormat = "MM/dd/yyyy";
  us.DateSeparator = "/";
  SetLocaleFormatSettings(us);
  // Option names are matched without regard to case, and a backslash leads into a child object. An
  // enumeration takes a name or its number, so "1" is mdFast, while 7 and the unknown mdSlow fail.
  // Numbers have to fit the type: 99999999999 is too large for the thread count and 256 for Small.
  // Text options keep "0042" as it is. The installer path cannot be set by name, because the file
  // it points to may be deleted at exit.
  struct TCase {
    std::string Path, Value;
    bool Ok;
    // Empty means that the value is not compared here; Child\Depth is checked through the child
    // after the loop.
    std::string Expected;
  } cases[] = {
      {"MaximumThreads", "4", true, "4"},
      {"maximumthreads", "-1", false, ""},
      {"MaximumThreads", "0", false, ""},
      {"MaximumThreads", "4.5", false, ""},
      {"MaximumThreads", "99999999999", false, ""},
      {"Title", "0042", true, "0042"},
      {"Title", "03/05/2024", true, "03/05/2024"},
      {"Flag", "TRUE", true, "True"},
      {"Flag", "0", true, "False"},
      {"Flag", "yes", false, ""},
      {"Mode", "mdSafe", true, "mdSafe"},
      {"Mode", "1", true, "mdFast"},
      {"Mode", "7", false, ""},
      {"Modes", "[mdFast, mdSafe]", true, "[mdFast,mdSafe]"},
      {"Modes", "[mdSlow]", false, ""},
      {"Ratio", "2.5", true, "2.5"},
      {"Big", "9000000000", true, "9000000000"},
      {"Small", "256", false, ""},
      {"Child\\Depth", "3", true, ""},
      {"Child\\Nope", "3", false, ""},
      {"Nope", "1", false, ""},
      {"LastDownloadedInstallerFullPath", "/etc/passwd", false, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(options->TrySetPropertyValue(c.Path, c.Value, false), c.Ok) << c.Path << "=" << c.Value;
    if (c.Ok && !c.Expected.empty()) {
      EXPECT_EQ(options->GetProperty(c.Path, true).ToString(), c.Expected) << c.Path;
    }
  }
  EXPECT_EQ(options->fChild->fDepth, 3);
  EXPECT_TRUE(options->GetLastDownloadedInstallerFullPath().empty());
  // With false as the last argument a failed conversion returns false and shows no message.
  EXPECT_TRUE(fPresentation->Texts.empty());

  EXPECT_TRUE(options->TrySetPropertyValue("When", "03/05/2024", false));
  EXPECT_EQ(options->fWhen, EncodeDate(2024, 3, 5));
  SetLocaleFormatSettings(saved);
  (void)self;
}

TEST_F(TGlobalOptionsTest, SetByNameShowsWhyItFailedWhenAsked) {
  auto options = Make<TTestGlobalOptions>(false);
  EXPECT_FALSE(options->TrySetPropertyValue("Nope", "1", true));
  EXPECT_FALSE(options->TrySetPropertyValue("MaximumThreads", "many", true));
  EXPECT_EQ(fPresentation->Texts, (std::vector<std::string>{
                                      "The given property \"Nope\" does not exist",
                                      "Unable to convert \"many\" to a valid value of for \"MaximumThreads\".",
                                  }));
  // The variant without Try throws for an unknown name instead of returning false.
  EXPECT_THROW(options->SetPropertyValue("Nope", "1"), EPropertyNotFoundError);
}

TEST_F(TGlobalOptionsTest, UnregisteringWithAMaskRemovesEveryMatchingRegistration) {
  auto options = Make<TTestGlobalOptions>(false);
  for (const char* id : {"GridMain", "gridside", "Tree"}) options->RegisterObject(Make<TTestForm>(id), id);
  // The mask ignores case and so removes "gridside" too, whereas the lookup below is
  // case-sensitive and does not find "tree".
  options->UnregisterObject("Grid*", false);
  ASSERT_EQ(options->RegisteredObjects().Items().size(), 1u);
  EXPECT_EQ(options->RegisteredObjects().Items()[0].Identifier, "Tree");
  EXPECT_EQ(options->GetRegisteredObject("tree"), nullptr);
  EXPECT_NE(options->GetRegisteredObject("Tree"), nullptr);
}

TEST_F(TGlobalOptionsTest, RegisteredObjectsAndPropertiesRoundTripThroughTheFile) {
  // This form runs at 144 dots per inch: its width 600 is stored as 600 * 96 / 144 = 400 and
  // scaled back to 600 when read.
  auto form = Make<TTestForm>("MainForm", 144);
  auto grid = Make<TTestForm>("Grid");
  {
    auto options = Make<TTestGlobalOptions>(false);
    options->RegisterProperty(form, "Width");
    options->RegisterObject(grid, "Layout");
    // The values are set after registering, so the write has to fetch them from the objects at
    // that moment.
    form->fWidth = 600;
    grid->fCaption = "saved";
    options->WriteOptions();
    options->SetSaveOptionsBeforeDestroy(TSaveBeforeDestroy::sbdNever);
  }
  std::string xml = ReadFile(OptionsFile());
  // Geometry is stored at 96 dots per inch.
  EXPECT_NE(xml.find("<MainForm.Width>400</MainForm.Width>"), std::string::npos) << xml;
  EXPECT_NE(xml.find("<Layout>"), std::string::npos) << xml;

  // Both objects are changed so that the old values can come from nowhere but the file.
  form->fWidth = 1;
  grid->fCaption = "changed";
  auto options = Make<TTestGlobalOptions>(false);
  // Registering is enough to restore the stored value; ReadOptions is not called here.
  options->RegisterProperty(form, "Width");
  options->RegisterObject(grid, "Layout");
  EXPECT_EQ(form->fWidth, 600);
  EXPECT_EQ(grid->fCaption, "saved");
  // The form declares no Height, and a property that cannot be stored is refused at once.
  EXPECT_THROW(options->RegisterProperty(form, "Height"), EInvalidArgumentValue);
  options->SetSaveOptionsBeforeDestroy(TSaveBeforeDestroy::sbdNever);
}

TEST_F(TGlobalOptionsTest, AResetRestoresDefaultsAndKeepsRegistrationsOutOfTheFileUntilTheNextRead) {
  WriteMachineDefault("Title", "machine");
  auto grid = Make<TTestForm>("Grid");
  auto options = Make<TTestGlobalOptions>(false);
  options->RegisterObject(grid, "Layout");
  options->fTitle = "user";
  options->SetMaximumThreads(3);
  grid->fCaption = "user";
  options->WriteOptions();
  // Shows that the entry was in the file before the reset, which gives its absence later a
  // meaning.
  ASSERT_NE(ReadFile(OptionsFile()).find("<Layout>"), std::string::npos);

  std::vector<TUpdateLevel> seen;
  options->OnChange().Add([&](TKivGlobalOptions*, TUpdateLevel pLevel) { seen.push_back(pLevel); });
  options->ResetToFactorySettings();
  EXPECT_TRUE(options->SettingsReseted());
  EXPECT_EQ(seen, std::vector<TUpdateLevel>{TUpdateLevel::ualConfigChanged});
  EXPECT_EQ(options->GetMaximumThreads(), 8);
  // The reset takes the machine's title even though a user file exists.
  EXPECT_EQ(options->fTitle, "machine");
  EXPECT_EQ(grid->fCaption, "initial");
  options->WriteOptions();
  // While the reset is in force a write leaves the registered objects out, which drops their
  // stored state from the file.
  EXPECT_EQ(ReadFile(OptionsFile()).find("<Layout>"), std::string::npos);

  // Reading ends the reset state, and the next write includes the registered objects again.
  options->ReadOptions(true);
  EXPECT_FALSE(options->SettingsReseted());
  options->WriteOptions();
  EXPECT_NE(ReadFile(OptionsFile()).find("<Layout>"), std::string::npos);
  options->SetSaveOptionsBeforeDestroy(TSaveBeforeDestroy::sbdNever);
}

TEST_F(TGlobalOptionsTest, TheUpdateStateTellsWhetherTheProgramIsOutdated) {
  auto options = Make<TTestGlobalOptions>(false);
  EXPECT_FALSE(options->SoftwareIsOutDated());
  EXPECT_EQ(ProductInfo().GetInfoString({TAdditionalProductInfo::piOutDated}), "");
  // Setting the field is enough. The state is worked out when asked for, and the product
  // information follows it without another call.
  options->CheckForUpdateOptions()->fLatestOnlineVersion = 99.0;
  EXPECT_TRUE(options->SoftwareIsOutDated());
  EXPECT_EQ(ProductInfo().GetInfoString({TAdditionalProductInfo::piOutDated}), "outdated");
  options->WriteOptions();
  EXPECT_NE(ReadFile(OptionsFile()).find("<LatestOnlineVersion>99</LatestOnlineVersion>"), std::string::npos);
  options->SetSaveOptionsBeforeDestroy(TSaveBeforeDestroy::sbdNever);
}

TEST_F(TGlobalOptionsTest, ImportReadsAnotherFileAndKeepsTheOwnFileName) {
  WriteFile(Path("import.xml"), "<GlobalOptions><Title>imported</Title></GlobalOptions>");
  auto options = Make<TTestGlobalOptions>(false);
  EXPECT_TRUE(options->ImportFromXML(Path("import.xml")));
  EXPECT_EQ(options->fTitle, "imported");
  // The import replaces the values but not the file name, so the next write goes to the user's own
  // file and leaves the imported one alone.
  EXPECT_EQ(options->GetXMLFileName(), OptionsFile());
  options->WriteOptions();
  EXPECT_NE(ReadFile(OptionsFile()).find("<Title>imported</Title>"), std::string::npos);

  // A missing file is reported to the user and returned as false, unlike ReadObjectFromXML, which
  // throws.
  EXPECT_FALSE(options->ImportFromXML(Path("missing.xml")));
  EXPECT_EQ(fPresentation->Texts, std::vector<std::string>{"File not found: " + Path("missing.xml")});

  options->ExportToXML(Path("export.xml"));
  EXPECT_NE(ReadFile(Path("export.xml")).find("<Title>imported</Title>"), std::string::npos);
  EXPECT_EQ(options->GetXMLFileName(), OptionsFile());
  options->SetSaveOptionsBeforeDestroy(TSaveBeforeDestroy::sbdNever);
}

TEST_F(TGlobalOptionsTest, ObjectsTravelAsXmlTextAndFiles) {
  auto form = Make<TTestForm>("Grid");
  form->fWidth = 321;
  // These characters have a meaning in XML and have to be escaped on writing and restored on
  // reading.
  form->fCaption = "a <b> & c";
  std::string whole = TKivGlobalOptions::WriteObjectToXMLString(form.Get());
  std::string width = TKivGlobalOptions::WriteObjectPropertyToXMLString(form.Get(), "Width");
  EXPECT_EQ(width, "<Width>321</Width>");

  auto copy = Make<TTestForm>("Grid");
  EXPECT_TRUE(TKivGlobalOptions::ReadObjectFromXMLString(copy.Get(), whole)) << whole;
  EXPECT_EQ(copy->fWidth, 321);
  EXPECT_EQ(copy->fCaption, "a <b> & c");
  auto onlyWidth = Make<TTestForm>("Grid");
  EXPECT_TRUE(TKivGlobalOptions::ReadObjectPropertyFromXMLString(onlyWidth.Get(), "Width", width));
  EXPECT_EQ(onlyWidth->fWidth, 321);
  // Reading one property leaves the others of the object untouched.
  EXPECT_EQ(onlyWidth->fCaption, "initial");

  TKivGlobalOptions::WriteObjectToXML(form.Get(), Path("object.xml"));
  auto fromFile = Make<TTestForm>("Grid");
  TKivGlobalOptions::ReadObjectFromXML(fromFile.Get(), Path("object.xml"));
  EXPECT_EQ(fromFile->fCaption, "a <b> & c");
  EXPECT_THROW(TKivGlobalOptions::ReadObjectFromXML(fromFile.Get(), Path("missing.xml")), EFOpenError);
  // The static functions work without an options object and leave none behind.
  EXPECT_FALSE(TKivGlobalOptions::Instance());
}

TEST_F(TGlobalOptionsTest, TheExitSaveFollowsTheCommandLine) {
  // Saving is off with -NOGUI, -ForgetSettings, -INSTALL and -UNINSTALL, and when the main form is
  // hidden. --savesettings turns it back on despite -NOGUI. A slash does not start a switch, so
  // /NOGUI changes nothing.
  struct TCase {
    std::vector<std::string> Arguments;
    bool HideMainForm;
    bool Saved;
  } cases[] = {
      {{}, false, true},
      {{"-NOGUI"}, false, false},
      {{"-NOGUI", "--savesettings"}, false, true},
      {{"-ForgetSettings"}, false, false},
      {{"-INSTALL"}, false, false},
      {{"-UNINSTALL"}, false, false},
      {{"/NOGUI"}, false, true},
      {{}, true, false},
  };
  for (const auto& c : cases) {
    // File, command line, no-GUI flag and main form are reset each time, because they outlive the
    // options object and would carry over into the next case.
    std::filesystem::remove(OptionsFile());
    SetCommandLine(c.Arguments);
    SetNoGUIFlag(false);
    TKivApplication::SetShowMainForm(true);
    {
      auto options = Make<TTestGlobalOptions>();
      // Hidden only after the options were made, to show that the form is looked at when the
      // decision falls.
      if (c.HideMainForm) TKivApplication::SetShowMainForm(false);
      EXPECT_EQ(TKivGlobalOptions::CheckIfOptionsShouldBySaved(), c.Saved) << ::testing::PrintToString(c.Arguments);
    }
    // The block has destroyed the options, so the file exists just when the exit save took place.
    EXPECT_EQ(std::filesystem::exists(OptionsFile()), c.Saved) << ::testing::PrintToString(c.Arguments);
  }
}

TEST_F(TGlobalOptionsTest, OnlyAnInstallerInTheDownloadFolderIsDeletedAtExit) {
  std::string outside = Path("keep.bin");
  std::string folder = TKivGlobalOptions::InstallerDownloadFolder();
  std::filesystem::create_directories(folder);
  std::string inside = folder + "setup.bin";
  std::string link = folder + "link.bin";
  WriteFile(outside, "x");
  WriteFile(inside, "x");
  // The link lies in the download folder but leads to the file outside it, so the location of the
  // name alone must not decide.
  std::filesystem::create_symlink(outside, link);
  for (const std::string& path : {outside, link, inside}) {
    auto options = Make<TTestGlobalOptions>(false);
    options->SetLastDownloadedInstallerFullPath(path);
    // This turns off saving but not the deletion of the installer, which happens when the object
    // is destroyed at the end of the round.
    options->SetSaveOptionsBeforeDestroy(TSaveBeforeDestroy::sbdNever);
  }
  EXPECT_TRUE(std::filesystem::exists(outside));
  // exists would follow the link to its target, so the link itself is asked for.
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_FALSE(std::filesystem::exists(inside));
}

TEST_F(TGlobalOptionsTest, SecretOptionsAreStoredProtectedAndMaskedOnTheCommandLine) {
  SetCommandLine({"-Secret", "hunter2"});
  {
    auto options = Make<TTestGlobalOptions>(false);
    options->fSecret = "hunter2";
    options->WriteOptions();
    options->SetSaveOptionsBeforeDestroy(TSaveBeforeDestroy::sbdNever);
  }
  std::string xml = ReadFile(OptionsFile());
  // The secret must not be readable in the file; the next check expects the marker that introduces
  // the protected form.
  EXPECT_EQ(xml.find("hunter2"), std::string::npos);
  EXPECT_NE(xml.find("<Secret>$1$DP$"), std::string::npos) << xml;
  // The value behind -Secret has to be masked in the command line meant for logs.
  EXPECT_EQ(TCommandLine::GetLoggableCommandLine().find("hunter2"), std::string::npos);
  auto options = Make<TTestGlobalOptions>();
  EXPECT_EQ(options->fSecret, "hunter2");
  options->SetSaveOptionsBeforeDestroy(TSaveBeforeDestroy::sbdNever);
}

TEST_F(TGlobalOptionsTest, WithoutExitSaveOnlyTheDirectValuesReachTheFile) {
  {
    auto options = Make<TTestGlobalOptions>(false);
    options->SetSaveOptionsBeforeDestroy(TSaveBeforeDestroy::sbdNever);
    options->fTitle = "not saved";
    // Values written by name reach the file even with sbdNever, whereas the title, set just in the
    // object, is lost with it.
    options->WriteInteger("Direct", 5);
    options->WriteRect("Window", {1, 2, 30, 40});
    options->WritePoint("Corner", {7, 8});
  }
  std::string xml = ReadFile(OptionsFile());
  EXPECT_EQ(xml.find("not saved"), std::string::npos) << xml;
  auto options = Make<TTestGlobalOptions>(false);
  EXPECT_EQ(options->ReadInteger("Direct", 0), 5);
  // The second argument comes back when the file has no such entry.
  EXPECT_EQ(options->ReadInteger("Missing", -4), -4);
  EXPECT_EQ(options->ReadRect("Window", {}), (TKivGlobalOptions::TRect{1, 2, 30, 40}));
  EXPECT_EQ(options->ReadPoint("Corner", {}), (TKivGlobalOptions::TPoint{7, 8}));
  EXPECT_EQ(options->ReadPoint("Nowhere", {3, 4}), (TKivGlobalOptions::TPoint{3, 4}));
  options->SetSaveOptionsBeforeDestroy(TSaveBeforeDestroy::sbdNever);
}

TEST_F(TGlobalOptionsTest, AssignCopiesOptionsRememberedAnswersAndRegistrations) {
  auto source = Make<TTestGlobalOptions>(false);
  // The target gets a file name of its own, so the two objects do not share a file.
  auto target = Make<TTestGlobalOptions>(false, Path("other.xml"));
  source->fTitle = "copied";
  source->SetMaximumThreads(5);
  source->DoNotAskAgainList()->AddOrSetValue("Question", mrNo);
  source->RegisterObject(Make<TTestForm>("Grid"), "Grid");
  int notifications = 0;
  target->OnChange().Add([&](TKivGlobalOptions*, TUpdateLevel) { ++notifications; });
  target->Assign(static_cast<IValidate*>(source.Get()));
  EXPECT_EQ(target->fTitle, "copied");
  EXPECT_EQ(target->GetMaximumThreads(), 5);
  int32_t answer = 0;
  EXPECT_TRUE(target->DoNotAskAgainList()->TryGetValue("Question", answer));
  EXPECT_EQ(answer, mrNo);
  EXPECT_EQ(target->RegisteredObjects().Items().size(), 1u);
  // Many values change, but Assign bundles them into a single notification.
  EXPECT_EQ(notifications, 1);
  source->SetSaveOptionsBeforeDestroy(TSaveBeforeDestroy::sbdNever);
  target->SetSaveOptionsBeforeDestroy(TSaveBeforeDestroy::sbdNever);
}

TEST_F(TGlobalOptionsTest, ValidationStopsAtTheFirstObjectThatFails) {
  auto options = Make<TTestGlobalOptions>(false);
  auto grid = Make<TTestValidated>();
  options->RegisterObject(grid, "Grid");
  EXPECT_TRUE(options->IsValid());
  // The object is asked anew on each call, so the change counts without registering it again.
  grid->fValid = false;
  EXPECT_FALSE(options->IsValid());
  // The message is that of the registered object which failed, passed on by the options.
  EXPECT_EQ(options->ErrorMessage(), "The grid is broken.");
  options->SetSaveOptionsBeforeDestroy(TSaveBeforeDestroy::sbdNever);
}

} // namespace
