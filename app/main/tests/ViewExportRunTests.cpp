// The program's view exports and comparisons in unattended runs on a small tree: each view writes
// a file of its own or is drawn into the other reports, and a comparison shows what changed.
#include "app/main/tests/CommandLineRunSupport.h"

#include <gmock/gmock.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <regex>
#include <set>
#include <sstream>

namespace kiv::runtest {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Width and height of a PNG file; 0 x 0 for anything else.
std::pair<int, int> PngSize(const std::string& pPath) {
  const std::string data = ReadFile(pPath);
  if (data.size() < 24 || data.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) return {0, 0};
  auto be = [&](size_t pAt) {
    return (static_cast<unsigned char>(data[pAt]) << 24) | (static_cast<unsigned char>(data[pAt + 1]) << 16) |
           (static_cast<unsigned char>(data[pAt + 2]) << 8) | static_cast<unsigned char>(data[pAt + 3]);
  };
  return {static_cast<int>(be(16)), static_cast<int>(be(20))};
}

// The PNG header of base64 text: enough of it for PngSize.
std::string DecodeBase64Prefix(const std::string& pText) {
  static const std::string digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string bytes;
  uint32_t buffer = 0;
  int bits = 0;
  for (char c : pText.substr(0, 64)) {
    const size_t value = digits.find(c);
    if (value == std::string::npos) break;
    buffer = (buffer << 6) | static_cast<uint32_t>(value);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      bytes += static_cast<char>((buffer >> bits) & 0xFF);
    }
  }
  return bytes;
}

class ViewExportRunTest : public TProgramTest {
protected:
  void SetUp() override {
    TProgramTest::SetUp();
    // tree/  docs/a.txt (6 B)  docs/b.log (4 B)  media/big.bin (50000 B)  media/clip.mkv (20000 B)
    //        old/keep.txt (3000 B)  top.txt (3 B)
    MakeFile("tree/docs/a.txt", "hello\n");
    MakeFile("tree/docs/b.log", "log\n");
    MakeFile("tree/media/big.bin", std::string(50000, 'z'));
    MakeFile("tree/media/clip.mkv", std::string(20000, 'c'));
    MakeFile("tree/old/keep.txt", std::string(3000, 'k'));
    MakeFile("tree/top.txt", "hi\n");
  }
  std::string Tree() const { return Path("tree"); }
};

TEST_F(ViewExportRunTest, EachViewSwitchWritesItsOwnFile) {
  struct TCase {
    const char* Switch;
    const char* File;
    // A picture, or a text the report holds.
    const char* Holds;
  };
  const std::vector<TCase> cases = {
      {"-PIECHART", "pie.png", nullptr},          {"-CHART", "chart.png", nullptr},
      {"-BARCHART", "bar.png", nullptr},          {"-TREEMAP", "treemap.png", nullptr},
      {"-FILEAGESCHART", "ages.png", nullptr},    {"-AGEOFFILES", "ages.jpg", nullptr},
      {"-HISTORYCHART", "history.png", nullptr},  {"-EXTENSIONSCHART", "extmap.png", nullptr},
      {"-USERSCHART", "usermap.png", nullptr},    {"-EXTENSIONSPIECHART", "extpie.png", nullptr},
      {"-USERSPIECHART", "userpie.bmp", nullptr}, {"-TOPFILESLIST", "top.csv", "big.bin"},
      {"-EXTENSIONSLIST", "ext.csv", "Videos"},   {"-USERSLIST", "users.txt", "% of Parent"},
      {"-PIECHART", "pie.html", "<img"},          {"-TOPFILESLIST", "top.html", "clip.mkv"},
  };
  std::vector<std::string> arguments = {"-NOGUI", Tree()};
  const mode_t mask = ::umask(022);
  ::umask(mask);
  for (const TCase& c : cases) {
    arguments.push_back(c.Switch);
    arguments.push_back(Path(c.File));
  }
  TRun run = Run(arguments);
  ASSERT_EQ(run.ExitCode, 0) << run.Stderr;
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.Switch) + " " + c.File);
    ASSERT_TRUE(Exists(Path(c.File)));
    // Pictures and lists are readable as the user's umask makes every report.
    struct stat st {};
    ASSERT_EQ(stat(Path(c.File).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0666u & ~mask);
    const std::string name = c.File;
    if (name.ends_with(".png")) {
      auto [width, height] = PngSize(Path(c.File));
      // Without a window the pictures are at least 800 wide.
      EXPECT_GE(width, 800);
      EXPECT_GE(height, 400);
    } else if (c.Holds) {
      EXPECT_THAT(ReadFile(Path(c.File)), HasSubstr(c.Holds));
    } else {
      EXPECT_GT(std::filesystem::file_size(Path(c.File)), 1000u);
    }
  }
  // The owners list has the user who made the files, with all six of them.
  const std::string users = ReadFile(Path("users.txt"));
  EXPECT_TRUE(std::regex_search(users, std::regex(std::string(getpwuid(getuid())->pw_name) + " .* 6\n"))) << users;
  // The top files list holds the largest files, largest first.
  const std::string top = ReadFile(Path("top.csv"));
  ASSERT_NE(top.find("big.bin"), std::string::npos) << top;
  EXPECT_LT(top.find("big.bin"), top.find("clip.mkv")) << top;
  // No temporary file stayed beside the outputs.
  for (const auto& entry : std::filesystem::directory_iterator(fWork))
    EXPECT_THAT(entry.path().filename().string(), Not(HasSubstr(".vm-")));
}

TEST_F(ViewExportRunTest, ViewsWithoutAFileAreDrawnIntoTheReports) {
  TRun run = Run({"-NOGUI", Tree(), "-TREEMAP", "-BARCHART", "-TOPFILESLIST", "-HTML", Path("r.html"), "-PDF",
                  Path("r.pdf"), "-CSV", Path("r.csv")});
  ASSERT_EQ(run.ExitCode, 0) << run.Stderr;
  // The widths of the pictures of a page, each a PNG the page holds (as the background of its
  // image, so that the page stands alone): the views' pictures and the small icons of the
  // heading and the rows.
  auto widths = [&](const std::string& pHtml) {
    std::vector<int> found;
    std::regex image("<img[^>]*class=\"(embedded[0-9_]+)\"");
    for (auto it = std::sregex_iterator(pHtml.begin(), pHtml.end(), image); it != std::sregex_iterator(); ++it) {
      const std::string rule = (*it)[1].str() + " {  background: url(data:image/png;base64,";
      const size_t at = pHtml.find(rule);
      EXPECT_NE(at, std::string::npos) << rule;
      if (at == std::string::npos) continue;
      const std::string png = Path("header.png");
      std::ofstream(png, std::ios::binary) << DecodeBase64Prefix(pHtml.substr(at + rule.size()));
      found.push_back(PngSize(png).first);
    }
    return found;
  };
  auto views = [](const std::vector<int>& pWidths) { return std::count_if(pWidths.begin(), pWidths.end(), [](int w) { return w >= 800; }); };
  const std::string html = ReadFile(Path("r.html"));
  // Two pictures of views, the rest icons, and the rows of the top files list.
  const std::vector<int> pictures = widths(html);
  EXPECT_EQ(views(pictures), 2) << html;
  for (int width : pictures) EXPECT_TRUE(width >= 800 || width <= 32) << width;
  EXPECT_GT(pictures.size(), 2u) << "the heading and the rows carry icons";
  EXPECT_THAT(html, HasSubstr("big.bin"));
  // The PDF holds both pictures and the list.
  const std::string images = Output("pdfimages -list '" + Path("r.pdf") + "'");
  EXPECT_GE(Occurrences(images, " image "), 2u) << images;
  EXPECT_THAT(Output("pdftotext -layout '" + Path("r.pdf") + "' -"), HasSubstr("big.bin"));
  // A CSV has no pictures but the list's rows after the tree's.
  const std::string csv = ReadFile(Path("r.csv"));
  ASSERT_NE(csv.find("/tree/media/"), std::string::npos) << csv;
  EXPECT_LT(csv.find("/tree/media/"), csv.find("big.bin")) << csv;

  // By default an HTML report shows the pie chart of the folders, as the medium's settings say.
  TRun plain = Run({"-NOGUI", Tree(), "-HTML", Path("plain.html")});
  ASSERT_EQ(plain.ExitCode, 0) << plain.Stderr;
  EXPECT_EQ(views(widths(ReadFile(Path("plain.html")))), 1);
}

TEST_F(ViewExportRunTest, ASavedScanTakesTheSwitchesAfterItsExports) {
  TRun xml = Run({"-NOGUI", Tree(), "-XML", Path("scan.xml")});
  ASSERT_EQ(xml.ExitCode, 0) << xml.Stderr;
  TRun open = Run({"-NOGUI", "-OPEN", Path("scan.xml"), "-CSV", Path("o.csv"), "-NOUNITS", "-USECOLUMNS", "Path,Size",
                   "-SORTBY", "Size", "-PIECHART", Path("o.png")});
  ASSERT_EQ(open.ExitCode, 0) << open.Stderr;
  const std::string text = ReadFile(Path("o.csv"));
  EXPECT_THAT(text, HasSubstr("/tree/media/\",70000\n")) << text;
  EXPECT_LT(text.find("/tree/media/"), text.find("/tree/old/")) << text;
  EXPECT_GT(PngSize(Path("o.png")).first, 0);
}

TEST_F(ViewExportRunTest, BadSwitchesWriteNothing) {
  TRun xml = Run({"-NOGUI", Tree(), "-XML", Path("scan.xml")});
  ASSERT_EQ(xml.ExitCode, 0) << xml.Stderr;
  struct TCase {
    std::vector<std::string> Arguments;
    const char* Message;
  };
  const std::vector<TCase> cases = {
      {{"-NOGUI", "-OPEN", Path("scan.xml"), "-CSV", Path("e.csv"), "-USECOLUMNS", "Path,Bogus"},
       "Unknown Column \"Bogus\"."},
      {{"-NOGUI", Tree(), "-CSV", Path("e.csv"), "-USECOLUMNS", "Bogus"}, "Unknown Column \"Bogus\"."},
      {{"-NOGUI", "-OPEN", Path("scan.xml"), "-TREEMAP", Path("e.png"), "-SORTBY", "Bogus"}, "Unknown Column"},
      {{"-NOGUI", Tree(), "-TOPFILESLIST", Path("e.png")}, "writes a list"},
      {{"-NOGUI", "-OPEN", Path("scan.xml"), "-PIECHART", Path("e.doc")}, "writes a picture"},
      {{"-NOGUI", "-OPEN", Path("scan.xml"), "-BARCHART", Path("e.csv")}, "writes a picture"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.Arguments));
    TRun run = Run(c.Arguments);
    EXPECT_EQ(run.ExitCode, 1) << run.Stderr;
    EXPECT_THAT(run.Stderr, HasSubstr(c.Message));
    for (const char* name : {"e.csv", "e.png", "e.doc"}) EXPECT_FALSE(Exists(Path(name))) << name;
  }
}

TEST_F(ViewExportRunTest, ThePathListSwitchWritesTheExportedPaths) {
  TRun run = Run({"-NOGUI", Tree(), "-EXPORTPATHSLIST", Path("paths.txt"), "-EXPAND", "2"});
  ASSERT_EQ(run.ExitCode, 0) << run.Stderr;
  const std::string text = ReadFile(Path("paths.txt"));
  for (const char* folder : {"/tree/\n", "/tree/docs/\n", "/tree/media/\n", "/tree/old/\n"})
    EXPECT_THAT(text, HasSubstr(Tree().substr(0, Tree().size() - 5) + folder)) << text;
  // Each path once: a folder's "[Files]" group bears the folder's path too.
  std::istringstream lines(text);
  std::set<std::string> seen;
  for (std::string line; std::getline(lines, line);) EXPECT_TRUE(seen.insert(line).second) << line << " twice";
  TRun missing = Run({"-NOGUI", Tree(), "-EXPORTPATHSLIST"});
  EXPECT_EQ(missing.ExitCode, 1) << missing.Stderr;
}

TEST_F(ViewExportRunTest, AComparedReportShowsTheChanges) {
  std::filesystem::create_directories(Path("tree/was_empty"));
  TRun plain = Run({"-NOGUI", Tree(), "-XML", Path("before.xml"), "-CSV", Path("before.csv"), "-NOUNITS"});
  ASSERT_EQ(plain.ExitCode, 0) << plain.Stderr;
  // media grows by 30000 bytes, old is deleted, fresh is new.
  MakeFile("tree/media/more.bin", std::string(30000, 'm'));
  std::filesystem::remove_all(Path("tree/old"));
  MakeFile("tree/fresh/new.txt", std::string(1000, 'n'));
  MakeFile("tree/was_empty/first.txt", std::string(2000, 'f'));
  TRun compared = Run({"-NOGUI", Tree(), "-COMPARE", Path("before.xml"), "-CSV", Path("c.csv"), "-NOUNITS",
                       "-SORTBY", "Name"});
  ASSERT_EQ(compared.ExitCode, 0) << compared.Stderr;
  const std::string text = ReadFile(Path("c.csv"));
  // The default columns gain the two change columns.
  std::smatch header;
  ASSERT_TRUE(std::regex_search(text, header, std::regex("\"?Path\"?,[^\r\n]*")) ) << text;
  const std::string columns = header.str();
  ASSERT_THAT(columns, HasSubstr("Growth")) << text;
  auto row = [&](const std::string& pFolder) {
    const size_t at = text.find("/tree/" + pFolder + "\",");
    if (at == std::string::npos) return std::string();
    return text.substr(at, text.find("\n", at) - at);
  };
  // The growth is that of the allocated space: the files' blocks.
  auto cells = [&](const std::string& pFolder) {
    std::vector<std::string> result;
    std::stringstream line(row(pFolder));
    for (std::string cell; std::getline(line, cell, ',');) result.push_back(cell);
    return result;
  };
  // Path, Size, Allocated, Files, Folders, Growth, % Growth, ...
  ASSERT_THAT(columns, HasSubstr("Path,Size,Allocated,Files,Folders,Growth (Allocated),% Growth (Allocated),")) << text;
  const std::vector<std::string> media = cells("media/"), old = cells("old/"), fresh = cells("fresh/");
  ASSERT_GE(media.size(), 7u) << text;
  ASSERT_GE(old.size(), 7u) << text;
  ASSERT_GE(fresh.size(), 7u) << text;
  EXPECT_GE(std::stoll(media[5]), 30000) << text;
  EXPECT_EQ(media[6].front(), '+') << text;
  EXPECT_LT(std::stoll(old[5]), -2999) << text;
  EXPECT_EQ(old[6], "-100.0 %") << text;
  // A new folder grew by its size; having no earlier size it has no growth rate.
  EXPECT_EQ(fresh[5], fresh[2]) << text;
  EXPECT_EQ(fresh[6], "") << text;
  // A folder that was empty grew by its files from its own blocks alone: a growth, a rate
  // only where the folder took blocks before (a file system whose folders take none gives it
  // none), and no text in the column of numbers.
  const std::vector<std::string> filled = cells("was_empty/");
  ASSERT_GE(filled.size(), 7u) << text;
  struct stat emptied {};
  ASSERT_EQ(stat((std::filesystem::path(Tree()) / "was_empty").c_str(), &emptied), 0);
  EXPECT_EQ(std::stoll(filled[5]), std::stoll(filled[2]) - static_cast<long long>(emptied.st_blocks) * 512) << text;
  if (emptied.st_blocks == 0) {
    EXPECT_EQ(filled[6], "") << text;
  } else {
    EXPECT_EQ(filled[6].front(), '+') << text;
  }
  EXPECT_THAT(text, Not(HasSubstr("\u221E"))) << text;
  // The root counts its folders as they are now, without the deleted one.
  TRun now = Run({"-NOGUI", Tree(), "-CSV", Path("now.csv"), "-USECOLUMNS", "Path,Folders"});
  ASSERT_EQ(now.ExitCode, 0) << now.Stderr;
  const std::string nowText = ReadFile(Path("now.csv"));
  std::smatch rootRow;
  ASSERT_TRUE(std::regex_search(nowText, rootRow, std::regex("/tree/\",[0-9]+\n"))) << nowText;
  TRun counted = Run({"-NOGUI", Tree(), "-COMPARE", Path("before.xml"), "-CSV", Path("cf.csv"), "-USECOLUMNS",
                      "Path,Folders"});
  ASSERT_EQ(counted.ExitCode, 0) << counted.Stderr;
  EXPECT_THAT(ReadFile(Path("cf.csv")), HasSubstr(rootRow.str())) << ReadFile(Path("cf.csv"));
  // docs, media, fresh, was_empty.
  EXPECT_EQ(std::stoi(rootRow.str().substr(rootRow.str().find(',') + 1)), 4) << nowText;
}

} // namespace
} // namespace kiv::runtest
