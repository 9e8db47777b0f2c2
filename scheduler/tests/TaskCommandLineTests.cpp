// The task editor's command line: the exact text the builder writes, the reading back of
// switches, and values with quotes, percent signs, apostrophes and line breaks that round-trip.
#include "fileops/engine/Kiv.FileOperations.CommandKeys.h"
#include "lib/io/Kiv.PathUtils.h"
#include "scheduler/Kiv.Scheduler.CommandLine.h"
#include "scheduler/Kiv.Scheduler.h"
#include "testsupport/Kiv.Test.TempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace kiv;
using M = TScheduleDialogMode;
using ::testing::HasSubstr;

namespace {

// Starting point of the cases: default settings with the sort order "Size", which Build writes as
// -SORTBY. Cases that must not write that switch replace it with NoSorting.
TTaskSettings Fresh() {
  TTaskSettings s;
  s.SortBy = "Size";
  return s;
}

// Read fills an existing object instead of returning one, so the reading starts from Fresh. A
// value the line does not name can therefore come from there, as the sort order "Size" does.
TTaskSettings ReadBack(const std::string& pCommandLine, M pMode = M::VastmereMain) {
  TTaskSettings s = Fresh();
  TTaskCommandLine::Read(pCommandLine, pMode, s);
  return s;
}

} // namespace

// Compares whole lines where it can, so the order of the switches and even the blanks between them
// are fixed: a changed blank fails here although Read might still accept the line.
TEST(TaskCommandLine, BuildsTheExactSwitches) {
  TTaskSettings s = Fresh();
  // With nothing chosen the line still holds the expansion, the elements, the size unit and the
  // sorting, and it ends with a blank. Size unit 5 is the entry "Automatic Units" of the form's
  // combo box.
  EXPECT_EQ(TTaskCommandLine::Build(s, M::VastmereMain), " -EXPAND 1 -EXPORTEDELEMENTS 1 -SIZEUNIT 5 -SORTBY \"Size\" ");
  s.Export(TTaskExport::Excel) = {true, "/reports/usage.xlsx"};
  s.ScanPaths = "/data";
  // An export that is switched on brings -APPENDTOFILES with it, written as False because Append
  // is not set.
  EXPECT_EQ(TTaskCommandLine::Build(s, M::VastmereMain),
            " -APPENDTOFILES False -EXPAND 1 -EXPORTEDELEMENTS 1 -SIZEUNIT 5 -SORTBY \"Size\" -EXCEL \"/reports/usage.xlsx\"  -SCAN \"/data\"");
  // The same object is changed further, so the Excel export from above is still part of the lines
  // that follow.
  s.SortBy = "Last Modified";
  s.ListSeparator = 4;
  s.Email = true;
  s.EmailAddresses = "a@example.org,b@example.org";
  s.Attach = true;
  s.ScanPaths = "/my data";
  EXPECT_THAT(TTaskCommandLine::Build(s, M::VastmereMain), ::testing::EndsWith(" -SCAN \"/my data\""));
  // Quotes change how blanks count. Above, "/my data" without any quote was one path; here the
  // quoted part makes the blank outside it a separator, which gives the three paths /my, data and
  // /x y.
  s.ScanPaths = "/my data \"/x y\"";
  const std::string line = TTaskCommandLine::Build(s, M::VastmereMain);
  // The title shown to the user and the word in the switch differ: "Last Modified" is written as
  // LastChange, and Read turns it back.
  EXPECT_THAT(line, HasSubstr(" -SORTBY \"LastChange\""));
  // Separator 4 is the blank itself, which only the quotes keep as a value.
  EXPECT_THAT(line, HasSubstr(" -LISTSEPARATOR \" \""));
  // The addresses were typed with a comma and are written with a semicolon.
  EXPECT_THAT(line, HasSubstr(" -EMAIL \"a@example.org;b@example.org\" "));
  EXPECT_THAT(line, HasSubstr(" -ATTACH"));
  EXPECT_THAT(line, ::testing::EndsWith(" -SCAN \"/my\" \"data\" \"/x y\""));
  // The file search line starts with its own -SEARCH:Start, and NoSorting leaves -SORTBY out
  // altogether.
  TTaskSettings search = Fresh();
  search.SortBy = TTaskCommandLine::NoSorting;
  EXPECT_EQ(TTaskCommandLine::Build(search, M::VastmereFileSearch), " -SEARCH:Start -SIZEUNIT 5 ");
}

TEST(TaskCommandLine, ValuesRoundTripAndAQuoteNeverStartsASwitch) {
  TTaskSettings s = Fresh();
  s.TitleChecked = true;
  // The title holds quotes, a percent sign, an apostrophe, a line break and text that looks like a
  // switch with its value; none of it may end the title early.
  s.Title = "Quarter \"Q1\" -EXECUTE \"/bin/rm\" 100% it's\nsecond line";
  s.Include = true;
  s.IncludePatterns = "*.txt;\"exact name\"";
  s.Exclude = true;
  s.ExcludePatterns = "(-)*.tmp";
  s.Export(TTaskExport::Text) = {true, "/r/it's \"x\" 50%.txt"};
  // A ticked export without a path must come back ticked, with the path still empty.
  s.Export(TTaskExport::Excel) = {true, ""};
  s.SheetByName = true;
  s.SheetName = "Sheet 'one'";
  s.Compare = true;
  s.ComparePath = "/saved/a b.sqlite";
  s.UseSettings = true;
  s.SettingsPath = "/opt/opts.xml";
  s.HideSmallFolders = true;
  // 10 * 1048576 is 10485760 bytes; the size has to come back to the byte.
  s.HideSmallFoldersSize = 10 * 1048576;
  s.FullExpand = true;
  s.ExportSingleFiles = true;
  s.ListSeparator = 5;
  s.SizeUnit = 2;
  s.IncludeSizeUnits = false;
  s.NoGui = s.GroupScans = s.ExportWithDate = s.ArchiveBitOnly = s.EmptyTrash = true;
  s.CustomParameters = "-CUSTOM value -FLAG";
  s.ScanPaths = TTaskCommandLine::JoinPaths({"/data/a b", "/data/\"quoted\""});
  const std::string line = TTaskCommandLine::Build(s, M::VastmereMain);
  const TTaskSettings r = ReadBack(line);
  EXPECT_EQ(r.Title, s.Title);
  EXPECT_EQ(r.IncludePatterns, s.IncludePatterns);
  EXPECT_EQ(r.ExcludePatterns, s.ExcludePatterns);
  EXPECT_EQ(r.Export(TTaskExport::Text).Path, s.Export(TTaskExport::Text).Path);
  EXPECT_TRUE(r.Export(TTaskExport::Excel).Checked);
  EXPECT_EQ(r.Export(TTaskExport::Excel).Path, "");
  EXPECT_EQ(r.SheetName, s.SheetName);
  EXPECT_EQ(r.ComparePath, s.ComparePath);
  EXPECT_EQ(r.SettingsPath, s.SettingsPath);
  EXPECT_EQ(r.HideSmallFoldersSize, s.HideSmallFoldersSize);
  EXPECT_TRUE(r.FullExpand);
  EXPECT_TRUE(r.ExportSingleFiles);
  EXPECT_EQ(r.ListSeparator, 5);
  EXPECT_EQ(r.SizeUnit, 2);
  EXPECT_FALSE(r.IncludeSizeUnits);
  EXPECT_TRUE(r.NoGui && r.GroupScans && r.ExportWithDate && r.ArchiveBitOnly && r.EmptyTrash);
  EXPECT_EQ(r.CustomParameters, s.CustomParameters);
  EXPECT_EQ(TTaskCommandLine::SplitPaths(r.ScanPaths), (std::vector<std::string>{"/data/a b", "/data/\"quoted\""}));
  // Building again from what was read must give the same line, which also covers switches that
  // have no check of their own above.
  EXPECT_EQ(TTaskCommandLine::Build(r, M::VastmereMain), line);
  // The argument list the runner starts holds the title as one word.
  const std::vector<std::string> argv = TTaskCommandLine::ToArgv(line);
  // The title's -EXECUTE must not be an argument by itself; the next check finds the whole title
  // as a single argument, line break included.
  EXPECT_EQ(std::count(argv.begin(), argv.end(), "-EXECUTE"), 0);
  EXPECT_NE(std::find(argv.begin(), argv.end(), s.Title), argv.end());
  // An empty result means that the value is accepted. The line break passes, while control
  // character 1 is named in the reason.
  EXPECT_EQ(TTaskCommandLine::CheckValue("a\x01"), "A setting holds the control character 1, which a task cannot keep.");
  EXPECT_EQ(TTaskCommandLine::CheckValue("a\nb"), "");
}

TEST(TaskCommandLine, ReadsSwitchesAsTheEditorShowsThem) {
  TTaskSettings keep = Fresh();
  keep.HideSmallFolders = true;
  keep.HideSmallFoldersSize = 5;
  // Read changes only the expansion here: the level becomes 3 and the small folder limit of 5
  // stays as it was set before.
  TTaskCommandLine::Read(" -EXPAND 3", M::VastmereMain, keep);
  EXPECT_FALSE(keep.FullExpand);
  EXPECT_EQ(keep.ExpandLevel, 3);
  EXPECT_TRUE(keep.HideSmallFolders);
  EXPECT_EQ(keep.HideSmallFoldersSize, 5);

  // Words without a switch are sorted by their look: "extra" joins the scan paths after those of
  // -SCAN, and the name ending in .XML becomes the options file. Unknown switches, with or without
  // a value, end up in the custom parameters.
  const TTaskSettings middle = ReadBack(" extra OPTS.XML -NOGUI -SCAN \"/a\" \"/b c\" -TEXT \"/out.txt\" -UNKNOWN v -LONE -NOUNITS -DATE");
  EXPECT_EQ(TTaskCommandLine::SplitPaths(middle.ScanPaths), (std::vector<std::string>{"/a", "/b c", "extra"}));
  EXPECT_EQ(middle.Export(TTaskExport::Text).Path, "/out.txt");
  EXPECT_EQ(middle.CustomParameters, "-UNKNOWN v -LONE");
  EXPECT_FALSE(middle.IncludeSizeUnits);
  EXPECT_TRUE(middle.UseSettings);
  EXPECT_EQ(middle.SettingsPath, "OPTS.XML");

  EXPECT_EQ(ReadBack(" -LISTSEPARATOR \" \"").ListSeparator, 4);
  EXPECT_EQ(ReadBack(" -LISTSEPARATOR \"|\"").ListSeparator, 5);
  EXPECT_EQ(ReadBack(" -LISTSEPARATOR tab").ListSeparator, 3);
  // A line that has an export but no -APPENDTOFILES reads as appending; only the explicit False
  // turns it off.
  EXPECT_TRUE(ReadBack(" -EXCEL \"/x.xlsx\"").Append);
  EXPECT_FALSE(ReadBack(" -APPENDTOFILES False -EXCEL \"/x.xlsx\"").Append);
  EXPECT_TRUE(ReadBack(" -EXPAND").FullExpand);
  // -INDEXFILE sets the SQLite export.
  EXPECT_TRUE(ReadBack(" -INDEXFILE \"/i.sqlite\"").Export(TTaskExport::SQLite).Checked);
  EXPECT_EQ(ReadBack(" -FILEAGESCHART \"/a.jpg\"").Export(TTaskExport::AgeOfFiles).Path, "/a.jpg");
  EXPECT_EQ(ReadBack(" -SORTBY \"LastChange\"").SortBy, "Last Modified");
  EXPECT_THROW(ReadBack(" -SIZEUNIT x"), EConvertError);
  // A folder given as an export's path is no file name.
  test::TTempDir dir;
  EXPECT_EQ(ReadBack(" -TEXT \"" + dir.Path() + "\"").Export(TTaskExport::Text).Path, "");
  // -TEXT without a path is still a known switch, so it must not turn up among the custom
  // parameters.
  const TTaskSettings mail = ReadBack(" -EMAIL \"a@b.c\" -ATTACH -TEXT");
  EXPECT_TRUE(mail.Email && mail.Attach);
  EXPECT_EQ(mail.CustomParameters, "");

  const TTaskSettings search = ReadBack(" -SEARCH:Start -MOVE \"/archive\" -IFEXISTS Overwrite -TEXT", M::VastmereFileSearch);
  // The line names no sorting, and in search mode that replaces the "Size" that Fresh had set.
  EXPECT_EQ(search.SortBy, TTaskCommandLine::NoSorting);
  EXPECT_EQ(search.FileOperation.OperationType, TFileOperationType::MoveOperation);
  EXPECT_EQ(search.FileOperation.Destination, "/archive");
  EXPECT_EQ(search.CustomParameters, "");
  const std::string rebuilt = TTaskCommandLine::Build(search, M::VastmereFileSearch);
  EXPECT_THAT(rebuilt, ::testing::Not(HasSubstr("SORTBY")));
  EXPECT_THAT(rebuilt, HasSubstr("-MOVE \"/archive\""));
}

TEST(TaskCommandLine, TheShellScriptQuotesEveryWord) {
  // Inside a quoted value a doubled quote stands for one quote. In the script each word gets
  // apostrophes, in which $HOME and the backticks stay plain text; an apostrophe closes the word,
  // adds an escaped one and opens it again.
  EXPECT_EQ(TTaskCommandLine::ShellScript("/opt/v m/vastmere", " -EXPORTTITLE \"it's $HOME `x` \"\"q\"\"\" -SCAN \"/ü\""),
            "#!/bin/sh\nexec '/opt/v m/vastmere' '-EXPORTTITLE' 'it'\\''s $HOME `x` \"q\"' '-SCAN' '/ü'\n");
}

// A file operation's paths as the task keeps them: built into the command line, split into the
// runner's argument list and read back by the program's own keys, and read back by the editor,
// each gives the very path, and no name becomes a switch of its own.
TEST(TaskCommandLine, HostileNamesOfAFileOperationRoundTrip) {
  test::TTempDir dir;
  const std::vector<std::string> names = {
      "dest\" -DELETE \"x", "12\" vinyl", "\"quoted\"", "\"", "\"\"", "it's", "back\\slash\\", "$(touch PWNED)", "`id`",
      "a;b", "  blanks  ", "tab\there", "line\nbreak", "-DELETE", "-rf", "--", "\xff\xfe raw", "trailing\"",
  };
  const std::string base = dir.Path() + "/";
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    // Runs each name twice, as a full path and as a bare name. A bare "-DELETE" is the harder
    // case, since the word itself looks like a switch.
    for (const bool relative : {false, true}) {
      TTaskSettings s = Fresh();
      s.SortBy = TTaskCommandLine::NoSorting;
      s.FileOperation.Create(base + name, TFileOperationType::MoveOperation, {}, TFileCollisionBehavior::KeepExisting, -1);
      s.FileOperation.CreateLogFile = s.FileOperation.CreateUndoScript = true;
      // Relative names are those of the working folder the task runs in.
      s.FileOperation.LogFileName = relative ? name : base + name + ".log";
      s.FileOperation.UndoScriptName = relative ? name + ".sh" : base + name + ".sh";
      s.ScanPaths = TTaskCommandLine::JoinPaths({base + "src"});
      const std::string line = TTaskCommandLine::Build(s, M::VastmereFileSearch);
      // The task file holds UTF-8 text only: the editor refuses such a name before it saves.
      if (name.find('\xff') != std::string::npos) {
        // The byte 0xFF never occurs in UTF-8, so this name is refused and the remaining steps,
        // which need a stored line, are skipped.
        EXPECT_THAT(TTaskCommandLine::CheckValue(line), HasSubstr("no UTF-8"));
        continue;
      }
      EXPECT_EQ(TTaskCommandLine::CheckValue(line), "");
      // As the task file keeps it.
      TTaskDefinition stored;
      stored.Command = "/usr/bin/vastmere";
      stored.Arguments = line;
      stored.ActionCount = 1;
      // The XML must return the arguments unchanged, line breaks and quotes included.
      EXPECT_EQ(TTaskDefinition::FromXml(stored.ToXml()).Arguments, line);
      const std::vector<std::string> argv = TTaskCommandLine::ToArgv(line);
      for (const char* key : {"-DELETE", "-RECYCLE", "-rf", "--"})
        EXPECT_EQ(std::count(argv.begin(), argv.end(), key), 0) << key << " in " << line;
      // The parser expects the program's own name in front, as main receives it.
      std::vector<std::string> program = {"vastmere"};
      program.insert(program.end(), argv.begin(), argv.end());
      // Starts from no operation, so the move and its paths can only have come from the arguments.
      TFileOperationOptions run = TFileOperationOptions::NoOperation();
      ASSERT_TRUE(TFileOperationCommandKeys::AssignFromArguments(run, program, TFileOperationOptions::NoOperation()));
      EXPECT_EQ(run.OperationType, TFileOperationType::MoveOperation) << line;
      EXPECT_EQ(run.Destination, TPath::MakeCanonic(base + name)) << line;
      // The same file, also where "./" keeps a name from reading as a switch.
      EXPECT_EQ(TPath::MakeCanonic(run.LogFileName), TPath::MakeCanonic(s.FileOperation.LogFileName)) << line;
      EXPECT_EQ(TPath::MakeCanonic(run.UndoScriptName), TPath::MakeCanonic(s.FileOperation.UndoScriptName)) << line;
      const TTaskSettings r = ReadBack(line, M::VastmereFileSearch);
      EXPECT_EQ(r.FileOperation.OperationType, TFileOperationType::MoveOperation);
      EXPECT_EQ(r.FileOperation.Destination, run.Destination);
      EXPECT_EQ(r.FileOperation.LogFileName, run.LogFileName);
      EXPECT_EQ(r.CustomParameters, "") << line;
      // The editor must write the same line again, or opening and saving a task would change it.
      EXPECT_EQ(TTaskCommandLine::Build(r, M::VastmereFileSearch), line);
    }
  }
  // A line stored before names were quoted this way reads as it did.
  const TTaskSettings old = ReadBack(" -SEARCH:Start -MOVE \"/archive/a b\" -IFEXISTS \"KeepExisting\" -OPERATIONLOG \"/l.txt\"",
                                     M::VastmereFileSearch);
  EXPECT_EQ(old.FileOperation.Destination, "/archive/a b");
  EXPECT_EQ(old.FileOperation.LogFileName, "/l.txt");
}
