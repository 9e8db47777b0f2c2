// Fixtures of the content-search tests: files in given bytes, zip packages
// and grep as the reference for what a text contains.
#pragma once

#include "testsupport/Kiv.Test.SystemTempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

extern char** environ;

namespace kiv::contenttest {

// A failed ASSERT leaves only this helper, not the test that called it. The same holds for the
// other writers here, which return nothing because ASSERT needs a void function.
inline void WriteBytes(const std::string& pPath, const std::string& pBytes) {
  std::ofstream out(pPath, std::ios::binary | std::ios::trunc);
  // Written by length, so zero bytes within pBytes reach the file.
  out.write(pBytes.data(), static_cast<std::streamsize>(pBytes.size()));
  ASSERT_TRUE(out.good()) << pPath;
}

// A file of pSize bytes, zero apart from pBytes written at pOffset; sparse where the system allows.
inline void WriteSparse(const std::string& pPath, int64_t pSize, int64_t pOffset, const std::string& pBytes) {
  int fd = open(pPath.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
  ASSERT_GE(fd, 0);
  // Growing the empty file gives the zeros; the bytes are then laid over them. With size 1000 and
  // 3 bytes at offset 500 the file stays 1000 bytes long, but bytes reaching beyond pSize would
  // lengthen it.
  ASSERT_EQ(ftruncate(fd, pSize), 0);
  ASSERT_EQ(pwrite(fd, pBytes.data(), pBytes.size(), pOffset), static_cast<ssize_t>(pBytes.size()));
  close(fd);
}

// A zip package of the given parts, deflated unless pStored.
inline void WriteZip(const std::string& pPath, const std::vector<std::pair<std::string, std::string>>& pParts,
                     bool pStored = false) {
  int error = 0;
  zip_t* archive = zip_open(pPath.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  ASSERT_NE(archive, nullptr);
  for (const auto& [name, data] : pParts) {
    // The source only points at the data, which libzip reads no earlier than zip_close. That works
    // because the loop binds to the caller's parts instead of copying them.
    zip_source_t* source = zip_source_buffer(archive, data.data(), data.size(), 0);
    ASSERT_NE(source, nullptr);
    // A name given twice keeps one entry, with the later data.
    zip_int64_t index = zip_file_add(archive, name.c_str(), source, ZIP_FL_OVERWRITE);
    ASSERT_GE(index, 0);
    if (pStored) zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
  }
  // The archive is written to disk here, so errors in the data or the path may show up only now.
  ASSERT_EQ(zip_close(archive), 0);
}

// Gives the XML of the document part only; WriteZip makes a package of it. The paragraphs go in
// unescaped, so "&" or "<" must come as entities.
inline std::string Docx(const std::vector<std::string>& pParagraphs) {
  std::string body;
  for (const std::string& p : pParagraphs) body += "<w:p><w:r><w:t xml:space=\"preserve\">" + p + "</w:t></w:r></w:p>";
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
         "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>" +
         body + "</w:body></w:document>";
}

inline std::string CoreProperties(const std::string& pTitle) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><cp:coreProperties "
         "xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\" "
         "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:title>" +
         pTitle + "</dc:title><dc:creator>Ann Example</dc:creator></cp:coreProperties>";
}

// pBodyXml is markup, not text. pDoctype lands between the XML declaration and the root element,
// where XML expects it.
inline std::string Odt(const std::string& pBodyXml, const std::string& pDoctype = {}) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + pDoctype +
         "<office:document-content xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
         "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\"><office:body><office:text>" +
         pBodyXml + "</office:text></office:body></office:document-content>";
}

// How many lines of the file grep finds the fixed text in (-i: ignoring case), -1 when grep
// cannot run. The locale is UTF-8, so case is ignored beyond ASCII too.
inline int GrepCount(const std::string& pPath, const std::string& pText, bool pIgnoreCase) {
  int out[2];
  if (pipe(out) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's standard output becomes the pipe's write end.
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  // -c counts lines, not finds: "a a" on one line counts once for "a".
  std::vector<std::string> args = {"grep", "-c", "-F"};
  if (pIgnoreCase) args.push_back("-i");
  // "-e" and "--" keep a text or a path that begins with "-" from being taken for an option.
  args.insert(args.end(), {"-e", pText, "--", pPath});
  std::vector<char*> argv;
  // argv points into the strings of args, so args must not change from here on.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> envText = {"LC_ALL=C.UTF-8", "PATH=/usr/bin:/bin"};
  std::vector<char*> env;
  for (std::string& e : envText) env.push_back(e.data());
  env.push_back(nullptr);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, "grep", &actions, nullptr, argv.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  // The parent has to give up its own write end, or read would never see the end of the output and
  // the loop would hang.
  close(out[1]);
  std::string output;
  char buffer[256];
  ssize_t n;
  while (rc == 0 && (n = read(out[0], buffer, sizeof buffer)) > 0) output.append(buffer, static_cast<size_t>(n));
  close(out[0]);
  if (rc != 0) return -1;
  int status = 0;
  // Waiting comes after reading, so grep cannot block on a full pipe, and it leaves no zombie.
  waitpid(pid, &status, 0);
  // grep ends with 0 for a match and 1 for none, where it prints "0"; higher codes are errors.
  if (!WIFEXITED(status) || WEXITSTATUS(status) > 1) return -1;
  return std::atoi(output.c_str());
}

inline std::string TestDataFolder() { return KIV_TESTSUPPORT_DATA; }

} // namespace kiv::contenttest
