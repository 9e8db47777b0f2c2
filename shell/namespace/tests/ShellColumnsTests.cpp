/*
 * Checks shell column identifiers, which pair a format GUID with a property number, against the
 * names, display types and display text the property system gives them. Expected identifiers are
 * mostly spelled out as GUID literals and parsed by a local helper, so the catalogue constants are
 * compared with values written independently of them. Names are looked up in both directions, then
 * the property descriptions are walked for duplicates. The last test formats sample values through
 * the description found for a column.
 */
#include "shell/namespace/Kiv.Shell.Columns.h"
#include "shell/namespace/Kiv.Shell.Platform.PropertySystem.h"
#include "lib/core/Kiv.StringUtils.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>

using namespace kiv;

namespace {

// A literal that does not parse marks the test as failed but does not stop it, so the identifier
// returned in that case must not be relied on.
TShellColumnId Id(const char* pFormatId, uint32_t pPid) {
  TGUID g;
  EXPECT_TRUE(TGUID::TryParse(pFormatId, g));
  return TShellColumnId{g, pPid};
}

} // namespace

TEST(ShellColumnsTests, CanonicalNamesToIdentifiers) {
  TShellColumnId size = TShellColumnIdHelper::FromString("System.Size");
  EXPECT_EQ(size, Id("{B725F130-47EF-101A-A5F1-02608C9EEBAC}", 12));
  EXPECT_EQ(TShellColumnIdHelper::FromString("system.size"), size) << "the name table ignores case";
  EXPECT_FALSE(TShellColumnIdHelper::IsValid(TShellColumnIdHelper::FromString("System.NoSuchProperty")));
  EXPECT_FALSE(TShellColumnIdHelper::IsValid(TShellColumnIdHelper::FromString("")));
  struct TCase {
    const char* Name;
    TShellColumnId Expected;
  };
  // The expected side mixes catalogue constants with spelled-out identifiers for names compared
  // here without a constant. The streamed name tells which row failed, since the rows share one
  // assertion.
  for (const TCase& c :
       {TCase{"System.Title", TShellColumns::Title()}, TCase{"System.ItemTypeText", TShellColumns::StorageType()},
        TCase{"System.DateModified", TShellColumns::WriteTime()},
        TCase{"System.ItemFolderPathDisplay", TShellColumns::ParentFolder()},
        TCase{"System.ItemAuthors", TShellColumns::Creator()},
        TCase{"System.Photo.FNumber", TShellColumns::Photo_FNumber()},
        TCase{"System.FreeSpace", TShellColumns::FreeSize()},
        TCase{"System.MimeType", Id("{0B63E350-9CCC-11D0-BCDB-00805FCCCE04}", 5)},
        TCase{"System.FileCount", Id("{28636AA6-953D-11D2-B5D6-00C04FD918D0}", 12)},
        TCase{"System.Video.FrameRate", Id("{64440491-4C8B-11D1-8B70-080036B11A03}", 6)}})
    EXPECT_EQ(TShellColumnIdHelper::FromString(c.Name), c.Expected) << c.Name;
}

TEST(ShellColumnsTests, IdentifiersToTextAndTypes) {
  EXPECT_EQ(TShellColumnIdHelper::ToString(TShellColumns::Size()), "System.Size");
  // A column without a canonical name gives empty text rather than its GUID, so this text cannot
  // be used to store such a column and read it back.
  EXPECT_EQ(TShellColumnIdHelper::ToString(TShellColumns::CreateCustomId(3)), "");
  EXPECT_EQ(TShellColumnIdHelper::ToString(TShellColumns::KivDriveListFreePercentage()), "");
  EXPECT_EQ(TShellColumnIdHelper::ToString(TShellColumns::Owner()), "") << "not the file owner property";
  EXPECT_EQ(TShellColumnIdHelper::DisplayName(TShellColumns::Size()), "Size");
  EXPECT_EQ(TShellColumnIdHelper::DisplayName(TShellColumns::Invalid()), "");
  struct TCase {
    TShellColumnId Column;
    uint8_t Type;
  };
  // 255 is the answer for the invalid column and for a custom one alike. It has to stay apart from
  // 0, which is a real type, the one Name has.
  for (const TCase& c :
       {TCase{TShellColumns::Name(), 0}, TCase{TShellColumns::Size(), 1}, TCase{TShellColumns::HasAttachments(), 2},
        TCase{TShellColumns::WriteTime(), 3}, TCase{TShellColumns::Photo_Orientation(), 4},
        TCase{TShellColumns::Invalid(), 255}, TCase{TShellColumns::CreateCustomId(1), 255}})
    EXPECT_EQ(TShellColumnIdHelper::GetDisplayType(c.Column), c.Type);
  // A non-zero property number does not make an identifier valid while its GUID is zero. SetPid
  // changes the identifier in place and works on such an invalid one too.
  TShellColumnId emptyGuid{TGUID{}, 5};
  EXPECT_FALSE(TShellColumnIdHelper::IsValid(emptyGuid)) << "only the format GUID counts";
  TShellColumnIdHelper::SetPid(emptyGuid, 9);
  EXPECT_EQ(TShellColumnIdHelper::GetPid(emptyGuid), 9u);
}

TEST(ShellColumnsTests, CatalogueIdentifiers) {
  EXPECT_EQ(TShellColumns::ParentFolder(), Id("{E3E0584C-B788-4A5A-BB20-7F5A44C9ACDD}", 6));
  EXPECT_EQ(TShellColumns::NetworkLocation(), Id("{28636AA6-953D-11D2-B5D6-00C04FD918D0}", 4));
  EXPECT_EQ(TShellColumns::Creator(), Id("{D0A04F0A-462A-48A4-BB2F-3706E88DBD7D}", 100));
  EXPECT_EQ(TShellColumns::Photo_DateTaken(), Id("{14B81DA1-0135-4D31-96D9-6CBFC9671A99}", 36867));
  EXPECT_EQ(TShellColumns::Photo_ExposureTime().PropertyId, 33434u);
  EXPECT_EQ(TShellColumns::Image_Compression().FormatId, TShellColumns::Photo_FNumber().FormatId);
  EXPECT_EQ(TShellColumns::KivDriveListFreePercentage(), Id("{F00DFA49-BAE7-47EA-8A4A-722D0E703962}", 2));

  // These pairs are two constants for one identifier, so code that switches or maps on columns
  // cannot tell them apart.
  EXPECT_TRUE(TShellColumns::IsEqualShellColumnId(TShellColumns::FreeSize(), TShellColumns::Volume_FreeSpace()));
  EXPECT_TRUE(TShellColumns::IsEqualShellColumnId(TShellColumns::FullCapacity(), TShellColumns::Volume_TotalSpace()));
  EXPECT_FALSE(
      TShellColumns::IsEqualShellColumnId(TShellColumns::Volume_FreeSpace(), TShellColumns::Volume_TotalSpace()));
  EXPECT_TRUE(TShellColumns::IsEqualShellColumnId(TShellColumns::Invalid(), TShellColumns::Invalid()));
  // Custom number 0 is a real column and must not be confused with the invalid one.
  EXPECT_FALSE(TShellColumns::IsEqualShellColumnId(TShellColumns::Invalid(), TShellColumns::CreateCustomId(0)));

  // Both ends of the 32-bit range count as custom, so the property number alone cannot decide it.
  EXPECT_TRUE(TShellColumns::IsCustomColumnId(TShellColumns::CreateCustomId(0)));
  EXPECT_TRUE(TShellColumns::IsCustomColumnId(TShellColumns::CreateCustomId(0xFFFFFFFF)));
  for (TShellColumnId notCustom :
       {TShellColumns::Invalid(), TShellColumns::Size(), TShellColumns::KivDriveListFreePercentage()})
    EXPECT_FALSE(TShellColumns::IsCustomColumnId(notCustom));
  EXPECT_EQ(TShellColumnGroups::Camera(), Id("{DE00DE32-547E-4981-AD4B-542F2E9007D8}", 100));
}

// Stored column ids and names only mean something while the catalogue has each key and each
// name once, and every catalogue column it names is described.
TEST(ShellColumnsTests, TheCatalogueIsConsistent) {
  // The GUID is kept as text because std::set needs ordered keys. A second entry with the same
  // GUID and number makes emplace report false, which fails the check.
  std::set<std::pair<std::string, uint32_t>> keys;
  std::set<std::string> names;
  for (const TPropertyDescription& d : TPropertySystem::EnumeratePropertyDescriptions()) {
    EXPECT_TRUE(keys.emplace(d.Key.FormatId.ToString(), d.Key.PropertyId).second) << d.CanonicalName;
    EXPECT_FALSE(d.DisplayName.empty());
    // Unnamed descriptions are allowed, but they still need a unique key and a display name. They
    // must be skipped here, because two empty names would collide in the set and an empty name
    // resolves to the invalid identifier.
    if (d.CanonicalName.empty()) continue;
    // Lookup ignores case, so names that differ only in case would be duplicates. Lowering them
    // first exposes that.
    EXPECT_TRUE(names.insert(LowerCaseText(d.CanonicalName)).second) << d.CanonicalName;
    EXPECT_EQ(TShellColumnIdHelper::FromString(d.CanonicalName), d.Key) << d.CanonicalName;
    EXPECT_EQ(TShellColumnIdHelper::ToString(d.Key), d.CanonicalName);
  }
  for (TShellColumnId c :
       {TShellColumns::Name(), TShellColumns::Path(), TShellColumns::Store(), TShellColumns::SaveTime(),
        TShellColumns::InternalName(), TShellColumns::ThumbnailSmallUri(), TShellColumns::Music_Mood(),
        TShellColumns::Photo_ExifVersion(), TShellColumns::FileSystem(), TShellColumns::SearchSummary(),
        TShellColumns::StorageProviderUIStatus(), TShellColumns::ConversationID()})
    EXPECT_NE(TPropertySystem::GetPropertyDescription(c), nullptr) << c.FormatId.ToString() << " " << c.PropertyId;
}

TEST(ShellColumnsTests, DisplayTextOfValues) {
  auto show = [](const TVariant& pValue, TShellColumnId pColumn, bool pAlwaysKB = false) {
    const TPropertyDescription* d = TPropertySystem::GetPropertyDescription(pColumn);
    return d ? TPropertySystem::FormatForDisplay(pValue, *d, pAlwaysKB) : std::string("<none>");
  };
  // With the KB flag set, sizes round up: 1500 / 1024 is about 1.46 and shows as 2 KB.
  EXPECT_EQ(show(TVariant(uint64_t(1500)), TShellColumns::Size(), true), "2 KB");
  // Without the flag the unit follows the size and extra digits are cut, not rounded: 2400000 /
  // 1048576 is about 2.289 and shows as 2.28.
  EXPECT_EQ(show(TVariant(uint64_t(2400000)), TShellColumns::FreeSize()), "2.28 MB");
  EXPECT_EQ(show(TVariant(true), TShellColumns::HasAttachments()), "Yes");
  // Durations count 100-nanosecond units: 36250000000 / 10000000 is 3625 seconds, or one hour and
  // 25 seconds.
  EXPECT_EQ(show(TVariant(uint64_t(36250000000)), TShellColumns::Media_Duration()), "01:00:25");
  // Bit rates divide by 1000, not 1024, which would give 125 here.
  EXPECT_EQ(show(TVariant(128000), TShellColumns::Audio_EncodingBitrate()), "128kbps");
  // 0x827 is 0x1 + 0x2 + 0x4 + 0x20 + 0x800: read-only, hidden, system, archive and compressed,
  // one letter each in that order.
  EXPECT_EQ(show(TVariant(0x827), TShellColumns::Attributes()), "RHSAC");
  EXPECT_EQ(show(TVariant(2.8), TShellColumns::Photo_FNumber()), "f/2.8");
  // Exposure times below a second appear as a fraction: 1 / 0.008 is 125.
  EXPECT_EQ(show(TVariant(0.008), TShellColumns::Photo_ExposureTime()), "1/125 sec.");
  EXPECT_EQ(show(TVariant(35.0), TShellColumns::Photo_FocalLength()), "35 mm");
  EXPECT_EQ(show(TVariant(100), TShellColumns::Photo_ISOSpeed()), "ISO-100");
  EXPECT_EQ(show(TVariant::Array({"Ann", "Bo"}), TShellColumns::Music_Artist()), "Ann; Bo");
  EXPECT_EQ(show(TVariant::Null(), TShellColumns::Title()), "");
  EXPECT_EQ(show(TVariant("many"), TShellColumns::Size()), "") << "a value the property cannot show";
  // The expected text is built from the current locale settings, so the test holds whatever date
  // format the machine uses. The date goes in and comes out as the same local time, without a zone
  // shift.
  TLocaleFormatSettings settings = GetLocaleFormatSettings();
  TDateTime local = EncodeDateTime(2023, 7, 8, 9, 10, 0, 0);
  EXPECT_EQ(show(TVariant::Date(local), TShellColumns::WriteTime()),
            FormatDateTime(settings.ShortDateFormat + " " + settings.ShortTimeFormat, local, settings));
}
