#include "testsupport/Kiv.Test.ProductOptions.h"

#include "model/Kiv.Hierarchical.Data.Options.h"
#include "options/Kiv.RaziRovorAzidodovir.Options.Integration.h"
#include "lib/settings/Kiv.RegUtils.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace kiv::testing {
namespace {

using enum TMediaType;

class ProductOptionsMediaTest : public TProductOptionsTest {
protected:
  static bool Contains(const std::string& pText, const std::string& pPart) { return pText.find(pPart) != std::string::npos; }
};

TEST_F(ProductOptionsMediaTest, AppendingIsSetForTheFileMediaAndNeverKeptForPDF) {
  {
    auto options = Make<TProductTestOptions>();
    options->SetAppendtoFiles(false);
    for (TMediaType m : {cmText, cmCSV, cmHTML, cmPDF, cmExcel})
      EXPECT_FALSE(options->MediaSettings(m)->GetAppendtoFiles()) << EnumName(m);
    EXPECT_TRUE(options->MediaSettings(cmXML)->GetAppendtoFiles());
    EXPECT_FALSE(options->GetAppendtoFiles());
    options->SetAppendtoFiles(true);
    EXPECT_TRUE(options->GetAppendtoFiles());
    EXPECT_TRUE(options->MediaSettings(cmPDF)->GetAppendtoFiles());
    const std::string xml = Written(*options);
    EXPECT_FALSE(Contains(xml, "\n  <AppendtoFiles>")) << "the option itself is not stored";
    EXPECT_TRUE(Contains(xml, "<Media Type=\"TMediaOptions\">")) << xml;
  }
  auto read = Make<TProductTestOptions>(true);
  EXPECT_TRUE(read->GetAppendtoFiles());
  EXPECT_TRUE(read->MediaSettings(cmCSV)->GetAppendtoFiles());
  EXPECT_FALSE(read->MediaSettings(cmPDF)->GetAppendtoFiles());
}

TEST_F(ProductOptionsMediaTest, OldPrintMarginsLandInThePrinterMediumInTenths) {
  auto options = Make<TProductTestOptions>();
  struct TCase {
    const char* Name;
    const char* Value;
    TMediaSettings::TRect Expected;
  };
  const TCase cases[] = {{"PrintMarginLeft", "155", {15, 100, 100, 100}},
                         {"PrintMarginTop", "9", {15, 0, 100, 100}},
                         {"PrintMarginRight", "-25", {15, 0, -2, 100}},
                         {"PrintMarginBottom", "1000", {15, 0, -2, 100}}};
  for (const TCase& c : cases) {
    options->SetPropertyValue(c.Name, c.Value);
    EXPECT_EQ(options->GetProperty(c.Name, true).ToString(), "0") << c.Name;
  }
  const TMediaSettings::TRect margins = options->MediaSettings(cmPrinter)->GetPrintMargins();
  EXPECT_EQ(margins, (TMediaSettings::TRect{15, 0, -2, 100}));
  EXPECT_EQ(options->MediaSettings(cmPDF)->GetPrintMargins(), (TMediaSettings::TRect{100, 100, 100, 100}));
  const std::string xml = Written(*options);
  for (const char* name : {"<PrintMarginLeft", "<PrintMarginTop", "<PrintMarginRight", "<PrintMarginBottom"})
    EXPECT_FALSE(Contains(xml, name)) << name;
}

TEST_F(ProductOptionsMediaTest, FilesInTreeIsTheScreenMediumAndMovesTheExpandLevel) {
  auto options = Make<TProductTestOptions>();
  std::vector<TUpdateLevel> seen;
  options->OnChange().Add([&](TKivGlobalOptions*, TUpdateLevel pLevel) { seen.push_back(pLevel); });
  using enum THierarchicalObjectType;
  EXPECT_FALSE(options->GetFilesInTree());
  options->SetFilesInTree(true);
  EXPECT_TRUE(options->GetFilesInTree());
  EXPECT_EQ(options->MediaSettings(cmScreen)->IncludedObjectTypes(), (THierarchicalObjectTypes{htFolder, htFile, htFileCollection}));
  EXPECT_EQ(options->GetFinalExpandLevel().HierarchicalObjectTypes, (THierarchicalObjectTypes{htFolder, htFile, htFileCollection}));
  options->SetFilesInTree(true);
  options->SetFilesInTree(false);
  EXPECT_EQ(options->GetFinalExpandLevel().HierarchicalObjectTypes, (THierarchicalObjectTypes{htFolder, htFileCollection}));
  EXPECT_EQ(seen, (std::vector<TUpdateLevel>{TUpdateLevel::ualConfigChanged, TUpdateLevel::ualConfigChanged}));
}

TEST_F(ProductOptionsMediaTest, MediaSettingsTravelThroughTheFileAndIntoCopies) {
  {
    auto options = Make<TProductTestOptions>();
    Ref<TMediaSettings> csv = options->MediaSettings(cmCSV);
    csv->SetListSeparatorEnum(TListSeparatorType::lsPipe);
    csv->SetIncludeHeader(false);
    csv->SetSizeUnit(TSizeUnit::suGiga);
    options->MediaSettings(cmExcel)->SetUseHyperLinks(THyperLinkExportType::hetNotClickable);
    options->MediaSettings(cmHTML)->SetPresenterIDs({TMediaSettings::PieChartPresenterID()});
    TRecursionLevel level = options->MediaSettings(cmText)->GetRecursionLevel();
    level.Value = 3;
    level.HierarchicalObjectTypes = {THierarchicalObjectType::htFile};
    options->MediaSettings(cmText)->SetRecursionLevel(level);
    options->SetFilesInTree(true);
    options->WriteOptions();
  }
  auto read = Make<TProductTestOptions>(true);
  EXPECT_EQ(read->MediaSettings(cmCSV)->GetListSeparator(), "|");
  EXPECT_EQ(read->MediaSettings(cmCSV)->GetHeaderSettings(), THeaderSettings{});
  EXPECT_EQ(read->MediaSettings(cmCSV)->GetSizeUnit(), TSizeUnit::suGiga);
  EXPECT_EQ(read->MediaSettings(cmExcel)->GetUseHyperLinks(), THyperLinkExportType::hetNotClickable);
  EXPECT_EQ(read->MediaSettings(cmHTML)->GetPresenterIDs(), TPresenterIDs{TMediaSettings::PieChartPresenterID()});
  EXPECT_EQ(read->MediaSettings(cmText)->GetRecursionLevel().Value, 3);
  EXPECT_EQ(read->MediaSettings(cmText)->GetRecursionLevel().HierarchicalObjectTypes,
            THierarchicalObjectTypes{THierarchicalObjectType::htFile});
  EXPECT_TRUE(read->GetFilesInTree());

  auto copy = Make<TProductTestOptions>();
  copy->Assign(static_cast<IValidate*>(read.Get()));
  EXPECT_EQ(copy->MediaSettings(cmCSV)->GetListSeparator(), "|");
  EXPECT_NE(copy->MediaSettings(cmCSV).Get(), read->MediaSettings(cmCSV).Get());
}

TEST_F(ProductOptionsMediaTest, StatisticsColumnsKeepTheirNumbersFromRunToRun) {
  {
    auto options = Make<TProductTestOptions>();
    Ref<TColumnsMapper> mapper = options->GetCustomColumnsMapper();
    EXPECT_EQ(mapper->GetId("Images"), 0);
    EXPECT_EQ(mapper->GetId(".txt"), 1);
    EXPECT_EQ(mapper->GetId("IMAGES"), 0);
    EXPECT_EQ(mapper->GetId("ann"), 2);
    EXPECT_EQ(mapper->GetKey(1), ".txt");
    EXPECT_EQ(mapper->GetKey(7), "");
    // The model names statistics columns through the global options' numbering.
    std::string name;
    EXPECT_TRUE(GetHierarchicalDataOptions()->TryGetCustomColumnName(1, name));
    EXPECT_EQ(name, ".txt");
    EXPECT_FALSE(GetHierarchicalDataOptions()->TryGetCustomColumnName(7, name));
    // The column catalogue numbers new keys through the same mapper.
    EXPECT_EQ(GetCustomColumnsMapper().Get(), mapper.Get());
    EXPECT_TRUE(Contains(Written(*options), "<CustomColumnsMapper Type=\"TColumnsMapper\">"));
  }
  auto read = Make<TProductTestOptions>(true);
  EXPECT_EQ(read->GetCustomColumnsMapper()->GetKey(2), "ann");
  EXPECT_EQ(read->GetCustomColumnsMapper()->GetId("bob"), 3);
  auto copy = Make<TProductTestOptions>();
  copy->GetCustomColumnsMapper()->GetId("stale");
  copy->Assign(static_cast<IValidate*>(read.Get()));
  EXPECT_EQ(copy->GetCustomColumnsMapper()->GetKey(0), "Images");
  EXPECT_EQ(copy->GetCustomColumnsMapper()->GetCount(), 4);
  // A stored numbering with a gap: the new key takes no number that is in use.
  auto gaps = Make<TColumnsMapper>();
  gaps->AddOrSetValue(0, "a");
  gaps->AddOrSetValue(2, "c");
  EXPECT_EQ(gaps->GetId("d"), 3);
  EXPECT_EQ(gaps->GetKey(2), "c");
}

TEST_F(ProductOptionsMediaTest, NumbersAreReadWhileNewKeysAreNumbered) {
  auto mapper = Make<TColumnsMapper>();
  std::atomic<bool> done{false};
  std::thread reader([&] {
    while (!done.load()) {
      std::string key = mapper->GetKey(0);
      EXPECT_TRUE(key.empty() || key == "key0");
    }
  });
  for (int i = 0; i < 2000; ++i) EXPECT_EQ(mapper->GetId("key" + std::to_string(i)), i);
  done = true;
  reader.join();
  EXPECT_EQ(mapper->GetCount(), 2000);
}

TEST_F(ProductOptionsMediaTest, SignInSettingsLiveUnderTheSettingsKeyAndNeverInTheFile) {
  const std::string key = TKivGlobalOptions::DefaultRegPath();
  auto options = Make<TProductTestOptions>();
  TRegUtils::SetKeyString(key, "AADApplicationID", "from-machine", HKEY::HKEY_LOCAL_MACHINE);
  EXPECT_EQ(options->GetAADApplicationID(), "from-machine");
  options->SetAADRedirectURI("http://localhost:8400/");
  options->SetIsStoreApp(true);
  options->SetDisableSharePointSiteCollections(true);
  EXPECT_EQ(TRegistryBackedSettings::GetAADRedirectURI(), "http://localhost:8400/");
  EXPECT_TRUE(TRegistryBackedSettings::GetIsStoreApp());
  auto other = Make<TProductTestOptions>();
  EXPECT_TRUE(other->GetDisableSharePointSiteCollections());
  const std::string xml = Written(*options);
  for (const char* name : {"AADApplicationID", "AADRedirectURI", "IsStoreApp", "DisableSharePointSiteCollections"})
    EXPECT_FALSE(Contains(xml, name)) << name;
}

} // namespace
} // namespace kiv::testing
