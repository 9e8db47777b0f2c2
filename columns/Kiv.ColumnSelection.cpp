/*
 * Sorts columns under headings and keeps the entries of a searchable column list. A column's group
 * is looked up in a fixed table first and then by the beginning of its canonical name; an invalid
 * group gives an empty category. TColumnInfoSearcher wraps each column in a
 * TColumnInfoSearchBoxItem, drops those with an empty category, sorts the rest with checked
 * entries first and answers a search with indexes into that list. Those indexes hold only until
 * the next RegisterColumns, which sorts the list again.
 */
#include "columns/Kiv.ColumnSelection.h"

#include "lib/core/Kiv.Resources.h"
#include "columns/Kiv.Shell.ColumnProvider.h"
#include "shell/namespace/Kiv.Shell.Columns.h"
#include "lib/core/Kiv.StringUtils.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <string_view>
#include <utility>
#include <vector>

namespace kiv {

namespace {

using G = TShellColumnGroups;
using C = TShellColumns;

// Answered when no table group lists a column; unlike the invalid id it does not hide it.
constexpr TShellColumnId cNoGroup{TGUID{}, 1};

// Lets one list mix known ids and canonical names. Members looks at Name first, so Id counts only
// when Name is empty.
struct TMember {
  TShellColumnId Id;
  std::string_view Name; // a canonical name when Id is not given
};

TMember N(std::string_view pName) { return {TShellColumnId{}, pName}; }
TMember I(const TShellColumnId& pId) { return {pId, {}}; }

using TGroupTable = std::vector<std::pair<TShellColumnId, TMetaDataArray>>;

// Keeps the written order. Invalid ids are dropped whichever way they were given, so a row can
// hold fewer members than it lists, and an invalid column id is never found in the table.
TMetaDataArray Members(std::initializer_list<TMember> pMembers) {
  TMetaDataArray ids;
  for (const TMember& m : pMembers) {
    TShellColumnId id = m.Name.empty() ? m.Id : TShellColumnIdHelper::FromString(m.Name);
    // A name the catalogue does not hold names no column that could be offered.
    if (TShellColumnIdHelper::IsValid(id)) ids.push_back(id);
  }
  return ids;
}

// Built on the first call and constant from then on, so the names are resolved against the
// catalogue as it is at that moment. Rows are searched from the top: a column listed in two rows
// belongs to the upper one.
const TGroupTable& Groups() {
  static const TGroupTable table = [] {
    TGroupTable t;
    // The invalid key hides its members: ByShellGroup gives them an empty category and
    // RegisterColumns leaves them out. A member that is currently visible is still listed, because
    // a checked entry gets its category without asking for a group.
    t.emplace_back(C::Invalid(), Members({N("System.TitleSortOverride"), N("System.IsFlaggedComplete"),
                                          N("System.ItemSearchLocation"), N("System.DueDate"), N("System.EndDate"),
                                          N("System.StartDate")}));
    t.emplace_back(TShellColumnCategorizer::OtherColumnsGroup(),
                   Members({N("System.Home.Grouping"), N("System.HomeGroupSharingStatus")}));
    t.emplace_back(G::Filesystem(), Members({I(C::Name()),
                                             N("System.FileName"),
                                             I(C::ElementType()),
                                             N("System.ItemType"),
                                             N("System.ItemTypeText"),
                                             I(C::ParentFolder()),
                                             N("System.ItemFolderNameDisplay"),
                                             N("System.ItemFolderPathDisplay"),
                                             N("System.ItemFolderPathDisplayNarrow"),
                                             N("System.ItemNameDisplayWithoutExtension"),
                                             N("System.ItemNamePrefix"),
                                             N("System.ItemPathDisplay"),
                                             I(C::ItemDate()),
                                             I(C::CreateTime()),
                                             I(C::WriteTime()),
                                             I(C::AccessTime()),
                                             I(C::Attributes()),
                                             I(C::Size()),
                                             N("System.OfflineAvailability"),
                                             N("System.FileOfflineAvailabilityStatus"),
                                             N("System.OfflineStatus"),
                                             N("System.SharedWith"),
                                             N("System.IsShared"),
                                             N("System.StorageProviderState"),
                                             N("System.StorageProviderUIStatus"),
                                             I(C::Owner()),
                                             N("System.FileOwner"),
                                             N("System.ComputerName"),
                                             I(C::FileExtension()),
                                             N("System.FilePlaceholderStatus"),
                                             N("System.FolderKind"),
                                             I(C::FreeSize()),
                                             I(C::Volume_FreeSpace()),
                                             I(C::Volume_TotalSpace()),
                                             N("System.PercentFull"),
                                             N("System.TotalFileSize"),
                                             N("System.IsDeleted"),
                                             N("System.IsEncrypted"),
                                             N("System.PerceivedType"),
                                             N("System.FileCount")}));
    t.emplace_back(G::Origin(), Members({I(C::Author()), N("System.ItemAuthors"), N("System.Company"),
                                         N("System.ApplicationName"), I(C::Media_Copyright()), N("System.CreatorAppId"),
                                         N("System.DateAcquired"), N("System.DateArchived"), N("System.DateImported"),
                                         N("System.Trademarks"), N("System.SourceItem")}));
    t.emplace_back(
        G::Content(),
        Members({N("System.Category"), N("System.ContentStatus"), N("System.ContentType"), N("System.DateCompleted"),
                 N("System.HighKeywords"), N("System.Importance"), N("System.ImportanceText"), N("System.IsFlagged"),
                 N("System.IsIncomplete"), N("System.IsInRead"), N("System.ItemParticipants"),
                 N("System.ParentalRating"), N("System.ParentalRatingReason"), N("System.ParentalRatingOrganization"),
                 N("System.Project"), N("System.Sensitivity"), N("System.SensitivityText"), N("System.IsRead")}));
    t.emplace_back(
        G::Description(),
        Members({I(C::Comment()), N("System.FileFRN"), I(C::FileVersion()), N("System.Keywords"), N("System.Kind"),
                 N("System.Language"), N("System.MileageInformation"), N("System.MimeType"), N("System.Priority"),
                 N("System.PriorityText"), N("System.Rating"), N("System.RatingText"), N("System.SharingStatus"),
                 N("System.Status"), N("System.StorageProviderSharingStatus"), N("System.Title"),
                 N("System.FileDescription"), N("System.FlagColor"), N("System.FlagStatus")}));
    // Neither name begins with "System.Message", so the prefix rules would not bring them to this
    // group.
    t.emplace_back(G::Messages(), Members({N("System.IsAttachment"), N("System.Subject")}));
    // These go ahead of the "System.Photo" prefix rule: "System.Photo.FNumber" is found here and
    // lands in the camera group, while "System.Photo.Orientation" is not listed and falls to the
    // advanced photo group.
    t.emplace_back(
        G::Camera(),
        Members({N("System.Photo.CameraManufacturer"), N("System.Photo.CameraModel"),
                 N("System.Photo.CameraSerialNumber"), N("System.Photo.LensManufacturer"), N("System.Photo.LensModel"),
                 N("System.Photo.FNumber"), N("System.Photo.ExposureTime"), N("System.Photo.ISOSpeed"),
                 N("System.Photo.ExposureBias"), N("System.Photo.FocalLength"), N("System.Photo.MaxAperture"),
                 N("System.Photo.MeteringMode"), N("System.Photo.SubjectDistance"), N("System.Photo.Flash"),
                 N("System.Photo.FlashEnergy"), N("System.Photo.FocalLengthInFilm")}));
    return t;
  }();
  return table;
}

// Returns cNoGroup rather than the invalid id when nothing matches, so that GroupOf can tell a
// column that is not listed from one listed in order to be hidden.
TShellColumnId FindGroup(const TShellColumnId& pColumnId) {
  for (const auto& [key, members] : Groups())
    if (std::find(members.begin(), members.end(), pColumnId) != members.end()) return key;
  return cNoGroup;
}

// The first matching rule wins. At present no prefix is the beginning of another, so their order
// does not matter; a longer one such as "System.Media.X" would have to stand above "System.Media".
// The size 22 must follow the number of entries, since a missing one would leave an empty prefix
// that matches every name. A name without a rule, or an empty one, goes to the other columns.
TShellColumnId GroupByPrefix(std::string_view pName) {
  static const std::array<std::pair<std::string_view, TShellColumnId>, 22> rules = {{
      {"System.Audio", G::Music()},
      {"System.Calendar", G::Calendar()},
      {"System.Contact", G::Contact()},
      {"System.Document", G::Content()},
      {"System.DRM", G::Content()},
      {"System.GPS", G::GPS()},
      {"System.Image", G::Image()},
      {"System.Journal", G::Contact()},
      {"System.Link", G::Filesystem()},
      {"System.Media", G::Media()},
      {"System.Message", G::Messages()},
      {"System.Music", G::Music()},
      {"System.Photo", G::PhotoAdvanced()},
      {"System.RecordedTV", G::RecordedTV()},
      {"System.Search", G::Content()},
      {"System.Software", G::Description()},
      {"System.Supplemental", G::Description()},
      {"System.Task", G::Description()},
      {"System.Video", G::Video()},
      {"System.Activity", G::Description()},
      {"System.Communication", G::Description()},
      {"System.Devices", G::Description()},
  }};
  for (const auto& [prefix, group] : rules)
    if (pName.starts_with(prefix)) return group;
  return TShellColumnCategorizer::OtherColumnsGroup();
}

// Only names in this list are looked up as resources, and the whole name must match, case
// included; anything else is shown as it is.
std::string GroupCaption(std::string_view pName) {
  static constexpr std::array<std::string_view, 25> known = {
      "Artist", "Audio", "Calendar",   "Communication", "Contact",  "Devices",  "Document",        "DRM",
      "Home",   "Image", "Journal",    "Link",          "Media",    "Message",  "Microsoft Visio", "Music",
      "Note",   "Photo", "RecordedTV", "Search",        "Security", "Software", "System",          "Task",
      "Video"};
  if (std::find(known.begin(), known.end(), pName) != known.end()) return LoadResString(pName);
  return std::string(pName);
}

} // namespace

// The table row and the comparison in ByShellGroup both rely on repeated calls giving equal ids.
TShellColumnId TShellColumnCategorizer::OtherColumnsGroup() { return TShellColumns::CreateCustomId(1); }

// The prefix rules are asked only when the table has no answer; an invalid group from the table is
// an answer and is returned unchanged.
TShellColumnId TShellColumnCategorizer::GroupOf(const TShellColumnId& pColumnId) {
  TShellColumnId group = FindGroup(pColumnId);
  if (group == cNoGroup) group = GroupByPrefix(TShellColumnIdHelper::ToString(pColumnId));
  return group;
}

// An empty result means the column is not to be offered. The group of other columns gets its
// caption from the resources; the remaining groups are themselves ids whose property-system title
// serves as the heading.
std::string TShellColumnCategorizer::ByShellGroup(const TCanonicalColumnInfo& pColInfo, const TColumnType&) {
  TShellColumnId group = GroupOf(pColInfo.ColumnID);
  if (!TShellColumnIdHelper::IsValid(group)) return {};
  if (group == OtherColumnsGroup()) return LoadResString("Other Columns");
  return TKivShellColumnProvider::GetColumnInfoFromPropertySystem(group).fTitle;
}

// Cuts the last part of the name, then a leading "System.". "System.Photo.FNumber" becomes
// "System.Photo" and then "Photo", which GroupCaption translates into a heading. "System.Title"
// becomes "System", which no longer starts with "System." and is returned as it is. A name without
// a dot stays whole. Kinds other than the shell one have a single heading, their caption.
std::string TShellColumnCategorizer::ByCanonicalName(const TCanonicalColumnInfo& pColInfo,
                                                     const TColumnType& pColType) {
  if (!(pColType.ID == SHELL_COLUMN_TYPE)) return pColType.Caption;
  std::string_view name = pColInfo.CanonicalName;
  if (size_t dot = name.rfind('.'); dot != std::string_view::npos) name = name.substr(0, dot);
  constexpr std::string_view system = "System.";
  if (name.starts_with(system)) return GroupCaption(name.substr(system.size()));
  return std::string(name);
}

} // namespace kiv

namespace kiv {

// ---- Column chooser entries ---------------------------------------------------------------------

TColumnInfoSearchBoxItem::TColumnInfoSearchBoxItem(const TCanonicalColumnInfo& pColInfo, const TColumnType& pColumnType)
    : fColumnInfo(pColInfo), fColumnType(pColumnType) {
  // Set through SetChecked so that both copies of the state start out equal.
  SetChecked(pColInfo.Visible);
}

// The state is held twice and must change together: fChecked decides sorting and category, while
// fColumnInfo.Visible is what GetColumns hands back. A category that was already read is not
// reset.
void TColumnInfoSearchBoxItem::SetChecked(bool pValue) {
  fChecked = pValue;
  fColumnInfo.Visible = pValue;
}

// "-" marks a category that has not been worked out yet. The first call fixes it, an empty result
// included, so an entry keeps its heading when the user checks or unchecks it later. Being checked
// comes before the kind, which puts visible columns of all kinds under one heading.
const std::string& TColumnInfoSearchBoxItem::GetCategory() const {
  if (fCategory == "-") {
    if (fChecked)
      fCategory = LoadResString("Currently visible");
    else if (fColumnType.ID == SHELL_COLUMN_TYPE)
      fCategory = TShellColumnCategorizer::ByShellGroup(fColumnInfo, fColumnType);
    else
      fCategory = fColumnType.Caption;
  }
  return fCategory;
}

// With the hint "Show {0}" and the caption "Size" this gives "Show Size". Search also looks
// through this text.
std::string TColumnInfoSearchBoxItem::GetHint() const {
  if (fColumnType.Hint.empty()) return {};
  return FormatPlaceholders1(fColumnType.Hint, fColumnInfo.Caption);
}

// Compares the caption itself, so the resource name must stay the same as in GetCategory. As the
// category is kept, checking an entry later does not change the answer.
bool TColumnInfoSearchBoxItem::IsGroupExpanded() const { return GetCategory() == LoadResString("Currently visible"); }

// The first call seeds the order with the product's kind at the front and the shell kind at the
// end. A new kind is inserted before the last element, so the shell kind stays last: adding A and
// then B gives product, A, B, shell.
void TColumnInfoSearcher::AddColumnType(const TColumnType& pColType) {
  if (fColTypes.empty()) fColTypes = {PRODUCT_COLUMN_FMTID, SHELL_COLUMN_TYPE};
  if (std::find(fColTypes.begin(), fColTypes.end(), pColType.ID) == fColTypes.end())
    fColTypes.insert(fColTypes.end() - 1, pColType.ID);
}

// An unregistered kind gets the size of the list as its position and so sorts behind all
// registered ones.
int TColumnInfoSearcher::TypePosition(const TGUID& pType) const {
  auto found = std::find(fColTypes.begin(), fColTypes.end(), pType);
  return static_cast<int>(found - fColTypes.begin());
}

// Can be called once per kind; entries are added to those already there. The kind has to be
// registered before sorting, because the comparison asks for its position.
void TColumnInfoSearcher::RegisterColumns(const TColumnInfoArray& pColumns, const TColumnType& pColType) {
  AddColumnType(pColType);
  for (const TCanonicalColumnInfo& info : pColumns) {
    if (info.Caption.empty()) continue;
    TColumnInfoSearchBoxItem item(info, pColType);
    // Reading the category here also fixes it, from the checked state the column has at
    // registration.
    if (!item.GetCategory().empty()) fItems.push_back(std::move(item));
  }
  // Checked entries come first, then the order of kinds, then categories regardless of case.
  // Captions are not compared: the stable sort leaves entries of one category in the order in
  // which they were registered.
  std::stable_sort(fItems.begin(), fItems.end(), [this](const TColumnInfoSearchBoxItem& a, const TColumnInfoSearchBoxItem& b) {
    if (a.GetChecked() != b.GetChecked()) return a.GetChecked();
    const int typeA = TypePosition(a.GetColumnType().ID), typeB = TypePosition(b.GetColumnType().ID);
    if (typeA != typeB) return typeA < typeB;
    return LowerCaseText(a.GetCategory()) < LowerCaseText(b.GetCategory());
  });
}

// Returns unchecked entries as well, each with Visible as the user left it, which is the form
// IColumnManager::ApplyChanges takes.
TColumnInfoArray TColumnInfoSearcher::GetColumns() const {
  TColumnInfoArray columns;
  columns.reserve(fItems.size());
  for (const TColumnInfoSearchBoxItem& item : fItems) columns.push_back(item.GetColumnInfo());
  return columns;
}

// Works in two passes, captions and categories first and hints only if those yield little. The
// indexes are in list order; a text that is empty or only blanks finds every entry.
std::vector<size_t> TColumnInfoSearcher::Search(const std::string& pText) {
  std::vector<size_t> found;
  const std::string text = Trim(pText);
  for (size_t i = 0; i < fItems.size(); ++i)
    if (text.empty() || FindText(fItems[i].GetCaption(), text) != std::string::npos ||
        FindText(fItems[i].GetCategory(), text) != std::string::npos)
      found.push_back(i);
  // Three hits are enough to leave the hints out. With two or fewer, the hints are searched as
  // well.
  if (text.empty() || found.size() >= 3) return found;
  // Entries already found are passed over, so no index appears twice.
  for (size_t i = 0; i < fItems.size(); ++i)
    if (std::find(found.begin(), found.end(), i) == found.end() && FindText(fItems[i].GetHint(), text) != std::string::npos)
      found.push_back(i);
  // Hits from hints were appended at the end. With 4 and 7 from the first pass and 2 from a hint,
  // the list 4, 7, 2 becomes 2, 4, 7, which is the order of the entries again.
  std::sort(found.begin(), found.end());
  return found;
}

} // namespace kiv
