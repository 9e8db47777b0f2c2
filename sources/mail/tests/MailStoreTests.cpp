// Mail store files read as a scan source: the folders, item counts, subjects and sizes of two small
// PST files equal what pffexport writes out of them; typed paths open the same way; a truncated
// copy fails with a clear error; an exported message parses as an Internet message; nothing is
// ever written into a store; and the commands on a scanned store's items.
#include "scan/engine/Vastmere.Custom.Folder.h"
#include "scan/engine/Vastmere.Custom.Root.h"
#include "scan/enumerators/Kiv.Enumerators.Factory.h"
#include "lib/core/Kiv.ByteStreams.h"
#include "shell/namespace/Kiv.Shell.Columns.h"
#include "shell/namespace/KivShellBrowser.h"
#include "sources/mail/Kiv.Enumerators.Mail.h"
#include "sources/mail/Kiv.Mail.RootOperations.h"
#include "testsupport/Kiv.Test.Scan.h"
#include "testsupport/Kiv.Test.TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <regex>
#include <set>

namespace kiv {
namespace {

namespace fs = std::filesystem;

// Each store must hold "/Top of Personal Folders/Contacts" with exactly the two subjects the
// pffexport comparison asserts, so a store added here without them fails that test.
constexpr const char* cStores[] = {"dist-list.pst", "passworded.pst"};

// Reads in binary so that bytes compare unchanged; a file that cannot be opened gives an empty
// string, not an error.
std::string ReadFile(const std::string& pPath) {
  std::ifstream in(pPath, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The shell's "command -v" exits with 0 when it finds the program. The name goes into the command
// unquoted, so callers pass a bare program name.
bool HasTool(const std::string& pTool) {
  return std::system(("command -v " + pTool + " >/dev/null 2>&1").c_str()) == 0;
}

// What the scan or pffexport shows of one folder: its items' subjects and the sum of their sizes.
struct TFolderFacts {
  // A multiset, because several items of one folder may share a subject and each must count; its
  // sorting also makes the order of listing irrelevant.
  std::multiset<std::string> Subjects;
  // Holds the items directly in this folder; a subfolder has its own map entry, so adding up all
  // the entries counts nothing twice.
  int64_t Size = 0;
  // The map's own comparison needs this, and through it one EXPECT_EQ checks whole stores.
  bool operator==(const TFolderFacts&) const = default;
};
using TStoreFacts = std::map<std::string, TFolderFacts>;

// The message classes pffexport leaves out of its export (it logs them as skipped), and how many
// items it skipped.
struct TSkipped {
  // Walk compares these with the source's description column. Two skipped items of one class leave
  // one name here but raise Count by two.
  std::set<std::string> Classes;
  int Count = 0;
};

// Serves the failure messages: one line for each folder, such as "/Inbox: 120 bytes; [a] [b]". The
// store's top has an empty name, so its line starts with the colon.
std::ostream& operator<<(std::ostream& pOut, const TStoreFacts& pFacts) {
  for (const auto& [folder, facts] : pFacts) {
    pOut << "\n  " << folder << ": " << facts.Size << " bytes;";
    for (const std::string& subject : facts.Subjects) pOut << " [" << subject << "]";
  }
  return pOut;
}

// pffexport's folders: every folder of its export, an item being a folder "Message00001" holding
// "Message.txt" (likewise Appointment, Contact and the others), whose "Subject:" and "Size:" count.
TStoreFacts ExportFacts(const std::string& pStore, const std::string& pWork, TSkipped& pSkipped) {
  // The folder has to exist before the tool runs, because its log is written there beside the
  // export.
  fs::create_directories(pWork);
  const std::string target = pWork + "/export";
  // The single quotes are needed because the fixture's folder name contains a space.
  const std::string command =
      "pffexport -q -l '" + pWork + "/log' -t '" + target + "' '" + pStore + "' >/dev/null 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  std::ifstream log(pWork + "/log");
  // Captures the class between "of type: " and the hexadecimal number in brackets: a line ending
  // in "of type: IPM.Foo (0x1a)." yields "IPM.Foo". Log lines of another shape are passed over.
  const std::regex skipped("Skipped export of item: .* of type: (.*) \\(0x[0-9a-f]+\\)\\.");
  for (std::string line; std::getline(log, line);) {
    std::smatch match;
    if (!std::regex_search(line, match, skipped)) continue;
    pSkipped.Classes.insert(match[1].str());
    ++pSkipped.Count;
  }
  TStoreFacts facts;
  // Matches a whole name of letters and exactly five digits: "Message00001" yields "Message", so
  // "Message.txt" is looked for inside. A mail folder that merely has such a name lacks that text
  // file and is walked as a folder.
  const std::regex item("([A-Za-z]+)[0-9]{5}");
  // A std::function rather than auto, since the lambda calls itself by name for the subfolders.
  std::function<void(const fs::path&, const std::string&)> walk = [&](const fs::path& pFolder,
                                                                      const std::string& pName) {
    // Indexing creates the entry even for an empty folder, so empty folders take part in the
    // comparison as well. The reference stays valid while the recursion adds further folders,
    // because a std::map does not move its elements.
    TFolderFacts& here = facts[pName];
    for (const auto& entry : fs::directory_iterator(pFolder)) {
      if (!entry.is_directory()) continue;
      const std::string name = entry.path().filename().string();
      std::smatch match;
      if (std::regex_match(name, match, item) && fs::exists(entry.path() / (match[1].str() + ".txt"))) {
        std::ifstream text(entry.path() / (match[1].str() + ".txt"));
        std::string subject;
        for (std::string line; std::getline(text, line);) {
          // Starts looking right behind the eight characters of "Subject:" and drops the padding,
          // so "Subject:", two tabs and "abc" give "abc". An item without such a line counts with
          // an empty subject.
          if (line.starts_with("Subject:")) subject = line.substr(line.find_first_not_of(" \t", 8));
          // stoll skips the blanks behind the colon and stops after the digits, so neither padding
          // nor trailing text matters.
          if (line.starts_with("Size:")) here.Size += std::stoll(line.substr(5));
        }
        here.Subjects.insert(subject);
        // The item's own folder is not entered, which keeps its attachments from showing up as
        // mail folders.
        continue;
      }
      // The top is "", so keys take the form "/Top of Personal Folders/Contacts", the same form
      // Walk builds; the two maps could not be compared otherwise.
      walk(entry.path(), pName + "/" + name);
    }
  };
  walk(target + ".export", "");
  return facts;
}

// The same facts from the source: a message is a file, a message with attachments a folder of
// the message and its attachments, whose total is the message's size.
void Walk(const Ref<IHierarchicalEnumerator>& pEnumerator, const std::string& pName, TStoreFacts& pFacts,
          const TSkipped& pLeaveOut = {}, int* pLeftOut = nullptr) {
  // Creates the entry before the first item is read, as ExportFacts does, so that an empty folder
  // appears on both sides.
  TFolderFacts& here = pFacts[pName];
  while (pEnumerator->Next()) {
    // A left-out item is dropped whole, attachments included. A caller that passes classes must
    // pass the counter too; with the default empty set this branch is never taken and the null
    // pointer is never followed.
    if (pLeaveOut.Classes.count(pEnumerator->GetFormattedString(scan_test::VT(TViewType::vt_Description)))) {
      ++*pLeftOut;
      continue;
    }
    const std::string name = pEnumerator->GetObjectName();
    const std::string subject = pEnumerator->GetFormattedString(TShellColumns::Subject());
    const std::string type = pEnumerator->GetFormattedString(scan_test::VT(TViewType::vt_FileType));
    if (!pEnumerator->IsFolder()) {
      here.Subjects.insert(subject);
      here.Size += pEnumerator->GetSize();
      continue;
    }
    Ref<IHierarchicalEnumerator> child = pEnumerator->GetChildHierarchicalEnumerator();
    // The folder of a message with attachments counts as one item of the mail folder. Its parts
    // are walked into a separate map, of which just the size sum at "" is kept, so the attachments
    // add neither subjects nor folders to the result.
    if (type == "Mail item") {
      here.Subjects.insert(subject);
      TStoreFacts parts;
      Walk(child, "", parts);
      here.Size += parts[""].Size;
      continue;
    }
    Walk(child, pName + "/" + name, pFacts, pLeaveOut, pLeftOut);
  }
}

// Takes the path by value, so the factory works on a copy and the caller's string stays as it was.
Ref<IHierarchicalEnumerator> EnumeratorFor(std::string pPath) {
  return THierarchicalEnumeratorFactory::CreateForPath(pPath, {}, false);
}

class MailStore : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    // Clearing the registry first leaves the mail source as the one that answers, so a result from
    // the factory in these tests comes from it, even for a path without a prefix.
    THierarchicalEnumeratorFactory::UnregisterAll();
    TMailStoreEnumerator::Register();
  }

  void SetUp() override {
    // CTest names the data folder; started by hand, the binary finds it beside this file.
    const char* named = std::getenv("KIV_TEST_DATA");
    const std::string data = named ? named : (fs::path(__FILE__).parent_path() / "data").string();
    for (const char* store : cStores) {
      // Each test works on its own copies; a missing data file makes copy_file throw, which fails
      // the test at once.
      fs::copy_file(data + "/" + store, fWork.Path() + "/" + store);
      // Replaces the mode with read permission alone, so for an ordinary user an attempt to open
      // the store for writing fails. The folder itself stays writable, which is enough to remove
      // the copies later.
      fs::permissions(fWork.Path() + "/" + store, fs::perms::owner_read | fs::perms::group_read);
    }
  }

  std::string Store(const char* pName) const { return fWork.Path() + "/" + pName; }

  // A new folder for each test. The space and the accented letter in its name run through all
  // store paths, URLs and shell commands below.
  test::TTempDir fWork{"kiv-mail é x"};
};

TEST_F(MailStore, FoldersItemsAndSizesEqualWhatPffexportFinds) {
  if (!HasTool("pffexport")) GTEST_SKIP() << "pffexport (Debian pff-tools) is not installed";
  for (const char* name : cStores) {
    SCOPED_TRACE(name);
    const std::string store = Store(name);
    TSkipped skipped;
    // Must come before Walk, because it fills in the skipped classes that Walk leaves out.
    TStoreFacts expected = ExportFacts(store, fWork.Path() + "/" + name + ".x", skipped);
    TStoreFacts found;
    int leftOut = 0;
    Walk(EnumeratorFor("outlook://" + store), "", found, skipped, &leftOut);
    // Guards the comparison that follows: if the source lost an item of a skipped class, or left
    // out one that pffexport did export, the counts would differ.
    EXPECT_EQ(leftOut, skipped.Count) << "the items pffexport skips are listed here all the same";
    EXPECT_EQ(found, expected) << "found:" << found << "\npffexport:" << expected;
    // Has to precede the indexing below, which would otherwise create an empty entry for a folder
    // that was not found.
    ASSERT_TRUE(found.count("/Top of Personal Folders/Contacts"));
    EXPECT_EQ(found["/Top of Personal Folders/Contacts"].Subjects,
              (std::multiset<std::string>{"contact name 1", "test dist list"}));
    fs::remove_all(fWork.Path() + "/" + name + ".x");
  }
}

TEST_F(MailStore, TypedPathsAndFolderPathsOpenTheSameWay) {
  const std::string store = Store("dist-list.pst");
  struct TCase {
    std::string Path;
    std::set<std::string> Names;
  } cases[] = {
      {"outlook://" + store + "/Top of Personal Folders/Contacts", {"contact name 1.eml", "test dist list.eml"}},
      {"outlook:" + store + "/Top of Personal Folders/Contacts", {"contact name 1.eml", "test dist list.eml"}},
      {store + "/Top of Personal Folders/Contacts", {"contact name 1.eml", "test dist list.eml"}},
      // A folder below the store's first folder is found by its own name too.
      {"outlook://" + store + "/Contacts", {"contact name 1.eml", "test dist list.eml"}},
      {"outlook://" + store + "/Top of Personal Folders/Calendar/Test appointment",
       {"Test appointment.eml", "Untitled.eml", "Untitled (2).eml"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Path);
    Ref<IHierarchicalEnumerator> enumerator = EnumeratorFor(c.Path);
    ASSERT_TRUE(enumerator);
    EXPECT_EQ(enumerator->GetFormattedString(scan_test::VT(TViewType::vt_ProtocolPrefix)), "outlook:");
    std::set<std::string> names;
    while (enumerator->Next()) {
      names.insert(enumerator->GetObjectName());
      EXPECT_EQ(enumerator->GetFullPath().rfind("outlook://" + store + "/", 0), 0u) << enumerator->GetFullPath();
    }
    EXPECT_EQ(names, c.Names);
  }
  // A path of a file that is no store, or of no file, is none of this source's unless it says so.
  std::ofstream(fWork.Path() + "/plain.txt") << "x";
  std::string plain = fWork.Path() + "/plain.txt", missing = fWork.Path() + "/gone.pst";
  TMailPath parsed;
  // Without a prefix a path must name an existing store: this file exists but is no store, and the
  // next has the right extension but does not exist.
  EXPECT_FALSE(TMailPath::TryParse(plain, parsed));
  EXPECT_FALSE(TMailPath::TryParse(missing, parsed));
  EXPECT_FALSE(TMailPath::TryParse("OUTLOOK://" + store, parsed)) << "the prefix is taken in lower case only";
  // With the prefix the path is taken although the file is missing, and the file part is still
  // split off correctly before "/Inbox". The failure comes later, when the store is read.
  ASSERT_TRUE(TMailPath::TryParse("outlook://" + missing + "/Inbox", parsed));
  EXPECT_EQ(parsed.File, missing);
  // Creating the enumerator must not throw, as this line stands outside the try; the error is due
  // at the first Next.
  Ref<IHierarchicalEnumerator> gone = EnumeratorFor("outlook://" + missing);
  try {
    gone->Next();
    ADD_FAILURE() << "a missing store raises";
  } catch (const EOSError& e) {
    EXPECT_NE(e.Message().find(missing), std::string::npos) << e.Message();
  }
}

TEST_F(MailStore, TheStoresOpenedBeforeAreListedUnderTheStar) {
  const std::string first = Store("dist-list.pst"), second = Store("passworded.pst");
  // A root made for a store, as the program makes one for every scan, puts it on the list.
  for (const std::string& store : {first, second}) Make<TMailRoot>(nullptr, EnumeratorFor(store), store)->Dispose();
  for (const char* path : {"outlook://*", "outlook://", "outlook:"}) {
    SCOPED_TRACE(path);
    Ref<IHierarchicalEnumerator> all = EnumeratorFor(path);
    std::vector<std::string> stores;
    while (all->Next()) {
      // The list may also hold stores from elsewhere, so entries outside this test's folder are
      // ignored.
      if (all->GetFullPath().find(fWork.Path()) == std::string::npos) continue;
      EXPECT_TRUE(all->IsFolder());
      stores.push_back(all->GetFullPath());
      Ref<IHierarchicalEnumerator> child = all->GetChildHierarchicalEnumerator();
      ASSERT_TRUE(child && child->Next());
    }
    EXPECT_EQ(stores, (std::vector<std::string>{"outlook://" + second, "outlook://" + first})) << "newest first";
  }
  // The tree names what is below the list by the store's name in the list, which finds the store.
  TMailPath below;
  // The first part is looked up in the list by the store's name, and "%20" in the folder part is
  // decoded to a space.
  ASSERT_TRUE(TMailPath::TryParse("outlook://dist-list.pst/Top%20of%20Personal%20Folders/Contacts", below));
  EXPECT_EQ(below.File, first);
  EXPECT_EQ(below.Folder, (std::vector<std::string>{"Top of Personal Folders", "Contacts"}));
  // Two stores of one file name are named by their whole paths.
  fs::create_directories(fWork.Path() + "/other");
  const std::string twin = fWork.Path() + "/other/dist-list.pst";
  fs::copy_file(first, twin);
  Make<TMailRoot>(nullptr, EnumeratorFor(twin), twin)->Dispose();
  std::map<std::string, std::string> named;
  Ref<IHierarchicalEnumerator> all = EnumeratorFor("outlook://*");
  while (all->Next())
    if (all->GetFullPath().find(fWork.Path()) != std::string::npos) named[all->GetObjectName()] = all->GetFullPath();
  // The map is keyed by name, so three entries prove that the names differ; if both
  // "dist-list.pst" files had one name, the second would overwrite the first and leave two.
  ASSERT_EQ(named.size(), 3u);
  for (const auto& [name, path] : named) {
    SCOPED_TRACE(name);
    EXPECT_EQ(name.find('/'), std::string::npos);
    ASSERT_TRUE(TMailPath::TryParse("outlook://" + name + "/Contacts", below));
    EXPECT_EQ("outlook://" + below.File, path);
  }
}

TEST_F(MailStore, ATruncatedCopyFailsWithAClearErrorAndAnUnreadableFolderKeepsTheRest) {
  const std::string whole = ReadFile(Store("dist-list.pst"));
  struct TCase {
    size_t Length;
    // What the error names, and what is read all the same; none where the store cannot be opened.
    std::string Failed;
    // These names must be among those read; further names may appear without failing the case.
    std::set<std::string> Kept;
  } cases[] = {
      {0, "cannot be read as a mail store", {}},
      {512, "cannot be read as a mail store", {}},
      {65536, "is damaged", {}},
      // Cut inside the calendar's items: the calendar says so, the contacts are there.
      {150000, "Calendar", {"Contacts", "contact name 1.eml", "test dist list.eml", "Inbox"}},
      // Cut after what the store uses: it reads to the end.
      {200000, "", {"Contacts", "contact name 1.eml", "Test appointment", "Untitled (2).eml"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Length);
    const std::string cut = fWork.Path() + "/cut " + std::to_string(c.Length) + ".pst";
    // The temporary stream is closed at the end of this statement, so the cut file is complete on
    // disk before the store is opened.
    std::ofstream(cut, std::ios::binary) << whole.substr(0, c.Length);
    std::vector<std::string> failures;
    std::set<std::string> names;
    // The try sits inside each level of the recursion, so an error from Next ends that folder's
    // loop while its parent goes on. That is how the contacts are still collected after the
    // calendar fails.
    std::function<void(const Ref<IHierarchicalEnumerator>&)> walk =
        [&](const Ref<IHierarchicalEnumerator>& pEnumerator) {
          try {
            while (pEnumerator->Next()) {
              // Noted before going down, so a folder that then fails to list still has its name
              // recorded.
              names.insert(pEnumerator->GetObjectName());
              if (pEnumerator->IsFolder()) walk(pEnumerator->GetChildHierarchicalEnumerator());
            }
          } catch (const EOSError& e) {
            failures.push_back(e.Message());
          }
        };
    walk(EnumeratorFor("outlook://" + cut));
    // Handled apart because searching for an empty text succeeds in any message.
    if (c.Failed.empty()) {
      EXPECT_TRUE(failures.empty()) << ::testing::PrintToString(failures);
    } else {
      ASSERT_EQ(failures.size(), 1u) << ::testing::PrintToString(failures);
      EXPECT_NE(failures[0].find(c.Failed), std::string::npos) << failures[0];
      EXPECT_NE(failures[0].find(cut), std::string::npos) << "the error names the file: " << failures[0];
      EXPECT_EQ(failures[0].find("unknown error"), std::string::npos) << failures[0];
    }
    for (const std::string& kept : c.Kept) EXPECT_TRUE(names.count(kept)) << kept;
  }
}

TEST_F(MailStore, AnExportedMessageParsesWithItsSubjectAndSender) {
  if (!HasTool("python3")) GTEST_SKIP() << "python3 is not installed";
  const std::string store = Store("dist-list.pst");
  struct TCase {
    std::vector<std::string> Path;
    std::string Subject;
    std::string Attachments;
  } cases[] = {
      {{"Top of Personal Folders", "Contacts", "contact name 1.eml"}, "contact name 1", "0"},
      {{"Top of Personal Folders", "Calendar", "Test appointment", "Test appointment.eml"}, "Test appointment", "2"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Subject);
    std::shared_ptr<TMailStore> opened = TMailStore::Open(store);
    TMailEntry entry = opened->Find(c.Path);
    const std::string eml = fWork.Path() + "/item.eml";
    std::ofstream(eml, std::ios::binary) << opened->ReadContent(c.Path);
    const std::string script = fWork.Path() + "/parse.py";
    // A missing header prints as an empty line, which keeps the three lines in their places. The
    // count relies on a multipart message: otherwise the payload is a string whose characters lack
    // get_content_disposition, and the script fails.
    std::ofstream(script) << "import email, sys\n"
                             "m = email.message_from_binary_file(open(sys.argv[1], 'rb'))\n"
                             "print(m['Subject'] or '')\n"
                             "print(m['From'] or '')\n"
                             "print(sum(1 for p in m.get_payload() if p.get_content_disposition() == 'attachment'))\n";
    const std::string out = fWork.Path() + "/parsed.txt";
    ASSERT_EQ(std::system(("python3 '" + script + "' '" + eml + "' > '" + out + "'").c_str()), 0);
    std::ifstream parsed(out);
    std::string subject, sender, attachments;
    std::getline(parsed, subject);
    std::getline(parsed, sender);
    std::getline(parsed, attachments);
    EXPECT_EQ(subject, c.Subject);
    EXPECT_EQ(subject, entry.Subject);
    const std::string expectedSender = entry.SenderName.empty() && entry.SenderAddress.empty() ? "" : entry.SenderName;
    // The header has to begin with the sender's name, and the address may follow. For an empty
    // name find returns 0, so nothing is demanded of the header.
    EXPECT_EQ(sender.find(expectedSender), 0u) << sender;
    EXPECT_EQ(attachments, c.Attachments);
  }
}

TEST_F(MailStore, NothingIsWrittenIntoAStoreAndItIsOpenedReadOnly) {
  const std::string store = Store("passworded.pst");
  const std::string before = ReadFile(store);
  struct stat was {};
  ASSERT_EQ(stat(store.c_str(), &was), 0);
  // Held until the reset below, so the store is certainly open while the descriptors are listed.
  std::shared_ptr<TMailStore> opened = TMailStore::Open(store);
  // Every descriptor this process holds on the store is read-only.
  int descriptors = 0;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    // The link gives the resolved path of the open file, so the comparison needs a store path free
    // of symbolic links. The error_code form keeps a descriptor that has gone meanwhile from
    // throwing.
    if (fs::read_symlink(entry.path(), error).string() != store) continue;
    ++descriptors;
    std::ifstream info("/proc/self/fdinfo/" + entry.path().filename().string());
    for (std::string line; std::getline(info, line);) {
      if (!line.starts_with("flags:")) continue;
      // The kernel prints the flags in octal, hence base 8. For example, "0100000" masked with
      // O_ACCMODE leaves 0, which is O_RDONLY.
      EXPECT_EQ(std::stoi(line.substr(6), nullptr, 8) & O_ACCMODE, O_RDONLY);
    }
  }
  // Without this the loop would pass just as well when it found no descriptor of the store.
  EXPECT_GE(descriptors, 1);
  TStoreFacts facts;
  Walk(EnumeratorFor("outlook://" + store), "", facts);
  opened->ReadContent({"Top of Personal Folders", "Contacts", "contact name 1.eml"});
  // Gives up this test's hold before the file is checked again, so that whatever closing does is
  // covered too.
  opened.reset();
  struct stat is {};
  ASSERT_EQ(stat(store.c_str(), &is), 0);
  EXPECT_EQ(ReadFile(store), before);
  // The time is compared as well as the bytes, since writing identical content would leave the
  // bytes equal.
  EXPECT_EQ(is.st_mtim.tv_sec, was.st_mtim.tv_sec);
  EXPECT_EQ(is.st_mtim.tv_nsec, was.st_mtim.tv_nsec);
}

TEST(MailStoreNames, NamesAreCleanedAndVersionsComparedAsNumbers) {
  // The NUL case passes its length, because a plain literal would end at the NUL. In
  // "../../etc/passwd" the slashes go and the dots stay; "....etcpasswd" is neither "." nor "..",
  // so no fallback is used.
  struct {
    std::string Name, Clean;
  } names[] = {{"a/b\\c", "abc"},        {"..", "fallback"},
               {"", "fallback"},         {std::string("x\0y", 3), "xy"},
               {"  Re: hi  ", "Re: hi"}, {"../../etc/passwd", "....etcpasswd"},
               {"tab\there", "tabhere"}};
  for (const auto& n : names) EXPECT_EQ(TMailStore::CleanName(n.Name, "fallback"), n.Clean) << n.Name;
  // "10.0" against "9.9" tells numbers from text, as text order would put "10.0" first. In
  // "6.0.0.1000" the first part decides, whatever the last one is, and a part that is no number,
  // as in "1.x", does not satisfy the minimum.
  struct {
    std::string Have, Need;
    bool AtLeast;
  } versions[] = {{"20180714", "20180714", true},
                  {"20231205", "20180714", true},
                  {"20171231", "20180714", false},
                  {"6.0.0.1000", "5.0.0.2124", true},
                  {"5.0.0.2123", "5.0.0.2124", false},
                  {"10.0", "9.9", true},
                  {"1.x", "1.0", false}};
  for (const auto& v : versions)
    EXPECT_EQ(TMailStore::IsVersionAtLeast(v.Have, v.Need), v.AtLeast) << v.Have << " against " << v.Need;
  EXPECT_TRUE(TMailStore::IsVersionAtLeast(TMailStore::LibraryVersion(), "20180714"));
  EXPECT_NO_THROW(TMailStore::CheckLibraryVersion());
}

// A scan of a store by the root the program makes for it.
Ref<TMailRoot> ScanWithRoot(const std::string& pPath, scan_test::TScanWaiter& pWaiter) {
  std::string path = pPath;
  auto root = Make<TMailRoot>(nullptr, TMailStoreEnumerator::CreateForPath(path, {}), pPath);
  // The tree may be read once the wait has succeeded, so the root is returned after it. The caller
  // disposes of the root.
  root->Scan();
  EXPECT_TRUE(pWaiter.WaitFor(root.Get()));
  return root;
}

TEST_F(MailStore, ItemsOpenAndSaveAsFilesAndNothingChangesTheStore) {
  const std::string store = Store("dist-list.pst");
  scan_test::TScanWaiter waiter;
  auto root = ScanWithRoot(store, waiter);
  EXPECT_EQ(root->GetPath(), "outlook://" + store);
  Ref<IHierarchicalElement> top = root->GetHierarchicalObject();
  ASSERT_TRUE(top);
  // Walk keeps each folder's own items apart, so the plain sum over the folders is the store's
  // total, to be matched by the size the scan added up.
  EXPECT_EQ(top->GetPlainValue(scan_test::VT(TViewType::vt_Size)), [&] {
    TStoreFacts facts;
    Walk(EnumeratorFor(store), "", facts);
    int64_t total = 0;
    for (const auto& [folder, folderFacts] : facts) total += folderFacts.Size;
    return total;
  }()) << "the scan's total is the items' sizes";
  Ref<IHierarchicalElement> contacts = scan_test::Child(scan_test::Child(top, "Top of Personal Folders"), "Contacts");
  ASSERT_TRUE(contacts);
  // File nodes as a scan that keeps them makes them.
  std::map<std::string, Ref<IHierarchicalObject>> items;
  Ref<IHierarchicalEnumerator> enumerator = EnumeratorFor(store + "/Top of Personal Folders/Contacts");
  // Each node is made from the item the enumerator currently stands on, so it has to be created
  // before the next call of Next.
  while (enumerator->Next())
    items[enumerator->GetObjectName()] = Query<IHierarchicalObject>(
        TCustomFolderData::CreateChild(Query<IFolderData>(contacts), root.Get(), THierarchicalObjectType::htFile,
                                       Query<IHierarchicalBase>(enumerator)));
  // Indexing gives a null reference when the name was not listed, which the following assertion
  // catches.
  Ref<IHierarchicalObject> contact = items["contact name 1.eml"];
  ASSERT_TRUE(contact);
  Ref<IRootOperations> operations = RootOperationsOf(root.Get());
  // A borrowed pointer into the object that operations keeps alive; it must not be used beyond
  // that reference.
  auto* mail = dynamic_cast<TMailRootOperations*>(operations.Get());
  ASSERT_TRUE(mail);
  using A = TShellAction;
  const Ref<IHierarchicalObject> folder = Query<IHierarchicalObject>(contacts);
  EXPECT_TRUE(mail->IsCommandEnabled(TShellCommand(A::saOpen), contact));
  EXPECT_TRUE(mail->IsCommandEnabled(TShellCommand(TMailRootOperations::SaveAsVerb), contact));
  EXPECT_FALSE(mail->IsCommandEnabled(TShellCommand(A::saOpen), folder));
  EXPECT_TRUE(mail->IsCommandEnabled(TShellCommand(TMailRootOperations::SaveAsVerb), nullptr)) << "the root offers it";
  EXPECT_FALSE(mail->IsCommandEnabled(TShellCommand(A::saDelete), nullptr));
  // Each changing command is both disabled and refused when executed regardless, so the protection
  // does not rest on the caller asking IsCommandEnabled first.
  for (A action : {A::saDelete, A::saDeleteNoUndo, A::saRename, A::saCreateNewFolder, A::saPaste}) {
    EXPECT_FALSE(mail->IsCommandEnabled(TShellCommand(action), contact));
    try {
      mail->ExecuteCommand(contact, TShellCommand(action));
      ADD_FAILURE() << "the store is read-only";
    } catch (const Exception& e) {
      EXPECT_NE(e.Message().find(TMailRootOperations::ReadOnlyMessage), std::string::npos) << e.Message();
    }
  }
  EXPECT_FALSE(operations->GetStream(folder, TStreamRetrieval::NoRecall));
  const std::string content = TMailRootOperations::ContentOf(contact->GetFullPath());
  std::unique_ptr<TStream> stream = operations->GetStream(contact, TStreamRetrieval::NoRecall)->OpenStream();
  // One byte more than the expected content, so a stream that is too long shows up as a longer
  // result instead of being cut to fit. A single Read must deliver everything.
  std::string streamed(content.size() + 1, '\0');
  streamed.resize(static_cast<size_t>(stream->Read(streamed.data(), static_cast<int64_t>(streamed.size()))));
  EXPECT_EQ(streamed, content);
  EXPECT_NE(content.find("Subject: contact name 1\r\n"), std::string::npos);

  // Open hands a private copy to xdg-open.
  std::vector<std::string> launched;
  // Records the command instead of starting a program. The lambda refers to the local vector, so
  // the launcher has to be reset before this test ends.
  TCorvanel::SetLauncher([&](const std::vector<std::string>& pArgv, const std::string&) {
    launched = pArgv;
    return true;
  });
  mail->ExecuteCommand(contact, TShellCommand(A::saOpen));
  TCorvanel::SetLauncher(nullptr);
  ASSERT_EQ(launched.size(), 2u);
  EXPECT_EQ(launched[0], "xdg-open");
  EXPECT_TRUE(launched[1].ends_with(".eml")) << launched[1];
  struct stat copy {};
  ASSERT_EQ(stat(launched[1].c_str(), &copy), 0);
  // The copy holds the text of a mail, so only its owner may read or write it.
  EXPECT_EQ(copy.st_mode & 0777, 0600u);
  EXPECT_EQ(ReadFile(launched[1]), content);

  // Save as: a new file, a file replaced, never a folder or a pipe; no exec bit.
  const std::string saved = fWork.Path() + "/saved.eml";
  TShellCommand save(TMailRootOperations::SaveAsVerb);
  save.Destination = saved;
  mail->ExecuteCommand(contact, save);
  EXPECT_EQ(ReadFile(saved), content);
  // Saving over an existing file must replace it: had the content been appended, the comparison
  // below would still find "older" at the front.
  std::ofstream(saved) << "older";
  mail->ExecuteCommand(contact, save);
  EXPECT_EQ(ReadFile(saved), content);
  struct stat written {};
  ASSERT_EQ(stat(saved.c_str(), &written), 0);
  EXPECT_EQ(written.st_mode & 0111, 0u);
  const std::string pipe = fWork.Path() + "/pipe";
  // Opening a pipe for writing blocks until a reader comes, so the command must refuse it rather
  // than open it. The lstat afterwards shows that the pipe was not replaced by a regular file
  // either.
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  save.Destination = pipe;
  EXPECT_THROW(mail->ExecuteCommand(contact, save), EOSError);
  struct stat still {};
  ASSERT_EQ(lstat(pipe.c_str(), &still), 0);
  EXPECT_TRUE(S_ISFIFO(still.st_mode));
  // Looks over the destination folder after two successful saves and a refused one, so the failing
  // route has to clean up as well.
  for (const auto& entry : fs::directory_iterator(fWork.Path()))
    EXPECT_FALSE(entry.path().filename().string().starts_with(".vastmere-save")) << "no temporary left behind";
  // Ends the scan's tree while the waiter and the temporary folder still exist.
  root->Dispose();
}

} // namespace
} // namespace kiv
