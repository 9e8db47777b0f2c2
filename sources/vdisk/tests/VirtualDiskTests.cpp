// Disk images made here with the system's own tools (mkntfs and ntfscp, sfdisk, sgdisk, xorriso,
// qemu-img), scanned through the "vdisk:" source: the files found must be those put in.
#include "sources/vdisk/Kiv.Enumerators.VirtualDisk.h"
#include "sources/vdisk/Kiv.VirtualDisk.Image.h"
#include "sources/vdisk/Kiv.VirtualDisk.Partitions.h"
#include "scan/enumerators/Kiv.Enumerators.Factory.h"
#include "lib/core/Kiv.Exceptions.h"
#include "testsupport/Kiv.Test.TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kiv {
namespace {

// Quotes a text for the shell: inside single quotes nothing is special but the quote itself, which
// is closed, escaped and opened again. So it's becomes 'it'\''s'. Every path put into a command
// needs this, since the folder and several images have blanks in their names.
std::string Q(const std::string& pText) {
  std::string out = "'";
  for (char c : pText) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// The subshell lets the redirection cover a whole chain or loop, and confines an exit inside the
// command to it. Only exit status 0 counts as success, so a tool that fails to start is a failure
// too.
bool Sh(const std::string& pCommand) { return std::system(("( " + pCommand + " ) >/dev/null 2>&1").c_str()) == 0; }

bool Have(const char* pTool) { return Sh(std::string("command -v ") + pTool); }

void WriteFile(const std::string& pPath, size_t pSize, char pFill) {
  std::ofstream out(pPath, std::ios::binary);
  out << std::string(pSize, pFill);
}

// In one read: images are tens of MiB, and a byte at a time took a minute in a sanitizer build.
std::vector<uint8_t> ReadAll(const std::string& pPath) {
  // Opened at the end, so that tellg gives the size. A file that cannot be opened gives -1, which
  // becomes an empty vector instead of a huge allocation.
  std::ifstream in(pPath, std::ios::binary | std::ios::ate);
  std::vector<uint8_t> bytes(static_cast<size_t>(std::max<std::streamoff>(0, in.tellg())));
  in.seekg(0);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

// Replaces the whole file, so a test can write its second damaged version over the first.
void WriteAll(const std::string& pPath, const std::vector<uint8_t>& pBytes) {
  std::ofstream out(pPath, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(pBytes.data()), std::streamsize(pBytes.size()));
}

// What a walk of a listing finds: the files with their sizes by path below the listing, and the
// error of every folder that could not be listed.
struct TFound {
  std::map<std::string, int64_t> Files;
  std::map<std::string, std::string> Errors;
  std::vector<std::string> TopFolders;
};

// Recurses into folders and catches errors at each level, so a folder that fails is noted under
// its own prefix while its siblings are still walked. Entries found before the error are kept. The
// root's own error is stored under the empty prefix.
void Walk(IHierarchicalEnumerator& pEnumerator, const std::string& pPrefix, TFound& pFound, int pDepth = 0) {
  try {
    while (pEnumerator.Next()) {
      std::string name = pEnumerator.GetObjectName();
      // Noted before the folder check, so a file at the top would show up here as well and break
      // the comparisons of TopFolders.
      if (pDepth == 0) pFound.TopFolders.push_back(name);
      if (pEnumerator.IsFolder()) {
        Ref<IHierarchicalEnumerator> child = pEnumerator.GetChildHierarchicalEnumerator();
        if (child) Walk(*child, pPrefix + name + "/", pFound, pDepth + 1);
      } else {
        pFound.Files[pPrefix + name] = pEnumerator.GetSize();
      }
    }
  } catch (const EOSError& e) {
    pFound.Errors[pPrefix] = e.Message();
  }
}

// A path that the source does not take gives an empty result without errors, just like an empty
// listing. Tests that depend on the difference call CreateForPath themselves.
TFound Scan(const std::string& pPath) {
  // CreateForPath takes its path by non-const reference, so it gets a copy.
  std::string path = pPath;
  Ref<IHierarchicalEnumerator> enumerator =
      TVirtualDiskEnumerator::CreateForPath(path, THierarchicalEnumeratorOptions());
  TFound found;
  if (enumerator) Walk(*enumerator, "", found);
  return found;
}

// The sizes all differ, so an entry shown with another file's size fails the comparison.
const std::map<std::string, int64_t> NtfsFiles{{"alpha.bin", 10000}, {"beta.txt", 123}, {"gamma.dat", 70000}};
constexpr int ManyFiles = 300;
const std::map<std::string, int64_t> IsoFiles{{"top/one.bin", 5000}, {"top/sub/two.bin", 3000}, {"three.txt", 17}};

// Puts a folder before each path, as Walk does for a volume: "beta.txt" below "Partition 1/"
// becomes "Partition 1/beta.txt".
std::map<std::string, int64_t> Below(const std::map<std::string, int64_t>& pFiles, const std::string& pFolder) {
  std::map<std::string, int64_t> result;
  for (const auto& [path, size] : pFiles) result[pFolder + path] = size;
  return result;
}

// For a path in both maps the entry of pA stays, as insert does not overwrite. The maps joined
// here lie under different partitions and share no path.
std::map<std::string, int64_t> Merge(std::map<std::string, int64_t> pA, const std::map<std::string, int64_t>& pB) {
  pA.insert(pB.begin(), pB.end());
  return pA;
}

// The images, made once for all tests (in a folder whose name has a blank and an accent).
class VirtualDiskImages : public ::testing::Test {
protected:
  // Runs once before the first test. A missing tool or a failed command only sets sMissing, and
  // SetUp then skips every test instead of failing it. Each step starts with the result so far, so
  // nothing runs after the first failure.
  static void SetUpTestSuite() {
    for (const char* tool : {"mkntfs", "ntfscp", "sfdisk", "sgdisk", "xorriso", "qemu-img"})
      if (!Have(tool)) {
        sMissing = std::string(tool) + " is not installed";
        return;
      }
    sTemp = std::make_unique<test::TTempDir>("kiv vdisk é");
    const std::string d = sTemp->Path();
    std::filesystem::create_directories(d + "/ntfs");
    std::filesystem::create_directories(d + "/iso/top/sub");
    char fill = 'a';
    // Each file is filled with its own letter. The maps are walked in key order, so the NTFS files
    // get a to c, and three.txt, top/one.bin and top/sub/two.bin get d to f.
    for (const auto& [name, size] : NtfsFiles) WriteFile(d + "/ntfs/" + name, size_t(size), fill++);
    for (const auto& [name, size] : IsoFiles) WriteFile(d + "/iso/" + name, size_t(size), fill++);
    std::string ntfs = d + "/volume.ntfs", iso = d + "/volume.iso";
    // 8 MiB are 16384 sectors of 512 bytes, exactly the size given to the first MBR partition
    // below. Changing one means changing the other. -F is needed because mkntfs would otherwise
    // refuse a regular file.
    bool ok = Sh("truncate -s 8M " + Q(ntfs) + " && mkntfs -F -f -q " + Q(ntfs));
    for (const auto& [name, size] : NtfsFiles)
      ok = ok && Sh("ntfscp -q " + Q(ntfs) + " " + Q(d + "/ntfs/" + name) + " " + Q(name));
    // Rock Ridge and Joliet store the lower-case names as they are, and the tests compare names
    // exactly.
    ok = ok && Sh("xorriso -as mkisofs -quiet -R -J -o " + Q(iso) + " " + Q(d + "/iso"));
    // MBR: NTFS, a partition that only shows the ext signature, an extended partition whose
    // logical partition holds the ISO 9660 volume.
    std::string mbr = d + "/disk mbr.img";
    // The sectors join without gaps: 4096 + 16384 = 20480, 20480 + 8192 = 28672. The extended
    // partition runs from 28672 to 63488, and its logical partition at 30720 leaves room before it
    // for its own table. That logical partition gets number 5, while the extended one (3) is no
    // volume.
    ok = ok &&
         Sh("truncate -s 64M " + Q(mbr) +
            " && printf 'label: dos\\nstart=4096, size=16384, type=7\\n"
            "start=20480, size=8192, type=83\\nstart=28672, size=34816, type=5\\nstart=30720, size=8192, type=83\\n' | "
            "sfdisk -q " +
            Q(mbr));
    // conv=notrunc keeps what follows the written range; without it dd would cut the disk off
    // after the volume. The seek values here and below are the partition starts in sectors and
    // must follow the table above.
    ok = ok && Sh("dd if=" + Q(ntfs) + " of=" + Q(mbr) + " bs=512 seek=4096 conv=notrunc status=none");
    // The ext superblock starts 1024 bytes into the volume and has its magic 0xEF53 at offset 56,
    // hence 1080. It is stored low byte first: 0x53 (octal 123), then 0xEF (octal 357).
    ok = ok && Sh("printf '\\123\\357' | dd of=" + Q(mbr) + " bs=1 seek=$((20480*512+1080)) conv=notrunc status=none");
    ok = ok && Sh("dd if=" + Q(iso) + " of=" + Q(mbr) + " bs=512 seek=30720 conv=notrunc status=none");
    std::string gpt = d + "/disk gpt.img";
    // Partition 2 gets no contents, so its zero bytes must be told as Empty. Start 0 lets sgdisk
    // choose the next free place.
    ok = ok && Sh("truncate -s 32M " + Q(gpt) +
                  " && sgdisk -o -n 1:2048:+8M -t 1:0700 -c 1:data -n 2:0:+4M -t 2:8300 " + Q(gpt));
    ok = ok && Sh("dd if=" + Q(ntfs) + " of=" + Q(gpt) + " bs=512 seek=2048 conv=notrunc status=none");
    // An MFT larger than one read of the MFT reader: 300 more records.
    std::string many = d + "/many.ntfs", small = d + "/small";
    WriteFile(small, 2, 'z');
    ok = ok &&
         Sh("truncate -s 8M " + Q(many) + " && mkntfs -F -f -q " + Q(many) + " && for i in $(seq 1 " +
            std::to_string(ManyFiles) + "); do ntfscp -q " + Q(many) + " " + Q(small) + " f$i.txt || exit 1; done");
    // sgdisk chooses the start of partition 3, so the seek value is read back from its report
    // rather than fixed here.
    ok = ok && Sh("sgdisk -n 3:0:+8M -t 3:0700 " + Q(gpt) + " && dd if=" + Q(many) + " of=" + Q(gpt) +
                  " bs=512 seek=$(sgdisk -i 3 " + Q(gpt) +
                  " | sed -n 's/^First sector: \\([0-9]*\\).*/\\1/p') conv=notrunc status=none");
    // All three containers are made from the finished MBR disk, so they must come after the last
    // write to it.
    ok = ok && Sh("qemu-img convert -f raw -O vpc -o subformat=fixed " + Q(mbr) + " " + Q(d + "/fixed.vhd"));
    ok = ok && Sh("qemu-img convert -f raw -O vpc " + Q(mbr) + " " + Q(d + "/dynamic.vhd"));
    ok = ok && Sh("qemu-img convert -f raw -O vhdx " + Q(mbr) + " " + Q(d + "/disk.vhdx"));
    if (!ok) sMissing = "the test images could not be made";
  }
  static void TearDownTestSuite() { sTemp.reset(); }
  void SetUp() override {
    if (!sMissing.empty()) GTEST_SKIP() << sMissing;
  }
  // Needs sTemp, which is not set when a tool is missing. The skip in SetUp keeps the tests from
  // getting here in that case.
  static std::string File(const std::string& pName) { return sTemp->File(pName); }

  // Empty when the images are ready, otherwise the reason with which each test is skipped.
  static inline std::string sMissing;
  static inline std::unique_ptr<test::TTempDir> sTemp;
};

// The same guest disk in four containers must give the same listing. Partition 2 is listed as a
// folder although it cannot be read, and its error must not keep partition 5 from being walked.
TEST_F(VirtualDiskImages, EveryContainerShowsTheFilesPutIntoItsPartitions) {
  for (const char* name : {"disk mbr.img", "fixed.vhd", "dynamic.vhd", "disk.vhdx"}) {
    SCOPED_TRACE(name);
    TFound found = Scan("vdisk:" + File(name));
    EXPECT_EQ(found.TopFolders, (std::vector<std::string>{"Partition 1", "Partition 2", "Partition 5"}));
    EXPECT_EQ(found.Files, Merge(Below(NtfsFiles, "Partition 1/"), Below(IsoFiles, "Partition 5/")));
    // An assertion rather than an expectation, since the next lines dereference begin().
    ASSERT_EQ(found.Errors.size(), 1u);
    EXPECT_EQ(found.Errors.begin()->first, "Partition 2/");
    EXPECT_NE(found.Errors.begin()->second.find("ext2/ext3/ext4 file system: mount it read-only"), std::string::npos)
        << found.Errors.begin()->second;
  }
}

TEST_F(VirtualDiskImages, FormatsAreToldByTheirSignatures) {
  const std::pair<const char*, TDiskImageFormat> cases[] = {{"disk mbr.img", TDiskImageFormat::Raw},
                                                            {"fixed.vhd", TDiskImageFormat::VhdFixed},
                                                            {"dynamic.vhd", TDiskImageFormat::VhdDynamic},
                                                            {"disk.vhdx", TDiskImageFormat::Vhdx}};
  const std::vector<uint8_t> raw = ReadAll(File("disk mbr.img"));
  for (const auto& [name, format] : cases) {
    SCOPED_TRACE(name);
    auto disk = TDiskImage::Open(std::make_shared<TImageFileBytes>(File(name)));
    EXPECT_EQ(disk->Format(), format);
    // A container may present a slightly larger disk than the raw image, so only the raw image's
    // length is compared.
    ASSERT_GE(disk->Length(), int64_t(raw.size()));
    // The guest's bytes, wherever the container keeps them.
    std::vector<uint8_t> bytes(raw.size());
    ASSERT_TRUE(disk->Read(0, bytes.size(), bytes.data())) << disk->LastError();
    // Compared as a bool, so a failure does not print the bytes of a 64 MiB disk.
    EXPECT_TRUE(bytes == raw);
  }
}

// Walks a GPT disk three times: intact, with the primary header damaged, and with both damaged.
// The first two must give the same 303 files, 3 from partition 1 and 300 from partition 3.
TEST_F(VirtualDiskImages, GptPartitionsAndTheirBackupHeader) {
  std::map<std::string, int64_t> expected = Below(NtfsFiles, "Partition 1/");
  for (int i = 1; i <= ManyFiles; ++i) expected["Partition 3/f" + std::to_string(i) + ".txt"] = 2;
  TFound found = Scan("vdisk:" + File("disk gpt.img"));
  EXPECT_EQ(found.Files, expected);
  auto disk = TDiskImage::Open(std::make_shared<TImageFileBytes>(File("disk gpt.img")));
  std::vector<TDiskVolume> volumes = ReadDiskVolumes(*disk);
  ASSERT_EQ(volumes.size(), 3u);
  EXPECT_EQ(volumes[0].Label, "data");
  EXPECT_EQ(volumes[0].FileSystem, TVolumeFileSystem::NTFS);
  EXPECT_EQ(volumes[0].Offset, 2048 * 512);
  EXPECT_EQ(volumes[1].FileSystem, TVolumeFileSystem::Empty);

  // A primary header that fails its check: the backup at the end of the disk serves.
  std::vector<uint8_t> bytes = ReadAll(File("disk gpt.img"));
  // The primary header is in sector 1. Byte 20 lies just behind its checksum field and is covered
  // by it, so the signature stays intact while the check fails.
  bytes[512 + 20] ^= 0xFF;
  std::string damaged = File("damaged gpt.img");
  WriteAll(damaged, bytes);
  EXPECT_EQ(Scan("vdisk:" + damaged).Files, expected);
  // Without the backup as well, the table is reported as damaged.
  bytes[bytes.size() - 512 + 20] ^= 0xFF;
  // The primary header in these bytes is still damaged, so now neither copy passes. The backup
  // header is the disk's last sector, hence the offset from the end.
  WriteAll(damaged, bytes);
  TFound none = Scan("vdisk:" + damaged);
  ASSERT_EQ(none.Errors.size(), 1u);
  EXPECT_NE(none.Errors.begin()->second.find("GPT partition table is damaged"), std::string::npos);
}

// A disc image has no partition table, so the whole disk is one volume, listed as "Volume" without
// a number.
TEST_F(VirtualDiskImages, AnIsoFileIsOneVolume) {
  // Taken by its extension alone, as the command line and the folder box name it.
  std::string iso = File("disc.ISO");
  std::filesystem::copy_file(File("volume.iso"), iso);
  TFound found = Scan(iso);
  EXPECT_EQ(found.TopFolders, std::vector<std::string>{"Volume"});
  EXPECT_EQ(found.Files, Below(IsoFiles, "Volume/"));
  EXPECT_TRUE(found.Errors.empty());
}

// A scan may neither need write access nor leave a trace. The mode alone does not stop root from
// writing, so the modification time and the bytes are compared as well.
TEST_F(VirtualDiskImages, TheImageIsReadWithReadOnlyRightsAndLeftUnchanged) {
  std::string copy = File("read only.vhdx");
  std::filesystem::copy_file(File("disk.vhdx"), copy);
  chmod(copy.c_str(), 0444);
  struct stat before {};
  stat(copy.c_str(), &before);
  std::vector<uint8_t> bytes = ReadAll(copy);
  EXPECT_EQ(Scan(copy).Files.size(), NtfsFiles.size() + IsoFiles.size());
  struct stat after {};
  stat(copy.c_str(), &after);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  EXPECT_TRUE(ReadAll(copy) == bytes);
  // Nothing keeps the image open once its listings are gone.
  for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
    // With an error code a descriptor that cannot be resolved gives an empty path, which differs
    // from the copy, instead of an exception.
    std::error_code error;
    EXPECT_NE(std::filesystem::read_symlink(fd.path(), error).string(), copy);
  }
}

TEST_F(VirtualDiskImages, PathsTheSourceTakes) {
  // A folder with an image's extension must be left to others.
  std::filesystem::create_directories(File("folder.iso"));
  // Holds raw bytes under a VHDX name: taking a path without the prefix goes by the extension in
  // any case, not by the contents.
  std::filesystem::copy_file(File("disk mbr.img"), File("upper.VHDX"));
  const std::pair<std::string, bool> cases[] = {
      {File("upper.VHDX"), true},
      {File("disk mbr.img"), false},
      {"vdisk:" + File("disk mbr.img"), true},
      {"vdisk://" + File("disk mbr.img"), true},
      {File("folder.iso"), false},
      {File("missing.vhd"), false},
      {File("disk.vhdx") + "/", true},
  };
  for (const auto& [path, taken] : cases) {
    std::string text = path;
    EXPECT_EQ(static_cast<bool>(TVirtualDiskEnumerator::CreateForPath(text, THierarchicalEnumeratorOptions())), taken)
        << path;
  }
  // A named image that is missing is the source's, and its error names the file.
  std::string missing = "vdisk:" + File("missing.vhd");
  Ref<IHierarchicalEnumerator> enumerator =
      TVirtualDiskEnumerator::CreateForPath(missing, THierarchicalEnumeratorOptions());
  ASSERT_TRUE(enumerator);
  try {
    // Creating the enumerator does not fail for a missing image; the error comes with the first
    // Next.
    enumerator->Next();
    ADD_FAILURE() << "no error";
  } catch (const EOSError& e) {
    EXPECT_NE(e.Message().find("missing.vhd"), std::string::npos) << e.Message();
  }
}

TEST_F(VirtualDiskImages, TheFactoryHandsImagesToThisSource) {
  // The registry is shared by the whole process. Emptied first, it holds only this source, so no
  // other one can answer for the path.
  THierarchicalEnumeratorFactory::UnregisterAll();
  RegisterVirtualDiskEnumerator();
  Ref<IHierarchicalEnumerator> enumerator =
      THierarchicalEnumeratorFactory::CreateForPath(File("disk.vhdx"), THierarchicalEnumeratorOptions(), false);
  // Done before the assertion, which would leave the test and let the registration reach later
  // tests.
  THierarchicalEnumeratorFactory::UnregisterAll();
  ASSERT_TRUE(enumerator);
  EXPECT_EQ(enumerator->GetFormattedString(TMetaDataHelper::FromViewType(TViewType::vt_ProtocolPrefix)), "vdisk:");
  ASSERT_TRUE(enumerator->Next());
  EXPECT_EQ(enumerator->GetFullPath(), File("disk.vhdx") + "/Partition 1/");
  EXPECT_TRUE(enumerator->IsFolder());
  EXPECT_EQ(enumerator->GetSize(), 0);
}

TEST_F(VirtualDiskImages, AFolderInsideTheImageIsListedAgainByItsPath) {
  // As a refresh of one folder of the scan asks for it, with or without the prefix.
  const std::pair<std::string, std::map<std::string, int64_t>> cases[] = {
      {File("disk.vhdx") + "/Partition 5/top/", {{"one.bin", 5000}, {"sub/two.bin", 3000}}},
      {"vdisk:" + File("disk mbr.img") + "/Partition 1", NtfsFiles},
      {File("dynamic.vhd") + "/Partition 5/top/sub", {{"two.bin", 3000}}},
      // A raw image's volume as the scan names it: without the prefix.
      {File("disk mbr.img") + "/Partition 5/top/sub/", {{"two.bin", 3000}}},
  };
  for (const auto& [path, files] : cases) {
    SCOPED_TRACE(path);
    // The files are named relative to the folder asked for, so "Partition 5/top/" gives "one.bin"
    // and not "top/one.bin".
    TFound found = Scan(path);
    EXPECT_EQ(found.Files, files);
    EXPECT_TRUE(found.Errors.empty());
  }
  // A folder missing inside a volume is still this source's path: it is taken, and the walk
  // reports the error.
  TFound missing = Scan(File("disk.vhdx") + "/Partition 5/nothing");
  ASSERT_EQ(missing.Errors.size(), 1u);
  // Below another kind of file, or below an image but outside its volumes, nothing is taken.
  WriteFile(File("notes.txt"), 600, 'n');
  for (const std::string& other : {File("notes.txt") + "/Partition 1", File("disk mbr.img") + "/docs"}) {
    std::string text = other;
    EXPECT_FALSE(TVirtualDiskEnumerator::CreateForPath(text, THierarchicalEnumeratorOptions())) << other;
  }
  // The listing of the root itself names the image with the prefix, so that it is made again here.
  std::string path = "vdisk:" + File("disk mbr.img");
  Ref<IHierarchicalEnumerator> enumerator =
      TVirtualDiskEnumerator::CreateForPath(path, THierarchicalEnumeratorOptions());
  ASSERT_TRUE(enumerator);
  // The prefix matters here because an .img path without it is not taken, as PathsTheSourceTakes
  // shows.
  EXPECT_EQ(enumerator->GetFormattedString(TMetaDataHelper::FromViewType(TViewType::vt_PathWithoutName)),
            "vdisk:" + File("disk mbr.img") + "/");
}

// Damage: every header and table entry is checked against the file, and the error says where.
TEST_F(VirtualDiskImages, DamagedHeadersAreRefusedWithTheirReason) {
  // Damage changes a fresh copy of Image in memory, and Reason is a part of the message that must
  // come back. Opening alone has to fail; no volume is read.
  struct TCase {
    const char* Name;
    const char* Image;
    std::function<void(std::vector<uint8_t>&)> Damage;
    const char* Reason;
  };
  // The cuts leave the start intact. The dynamic header begins at byte 512 and is 1024 long, so
  // 1024 bytes hold only half of it. 1 MiB of a VHDX keeps its headers and region tables but not
  // the regions they point to.
  const TCase cases[] = {
      {"VHD footer checksum", "fixed.vhd", [](auto& b) { b[b.size() - 512 + 70] ^= 1; }, "VHD footer is damaged"},
      {"VHD disk larger than file", "fixed.vhd",
       [](auto& b) {
         b[b.size() - 512 + 48] = 0x7F; // the size's high byte; then the checksum again
         // The footer's checksum is the complement of the sum of its 512 bytes without the
         // checksum's own four at 64 to 67. It has to be right again, or the footer would be
         // refused for its checksum before the size is looked at.
         uint32_t sum = 0;
         for (size_t i = 0; i < 512; ++i)
           if (i < 64 || i >= 68) sum += b[b.size() - 512 + i];
         sum = ~sum;
         // Stored high byte first: k = 0 writes bits 24 to 31, k = 3 the lowest eight.
         for (int k = 0; k < 4; ++k) b[b.size() - 512 + 64 + k] = uint8_t(sum >> (24 - 8 * k));
       },
       "larger than the file"},
      {"dynamic header cut off", "dynamic.vhd", [&](auto& b) { b.resize(1024); }, "beyond the end of the file"},
      {"VHDX headers", "disk.vhdx",
       [](auto& b) {
         // The two headers are at 64 KiB and 128 KiB, each with its own checksum. Either one is
         // enough to open the file, so both are changed.
         b[64 * 1024 + 100] ^= 1;
         b[128 * 1024 + 100] ^= 1;
       },
       "both VHDX headers are damaged"},
      {"VHDX region tables", "disk.vhdx",
       [](auto& b) {
         // The region table also has two copies, at 192 KiB and 256 KiB; byte 40 lies in the first
         // entry of each.
         b[192 * 1024 + 40] ^= 1;
         b[256 * 1024 + 40] ^= 1;
       },
       "region tables are damaged"},
      {"VHDX cut short", "disk.vhdx", [](auto& b) { b.resize(1 << 20); }, "beyond the end of the file"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<uint8_t> bytes = ReadAll(File(c.Image));
    c.Damage(bytes);
    try {
      TDiskImage::Open(std::make_shared<TImageMemoryBytes>(bytes));
      ADD_FAILURE() << "opened";
    } catch (const EVirtualDiskError& e) {
      EXPECT_NE(std::string(e.what()).find(c.Reason), std::string::npos) << e.what();
    }
  }
}

TEST_F(VirtualDiskImages, ADamagedEntryFailsOnlyItsVolume) {
  // A dynamic VHD whose block under partition 1 (its MFT) points past the end of the file.
  std::vector<uint8_t> bytes = ReadAll(File("dynamic.vhd"));
  // The footer's copy at the start of the file gives the dynamic header at byte 16. That header
  // gives the block table at byte 16 and the block size at byte 32, all high byte first.
  uint64_t header = imagebytes::BE64(bytes.data() + 16);
  uint64_t table = imagebytes::BE64(bytes.data() + header + 16);
  uint32_t blockSize = imagebytes::BE32(bytes.data() + header + 32);
  ASSERT_GT(4096 * 512 / blockSize, 0u) << "partition 1 starts in the block of the partition table";
  // Partition 1 starts at 4096 * 512 = 2097152. With blocks of 2 MiB that is block 1, whose 4-byte
  // entry is at table + 4. Block 0 holds the MBR and must stay readable, hence the assertion
  // above.
  size_t entry = size_t(table + (4096 * 512 / blockSize) * 4);
  // 0xFFFFFFFF marks a block that is not stored and reads as zeros. The entry has to be one in use
  // for the damage to replace a real position.
  ASSERT_NE(imagebytes::BE32(bytes.data() + entry), 0xFFFFFFFFu);
  // Gives 0x7FFFFFFF, a sector number of about 1 TiB. It must not become 0xFFFFFFFF, which would
  // mean an absent block and no error.
  for (int k = 0; k < 4; ++k) bytes[entry + k] = k == 0 ? 0x7F : 0xFF;
  std::string damaged = File("damaged.vhd");
  WriteAll(damaged, bytes);
  TFound found = Scan(damaged);
  EXPECT_EQ(found.Files, Below(IsoFiles, "Partition 5/"));
  ASSERT_TRUE(found.Errors.count("Partition 1/"));
  EXPECT_NE(found.Errors["Partition 1/"].find("lies beyond the end of the file"), std::string::npos)
      << found.Errors["Partition 1/"];

  // An MBR entry that reaches past the end of the disk.
  std::vector<uint8_t> raw = ReadAll(File("disk mbr.img"));
  // Entries of 16 bytes start at 446, and the sector count is at byte 12 of an entry, low byte
  // first. Setting its high byte turns 8192 sectors into 0x10002000, about 128 GiB on a disk of 64
  // MiB.
  raw[446 + 16 + 12 + 3] = 0x10; // partition 2's sector count
  std::string beyond = File("beyond.img");
  WriteAll(beyond, raw);
  TFound cut = Scan("vdisk:" + beyond);
  EXPECT_EQ(cut.Files, Merge(Below(NtfsFiles, "Partition 1/"), Below(IsoFiles, "Partition 5/")));
  EXPECT_NE(cut.Errors["Partition 2/"].find("partition 2 lies beyond the end of the disk"), std::string::npos);
}

} // namespace
} // namespace kiv
