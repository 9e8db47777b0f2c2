/*
 * Keeps a constant catalogue of item properties and turns property values into the text shown to a
 * user. Two hash indexes, one by column id and one by canonical name, are built from the catalogue
 * on first use and are not changed afterwards; they hold pointers into the table, so a description
 * found by a lookup stays valid for the whole run. A caller finds a description first and then
 * passes it with a value to the formatting entry point, which handles empty values, arrays and
 * failures and leaves each single value to one switch over the description's format. That switch
 * reads the locale settings and the resource strings anew on each call, so a change of either
 * shows in the next text.
 */
#include "shell/namespace/Kiv.Shell.Platform.PropertySystem.h"

#include "shell/namespace/Corvanel.h"
#include "lib/core/Kiv.DateTime.h"
#include "lib/core/Kiv.Resources.h"

#include <cmath>
#include <cstdio>
#include <unordered_map>

namespace kiv {

namespace {

using F = TPropertyFormat;
// Value types for the fourth field of a catalogue row. The formatting code below does not read
// them: it goes by the row's format alone, so the two are set independently. The attributes row,
// for example, is a tString whose format takes an integer, and the tEnumerated rows use pfNumber
// and therefore show the bare number.
constexpr uint8_t tString = 0, tNumber = 1, tBoolean = 2, tDateTime = 3, tEnumerated = 4;

// Format ids used by several rows get a name here; an id that a single row needs stands in that
// row as text. A format id and a property id together form the key of a column, so changing one of
// these values makes column ids already stored elsewhere miss their row.
constexpr TGUID kStorage = GuidOf("{B725F130-47EF-101A-A5F1-02608C9EEBAC}");
constexpr TGUID kShellDetails = GuidOf("{28636AA6-953D-11D2-B5D6-00C04FD918D0}");
constexpr TGUID kStorageProvider = GuidOf("{E77E90DF-6271-4F5B-834F-2DD1F245DDA4}");
constexpr TGUID kMessage = GuidOf("{E3E0584C-B788-4A5A-BB20-7F5A44C9ACDD}");
// This id and the next are the format ids of the standard OLE document property sets, so the
// property ids in their rows are the numbers of those sets, for example 2 for the title and 4 for
// the author. The same number means something else under another id: 2 under kDocSummary is the
// category.
constexpr TGUID kSummary = GuidOf("{F29F85E0-4FF9-1068-AB91-08002B27B3D9}");
constexpr TGUID kDocSummary = GuidOf("{D5CDD502-2E9C-101B-9397-08002B2CF9AE}");
constexpr TGUID kVersion = GuidOf("{0CEF7D53-FA64-11D1-A203-0000F81FEDEE}");
// Differs from the ids of the two Owner rows only in the last digit of the first group, 35 here
// against 33 and 34 there, so take care when copying one.
constexpr TGUID kVolume = GuidOf("{9B174B35-40FF-11D2-A27E-00C04FC30871}");
constexpr TGUID kMessageFlags = GuidOf("{9C1FCF74-2D97-41BA-B4AE-CB2E3661A6E4}");
// kMedia, kAudio, kVideo and kImage differ only at the end of their first group (0492, 0490, 0491
// and 048F). Property id 3 exists under three of them and means a duration, a frame width or an
// image width, so a mixed-up id still finds a row, but the wrong one.
constexpr TGUID kMedia = GuidOf("{64440492-4C8B-11D1-8B70-080036B11A03}");
constexpr TGUID kAudio = GuidOf("{64440490-4C8B-11D1-8B70-080036B11A03}");
constexpr TGUID kVideo = GuidOf("{64440491-4C8B-11D1-8B70-080036B11A03}");
constexpr TGUID kMusic = GuidOf("{56A3372E-CE9C-11D2-9F0E-006097C686F6}");
constexpr TGUID kImage = GuidOf("{6444048F-4C8B-11D1-8B70-080036B11A03}");
// Many property ids used with this format id are Exif tag numbers, such as 271 for the camera
// maker, 33434 for the exposure time and 33437 for the f-number.
constexpr TGUID kPhoto = GuidOf("{14B81DA1-0135-4D31-96D9-6CBFC9671A99}");
constexpr TGUID kSharing = GuidOf("{EF884C5B-2BFE-41BB-AAE5-76EEDF4F9902}");
constexpr TGUID kSync = GuidOf("{FCEFF153-E839-4CF3-A9E7-EA22832094B8}");

// Both overloads have to stay constexpr because the constexpr table below calls them in its
// initialisers. This one serves the named format ids, the next one the ids written as text.
constexpr TShellColumnId Key(TGUID pGuid, uint32_t pPid) { return TShellColumnId{pGuid, pPid}; }
constexpr TShellColumnId Key(std::string_view pGuid, uint32_t pPid) { return TShellColumnId{GuidOf(pGuid), pPid}; }

// Keys and canonical names are those of the shell property schema, so that stored column ids
// and names mean the same everywhere. Two keys of the catalogue have no canonical name.
constexpr TPropertyDescription kProperties[] = {
    // Storage
    {Key(kStorage, 10), "System.ItemNameDisplay", "Name", tString, F::pfText},
    {Key(kStorage, 12), "System.Size", "Size", tNumber, F::pfSize},
    {Key(kStorage, 4), "System.ItemTypeText", "Type", tString, F::pfText},
    {Key(kStorage, 14), "System.DateModified", "Date modified", tDateTime, F::pfDateTime},
    {Key(kStorage, 15), "System.DateCreated", "Date created", tDateTime, F::pfDateTime},
    {Key(kStorage, 16), "System.DateAccessed", "Date accessed", tDateTime, F::pfDateTime},
    {Key(kStorage, 13), "System.FileAttributes", "Attributes", tString, F::pfAttributes},
    {Key(kStorage, 2), "System.ItemFolderNameDisplay", "Folder name", tString, F::pfText},
    {Key(kStorage, 21), "System.FileFRN", "File ID", tNumber, F::pfNumber},
    {Key(kStorage, 24), "System.ItemNameDisplayWithoutExtension", "Name without extension", tString, F::pfText},
    // Shell details
    {Key(kShellDetails, 30), "System.ParsingPath", "Path", tString, F::pfText},
    {Key(kShellDetails, 11), "System.ItemType", "Item type", tString, F::pfText},
    {Key(kShellDetails, 4), "", "Network location", tString, F::pfText},
    {Key(kShellDetails, 5), "System.ComputerName", "Computer", tString, F::pfText},
    {Key(kShellDetails, 9), "System.PerceivedType", "Perceived type", tEnumerated, F::pfNumber},
    {Key(kShellDetails, 12), "System.FileCount", "File count", tNumber, F::pfNumber},
    {Key(kShellDetails, 14), "System.TotalFileSize", "Total file size", tNumber, F::pfSize},
    {Key(kShellDetails, 24), "System.ParsingName", "Parsing name", tString, F::pfText},
    // Storage providers, sharing and offline state
    {Key(kStorageProvider, 3), "System.StorageProviderState", "Sync state", tEnumerated, F::pfNumber},
    {Key(kStorageProvider, 2), "System.StorageProviderUIStatus", "Status", tString, F::pfText},
    {Key(kSync, 100), "System.FileOfflineAvailabilityStatus", "Offline status", tEnumerated, F::pfNumber},
    {Key(kSync, 101), "System.FolderKind", "Folder kind", tString, F::pfText},
    {Key(kSync, 117), "System.StorageProviderSharingStatus", "Sharing status", tEnumerated, F::pfNumber},
    {Key("{B2F9B9D6-FEC4-4DD5-94D7-8957488C807B}", 2), "System.FilePlaceholderStatus", "Placeholder status",
     tEnumerated, F::pfNumber},
    {Key("{A94688B6-7D9F-4570-A648-E3DFC0AB2B3F}", 100), "System.OfflineAvailability", "Availability", tEnumerated,
     F::pfNumber},
    {Key("{6D24888F-4718-4BDA-AFED-EA0FB4386CD8}", 100), "System.OfflineStatus", "Offline status", tEnumerated,
     F::pfNumber},
    {Key(kSharing, 100), "System.IsShared", "Shared", tBoolean, F::pfBoolean},
    {Key(kSharing, 200), "System.SharedWith", "Shared with", tString, F::pfText},
    {Key(kSharing, 300), "System.SharingStatus", "Sharing status", tEnumerated, F::pfNumber},
    // Messages
    {Key(kMessage, 15), "System.Message.Store", "Store", tString, F::pfText},
    {Key(kMessage, 20), "System.Message.DateReceived", "Date received", tDateTime, F::pfDateTime},
    {Key(kMessage, 19), "System.Message.DateSent", "Date sent", tDateTime, F::pfDateTime},
    {Key(kMessage, 21), "System.Message.AttachmentNames", "Attachments", tString, F::pfText},
    {Key(kMessage, 2), "System.Message.BccAddress", "BCC addresses", tString, F::pfText},
    {Key(kMessage, 3), "System.Message.BccName", "BCC", tString, F::pfText},
    {Key(kMessage, 4), "System.Message.CcAddress", "CC addresses", tString, F::pfText},
    {Key(kMessage, 5), "System.Message.CcName", "CC", tString, F::pfText},
    {Key(kMessage, 16), "System.Message.ToAddress", "To addresses", tString, F::pfText},
    {Key(kMessage, 17), "System.Message.ToName", "To", tString, F::pfText},
    {Key(kMessage, 6), "System.ItemFolderPathDisplay", "Folder path", tString, F::pfText},
    {Key(kMessage, 7), "System.ItemPathDisplay", "Item path", tString, F::pfText},
    {Key(kMessage, 13), "System.Message.FromAddress", "From addresses", tString, F::pfText},
    {Key(kMessage, 14), "System.Message.FromName", "From", tString, F::pfText},
    {Key(kMessage, 10), "System.IsRead", "Is read", tBoolean, F::pfBoolean},
    {Key(kMessage, 11), "System.Importance", "Importance", tEnumerated, F::pfNumber},
    {Key(kMessage, 12), "System.FlagStatus", "Flag status", tEnumerated, F::pfNumber},
    {Key("{DC8F80BD-AF1E-4289-85B6-3DFC1B493992}", 100), "System.Message.ConversationID", "Conversation ID", tString,
     F::pfText},
    {Key(kMessageFlags, 8), "System.Message.HasAttachments", "Has attachments", tBoolean, F::pfBoolean},
    {Key(kMessageFlags, 5), "System.Priority", "Priority", tEnumerated, F::pfNumber},
    {Key("{F23F425C-71A1-4FA8-922F-678EA4A60408}", 100), "System.IsAttachment", "Is attachment", tBoolean,
     F::pfBoolean},
    // Documents
    {Key(kSummary, 2), "System.Title", "Title", tString, F::pfText},
    {Key(kSummary, 3), "System.Subject", "Subject", tString, F::pfText},
    {Key(kSummary, 4), "System.Author", "Authors", tString, F::pfText},
    {Key(kSummary, 5), "System.Keywords", "Tags", tString, F::pfText},
    {Key(kSummary, 6), "System.Comment", "Comments", tString, F::pfText},
    {Key(kSummary, 8), "System.Document.LastAuthor", "Last saved by", tString, F::pfText},
    {Key(kSummary, 11), "System.Document.DatePrinted", "Date last printed", tDateTime, F::pfDateTime},
    {Key(kSummary, 12), "System.Document.DateCreated", "Content created", tDateTime, F::pfDateTime},
    {Key(kSummary, 13), "System.Document.DateSaved", "Date last saved", tDateTime, F::pfDateTime},
    {Key(kSummary, 14), "System.Document.PageCount", "Pages", tNumber, F::pfNumber},
    {Key(kSummary, 18), "System.ApplicationName", "Program name", tString, F::pfText},
    {Key(kSummary, 24), "System.HighKeywords", "High keywords", tString, F::pfText},
    {Key(kDocSummary, 2), "System.Category", "Categories", tString, F::pfText},
    {Key(kDocSummary, 7), "System.Document.SlideCount", "Slides", tNumber, F::pfNumber},
    {Key(kDocSummary, 15), "System.Company", "Company", tString, F::pfText},
    {Key(kDocSummary, 26), "System.ContentType", "Content type", tString, F::pfText},
    {Key(kDocSummary, 27), "System.ContentStatus", "Content status", tString, F::pfText},
    {Key(kDocSummary, 28), "System.Language", "Language", tString, F::pfText},
    {Key(kDocSummary, 29), "System.Document.Version", "Version number", tString, F::pfText},
    {Key("{F7DB74B4-4287-4103-AFBA-F1B13DCD75CF}", 100), "System.ItemDate", "Date", tDateTime, F::pfDateTime},
    // Versions, file names and owners
    {Key(kVersion, 3), "System.FileDescription", "File description", tString, F::pfText},
    {Key(kVersion, 4), "System.FileVersion", "File version", tString, F::pfText},
    {Key(kVersion, 5), "System.InternalName", "Internal name", tString, F::pfText},
    {Key(kVersion, 6), "System.OriginalFileName", "Original filename", tString, F::pfText},
    {Key(kVersion, 7), "System.Software.ProductName", "Product name", tString, F::pfText},
    {Key(kVersion, 8), "System.Software.ProductVersion", "Product version", tString, F::pfText},
    {Key(kVersion, 9), "System.Trademarks", "Legal trademarks", tString, F::pfText},
    {Key("{E4F10A3C-49E6-405D-8288-A23BD4EEAA6C}", 100), "System.FileExtension", "File extension", tString, F::pfText},
    {Key("{41CF5AE0-F75A-4806-BD87-59C7D9248EB9}", 100), "System.FileName", "Filename", tString, F::pfText},
    {Key("{9B174B33-40FF-11D2-A27E-00C04FC30871}", 4), "", "Owner", tString, F::pfText},
    {Key("{9B174B34-40FF-11D2-A27E-00C04FC30871}", 4), "System.FileOwner", "Owner", tString, F::pfText},
    {Key("{D0A04F0A-462A-48A4-BB2F-3706E88DBD7D}", 100), "System.ItemAuthors", "Authors", tString, F::pfText},
    {Key("{B9B4B3FC-2B51-4A42-B5D8-324146AFCF25}", 2), "System.Link.TargetParsingPath", "Link target", tString,
     F::pfText},
    {Key("{DABD30ED-0043-4789-A7F8-D013A4736622}", 100), "System.ItemFolderPathDisplayNarrow", "Folder", tString,
     F::pfText},
    {Key("{D7313FF1-A77A-401C-8C99-3DBDD68ADD36}", 100), "System.ItemNamePrefix", "Prefix", tString, F::pfText},
    {Key("{1E3EE840-BC2B-476C-8237-2ACD1A839B22}", 3), "System.Kind", "Kind", tString, F::pfText},
    {Key("{0B63E350-9CCC-11D0-BCDB-00805FCCCE04}", 5), "System.MIMEType", "MIME type", tString, F::pfText},
    {Key("{5D76B67F-9B3D-44BB-B6AE-25DA4F638A67}", 2), "System.IsPinnedToNameSpaceTree", "Pinned to navigation pane",
     tBoolean, F::pfBoolean},
    // Volumes
    {Key(kVolume, 2), "System.FreeSpace", "Free space", tNumber, F::pfSize},
    {Key(kVolume, 3), "System.Capacity", "Total size", tNumber, F::pfSize},
    {Key(kVolume, 4), "System.Volume.FileSystem", "File system", tString, F::pfText},
    {Key(kVolume, 5), "System.PercentFull", "Percent full", tNumber, F::pfPercent},
    // Origin, content and description
    {Key("{C2EA046E-033C-4E91-BD5B-D4942F6BBE49}", 2), "System.CreatorAppId", "Creator application", tString,
     F::pfText},
    {Key("{2CBAA8F5-D81F-47CA-B17A-F8D822300131}", 100), "System.DateAcquired", "Date acquired", tDateTime,
     F::pfDateTime},
    {Key("{43F8D7B7-A444-4F87-9383-52271C9B915C}", 100), "System.DateArchived", "Date archived", tDateTime,
     F::pfDateTime},
    {Key(kPhoto, 18258), "System.DateImported", "Date imported", tDateTime, F::pfDateTime},
    {Key("{668CDFA5-7A1B-4323-AE4B-E527393A1D81}", 100), "System.SourceItem", "Source", tString, F::pfText},
    {Key("{72FAB781-ACDA-43E5-B155-B2434F85E678}", 100), "System.DateCompleted", "Date completed", tDateTime,
     F::pfDateTime},
    {Key("{A3B29791-7713-4E1D-BB40-17DB85F01831}", 100), "System.ImportanceText", "Importance", tString, F::pfText},
    {Key("{5DA84765-E3FF-4278-86B0-A27967FBDD03}", 100), "System.IsFlagged", "Is flagged", tBoolean, F::pfBoolean},
    {Key("{A6F360D2-55F9-48DE-B909-620E090A647C}", 100), "System.IsFlaggedComplete", "Is completed", tBoolean,
     F::pfBoolean},
    {Key("{346C8BD1-2E6A-4C45-89A4-61B78E8E700F}", 100), "System.IsIncomplete", "Is incomplete", tBoolean,
     F::pfBoolean},
    {Key("{5CDA5FC8-33EE-4FF3-9094-AE7BD8868C4D}", 100), "System.IsDeleted", "Is deleted", tBoolean, F::pfBoolean},
    {Key("{90E5E14E-648B-4826-B2AA-ACAF790E3513}", 10), "System.IsEncrypted", "Encryption status", tBoolean,
     F::pfBoolean},
    {Key("{D4D0AA16-9948-41A4-AA85-D97FF9646993}", 100), "System.ItemParticipants", "Participants", tString, F::pfText},
    {Key(kMedia, 21), "System.ParentalRating", "Parental rating", tString, F::pfText},
    {Key("{10984E0A-F9F2-4321-B7EF-BAF195AF4319}", 100), "System.ParentalRatingReason", "Parental rating reason",
     tString, F::pfText},
    {Key("{A7FE0840-1344-46F0-8D37-52ED712A4BF9}", 100), "System.ParentalRatingsOrganization",
     "Parental ratings organization", tString, F::pfText},
    {Key("{39A7F922-477C-48DE-8BC8-B28441E342E3}", 100), "System.Project", "Project", tString, F::pfText},
    {Key("{F8D3F6AC-4874-42CB-BE59-AB454B30716A}", 100), "System.Sensitivity", "Sensitivity", tEnumerated, F::pfNumber},
    {Key("{D0C7F054-3F72-4725-8527-129A577CB269}", 100), "System.SensitivityText", "Sensitivity", tString, F::pfText},
    {Key("{FDF84370-031A-4ADD-9E91-0D775F1C6605}", 100), "System.MileageInformation", "Mileage", tString, F::pfText},
    {Key("{D98BE98B-B86B-4095-BF52-9D23B2E0A752}", 100), "System.PriorityText", "Priority", tString, F::pfText},
    {Key("{90197CA7-FD8F-4E8C-9DA3-B57E1E609295}", 100), "System.RatingText", "Rating", tString, F::pfText},
    {Key("{000214A1-0000-0000-C000-000000000046}", 9), "System.Status", "Status", tString, F::pfText},
    {Key("{67DF94DE-0CA7-4D6F-B792-053A3E4F03CF}", 100), "System.FlagColor", "Flag color", tEnumerated, F::pfNumber},
    {Key("{F0F7984D-222E-4AD2-82AB-1DD8EA40E57E}", 300), "System.TitleSortOverride", "Sort title", tString, F::pfText},
    {Key("{3F8472B5-E0AF-4DB2-8071-C53FE76AE7CE}", 100), "System.DueDate", "Due date", tDateTime, F::pfDateTime},
    {Key("{C75FAA05-96FD-49E7-9CB4-9F601082D553}", 100), "System.EndDate", "End date", tDateTime, F::pfDateTime},
    {Key("{48FD6EC8-8A12-4CDF-A03E-4EC5A511EDDE}", 100), "System.StartDate", "Start date", tDateTime, F::pfDateTime},
    // Media
    {Key(kMedia, 9), "System.Rating", "Rating", tNumber, F::pfNumber},
    {Key(kMedia, 11), "System.Copyright", "Copyright", tString, F::pfText},
    {Key(kMedia, 19), "System.Music.Composer", "Composers", tString, F::pfText},
    {Key(kMedia, 20), "System.Video.Director", "Directors", tString, F::pfText},
    {Key(kMedia, 30), "System.Media.Publisher", "Publisher", tString, F::pfText},
    {Key(kMedia, 48), "System.Media.ThumbnailLargeUri", "Large thumbnail address", tString, F::pfText},
    {Key(kMedia, 50), "System.Media.ThumbnailSmallUri", "Small thumbnail address", tString, F::pfText},
    {Key(kAudio, 3), "System.Media.Duration", "Length", tNumber, F::pfDuration},
    {Key(kAudio, 4), "System.Audio.EncodingBitrate", "Bit rate", tNumber, F::pfBitrate},
    {Key(kAudio, 5), "System.Audio.SampleRate", "Audio sample rate", tNumber, F::pfNumber},
    {Key(kVideo, 3), "System.Video.FrameWidth", "Frame width", tNumber, F::pfNumber},
    {Key(kVideo, 4), "System.Video.FrameHeight", "Frame height", tNumber, F::pfNumber},
    {Key(kVideo, 6), "System.Video.FrameRate", "Frame rate", tNumber, F::pfFrameRate},
    {Key(kVideo, 8), "System.Video.EncodingBitrate", "Data rate", tNumber, F::pfBitrate},
    {Key(kVideo, 43), "System.Video.TotalBitrate", "Total bitrate", tNumber, F::pfBitrate},
    {Key(kMusic, 2), "System.Music.Artist", "Contributing artists", tString, F::pfText},
    {Key(kMusic, 4), "System.Music.AlbumTitle", "Album", tString, F::pfText},
    {Key(kMusic, 5), "System.Media.Year", "Year", tNumber, F::pfNumber},
    {Key(kMusic, 7), "System.Music.TrackNumber", "#", tNumber, F::pfNumber},
    {Key(kMusic, 11), "System.Music.Genre", "Genre", tString, F::pfText},
    {Key(kMusic, 12), "System.Music.Lyrics", "Lyrics", tString, F::pfText},
    {Key(kMusic, 13), "System.Music.AlbumArtist", "Album artist", tString, F::pfText},
    {Key(kMusic, 35), "System.Music.BeatsPerMinute", "Beats-per-minute", tString, F::pfText},
    {Key(kMusic, 39), "System.Music.Mood", "Mood", tString, F::pfText},
    // Images and photos
    {Key(kImage, 3), "System.Image.HorizontalSize", "Width", tNumber, F::pfPixels},
    {Key(kImage, 4), "System.Image.VerticalSize", "Height", tNumber, F::pfPixels},
    {Key(kImage, 5), "System.Image.HorizontalResolution", "Horizontal resolution", tNumber, F::pfDpi},
    {Key(kImage, 6), "System.Image.VerticalResolution", "Vertical resolution", tNumber, F::pfDpi},
    {Key(kImage, 7), "System.Image.BitDepth", "Bit depth", tNumber, F::pfNumber},
    {Key(kImage, 13), "System.Image.Dimensions", "Dimensions", tString, F::pfText},
    {Key(kPhoto, 259), "System.Image.Compression", "Compression", tEnumerated, F::pfNumber},
    {Key(kPhoto, 271), "System.Photo.CameraManufacturer", "Camera maker", tString, F::pfText},
    {Key(kPhoto, 272), "System.Photo.CameraModel", "Camera model", tString, F::pfText},
    {Key(kPhoto, 273), "System.Photo.CameraSerialNumber", "Camera serial number", tString, F::pfText},
    {Key(kPhoto, 274), "System.Photo.Orientation", "Orientation", tEnumerated, F::pfNumber},
    {Key(kPhoto, 18248), "System.Photo.Event", "Event", tString, F::pfText},
    {Key(kPhoto, 33434), "System.Photo.ExposureTime", "Exposure time", tNumber, F::pfExposureTime},
    {Key(kPhoto, 33437), "System.Photo.FNumber", "F-stop", tNumber, F::pfFNumber},
    {Key(kPhoto, 34850), "System.Photo.ExposureProgram", "Exposure program", tEnumerated, F::pfNumber},
    {Key(kPhoto, 34855), "System.Photo.ISOSpeed", "ISO speed", tNumber, F::pfISOSpeed},
    {Key(kPhoto, 36867), "System.Photo.DateTaken", "Date taken", tDateTime, F::pfDateTime},
    {Key(kPhoto, 37377), "System.Photo.ShutterSpeed", "Shutter speed", tNumber, F::pfNumber},
    {Key(kPhoto, 37378), "System.Photo.Aperture", "Aperture", tNumber, F::pfNumber},
    {Key(kPhoto, 37380), "System.Photo.ExposureBias", "Exposure bias", tNumber, F::pfNumber},
    {Key(kPhoto, 37382), "System.Photo.SubjectDistance", "Subject distance", tNumber, F::pfNumber},
    {Key(kPhoto, 37383), "System.Photo.MeteringMode", "Metering mode", tEnumerated, F::pfNumber},
    {Key(kPhoto, 37385), "System.Photo.Flash", "Flash mode", tEnumerated, F::pfNumber},
    {Key(kPhoto, 37386), "System.Photo.FocalLength", "Focal length", tNumber, F::pfFocalLength},
    {Key(kPhoto, 41483), "System.Photo.FlashEnergy", "Flash energy", tNumber, F::pfNumber},
    {Key("{E6DDCAF7-29C5-4F0A-9A68-D19412EC7090}", 100), "System.Photo.LensManufacturer", "Lens maker", tString,
     F::pfText},
    {Key("{E1277516-2B5F-4869-89B1-2E585BD38B7A}", 100), "System.Photo.LensModel", "Lens model", tString, F::pfText},
    {Key("{08F6D7C2-E3F2-44FC-AF1E-5AA5C81A2D3E}", 100), "System.Photo.MaxAperture", "Max aperture", tNumber,
     F::pfNumber},
    {Key("{A0E74609-B84D-4F49-B860-462BD9971F98}", 100), "System.Photo.FocalLengthInFilm", "35mm focal length", tNumber,
     F::pfNumber},
    {Key("{A9EA193C-C511-498A-A06B-58E2776DCC28}", 100), "System.Photo.OrientationText", "Orientation", tString,
     F::pfText},
    {Key("{D35F743A-EB2E-47F2-A286-844132CB1427}", 100), "System.Photo.EXIFVersion", "EXIF version", tString,
     F::pfText},
    // Search
    {Key("{560C36C0-503A-11CF-BAA1-00004C752A9A}", 2), "System.Search.AutoSummary", "Summary", tString, F::pfText},
    // Property groups: headings of the properties, never a value of an item
    {Key("{2804D469-788F-48AA-8570-71B9C187E138}", 100), "System.PropGroup.Audio", "Audio", tString, F::pfText},
    {Key("{9973D2B5-BFD8-438A-BA94-5349B293181A}", 100), "System.PropGroup.Calendar", "Calendar", tString, F::pfText},
    {Key("{DE00DE32-547E-4981-AD4B-542F2E9007D8}", 100), "System.PropGroup.Camera", "Camera", tString, F::pfText},
    {Key("{DF975FD3-250A-4004-858F-34E29A3E37AA}", 100), "System.PropGroup.Contact", "Contact", tString, F::pfText},
    {Key("{D0DAB0BA-368A-4050-A882-6C010FD19A4F}", 100), "System.PropGroup.Content", "Content", tString, F::pfText},
    {Key("{8969B275-9475-4E00-A887-FF93B8B41E44}", 100), "System.PropGroup.Description", "Description",
     tString, F::pfText},
    {Key("{E3A7D2C1-80FC-4B40-8F34-30EA111BDC2E}", 100), "System.PropGroup.FileSystem", "File system",
     tString, F::pfText},
    {Key("{CC301630-B192-4C22-B372-9F4C6D338E07}", 100), "System.PropGroup.General", "General", tString, F::pfText},
    {Key("{F3713ADA-90E3-4E11-AAE5-FDC17685B9BE}", 100), "System.PropGroup.GPS", "GPS", tString, F::pfText},
    {Key("{E3690A87-0FA8-4A2A-9A9F-FCE8827055AC}", 100), "System.PropGroup.Image", "Image", tString, F::pfText},
    {Key("{61872CF7-6B5E-4B4B-AC2D-59DA84459248}", 100), "System.PropGroup.Media", "Media", tString, F::pfText},
    {Key("{8859A284-DE7E-4642-99BA-D431D044B1EC}", 100), "System.PropGroup.MediaAdvanced", "Advanced media",
     tString, F::pfText},
    {Key("{7FD7259D-16B4-4135-9F97-7C96ECD2FA9E}", 100), "System.PropGroup.Message", "Message", tString, F::pfText},
    {Key("{68DD6094-7216-40F1-A029-43FE7127043F}", 100), "System.PropGroup.Music", "Music", tString, F::pfText},
    {Key("{2598D2FB-5569-4367-95DF-5CD3A177E1A5}", 100), "System.PropGroup.Origin", "Origin", tString, F::pfText},
    {Key("{0CB2BF5A-9EE7-4A86-8222-F01E07FDADAF}", 100), "System.PropGroup.PhotoAdvanced", "Advanced photo",
     tString, F::pfText},
    {Key("{E7B33238-6584-4170-A5C0-AC25EFD9DA56}", 100), "System.PropGroup.RecordedTV", "Recorded TV",
     tString, F::pfText},
    {Key("{BEBE0920-7671-4C54-A3EB-49FDDFC191EE}", 100), "System.PropGroup.Video", "Video", tString, F::pfText},
};

// Hash for the index by column id. It may use only fields that also take part in the equality of
// TShellColumnId, since equal keys must give equal hashes.
struct TKeyHash {
  size_t operator()(const TShellColumnId& k) const noexcept {
    // The first three parts of the GUID fill separate bit ranges of the 64-bit value: D1 takes
    // bits 32 to 63, D2 bits 16 to 31 and D3 bits 0 to 15. None overwrites another, so nothing is
    // lost before the last eight bytes are mixed in.
    uint64_t h = (uint64_t(k.FormatId.D1) << 32) ^ (uint64_t(k.FormatId.D2) << 16) ^ k.FormatId.D3;
    // Multiplication binds tighter than the exclusive or, so each step multiplies by the 64-bit
    // FNV prime first and then mixes in the byte, which makes the order of the bytes count.
    for (uint8_t b : k.FormatId.D4) h = h * 1099511628211ull ^ b;
    // The property id comes in last because many rows share a format id and differ only here. Ids
    // 271 and 272 of kPhoto, for example, give neighbouring hash values instead of a collision.
    // Where size_t has 32 bits the cast keeps the low half.
    return static_cast<size_t>(h * 31 + k.PropertyId);
  }
};

// Index from column id to catalogue row. The local static is filled by the first call, and the
// language makes other threads wait until that is done; later calls only return the reference.
const std::unordered_map<TShellColumnId, const TPropertyDescription*, TKeyHash>& ByKey() {
  static const auto table = [] {
    std::unordered_map<TShellColumnId, const TPropertyDescription*, TKeyHash> m;
    // The loop variable must be a reference: the stored address has to be that of the row in the
    // static table, not of a copy that ends with the iteration. If a key occurred twice, emplace
    // would keep the row that comes first in the table.
    for (const auto& d : kProperties) m.emplace(d.Key, &d);
    return m;
  }();
  return table;
}

// Index from canonical name to catalogue row, built once like the index by key. Its keys are views
// and own no characters; they rely on the names in the table living as long as the program.
const std::unordered_map<std::string_view, const TPropertyDescription*>& ByName() {
  static const auto table = [] {
    std::unordered_map<std::string_view, const TPropertyDescription*> m;
    // Rows without a canonical name are left out. They would otherwise share the empty key, and a
    // search for an empty name would return the first of them instead of finding nothing.
    for (const auto& d : kProperties)
      if (!d.CanonicalName.empty()) m.emplace(d.CanonicalName, &d);
    return m;
  }();
  return table;
}

// Formats one double and puts in the decimal separator of the locale settings. pFormat must hold
// exactly one conversion, and that for a double. With a comma as separator, 2.8 under "%.1f"
// becomes "2,8".
std::string Printf(const char* pFormat, double pValue) {
  char buf[64];
  // The size limit cuts a longer text to 63 characters and still ends it with a null, so a huge
  // value under "%.1f" cannot run past the buffer.
  std::snprintf(buf, sizeof buf, pFormat, pValue);
  std::string s = buf;
  // The replacement looks for a point, which is what snprintf writes under the "C" numeric locale.
  // It changes every point in the text, so a format string should have no other point in its
  // literal part; units are therefore added by the callers afterwards.
  char sep = GetLocaleFormatSettings().DecimalSeparator;
  if (sep != '.')
    for (char& c : s)
      if (c == '.') c = sep;
  return s;
}

std::string WholeNumber(double pValue) { return std::to_string(std::llround(pValue)); }

// The letters of the file lists, in their order.
std::string AttributeLetters(uint32_t pAttributes) {
  // All bits set counts as no attributes at all; without this test such a value would show every
  // letter of the table.
  if (pAttributes == 0xFFFFFFFFu) return {};
  static constexpr std::pair<uint32_t, char> letters[] = {{0x1, 'R'},   {0x2, 'H'},    {0x4, 'S'},
                                                          {0x10, 'D'},  {0x20, 'A'},   {0x800, 'C'},
                                                          {0x400, 'L'}, {0x1000, 'O'}, {0x2000, 'I'}};
  std::string s;
  // The letters follow the order of the table, not that of the bits: C for 0x800 comes before L
  // for 0x400. A value of 0x21 has the bits 0x1 and 0x20 and gives "RA". Bits without a row add
  // nothing, so 0x80 alone gives an empty text.
  for (auto [bit, letter] : letters)
    if (pAttributes & bit) s += letter;
  return s;
}

// Makes the text of one value that is not an array, choosing by the format of the description. The
// conversions of the variant may throw; nothing is caught here, because FormatForDisplay does that
// for single values and array items alike. pAlwaysKB matters only for sizes.
std::string FormatScalar(const TVariant& pValue, const TPropertyDescription& pDescription, bool pAlwaysKB) {
  switch (pDescription.Format) {
  case F::pfText: return pValue.AsString();
  case F::pfNumber:
    // Only doubles take this path: "%g" keeps six significant digits and drops trailing zeros, so
    // 2.50 shows as "2.5" and 0.33333333 as "0.333333". Integers go through AsString below, as
    // "%g" would turn 1234567 into "1.23457e+06".
    if (pValue.VarType() == TVarType::varDouble) return Printf("%g", pValue.AsDouble());
    return pValue.AsString();
  case F::pfSize: return FormatByteSize(pValue.AsInt64(), pAlwaysKB);
  case F::pfDateTime: {
    // The two date types differ in their time zone handling. A file time is converted to local
    // time, while a varDate is taken as it is, so it has to be in local time already. A value of
    // another type is shown as its own text.
    TDateTime local = 0;
    if (pValue.VarType() == TVarType::varFileTime)
      local = TKivFileTime(pValue.FileTimeValue()).ToLocalDateTime();
    else if (pValue.VarType() == TVarType::varDate)
      local = pValue.DateValue();
    else
      return pValue.AsString();
    // A date of exactly 0 is treated as no date and shows nothing, instead of the day from which
    // TDateTime counts.
    if (local == 0) return {};
    // One copy of the settings supplies both patterns and the formatting itself, so the whole text
    // follows the same settings.
    auto settings = GetLocaleFormatSettings();
    return FormatDateTime(settings.ShortDateFormat + " " + settings.ShortTimeFormat, local, settings);
  }
  case F::pfBoolean: return LoadResString(pValue.AsBoolean() ? "Yes" : "No");
  case F::pfDuration: {
    // The value counts units of 100 nanoseconds, ten million to the second. The division drops the
    // fraction: 36610000000 gives 3661 seconds and the text "01:01:01", while 19999999 gives just
    // one second.
    uint64_t seconds = pValue.AsUInt64() / 10000000u;
    char buf[32];
    // Hours are not wrapped at 24, so 90000 seconds show as "25:00:00". The largest 64-bit value
    // gives nine digits of hours, 15 characters in all, which fits the buffer. The casts are
    // needed because uint64_t may be unsigned long, while "%llu" expects unsigned long long.
    std::snprintf(buf, sizeof buf, "%02llu:%02llu:%02llu", static_cast<unsigned long long>(seconds / 3600),
                  static_cast<unsigned long long>(seconds / 60 % 60), static_cast<unsigned long long>(seconds % 60));
    return buf;
  }
  // Integer division cuts off the rest: 1411200 shows as "1411kbps", and a rate below 1000 as
  // "0kbps".
  case F::pfBitrate: return std::to_string(pValue.AsInt64() / 1000) + "kbps";
  // The cast keeps the low 32 bits, so a signed -1 arrives as all bits set and gives an empty
  // text.
  case F::pfAttributes: return AttributeLetters(static_cast<uint32_t>(pValue.AsInt64()));
  // One decimal is always written, so 8 shows as "f/8.0".
  case F::pfFNumber: return "f/" + Printf("%.1f", pValue.AsDouble());
  case F::pfExposureTime: {
    double t = pValue.AsDouble();
    // Times between 0 and 1 second are shown as a fraction with a rounded denominator: 0.008 gives
    // 1 / 0.008 = 125 and "1/125", and 0.3 gives 3.33 and "1/3". The lower bound keeps 0 out of
    // the division; it falls through to the plain form, as do times of a second or more, such as
    // "2.5".
    if (t > 0 && t < 1) return "1/" + WholeNumber(1 / t) + " " + LoadResString("sec.");
    return Printf("%g", t) + " " + LoadResString("sec.");
  }
  case F::pfFocalLength: return WholeNumber(pValue.AsDouble()) + " mm";
  case F::pfISOSpeed: return "ISO-" + pValue.AsString();
  case F::pfPixels: return pValue.AsString() + " " + LoadResString("pixels");
  case F::pfDpi: return WholeNumber(pValue.AsDouble()) + " dpi";
  // The value holds thousandths of a frame per second: 29970 becomes 29.97, and 25000 becomes
  // "25.00" because two decimals are always written.
  case F::pfFrameRate: return Printf("%.2f", pValue.AsDouble() / 1000) + " " + LoadResString("frames/second");
  // The value is a percentage already, not a fraction: 42 shows as "42 %".
  case F::pfPercent: return pValue.AsString() + " %";
  }
  // Every case above returns, so only a format value without a case gets here. With no default
  // label, compilers can warn when a new enumerator is not handled in the switch.
  return pValue.AsString();
}

} // namespace

// Returns null for a key that is not in the catalogue, so callers must test the result. The
// description belongs to the static table and must not be freed.
const TPropertyDescription* TPropertySystem::GetPropertyDescription(const TShellColumnId& pKey) {
  auto it = ByKey().find(pKey);
  return it == ByKey().end() ? nullptr : it->second;
}

const TPropertyDescription* TPropertySystem::GetPropertyDescriptionByName(std::string_view pCanonicalName) {
  // The match is exact and case-sensitive: "System.Size" finds its row, "system.size" does not. An
  // empty name gives null, as the index holds no nameless rows; those can be found only by key or
  // by enumeration.
  auto it = ByName().find(pCanonicalName);
  return it == ByName().end() ? nullptr : it->second;
}

// The span covers the static table itself in its written order and copies nothing. It includes the
// property group headings and the rows with an empty canonical name, so a caller that wants only
// properties with values has to filter them out.
std::span<const TPropertyDescription> TPropertySystem::EnumeratePropertyDescriptions() { return kProperties; }

std::string TPropertySystem::FormatForDisplay(const TVariant& pValue, const TPropertyDescription& pDescription,
                                              bool pAlwaysKB) {
  // This test comes before the formatting so that a missing value shows nothing, rather than
  // whatever the conversion of an empty variant would give, such as a "No" for a boolean.
  if (pValue.IsEmpty() || pValue.IsNull()) return {};
  // The try block spans the whole array loop, so one item that cannot be converted discards the
  // text gathered so far and the result is empty, not a partial list. Only Exception and types
  // derived from it are caught; others reach the caller.
  try {
    if (!pValue.IsArray()) return FormatScalar(pValue, pDescription, pAlwaysKB);
    std::string text;
    for (const TVariant& item : pValue.Items()) {
      std::string part = FormatScalar(item, pDescription, pAlwaysKB);
      // Items without text are skipped before the separator is added, so no separator is left
      // dangling: "Rock", an empty text and "Jazz" give "Rock; Jazz". An array whose items are all
      // without text gives an empty result.
      if (part.empty()) continue;
      if (!text.empty()) text += "; ";
      text += part;
    }
    return text;
  } catch (const Exception&) {
    // A value the property cannot show (a text for a size, a date out of range) shows nothing.
    return {};
  }
}

} // namespace kiv
