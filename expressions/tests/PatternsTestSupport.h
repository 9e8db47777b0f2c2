// A scanned item for the pattern tests: a path, its kind and an owner.
#pragma once

#include "expressions/Kiv.PatternMatchingEx.h"

#include <string>

namespace kiv::testing {

// The conversions give patterns and items the same column ids, so a test's target can be compared
// directly with what GetTarget returns.
inline TMetaData Target(TPatternTarget pTarget) { return TPatternTargetHelper::ToMetaData(pTarget); }
inline TMetaData View(TViewType pViewType) { return TViewTypeHelper::ToMetaData(pViewType); }

class TPatternTestItem : public TInterfacedObject, public virtual IScannedItem {
public:
  TPatternTestItem(std::string pFullPath, bool pFolder, std::string pOwner)
      : fFullPath(std::move(pFullPath)), fFolder(pFolder), fOwner(std::move(pOwner)) {}
  std::string GetFormattedString(const TShellColumnId& pColumn) override {
    // A path of the Windows form (a saved scan) is split at its own delimiter.
    const char* delimiters = fFullPath.find('/') == std::string::npos ? "\\" : "/";
    std::string path = fFullPath;
    // Without this, the folder "/d/abc/" would have an empty name instead of "abc". The size check
    // leaves a lone "/" as it is, and its name then comes out empty.
    if (path.size() > 1 && path.back() == *delimiters) path.pop_back();
    // With no delimiter in the path, find_last_of returns npos and adding 1 wraps to 0, so the
    // whole text becomes the name.
    std::string name = path.substr(path.find_last_of(delimiters) + 1);
    if (pColumn == View(TViewType::vt_Name)) return name;
    // The stored path is returned with any trailing delimiter, since only the local copy was
    // shortened.
    if (pColumn == View(TViewType::vt_FullPath) || pColumn == View(TViewType::vt_DisplayPath)) return fFullPath;
    if (pColumn == View(TViewType::vt_Owner)) return fOwner;
    if (pColumn == View(TViewType::vt_Extension)) {
      size_t dot = name.rfind('.');
      // The dot belongs to the extension: "a.tar.gz" gives ".gz", and a name without a dot gives
      // an empty text.
      return dot == std::string::npos ? std::string{} : name.substr(dot);
    }
    return {};
  }
  int64_t GetPlainValue(const TShellColumnId&) override { return 0; }
  std::string GetObjectName() override { return GetFormattedString(View(TViewType::vt_Name)); }
  std::string GetFullPath() override { return fFullPath; }
  TAttributes GetAttributes() override { return {}; }
  TKivFileTime GetLastAccessDate() override { return {}; }
  TKivFileTime GetLastChangeDate() override { return {}; }
  int64_t GetSize() override { return 0; }
  int64_t GetAllocated() override { return 0; }
  bool IsFolder() override { return fFolder; }
  TMetaDataArray GetSupportedMetaData() override { return {}; }

private:
  std::string fFullPath;
  bool fFolder;
  std::string fOwner;
};

inline Ref<IScannedItem> File(std::string pPath, std::string pOwner = "alice") {
  return Make<TPatternTestItem>(std::move(pPath), false, std::move(pOwner));
}
// The kind comes from the function called, not from the path, so a trailing delimiter is optional
// here.
inline Ref<IScannedItem> Folder(std::string pPath) { return Make<TPatternTestItem>(std::move(pPath), true, "alice"); }

} // namespace kiv::testing
