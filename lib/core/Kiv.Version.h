// A four-number version with a free-text tail, and the version information of program files.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kiv {

enum class TFileInfoKey : uint8_t { fiAll, fiVersionAll, fiFileVersion, fiProductVersion, fiInternalName, fiProductName };

struct TVersion {
  int32_t fMajor = 0;
  int32_t fMinor = 0;
  int32_t fRevision = 0;
  int32_t fBugfix = 0;
  std::string fExtraInfo;

  struct TFileVersionInfo {
    std::string CompanyName, FileDescription, FileVersion, InternalName, LegalCopyRight, LegalTradeMarks,
        OriginalFileName, ProductName, ProductVersion, Comments, SpecialBuildStr, PrivateBuildStr, FileFunction;
    bool DebugBuild = false, PreRelease = false, SpecialBuild = false, PrivateBuild = false, Patched = false,
         InfoInferred = false;
  };

  static TVersion Create(int32_t pMajor, int32_t pMinor, int32_t pRevision, int32_t pBugfix);
  void Assign(int32_t pMajor, int32_t pMinor, int32_t pRevision, int32_t pBugfix);
  void Assign(const TVersion& pVersion) { *this = pVersion; }
  static TVersion Invalid();
  bool IsValid() const noexcept { return fMajor >= 0; }
  static TVersion Parse(std::string_view pVersionStr);
  std::string ToString() const;

  // A total order: major, minor, revision, then the bugfix number (unless pIgnoreBugfix), then
  // the extra texts ignoring the case of a-z. Fit for sorting and ordered containers.
  int CompareTo(const TVersion& pVersion, bool pIgnoreBugfix = false) const;
  // The matching test: the three numbers equal and the bugfix numbers equal, or either of them 0
  // (a missing fourth number matches any, and then the extra texts are not compared), or
  // ignored; otherwise the extra texts ignoring case. Not an equivalence relation: never use it
  // to sort.
  bool Equal(const TVersion& pVersion, bool pIgnoreBugfix = false) const;
  bool Greater(const TVersion& pVersion) const { return CompareTo(pVersion) > 0; }
  bool GreaterEqual(const TVersion& pVersion) const { return CompareTo(pVersion) >= 0; }
  bool Lesser(const TVersion& pVersion) const { return CompareTo(pVersion) < 0; }
  bool LesserEqual(const TVersion& pVersion) const { return CompareTo(pVersion) <= 0; }

  // Operators follow the total order.
  friend bool operator==(const TVersion& a, const TVersion& b) { return a.CompareTo(b) == 0; }
  friend auto operator<=>(const TVersion& a, const TVersion& b) { return a.CompareTo(b) <=> 0; }

  // major + minor / 10 + revision / 100: for display and stored numbers only, never to compare.
  double AsFloat() const noexcept;
  // The number's integer part is the major number, the first decimal the minor, the rest
  // (rounded, halves to even) the revision; a revision above 9 carries its tens into the minor.
  static TVersion FromFloat(double pVersionNumber);

  // One value of the version resource of pPath, or of the running program when pPath is empty.
  static std::string GetFileInfo(TFileInfoKey pKeyInfo, std::string_view pPath, bool pKeepLastAccessTime = false,
                                 bool pUseCache = true);
  static TVersion GetFileVersion(std::string_view pPath, bool pKeepLastAccessTime = false);
  // The file version as major.minor followed by the revision's digits (2.3.4.5 gives 2.34); -1
  // when there is none.
  static double GetFileVersionFloat(std::string_view pFileName, bool pKeepLastAccessTime = false);
  // True when the file beside the program named like it with pResFileExtension has the
  // program's version.
  static bool ResFileEqualsAppFileVersion(std::string_view pResFileExtension);

  // The version resource as a record; false (and an empty record) when the file has none.
  // EOSError when the file cannot be read.
  static bool ReadFileVersionInfo(std::string_view pPath, TFileVersionInfo& pInfo);
  // The program's own version information (its file carries no version resource here); set at
  // start-up, by default the application title and the build's version.
  static void SetProgramVersionInfo(const TFileVersionInfo& pInfo);
  static TFileVersionInfo GetProgramVersionInfo();
  // Empties the process-wide cache of GetFileInfo.
  static void ClearProductVersionCache();
};

} // namespace kiv
