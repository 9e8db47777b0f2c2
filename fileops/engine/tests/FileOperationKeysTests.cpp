#include "fileops/engine/Kiv.FileOperations.CommandKeys.h"
#include "fileops/engine/Kiv.FileOperations.h"
#include "testsupport/Kiv.Test.TempDir.h"

#include <gtest/gtest.h>

#include <cctype>
#include <vector>

using namespace kiv;

namespace {

using F = TFileOperationFlag;
using C = TFileCollisionBehavior;
using T = TFileOperationType;

TFileOperationOptions Read(const std::string& pLine, const TFileOperationOptions& pLastUsed = {}) {
  TFileOperationOptions options;
  TFileOperationCommandKeys::AssignFromCommandLineString(options, pLine, pLastUsed);
  return options;
}

} // namespace

TEST(FileOperationPaths, CombinePathKeepsLevelsBelowTheRoot) {
  struct TCase {
    std::string Source;
    int32_t Level;
    std::string Destination;
    std::string Expected;
  };
  const std::vector<TCase> cases = {
      {"/a/b/c.txt", 1, "/t", "/t/a/b/c.txt"},
      {"/a/b/c.txt", 2, "/t", "/t/b/c.txt"},
      {"/a/b/c.txt", 3, "/t", "/t/c.txt"},
      {"/a/b/c.txt", 0, "/t", "/t/a/b/c.txt"},
      {"/a/b/c.txt", 9, "/t", "/t/c.txt"},
      {"/a/b/c.txt", -1, "/t", "/t/c.txt"},
      {"/a/b/c.txt", 1, "/t/", "/t/a/b/c.txt"},
      {"/a/b/c.txt", 2, "/", "/b/c.txt"},
      {"/a//b/c.txt", 2, "/t", "/t/b/c.txt"},
      {"/a/b.txt", 1, "/t/x.zip", "a/b.txt"},
      {"/a/b.txt", 1, "/t/X.ZIP", "a/b.txt"},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(TFileOperation::CombinePath(c.Source, c.Destination, c.Level), c.Expected)
        << c.Source << " level " << c.Level << " into " << c.Destination;
  // The level a source keeps by default is its own name and what lies below it.
  EXPECT_EQ(TFileOperation::PathLevel("/x/sel"), 2);
  EXPECT_EQ(TFileOperation::CombinePath("/x/sel/sub/f.txt", "/t", TFileOperation::PathLevel("/x/sel")),
            "/t/sel/sub/f.txt");
}

TEST(FileOperationPaths, RelativePartsNeverLeaveTheDestination) {
  for (const std::string& source : {"/a/../../etc/passwd", "/a/./b", "/a/..", "/.."}) {
    try {
      TFileOperation::CombinePath(source, "/t", 1);
      ADD_FAILURE() << source << " was accepted";
    } catch (const EOSError& e) {
      EXPECT_EQ(e.ErrorCode, 161u) << source;
    }
  }
}

TEST(FileOperationKeys, RoundTrip) {
  struct TCase {
    std::string Name;
    TFileOperationOptions Options;
  };
  auto make = [](std::string pDestination, T pType, TFileOperationFlags pFlags, C pCollision, int32_t pLevel,
                 std::string pLog = {}, std::string pUndo = {}) {
    TFileOperationOptions o;
    o.Create(pDestination, pType, pFlags, pCollision, pLevel);
    o.CreateLogFile = !pLog.empty();
    o.LogFileName = pLog;
    o.CreateUndoScript = !pUndo.empty();
    o.UndoScriptName = pUndo;
    return o;
  };
  const std::vector<TCase> cases = {
      {"move with everything", make("/srv/archive", T::MoveOperation, {F::PreservePermissions}, C::RenameExisting, 2,
                                    "/var/log/ops.txt", "/tmp/undo.sh")},
      {"copy, derived level", make("/srv/a b", T::CopyOperation, {F::PreserveTimestamps, F::CreateLinks},
                                   C::ReplaceOlderExisting, -1)},
      {"copy, free names", make("/srv/c", T::CopyOperation, {}, C::RenameNewIfExisting, 0)},
      {"copy, replace", make("/srv/c", T::CopyOperation, {F::DeleteEmptyFolders}, C::ReplaceExisting, 5)},
      {"zip", make("/srv/x.zip", T::ZipOperation, {F::KeepAfterZip}, C::KeepExisting, 1)},
      {"zip removing the originals", make("/srv/x.zip", T::ZipOperation, {F::PreserveTimestamps}, C::KeepExisting, -1)},
      {"recycle", make("", T::DeleteOperation, {}, C::KeepExisting, -1, "/l.csv")},
      {"delete", make("", T::DeleteNoUndoOperation, {F::CreateShortCuts}, C::KeepExisting, -1)},
      {"execute", make("/usr/bin/prog", T::ExecOperation, {}, C::KeepExisting, -1)},
  };
  for (const TCase& c : cases) {
    const std::string line = TFileOperationCommandKeys::ToCommandLineString(c.Options);
    TFileOperationOptions back = Read(line);
    EXPECT_EQ(back.OperationType, c.Options.OperationType) << c.Name << ": " << line;
    EXPECT_EQ(back.Destination, c.Options.Destination) << c.Name << ": " << line;
    EXPECT_EQ(back.Flags, c.Options.Flags) << c.Name << ": " << line;
    EXPECT_EQ(back.CreateLogFile, c.Options.CreateLogFile) << c.Name;
    EXPECT_EQ(back.LogFileName, c.Options.LogFileName) << c.Name;
    EXPECT_EQ(back.CreateUndoScript, c.Options.CreateUndoScript) << c.Name;
    EXPECT_EQ(back.UndoScriptName, c.Options.UndoScriptName) << c.Name;
    const bool placed = c.Options.OperationType == T::MoveOperation || c.Options.OperationType == T::CopyOperation ||
                        c.Options.OperationType == T::ZipOperation;
    if (placed) {
      EXPECT_EQ(back.CollisionBehavior, c.Options.CollisionBehavior) << c.Name;
      EXPECT_EQ(back.PreserveDirLevel, c.Options.PreserveDirLevel) << c.Name;
    }
  }
  EXPECT_EQ(TFileOperationCommandKeys::ToCommandLineString(
                make("/srv/archive", T::MoveOperation, {F::PreservePermissions}, C::RenameExisting, 2, "/l/ops.txt")),
            " -MOVE \"/srv/archive\" -IFEXISTS \"RenameExisting\" -PRESERVEDIRLEVEL \"2\" -OPERATIONFLAGS "
            "\"[PreservePermissions]\" -OPERATIONLOG \"/l/ops.txt\"");
  EXPECT_EQ(TFileOperationCommandKeys::ToCommandLineString(TFileOperationOptions::NoOperation()), "");
  EXPECT_EQ(TFileOperationCommandKeys::ToCommandLineString(make("", T::CompressOperation, {}, C::KeepExisting, 0)), "");
}

TEST(FileOperationKeys, UrlPasswordsAreWrittenSealedOnly) {
  TFileOperationOptions o;
  o.Create("webdav://anna:s3cret@dav.example/share", T::CopyOperation, {}, C::KeepExisting, -1);
  const std::string line = TFileOperationCommandKeys::ToCommandLineString(o);
  EXPECT_EQ(line.find("s3cret"), std::string::npos) << line;
  EXPECT_NE(line.find(" -ENC"), std::string::npos) << line;
  EXPECT_EQ(Read(line).Destination, o.Destination);
  EXPECT_EQ(TFileOperationCommandKeys::GetDestinationForLog(o, false), "webdav://dav.example/share");
  EXPECT_EQ(TFileOperationCommandKeys::GetDestinationForLog(o, true), "webdav://anna@dav.example/share");
  EXPECT_EQ(TFileOperationCommandKeys::ToHumanReadableString(o).find("s3cret"), std::string::npos);

  // A destination that holds its password sealed already is written as it is, not sealed twice.
  TFileOperationOptions sealed = o;
  sealed.Destination = TFileOperationOptions::SealUrlPassword(o.Destination);
  EXPECT_TRUE(TFileOperationOptions::HasSealedUrlPassword(sealed.Destination));
  EXPECT_EQ(TFileOperationOptions::SealUrlPassword(sealed.Destination), sealed.Destination);
  EXPECT_EQ(TFileOperationCommandKeys::ToCommandLineString(sealed),
            " -COPY \"" + sealed.Destination + "\" -ENC -IFEXISTS \"KeepExisting\"");
  EXPECT_EQ(Read(TFileOperationCommandKeys::ToCommandLineString(sealed)).Destination, o.Destination);
  // Sealed with a key this user lacks: a run refuses it, an editor keeps it sealed.
  std::string foreign = line;
  // A letter of the sealed text, never a digit of an escape such as "%2F".
  size_t at = foreign.find("anna:") + 5 + 12;
  while (!std::isalpha(static_cast<unsigned char>(foreign[at])) || foreign[at - 1] == '%' || foreign[at - 2] == '%') ++at;
  foreign[at] = foreign[at] == 'A' ? 'B' : 'A';
  EXPECT_THROW(Read(foreign), EOSError);
  TFileOperationOptions kept;
  TFileOperationCommandKeys::AssignFromCommandLineString(kept, foreign, {}, true);
  EXPECT_EQ(kept.OperationType, T::CopyOperation);
  EXPECT_EQ(TFileOperationCommandKeys::ToCommandLineString(kept), foreign);
}

TEST(FileOperationKeys, ReaderRules) {
  test::TTempDir dir;
  const std::string program = dir.Write("prog", "#!/bin/sh\n");
  TFileOperationOptions last;
  last.Create("/old", T::CopyOperation, {F::PreserveTimestamps}, C::ReplaceExisting, 3);

  TFileOperationOptions o = Read("-MOVETO \"Recycle Bin\"", last);
  EXPECT_EQ(o.OperationType, T::DeleteOperation);
  EXPECT_EQ(o.Destination, "Recycle Bin");

  o = Read("-MOVETO /srv/x.zip", last);
  EXPECT_EQ(o.OperationType, T::ZipOperation);
  EXPECT_EQ(o.Destination, "/srv/x.zip");

  // Inherited from the last run, whatever else the line says.
  o = Read("-COPYTO /srv/new -IFEXISTS KeepExisting -OPERATIONFLAGS [CreateLinks]", last);
  EXPECT_EQ(o.OperationType, T::CopyOperation);
  EXPECT_EQ(o.Destination, "/srv/new");
  EXPECT_EQ(o.CollisionBehavior, C::ReplaceExisting);
  EXPECT_EQ(o.Flags, TFileOperationFlags{F::PreserveTimestamps});
  EXPECT_EQ(o.PreserveDirLevel, 3);

  // Only -EXECUTE runs a program.
  TFileOperationOptions refused;
  EXPECT_FALSE(TFileOperationCommandKeys::AssignFromCommandLineString(refused, "-MOVETO \"" + program + "\"", last));
  EXPECT_EQ(refused.OperationType, T::NoOperation);
  // Quoted, as the temporary folder's path may hold blanks.
  o = Read("-EXECUTE \"" + program + "\"");
  EXPECT_EQ(o.OperationType, T::ExecOperation);
  EXPECT_EQ(o.Destination, program);

  // An archive keeps the originals unless the line asks for their removal, whatever the flags say.
  struct TZipCase {
    const char* Line;
    bool Kept;
  };
  for (const TZipCase& c : {TZipCase{"-ZIP /srv/x.zip", true}, TZipCase{"-ZIP /srv/x.zip -OPERATIONFLAGS [PreserveTimestamps]", true},
                            TZipCase{"-ZIP /srv/x.zip -REMOVEAFTERZIP", false},
                            TZipCase{"-ZIP /srv/x.zip -OPERATIONFLAGS [KeepAfterZip] -REMOVEAFTERZIP", false}}) {
    o = Read(c.Line);
    EXPECT_EQ(o.OperationType, T::ZipOperation) << c.Line;
    EXPECT_EQ(o.Flags.Contains(F::KeepAfterZip), c.Kept) << c.Line;
  }

  o = Read("-MOVE /srv/a -DELETE -RECYCLE");
  EXPECT_EQ(o.OperationType, T::DeleteNoUndoOperation);
  EXPECT_EQ(o.Destination, "/srv/a");

  o = Read("-COPY /srv/a -OPERATIONFLAGS \"[CreateLinks, Bogus]\" -PRESERVEDIRLEVEL abc -IFEXISTS Nonsense");
  EXPECT_EQ(o.Flags, TFileOperationFlags{F::CreateLinks});
  EXPECT_EQ(o.PreserveDirLevel, -1);
  EXPECT_EQ(o.CollisionBehavior, C::KeepExisting);

  o = Read("");
  EXPECT_EQ(o.OperationType, T::NoOperation);
}

TEST(FileOperationKeys, HandlesItsFourteenKeys) {
  struct TCase {
    std::string Parameter;
    bool Handled;
    TValueExpected Expected;
  };
  for (const TCase& c : std::vector<TCase>{{"-enc", true, TValueExpected::veNo},
                                           {"-MOVETO", true, TValueExpected::veYes},
                                           {"--Delete", true, TValueExpected::veNo},
                                           {"-RECYCLE", true, TValueExpected::veNo},
                                           {"-operationflags", true, TValueExpected::veYes},
                                           {"-UNKNOWN", false, TValueExpected::veOptional},
                                           {"MOVE", false, TValueExpected::veOptional}}) {
    TValueExpected value = TValueExpected::veOptional;
    EXPECT_EQ(TFileOperationCommandKeys::HandlesCmdParameter(c.Parameter, value), c.Handled) << c.Parameter;
    EXPECT_EQ(value, c.Expected) << c.Parameter;
  }
  int handled = 0;
  for (const char* key : TFileOperationCommandKeys::Keys) {
    TValueExpected value = TValueExpected::veOptional;
    handled += TFileOperationCommandKeys::HandlesCmdParameter(std::string("-") + key, value);
  }
  EXPECT_EQ(handled, 15);
}

TEST(FileOperationKeys, HumanReadableText) {
  TFileOperationOptions o;
  o.Create("/srv/Archive", T::MoveOperation, {F::PreservePermissions}, C::KeepExisting, 1);
  o.CreateLogFile = true;
  EXPECT_EQ(TFileOperationCommandKeys::ToHumanReadableString(o),
            "Move to: \"/srv/Archive\", [Keep existing files, Directory level: \"1\", Preserve Permissions, Create Log "
            "file]");
  EXPECT_EQ(TFileOperationCommandKeys::ToHumanReadableString(TFileOperationOptions::NoOperation()), "");
}
