// The fixed catalogue of the shell columns the program names in code, the program's own column
// identifiers and the property-group identifiers. Every identifier is stored in option and scan
// files, so none of them may change.
#pragma once

#include "shell/namespace/Kiv.Shell.Types.h"

#include <cstdint>

namespace kiv {

// Each catalogue column is a format GUID plus a property id, put together by Id on every call.
// Neither half is enough alone: Name and Size share the GUID kStorage and differ by 10 and 12,
// while Title and Music_Artist share the id 2 and differ by GUID. The results are values without
// an identity of their own, so they are compared by content, as IsEqualShellColumnId does. Before
// adding a column, check that its pair is not already taken.
class TShellColumns {
  // The body of a constexpr member function is not usable in constant expressions until the class
  // is complete. A static constexpr data member of this class could therefore not be initialised
  // through Id, and a new column has to be a function like the others. Outside the class the
  // functions work in constant expressions.
  static constexpr TShellColumnId Id(std::string_view pFormatId, uint32_t pPid) {
    return TShellColumnId{GuidOf(pFormatId), pPid};
  }
  // GUIDs that several methods use are named here, and those needed by a single column are written
  // in its method. A changed digit in one of these texts changes the identifier of all columns
  // built on it.
  static constexpr std::string_view kStorage = "{B725F130-47EF-101A-A5F1-02608C9EEBAC}";
  static constexpr std::string_view kShellDetails = "{28636AA6-953D-11D2-B5D6-00C04FD918D0}";
  static constexpr std::string_view kStorageProvider = "{E77E90DF-6271-4F5B-834F-2DD1F245DDA4}";
  static constexpr std::string_view kMessage = "{E3E0584C-B788-4A5A-BB20-7F5A44C9ACDD}";
  static constexpr std::string_view kSummary = "{F29F85E0-4FF9-1068-AB91-08002B27B3D9}";
  static constexpr std::string_view kVersion = "{0CEF7D53-FA64-11D1-A203-0000F81FEDEE}";
  // kMedia, kAudio and kImage differ only at the end of their first group: 92, 90 and 8F. Mixing
  // them up still compiles and can make two columns one: Media_Duration is id 3 of kAudio and
  // Image_HorizontalSize is id 3 of kImage.
  static constexpr std::string_view kMedia = "{64440492-4C8B-11D1-8B70-080036B11A03}";
  static constexpr std::string_view kAudio = "{64440490-4C8B-11D1-8B70-080036B11A03}";
  static constexpr std::string_view kMusic = "{56A3372E-CE9C-11D2-9F0E-006097C686F6}";
  static constexpr std::string_view kImage = "{6444048F-4C8B-11D1-8B70-080036B11A03}";
  static constexpr std::string_view kPhoto = "{14B81DA1-0135-4D31-96D9-6CBFC9671A99}";
  static constexpr std::string_view kVolume = "{9B174B35-40FF-11D2-A27E-00C04FC30871}";
  // CreateCustomId and IsCustomColumnId both read this constant, so an identifier made by the one
  // is recognised by the other.
  static constexpr std::string_view kCustom = "{4D91EDC5-E746-417F-8005-102A96A266C2}";

public:
  TShellColumns() = delete;

  // The order of the methods is not the order of the ids: Attributes has 13, between Size with 12
  // and WriteTime with 14. Look through the whole block before taking a number for a new column.
  static constexpr TShellColumnId Name() { return Id(kStorage, 10); }
  static constexpr TShellColumnId Size() { return Id(kStorage, 12); }
  static constexpr TShellColumnId StorageType() { return Id(kStorage, 4); }
  static constexpr TShellColumnId WriteTime() { return Id(kStorage, 14); }
  static constexpr TShellColumnId CreateTime() { return Id(kStorage, 15); }
  static constexpr TShellColumnId AccessTime() { return Id(kStorage, 16); }
  static constexpr TShellColumnId Attributes() { return Id(kStorage, 13); }

  static constexpr TShellColumnId Path() { return Id(kShellDetails, 30); }
  static constexpr TShellColumnId ElementType() { return Id(kShellDetails, 11); }
  // Id 4 is also that of StorageType; only the GUID keeps the two apart.
  static constexpr TShellColumnId NetworkLocation() { return Id(kShellDetails, 4); }

  static constexpr TShellColumnId StorageProviderState() { return Id(kStorageProvider, 3); }
  static constexpr TShellColumnId StorageProviderUIStatus() { return Id(kStorageProvider, 2); }

  static constexpr TShellColumnId Store() { return Id(kMessage, 15); }
  static constexpr TShellColumnId DateReceived() { return Id(kMessage, 20); }
  static constexpr TShellColumnId DateSend() { return Id(kMessage, 19); }
  static constexpr TShellColumnId AttachmentNames() { return Id(kMessage, 21); }
  // For each kind of address the name has the id after the address: 2 and 3 for Bcc, 4 and 5 for
  // Cc, 16 and 17 for To, 13 and 14 for From. An id that is off by one therefore gives another
  // existing column, not an unknown one.
  static constexpr TShellColumnId BCcAddress() { return Id(kMessage, 2); }
  static constexpr TShellColumnId BccName() { return Id(kMessage, 3); }
  static constexpr TShellColumnId CcAddress() { return Id(kMessage, 4); }
  static constexpr TShellColumnId CcName() { return Id(kMessage, 5); }
  static constexpr TShellColumnId ToAddresses() { return Id(kMessage, 16); }
  static constexpr TShellColumnId ToName() { return Id(kMessage, 17); }
  static constexpr TShellColumnId ParentFolder() { return Id(kMessage, 6); }
  static constexpr TShellColumnId FromAddress() { return Id(kMessage, 13); }
  static constexpr TShellColumnId FromName() { return Id(kMessage, 14); }

  static constexpr TShellColumnId Title() { return Id(kSummary, 2); }
  static constexpr TShellColumnId Subject() { return Id(kSummary, 3); }
  static constexpr TShellColumnId Author() { return Id(kSummary, 4); }
  static constexpr TShellColumnId Keywords() { return Id(kSummary, 5); }
  static constexpr TShellColumnId Comment() { return Id(kSummary, 6); }
  static constexpr TShellColumnId LastSavedBy() { return Id(kSummary, 8); }
  static constexpr TShellColumnId LastPrinted() { return Id(kSummary, 11); }
  // This and SaveTime are not other names for CreateTime and WriteTime: they are ids 12 and 13 of
  // kSummary, the others ids 15 and 14 of kStorage. Code that handles one pair does not match the
  // other.
  static constexpr TShellColumnId ContentCreated() { return Id(kSummary, 12); }
  static constexpr TShellColumnId SaveTime() { return Id(kSummary, 13); }

  // Several columns with a GUID of their own use id 100, as do the groups in TShellColumnGroups,
  // so the id says nothing about which column is meant.
  static constexpr TShellColumnId ItemDate() { return Id("{F7DB74B4-4287-4103-AFBA-F1B13DCD75CF}", 100); }

  static constexpr TShellColumnId FileDescription() { return Id(kVersion, 3); }
  static constexpr TShellColumnId FileVersion() { return Id(kVersion, 4); }
  static constexpr TShellColumnId InternalName() { return Id(kVersion, 5); }
  static constexpr TShellColumnId ProductName() { return Id(kVersion, 7); }
  static constexpr TShellColumnId ProductVersion() { return Id(kVersion, 8); }

  static constexpr TShellColumnId FileExtension() { return Id("{E4F10A3C-49E6-405D-8288-A23BD4EEAA6C}", 100); }
  // This GUID differs from kVolume in one digit (9B174B33 against 9B174B35). With kVolume, Owner
  // would equal FileSystem, which also has id 4.
  static constexpr TShellColumnId Owner() { return Id("{9B174B33-40FF-11D2-A27E-00C04FC30871}", 4); }
  static constexpr TShellColumnId Creator() { return Id("{D0A04F0A-462A-48A4-BB2F-3706E88DBD7D}", 100); }
  static constexpr TShellColumnId ConversationID() { return Id("{DC8F80BD-AF1E-4289-85B6-3DFC1B493992}", 100); }
  static constexpr TShellColumnId ShortcutTarget() { return Id("{B9B4B3FC-2B51-4A42-B5D8-324146AFCF25}", 2); }
  // ConversationID and HasAttachments do not use kMessage, so comparing a column's format GUID
  // with kMessage does not find them.
  static constexpr TShellColumnId HasAttachments() { return Id("{9C1FCF74-2D97-41BA-B4AE-CB2E3661A6E4}", 8); }

  static constexpr TShellColumnId Media_Rating() { return Id(kMedia, 9); }
  static constexpr TShellColumnId Media_Copyright() { return Id(kMedia, 11); }
  static constexpr TShellColumnId Media_Composer() { return Id(kMedia, 19); }
  static constexpr TShellColumnId Media_Publisher() { return Id(kMedia, 30); }
  // The name does not show the GUID: both thumbnail columns belong to kMedia without carrying its
  // prefix.
  static constexpr TShellColumnId ThumbnailLargeUri() { return Id(kMedia, 48); }
  static constexpr TShellColumnId ThumbnailSmallUri() { return Id(kMedia, 50); }

  // Built on kAudio in spite of its prefix. Id 3 of kMedia would be a different identifier.
  static constexpr TShellColumnId Media_Duration() { return Id(kAudio, 3); }
  static constexpr TShellColumnId Audio_EncodingBitrate() { return Id(kAudio, 4); }
  static constexpr TShellColumnId Audio_SampleRate() { return Id(kAudio, 5); }

  static constexpr TShellColumnId Music_Artist() { return Id(kMusic, 2); }
  static constexpr TShellColumnId Music_AlbumTitle() { return Id(kMusic, 4); }
  static constexpr TShellColumnId Music_Media_Year() { return Id(kMusic, 5); }
  static constexpr TShellColumnId Music_TrackNumber() { return Id(kMusic, 7); }
  static constexpr TShellColumnId Music_Genre() { return Id(kMusic, 11); }
  static constexpr TShellColumnId Music_Lyrics() { return Id(kMusic, 12); }
  static constexpr TShellColumnId Music_AlbumArtist() { return Id(kMusic, 13); }
  static constexpr TShellColumnId Music_BeatsPerMinute() { return Id(kMusic, 35); }
  static constexpr TShellColumnId Music_Mood() { return Id(kMusic, 39); }

  static constexpr TShellColumnId Image_HorizontalSize() { return Id(kImage, 3); }
  static constexpr TShellColumnId Image_VerticalSize() { return Id(kImage, 4); }
  static constexpr TShellColumnId Image_HorizontalResolution() { return Id(kImage, 5); }
  static constexpr TShellColumnId Image_VerticalResolution() { return Id(kImage, 6); }
  static constexpr TShellColumnId Image_BitDepth() { return Id(kImage, 7); }
  static constexpr TShellColumnId Image_Dimensions() { return Id(kImage, 13); }

  // Built on kPhoto, not on kImage like the Image_ columns above.
  static constexpr TShellColumnId Image_Compression() { return Id(kPhoto, 259); }
  static constexpr TShellColumnId Photo_CameraManufacturer() { return Id(kPhoto, 271); }
  static constexpr TShellColumnId Photo_CameraModel() { return Id(kPhoto, 272); }
  static constexpr TShellColumnId Photo_Orientation() { return Id(kPhoto, 274); }
  static constexpr TShellColumnId Photo_Event() { return Id(kPhoto, 18248); }
  // From here the ids exceed 32767. They fit the uint32_t parameter, but a signed 16-bit field
  // would turn 37386 into -28150 and the column would no longer be found.
  static constexpr TShellColumnId Photo_ExposureTime() { return Id(kPhoto, 33434); }
  static constexpr TShellColumnId Photo_FNumber() { return Id(kPhoto, 33437); }
  static constexpr TShellColumnId Photo_ExposureProgram() { return Id(kPhoto, 34850); }
  static constexpr TShellColumnId Photo_ISOSpeed() { return Id(kPhoto, 34855); }
  static constexpr TShellColumnId Photo_DateTaken() { return Id(kPhoto, 36867); }
  static constexpr TShellColumnId Photo_ShutterSpeed() { return Id(kPhoto, 37377); }
  static constexpr TShellColumnId Photo_Aperture() { return Id(kPhoto, 37378); }
  static constexpr TShellColumnId Photo_Flash() { return Id(kPhoto, 37385); }
  static constexpr TShellColumnId Photo_FocalLength() { return Id(kPhoto, 37386); }
  // A separate identifier from Photo_Orientation (id 274 of kPhoto); a request for one does not
  // match the other.
  static constexpr TShellColumnId Photo_OrientationText() { return Id("{A9EA193C-C511-498A-A06B-58E2776DCC28}", 100); }
  static constexpr TShellColumnId Photo_ExifVersion() { return Id("{D35F743A-EB2E-47F2-A286-844132CB1427}", 100); }

  // FreeSize and Volume_FreeSpace, FullCapacity and Volume_TotalSpace: two names, one identifier.
  static constexpr TShellColumnId Volume_FreeSpace() { return Id(kVolume, 2); }
  // A map keyed by identifier has room for only one entry for both names, and a search by
  // identifier cannot tell which name was used.
  static constexpr TShellColumnId FreeSize() { return Id(kVolume, 2); }
  static constexpr TShellColumnId Volume_TotalSpace() { return Id(kVolume, 3); }
  static constexpr TShellColumnId FullCapacity() { return Id(kVolume, 3); }
  static constexpr TShellColumnId FileSystem() { return Id(kVolume, 4); }

  static constexpr TShellColumnId SearchSummary() { return Id("{560C36C0-503A-11CF-BAA1-00004C752A9A}", 2); }

  // The drive list's free space in percent; no shell folder knows it.
  static constexpr TShellColumnId KivDriveListFreePercentage() {
    // The GUID is not kCustom, so IsCustomColumnId answers false for this column although it is
    // the program's own. Code that must treat it specially has to compare it by itself.
    return Id("{F00DFA49-BAE7-47EA-8A4A-722D0E703962}", 2);
  }

  // A column that exists only inside the program.
  static constexpr TShellColumnId CreateCustomId(uint32_t pPid) { return Id(kCustom, pPid); }
  // The default value of the identifier type, made without a GUID text. Test for it with
  // IsEqualShellColumnId.
  static constexpr TShellColumnId Invalid() { return TShellColumnId{}; }
  // Any identifier with the custom format GUID, whatever its property id.
  static constexpr bool IsCustomColumnId(const TShellColumnId& pShellColumnId) {
    return pShellColumnId.FormatId == GuidOf(kCustom);
  }
  static constexpr bool IsEqualShellColumnId(const TShellColumnId& pShellColumnId1,
                                             const TShellColumnId& pShellColumnId2) {
    // With the GUID alone Name would equal Size; with the id alone StorageType would equal
    // NetworkLocation.
    return pShellColumnId1.FormatId == pShellColumnId2.FormatId &&
           pShellColumnId1.PropertyId == pShellColumnId2.PropertyId;
  }
};

// The shell's property-group keys; each has property id 100.
class TShellColumnGroups {
  // Groups have the same type as columns, so the compiler accepts a group where a column is
  // expected. Keeping the two apart is up to the caller.
  static constexpr TShellColumnId Group(std::string_view pFormatId) { return TShellColumnId{GuidOf(pFormatId), 100}; }

public:
  TShellColumnGroups() = delete;

  static constexpr TShellColumnId Audio() { return Group("{2804D469-788F-48AA-8570-71B9C187E138}"); }
  static constexpr TShellColumnId Calendar() { return Group("{9973D2B5-BFD8-438A-BA94-5349B293181A}"); }
  static constexpr TShellColumnId Camera() { return Group("{DE00DE32-547E-4981-AD4B-542F2E9007D8}"); }
  static constexpr TShellColumnId Contact() { return Group("{DF975FD3-250A-4004-858F-34E29A3E37AA}"); }
  static constexpr TShellColumnId Content() { return Group("{D0DAB0BA-368A-4050-A882-6C010FD19A4F}"); }
  static constexpr TShellColumnId Description() { return Group("{8969B275-9475-4E00-A887-FF93B8B41E44}"); }
  static constexpr TShellColumnId Filesystem() { return Group("{E3A7D2C1-80FC-4B40-8F34-30EA111BDC2E}"); }
  static constexpr TShellColumnId General() { return Group("{CC301630-B192-4C22-B372-9F4C6D338E07}"); }
  static constexpr TShellColumnId GPS() { return Group("{F3713ADA-90E3-4E11-AAE5-FDC17685B9BE}"); }
  // A group's GUID is not the format GUID of its columns: this one differs from kImage. Membership
  // in a group cannot be found by comparing format GUIDs.
  static constexpr TShellColumnId Image() { return Group("{E3690A87-0FA8-4A2A-9A9F-FCE8827055AC}"); }
  static constexpr TShellColumnId Media() { return Group("{61872CF7-6B5E-4B4B-AC2D-59DA84459248}"); }
  static constexpr TShellColumnId MediaAdvanced() { return Group("{8859A284-DE7E-4642-99BA-D431D044B1EC}"); }
  static constexpr TShellColumnId Messages() { return Group("{7FD7259D-16B4-4135-9F97-7C96ECD2FA9E}"); }
  static constexpr TShellColumnId Music() { return Group("{68DD6094-7216-40F1-A029-43FE7127043F}"); }
  static constexpr TShellColumnId Origin() { return Group("{2598D2FB-5569-4367-95DF-5CD3A177E1A5}"); }
  static constexpr TShellColumnId PhotoAdvanced() { return Group("{0CB2BF5A-9EE7-4A86-8222-F01E07FDADAF}"); }
  static constexpr TShellColumnId RecordedTV() { return Group("{E7B33238-6584-4170-A5C0-AC25EFD9DA56}"); }
  static constexpr TShellColumnId Video() { return Group("{BEBE0920-7671-4C54-A3EB-49FDDFC191EE}"); }
};

} // namespace kiv
