/*
 * Maps the fixed view identifiers to keys and captions and back through one constant table that is
 * searched from the top. The same code turns GUIDs into text and identifiers, parses them strictly
 * and makes random ones. The list helpers treat a plain vector as an ordered set: they search it
 * linearly and keep the order of their first argument. No state is changed after start-up, so the
 * lookups need no lock.
 */
#include "model/Kiv.Presenter.Interfaces.h"

#include "lib/core/Kiv.Exceptions.h"
#include "lib/core/Kiv.Localization.h"
#include "lib/core/Kiv.StringUtils.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <sys/random.h>

namespace kiv {

namespace {

// The pointers refer to string literals, so an entry owns nothing. Key and caption are
// independent: ConfigureScans has a key but no caption, Basic Search a caption but no key.
struct TPresenterEntry {
  const char* Key;      // nullptr: none
  const char* Caption1; // nullptr: no caption
  const char* Caption2; // second translated part, nullptr when single
  TGUID ID;
};

// The order is visible to callers through KnownIDs, and AgeOfFilesIndex refers to a position in
// it. The size has to grow with the entries: too small a number fails to compile, but too large a
// one would add empty entries at the end.
constexpr std::array<TPresenterEntry, 38> Entries{{
    {"PieChart", "Folders", "Pie Chart", GuidOf("{5150E69B-0BFC-4B40-ACBA-08C1067CF840}")},
    {"BarChart", "Folders", "Bar Chart", GuidOf("{52D3CB8C-584F-43AE-B693-B7EE7D335306}")},
    {"Treemap", "Treemap Chart", nullptr, GuidOf("{C291B481-96A7-4A83-8108-BD24297FD2DF}")},
    {"ExtensionsBarChart", "Extensions", "Bar Chart", GuidOf("{2A1FEB54-09B5-4CDE-85B8-F638418E5DFB}")},
    {"ExtensionsMap", "Extensions", "Treemap Chart", GuidOf("{77196635-3B2B-45F9-B5DB-D052246F8C3A}")},
    {"UsersBarChart", "Users", "Bar Chart", GuidOf("{696DB6EA-7045-4E58-9148-FEEF3332F95A}")},
    {"UsersMap", "Users", "Treemap Chart", GuidOf("{565E0BD2-A182-4FEB-A433-6901FAED4DC7}")},
    {"AgeOfFilesChart", "Age of files", "Bar Chart", GuidOf("{B84E1DDF-AC14-4086-B138-C9B1E429310F}")},
    {"HistoryChart", "History", "Chart", GuidOf("{6C91A39C-53E6-41D4-A1D6-DA38728DE689}")},
    {"ExtensionsPieChart", "Extensions", "Pie Chart", GuidOf("{ACB618E8-F313-4214-B507-D83B15172128}")},
    {"UsersPieChart", "Users", "Pie Chart", GuidOf("{04C75278-8495-4676-9D6C-E6B840114B3E}")},
    {"SizeOfFilesChart", "Size of files", "Bar Chart", GuidOf("{3F423A02-9028-4269-B63E-E2E186B8F8F9}")},
    {"TopFilesList", "Top files", nullptr, GuidOf("{F8B6CC7A-3006-4030-BB89-3648CCDE64FB}")},
    {"Scantree", "Directory tree", nullptr, GuidOf("{2B51C689-03FB-4A5B-86AB-21A3DA602335}")},
    {"DetailsList", "Details", nullptr, GuidOf("{C3A81AE2-AC4C-4458-9F5C-D2916BB7AC19}")},
    {"ExtensionsList", "Extensions", nullptr, GuidOf("{50C126F5-1295-4E5C-8A1E-B9D505C5D902}")},
    {"UsersList", "Users", nullptr, GuidOf("{6FE27C00-2C5C-46B7-8395-F190907FD6B6}")},
    {"ScansList", "Drive List", nullptr, GuidOf("{58DDA5EC-D5FA-44C4-A943-12A1B1F65FF0}")},
    {"OverviewPanel", "Scan Overview", nullptr, GuidOf("{EFFAF4C7-D78F-48F6-B369-6369A4B3A337}")},
    {"DupfilesList", "Duplicate files", nullptr, GuidOf("{6F0B4C34-7F6B-4678-B9B6-9B49DBE9E2E3}")},
    {"SimilarFolders", "Duplicate folders", nullptr, GuidOf("{2F08EC91-BF79-4328-9F5C-822A73A0CCD7}")},
    {"SimilarFoldersTreemap", "Duplicate folders", "Treemap Chart", GuidOf("{4B1C5FF3-F90C-4EA3-9B83-783A3399C0A4}")},
    {"PermissionChanges", "Permission Changes", nullptr, GuidOf("{E6AE5189-C81D-473C-86E4-4D4CB41F1592}")},
    {"StatusBar", "Status Bar", nullptr, GuidOf("{01870B62-20A1-41D1-B264-768B6A066018}")},
    {"ShellCombo", "Directory Dropdown", nullptr, GuidOf("{F19518AA-76AF-44E6-B695-6F1FC645E474}")},
    {nullptr, nullptr, nullptr, GuidOf("{6B88032C-325B-4212-8888-D554088CC407}")},
    {nullptr, nullptr, nullptr, GuidOf("{3F77A7C0-D5EF-4660-BDAE-7A6B34929BC2}")},
    {"JumpList", "Jump List", nullptr, GuidOf("{BCC9C71B-EC94-495B-819B-75FB53DE2F13}")},
    {"BiggestSearch", "Biggest Files", nullptr, GuidOf("{AF44DBBF-E8B4-428B-B950-A2B1AEBC5E2F}")},
    {"OldestSearch", "Oldest Files", nullptr, GuidOf("{FDD41C9C-BB9C-4FE6-9167-12901663C2F8}")},
    {"TemporarySearch", "Temporary Files", nullptr, GuidOf("{BDB863F7-A2EF-48A5-9322-2921B1C94468}")},
    {"InternetSearch", "Internet Files", nullptr, GuidOf("{195B998E-C5E8-4975-8B40-FA92B59B5918}")},
    {"DuplicatesSearch", "Duplicate Search", nullptr, GuidOf("{0CF322A0-B424-423D-BFB6-F3A61CFAB4E0}")},
    {"UniqueSearch", "Unique Files", nullptr, GuidOf("{8E1F9EDF-5308-41B9-BD15-B304077CCC8B}")},
    {nullptr, "Basic Search", nullptr, GuidOf("{DD20B240-34EB-4383-BE9C-308469214818}")},
    {"CustomSearch", "Advanced Search", nullptr, GuidOf("{E65978EA-DA70-4A3E-AE99-30B358532CA5}")},
    {"ConfigureScans", nullptr, nullptr, GuidOf("{0821C84B-BA90-4764-95C0-88787E8839F7}")},
    {nullptr, "Results", nullptr, GuidOf("{38C7C5B9-D07F-40D1-94DB-A2AD8F05E91E}")},
}};

// Position of AgeOfFilesChart, counted from 0. An entry inserted above it requires this number to
// be raised, or the alternative keys in TryParseKey would lead to another view.
constexpr size_t AgeOfFilesIndex = 7;

// Gives nullptr for an identifier outside the table, which is no error here; each caller decides
// what that means.
const TPresenterEntry* FindEntry(const TPresenterID& pID) {
  for (const TPresenterEntry& e : Entries)
    if (e.ID == pID) return &e;
  return nullptr;
}

bool IsHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// "{" 8-4-4-4-12 hexadecimal digits "}".
bool IsBracedGUIDText(std::string_view pText) {
  // 38 is 32 digits, 4 dashes and 2 braces. Testing the size first also keeps the indexes below
  // within the text.
  if (pText.size() != 38 || pText.front() != '{' || pText.back() != '}') return false;
  for (size_t i = 1; i < 37; ++i) {
    // The brace takes index 0 and eight digits 1 to 8, so the first dash is at 9; groups of four
    // put the others at 14, 19 and 24, and the last twelve digits fill 25 to 36.
    bool dash = i == 9 || i == 14 || i == 19 || i == 24;
    if (dash ? pText[i] != '-' : !IsHex(pText[i])) return false;
  }
  return true;
}

} // namespace

const std::vector<TPresenterID>& TPresenterIDHelper::KnownIDs() {
  // Built at the first call; the language makes that initialization run once even with several
  // threads. The reference stays valid afterwards.
  static const std::vector<TPresenterID> ids = [] {
    std::vector<TPresenterID> r;
    for (const TPresenterEntry& e : Entries) r.push_back(e.ID);
    return r;
  }();
  return ids;
}

std::string TPresenterIDHelper::GetCaption(const TPresenterID& pID) {
  const TPresenterEntry* e = FindEntry(pID);
  // A known identifier can fail here too, since some entries have no caption.
  if (!e || !e->Caption1) throw ENotImplemented(GUIDToStr(pID) + " is no known TPresenterID");
  std::string caption = TLocalization::Translate(e->Caption1);
  // The parts are translated separately and joined with a space, so "Extensions" and "Bar Chart"
  // give "Extensions Bar Chart" when left untranslated.
  if (e->Caption2) caption += " " + TLocalization::Translate(e->Caption2);
  return caption;
}

std::string TPresenterIDHelper::ToKey(const TPresenterID& pID) {
  const TPresenterEntry* e = FindEntry(pID);
  if (e && e->Key) return e->Key;
  return GUIDToIdentifier(pID);
}

// Accepts a braced GUID even if the table doesn't hold it, so success doesn't mean that GetCaption
// will work for the result.
bool TPresenterIDHelper::TryParseKey(std::string_view pText, TPresenterID& pID) {
  pID = TGUID{};
  for (const TPresenterEntry& e : Entries)
    if (e.Key && SameText(pText, e.Key)) {
      pID = e.ID;
      return true;
    }
  // Two further names accepted for the age-of-files chart. ToKey doesn't give them back; it
  // answers with the key of the table.
  if (SameText(pText, "FileAgesChart") || SameText(pText, "AgeOfFiles")) {
    pID = Entries[AgeOfFilesIndex].ID;
    return true;
  }
  // The shape is checked first, so the accepted form doesn't depend on what else TryParse may
  // take. The empty GUID counts as a failure although it is well formed.
  if (IsBracedGUIDText(pText) && TGUID::TryParse(pText, pID)) return !(pID == TGUID{});
  // Clears whatever a failed TryParse may have left in the result.
  pID = TGUID{};
  return false;
}

std::string TPresenterIDHelper::GUIDToStr(const TGUID& pID) { return pID.ToString(); }

// Unlike TryParseKey it knows no keys and lets the empty GUID through as a valid value.
TGUID TPresenterIDHelper::StrToGUID(std::string_view pText) {
  TGUID id;
  if (!IsBracedGUIDText(pText) || !TGUID::TryParse(pText, id))
    throw EConvertError("'" + std::string(pText) + "' is not a valid GUID value");
  return id;
}

std::string TPresenterIDHelper::GUIDToIdentifier(const TGUID& pID) {
  std::string text = GUIDToStr(pID);
  // Cuts the first and last character, which are the braces: "{2B51C689-03FB-...}" turns into
  // "2B51C689_03FB_...".
  text = text.substr(1, text.size() - 2);
  std::replace(text.begin(), text.end(), '-', '_');
  return text;
}

TGUID TPresenterIDHelper::NewGUID() {
  TGUID g;
  // getrandom may deliver fewer bytes than asked for, so the loop advances by what arrived and
  // asks for the rest.
  auto fill = [](void* pTarget, size_t pSize) {
    auto* target = static_cast<uint8_t*>(pTarget);
    while (pSize > 0) {
      ssize_t n = getrandom(target, pSize, 0);
      if (n < 0) {
        // A signal interrupted the call before any byte came; it is simply repeated. Other errors
        // end in the exception, so no partly random GUID is returned.
        if (errno == EINTR) continue;
        throw EOSError::FromErrno(errno);
      }
      target += n;
      pSize -= static_cast<size_t>(n);
    }
  };
  // Each field is filled by itself, which makes the result independent of the structure's layout.
  fill(&g.D1, sizeof g.D1);
  fill(&g.D2, sizeof g.D2);
  fill(&g.D3, sizeof g.D3);
  fill(g.D4.data(), g.D4.size());
  // Overwrites the top four bits only: 0xABCD becomes 0x0BCD and then 0x4BCD. With the two bits
  // fixed in D4 below, 122 of the 128 bits stay random.
  g.D3 = static_cast<uint16_t>((g.D3 & 0x0FFF) | 0x4000); // version 4
  // Forces the top two bits to binary 10, so 0xFF becomes 0xBF and 0x00 becomes 0x80.
  g.D4[0] = static_cast<uint8_t>((g.D4[0] & 0x3F) | 0x80); // variant 1
  return g;
}

// ---- TPresenterIDsHelper ---------------------------------------------------------------------

bool TPresenterIDsHelper::Contains(const TPresenterIDs& pIDs, const TPresenterID& pID) {
  return std::find(pIDs.begin(), pIDs.end(), pID) != pIDs.end();
}

bool TPresenterIDsHelper::ContainsAll(const TPresenterIDs& pIDs, const TPresenterIDs& pOther) {
  return std::all_of(pOther.begin(), pOther.end(), [&](const TPresenterID& id) { return Contains(pIDs, id); });
}

bool TPresenterIDsHelper::ContainsAny(const TPresenterIDs& pIDs, const TPresenterIDs& pOther) {
  return std::any_of(pOther.begin(), pOther.end(), [&](const TPresenterID& id) { return Contains(pIDs, id); });
}

// Duplicates are prevented here only; a list filled by push_back may hold them, which is why
// Remove erases all occurrences.
void TPresenterIDsHelper::Add(TPresenterIDs& pIDs, const TPresenterID& pID) {
  if (!Contains(pIDs, pID)) pIDs.push_back(pID);
}

void TPresenterIDsHelper::Remove(TPresenterIDs& pIDs, const TPresenterID& pID) { std::erase(pIDs, pID); }

// Order and repetitions come from pIDs: {A, B, A} with {A} gives {A, A}. An empty pOther gives an
// empty list.
TPresenterIDs TPresenterIDsHelper::Intersect(const TPresenterIDs& pIDs, const TPresenterIDs& pOther) {
  TPresenterIDs r;
  for (const TPresenterID& id : pIDs)
    if (Contains(pOther, id)) r.push_back(id);
  return r;
}

// The counterpart of Intersect: {A, B, C} without {B} gives {A, C}, and an empty pOther gives a
// copy of pIDs.
TPresenterIDs TPresenterIDsHelper::Subtract(const TPresenterIDs& pIDs, const TPresenterIDs& pOther) {
  TPresenterIDs r;
  for (const TPresenterID& id : pIDs)
    if (!Contains(pOther, id)) r.push_back(id);
  return r;
}

} // namespace kiv
