#include "testsupport/Kiv.Test.MainOptions.h"

#include "testsupport/Kiv.Test.SharedFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>
#include <zip.h>

namespace kiv::testing {

namespace {

struct TEntry {
  std::string Name;
  std::string Content;
  bool Link = false;
};

void WriteZip(const std::string& pPath, const std::vector<TEntry>& pEntries) {
  int code = 0;
  zip_t* archive = zip_open(pPath.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  ASSERT_NE(archive, nullptr);
  for (const TEntry& e : pEntries) {
    zip_source_t* source = zip_source_buffer(archive, e.Content.data(), e.Content.size(), 0);
    zip_int64_t index = zip_file_add(archive, e.Name.c_str(), source, ZIP_FL_OVERWRITE);
    ASSERT_GE(index, 0);
    if (e.Link)
      zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0, 3, (0120777u) << 16);
  }
  ASSERT_EQ(zip_close(archive), 0);
}

std::vector<std::string> EntryNames(const std::string& pPath) {
  int code = 0;
  zip_t* archive = zip_open(pPath.c_str(), ZIP_RDONLY, &code);
  std::vector<std::string> names;
  if (!archive) return names;
  for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i)
    names.push_back(zip_get_name(archive, static_cast<zip_uint64_t>(i), 0));
  zip_discard(archive);
  return names;
}

} // namespace

class MainOptionsTransferTest : public TMainOptionsTest {
protected:
  void SetUp() override {
    TMainOptionsTest::SetUp();
    std::filesystem::create_directories(SettingsFolder());
  }
  std::string fArchive = "";
  std::string Archive() { return fRoot + "/home/settings.zip"; }
  // The options of another machine, as an option file.
  std::string ForeignOptionFile(int32_t pLongPathLength) {
    Ref<TGlobalOptions> foreign = NewMainOptions();
    foreign->SetLongPathLength(pLongPathLength);
    std::string text = Written(*foreign);
    std::filesystem::remove(OptionsFile());
    return text;
  }
  std::vector<std::string> fHistoryImports;
  TGlobalOptions::THistoryImport HistoryImport(std::string pError) {
    return [this, pError](const std::string& pFile) {
      fHistoryImports.push_back(ReadFile(pFile));
      return pError;
    };
  }
};

TEST_F(MainOptionsTransferTest, ExportAndImportRoundTrip) {
  WriteFile(SettingsFolder() + "scanhistory.xml", "<History/>");
  WriteFile(SettingsFolder() + "FileSearchOptions.xml", "<FileSearchOptions/>");
  Ref<TGlobalOptions> options = NewMainOptions();
  options->SetLongPathLength(512);
  options->ExportToZip(Archive());
  // Files that do not exist are left out; the options are written before zipping.
  EXPECT_EQ(EntryNames(Archive()),
            (std::vector<std::string>{"scanhistory.xml", "FileSearchOptions.xml", "GlobalOptions.xml"}));

  std::filesystem::remove(SettingsFolder() + "FileSearchOptions.xml");
  options->SetLongPathLength(100);
  EXPECT_TRUE(options->ImportFromZip(Archive(), HistoryImport(""), true, true));
  EXPECT_EQ(options->GetLongPathLength(), 512);
  EXPECT_EQ(fHistoryImports, (std::vector<std::string>{"<History/>"}));
  EXPECT_EQ(ReadFile(SettingsFolder() + "FileSearchOptions.xml"), "<FileSearchOptions/>");
}

TEST_F(MainOptionsTransferTest, EntriesLeadingOutsideRefuseTheWholeArchive) {
  const std::string options = ForeignOptionFile(999);
  const std::vector<std::vector<TEntry>> archives = {
      {{"GlobalOptions.xml", options}, {"../FileSearchOptions.xml", "<evil/>"}},
      {{"GlobalOptions.xml", options}, {"/tmp/FileSearchOptions.xml", "<evil/>"}},
      {{"GlobalOptions.xml", options}, {"sub/../../FileSearchOptions.xml", "<evil/>"}},
      {{"GlobalOptions.xml", options}, {"FileSearchOptions.xml", "/etc/passwd", true}},
  };
  WriteFile(SettingsFolder() + "FileSearchOptions.xml", "<live/>");
  for (const auto& entries : archives) {
    WriteZip(Archive(), entries);
    Ref<TGlobalOptions> live = NewMainOptions();
    live->SetLongPathLength(260);
    EXPECT_THROW(live->ImportFromZip(Archive(), HistoryImport(""), true, true), EInOutError) << entries[1].Name;
    EXPECT_EQ(live->GetLongPathLength(), 260) << entries[1].Name;
    EXPECT_EQ(ReadFile(SettingsFolder() + "FileSearchOptions.xml"), "<live/>") << entries[1].Name;
    EXPECT_FALSE(std::filesystem::exists(fRoot + "/config/Kiv Software/FileSearchOptions.xml"));
  }
}

TEST_F(MainOptionsTransferTest, WhatAnArchiveImportReports) {
  struct TCase {
    const char* Name;
    std::vector<TEntry> Entries;
    std::string HistoryError;
    bool Result;
    bool SearchOptionsCopied;
    size_t Errors;
  };
  const std::string options = ForeignOptionFile(400);
  const TCase cases[] = {
      {"database only", {{"scanhistory.sqlite", "db"}}, "", false, false, 0},
      {"search options only", {{"FileSearchOptions.xml", "<new/>"}}, "", false, true, 0},
      {"options and a failing history", {{"scanhistory.xml", "<h/>"}, {"GlobalOptions.xml", options}}, "broken", true, false, 1},
      {"history only", {{"scanhistory.xml", "<h/>"}}, "", true, false, 0},
      {"entries in folders are ignored", {{"sub/GlobalOptions.xml", options}}, "", false, false, 0},
  };
  for (const TCase& c : cases) {
    WriteFile(SettingsFolder() + "FileSearchOptions.xml", "<live/>");
    fPresentation->Texts.clear();
    WriteZip(Archive(), c.Entries);
    Ref<TGlobalOptions> live = NewMainOptions();
    EXPECT_EQ(live->ImportFromZip(Archive(), HistoryImport(c.HistoryError), true, true), c.Result) << c.Name;
    EXPECT_EQ(ReadFile(SettingsFolder() + "FileSearchOptions.xml") == "<new/>", c.SearchOptionsCopied) << c.Name;
    EXPECT_EQ(fPresentation->Texts.size(), c.Errors) << c.Name;
    if (c.Errors > 0) {
      EXPECT_NE(fPresentation->Texts[0].find("History file could not be imported."), std::string::npos);
    }
  }
}

TEST_F(MainOptionsTransferTest, ImportFromXMLRemembersTheFolder) {
  const std::string file = fRoot + "/home/exported/GlobalOptions.xml";
  std::filesystem::create_directories(fRoot + "/home/exported");
  WriteFile(file, ForeignOptionFile(333));
  Ref<TGlobalOptions> options = NewMainOptions();
  EXPECT_TRUE(options->ImportFromXML(file));
  EXPECT_EQ(options->GetLongPathLength(), 333);
  EXPECT_EQ(options->GetImportExportSettingsPath(), fRoot + "/home/exported/");
}

TEST_F(MainOptionsTransferTest, FailedExportLeavesTheDestination) {
  Ref<TGlobalOptions> options = NewMainOptions();
  EXPECT_THROW(options->ExportToZip(fRoot + "/missing/folder/settings.zip"), EInOutError);
  EXPECT_FALSE(std::filesystem::exists(fRoot + "/missing"));
}

// Another user's link in a shared folder is refused: the file it names keeps its bytes.
TEST_F(MainOptionsTransferTest, ExportThroughAnotherUsersLinkInASharedFolderIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "links of another user are made as root";
  Ref<TGlobalOptions> options = NewMainOptions();
  std::ofstream(fRoot + "/secret") << "private";
  for (const std::string target : {fRoot + "/secret", fRoot + "/made"}) {
    const std::string link = test::PlantOthersLink(fRoot + "/shared", "settings.zip", target);
    ASSERT_FALSE(link.empty());
    try {
      options->ExportToZip(link);
      ADD_FAILURE() << "written through the link";
    } catch (const EInOutError& e) {
      EXPECT_NE(e.Message().find("Refusing to write through the symbolic link"), std::string::npos) << e.Message();
    }
    std::ifstream in(fRoot + "/secret");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "private");
    EXPECT_FALSE(std::filesystem::exists(fRoot + "/made"));
  }
}

} // namespace kiv::testing
