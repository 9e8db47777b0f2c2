/*
 * Reads PST and OST mail stores through libpff, presents folders, messages and attachments as a
 * tree of named entries, and renders items as bytes. Open shares one store per path while it is in
 * use. List walks from the root, or from the deepest folder recorded in Known, and ListFolder adds
 * the children it finds to that map. Find lists the parent again to resolve a name, and
 * ReadContent builds on Find: messages go through InternetMessage, which composes MIME text and
 * recurses into attached messages, while other attachments are read raw. fLock guards the library
 * handle and Known.
 */
#include "sources/mail/Kiv.Mail.Store.h"

#include "lib/core/Kiv.Debug.h"
#include "lib/core/Kiv.StringUtils.h"

#include <libpff.h>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <set>

namespace kiv {

namespace {

constexpr uint32_t cEntryMessageId = 0x1035; // PR_INTERNET_MESSAGE_ID
constexpr uint32_t cEntryDisplayCc = 0x0e03;
constexpr uint32_t cEntryAttachMimeTag = 0x370e;

// The library's text for an error, which is then freed.
std::string TakeError(libpff_error_t*& pError) {
  // A library call can fail to deliver without setting an error, for instance when a value is
  // simply absent, so null is a normal input here. The pointer is taken by reference because
  // freeing resets it to null, which lets the caller pass the same variable to its next library
  // call.
  if (!pError) return "unknown error";
  char text[512] = {};
  libpff_error_sprint(pError, text, sizeof text);
  libpff_error_free(&pError);
  std::string message(text);
  // The library puts one line per layer; the last says most.
  while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
  // The trailing line breaks must be gone before this search, or the text after the last one would
  // be empty.
  if (size_t line = message.rfind('\n'); line != std::string::npos) message = message.substr(line + 1);
  return message.empty() ? "unknown error" : message;
}

// Owns one library item and frees it at scope end. Copying is disabled because two owners would
// free the same item twice. Callers hand &Item to the library to be filled, and a call that fails
// leaves null, which the destructor skips.
struct TItem {
  libpff_item_t* Item = nullptr;
  TItem() = default;
  TItem(const TItem&) = delete;
  TItem& operator=(const TItem&) = delete;
  ~TItem() {
    if (Item) libpff_item_free(&Item, nullptr);
  }
};

// A UTF-8 text the library hands out in two calls, its size and then the text; empty when the
// store has none.
template <class TSize, class TText>
std::string LibraryText(TSize pSize, TText pText) {
  // The reported size counts the terminating zero, so "Hi" arrives as size 3 and the strlen cut
  // brings the string back to 2 characters. If either call does not return 1 the result is empty,
  // so callers cannot tell a missing value from an unreadable one.
  size_t size = 0;
  libpff_error_t* error = nullptr;
  std::string text;
  if (pSize(&size, &error) == 1 && size > 0) {
    text.assign(size, '\0');
    if (pText(reinterpret_cast<uint8_t*>(text.data()), size, &error) == 1) text.resize(std::strlen(text.c_str()));
    else text.clear();
  }
  if (error) libpff_error_free(&error);
  return text;
}

std::string MessageString(libpff_item_t* pMessage, uint32_t pEntry) {
  return LibraryText(
      [&](size_t* pSize, libpff_error_t** pError) {
        return libpff_message_get_entry_value_utf8_string_size(pMessage, pEntry, pSize, pError);
      },
      [&](uint8_t* pText, size_t pSize, libpff_error_t** pError) {
        return libpff_message_get_entry_value_utf8_string(pMessage, pEntry, pText, pSize, pError);
      });
}

// One value of one record set of an item (a recipient, an attachment's own values).
struct TRecordEntry {
  libpff_record_set_t* Set = nullptr;
  libpff_record_entry_t* Entry = nullptr;
  // The entry is looked up only if its record set was found. After any failure Entry is null, and
  // that is the one thing users of this type have to test. The set is kept for as long as the
  // entry, and the destructor releases the entry first.
  TRecordEntry(libpff_item_t* pItem, int pSet, uint32_t pEntry) {
    libpff_error_t* error = nullptr;
    if (libpff_item_get_record_set_by_index(pItem, pSet, &Set, &error) != 1 ||
        libpff_record_set_get_entry_by_type(Set, pEntry, 0, &Entry, LIBPFF_ENTRY_VALUE_FLAG_MATCH_ANY_VALUE_TYPE,
                                            &error) != 1)
      Entry = nullptr;
    if (error) libpff_error_free(&error);
  }
  TRecordEntry(const TRecordEntry&) = delete;
  TRecordEntry& operator=(const TRecordEntry&) = delete;
  ~TRecordEntry() {
    if (Entry) libpff_record_entry_free(&Entry, nullptr);
    if (Set) libpff_record_set_free(&Set, nullptr);
  }
};

// The subject without the marker and length a store may put before it (SOH, then the length of a
// prefix such as "Re: ").
std::string Subject(libpff_item_t* pMessage) {
  std::string subject = MessageString(pMessage, LIBPFF_ENTRY_TYPE_MESSAGE_SUBJECT);
  // Both marker bytes go and the prefix itself stays, so a reply still begins with "Re: ". The
  // size test comes first so that a lone marker byte is left as it is.
  if (subject.size() >= 2 && subject[0] == '\x01') subject.erase(0, 2);
  return subject;
}

std::string ItemString(libpff_item_t* pItem, int pSet, uint32_t pEntry) {
  TRecordEntry record(pItem, pSet, pEntry);
  if (!record.Entry) return {};
  return LibraryText(
      [&](size_t* pSize, libpff_error_t** pError) {
        return libpff_record_entry_get_data_as_utf8_string_size(record.Entry, pSize, pError);
      },
      [&](uint8_t* pText, size_t pSize, libpff_error_t** pError) {
        return libpff_record_entry_get_data_as_utf8_string(record.Entry, pText, pSize, pError);
      });
}

// The default covers a missing record set, a missing entry and a value that cannot be read as 32
// bits. It is assigned again on failure so that the result does not depend on what the library did
// to the variable.
uint32_t ItemInteger(libpff_item_t* pItem, int pSet, uint32_t pEntry, uint32_t pDefault) {
  TRecordEntry record(pItem, pSet, pEntry);
  uint32_t value = pDefault;
  libpff_error_t* error = nullptr;
  if (!record.Entry || libpff_record_entry_get_data_as_32bit_integer(record.Entry, &value, &error) != 1)
    value = pDefault;
  if (error) libpff_error_free(&error);
  return value;
}

std::string FolderName(libpff_item_t* pFolder) {
  return LibraryText(
      [&](size_t* pSize, libpff_error_t** pError) { return libpff_folder_get_utf8_name_size(pFolder, pSize, pError); },
      [&](uint8_t* pText, size_t pSize, libpff_error_t** pError) {
        return libpff_folder_get_utf8_name(pFolder, pText, pSize, pError);
      });
}

// Zero means that the store has no such time. TimeText and the choice of the Date header in
// InternetMessage rely on that.
uint64_t Time(int (*pGetter)(libpff_item_t*, uint64_t*, libpff_error_t**), libpff_item_t* pMessage) {
  uint64_t value = 0;
  libpff_error_t* error = nullptr;
  if (pGetter(pMessage, &value, &error) != 1) {
    if (error) libpff_error_free(&error);
    return 0;
  }
  return value;
}

// FILETIME as "2016-08-02 00:26:39" (UTC), for an item without subject.
std::string TimeText(uint64_t pFileTime) {
  if (pFileTime == 0) return {};
  // FILETIME counts 100-nanosecond ticks from 1601, and 11644473600 is the number of seconds from
  // there to 1970. A value of 116444736000000000 thus becomes 0, the start of 1970. The cast to a
  // signed type precedes the subtraction, so earlier times turn negative instead of wrapping
  // around.
  const time_t seconds = static_cast<time_t>(pFileTime / 10000000ULL) - 11644473600LL;
  struct tm parts {};
  gmtime_r(&seconds, &parts);
  char text[32];
  // The clock part is written with dots, so 00:26:39 comes out as 00.26.39.
  std::strftime(text, sizeof text, "%Y-%m-%d %H.%M.%S", &parts);
  return text;
}

// Day and month names come from fixed tables because the header needs the English ones, while %a
// and %b of strftime follow the locale. Unix second 0 gives "Thu, 01 Jan 1970 00:00:00 +0000". A
// zero FILETIME is not filtered here; the caller tests for it.
std::string Rfc5322Date(uint64_t pFileTime) {
  const time_t seconds = static_cast<time_t>(pFileTime / 10000000ULL) - 11644473600LL;
  struct tm parts {};
  gmtime_r(&seconds, &parts);
  static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  char text[64];
  std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d +0000", days[parts.tm_wday], parts.tm_mday,
                months[parts.tm_mon], parts.tm_year + 1900, parts.tm_hour, parts.tm_min, parts.tm_sec);
  return text;
}

// "name (2).eml" for the second "name.eml" of a folder.
std::string Numbered(const std::string& pName, int pNumber, bool pKeepExtension) {
  size_t dot = pKeepExtension ? pName.rfind('.') : std::string::npos;
  // A dot at the very start begins no extension: ".profile" becomes ".profile (2)", not "
  // (2).profile". With pKeepExtension false the whole name is the stem, so "v1.2" becomes "v1.2
  // (2)".
  if (dot == 0) dot = std::string::npos;
  const std::string stem = dot == std::string::npos ? pName : pName.substr(0, dot);
  const std::string extension = dot == std::string::npos ? std::string() : pName.substr(dot);
  return stem + " (" + std::to_string(pNumber) + ")" + extension;
}

// Makes names distinct without regard to case, in list order: the first holder keeps its name and
// later ones are numbered from 2. "a.eml", "A.eml", "a.eml" become "a.eml", "A (2).eml", "a
// (3).eml". Each attempt starts from the entry's own name, so numbers do not pile up as "(2) (3)".
// The same input order gives the same numbers, which Find needs to resolve a listed name later.
void MakeUnique(std::vector<TMailEntry>& pEntries) {
  std::set<std::string> taken;
  for (TMailEntry& entry : pEntries) {
    std::string name = entry.Name;
    for (int number = 2; taken.count(LowerCaseText(name)); ++number)
      name = Numbered(entry.Name, number, !entry.IsFolder());
    entry.Name = name;
    taken.insert(LowerCaseText(name));
  }
}

// ---- Internet message --------------------------------------------------------------------------

bool IsAscii(const std::string& pText) {
  // Without the cast, bytes from 128 up would be negative where char is signed and would pass as
  // ASCII.
  return std::all_of(pText.begin(), pText.end(), [](char c) { return static_cast<unsigned char>(c) < 128; });
}

// Turns three bytes into four digits and pads a short last group with "=": "Hi" (0x48 0x69) gives
// the indexes 18, 6 and 36 and so "SGk=". With pWrap a line holds 76 digits, which is 57 bytes,
// and non-empty output ends in a line break. Empty input gives an empty string.
std::string Base64(std::string_view pBytes, bool pWrap) {
  static constexpr char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve(pBytes.size() * 4 / 3 + pBytes.size() / 54 * 2 + 8);
  size_t column = 0;
  for (size_t i = 0; i < pBytes.size(); i += 3) {
    // The casts to uint8_t stop a byte from 128 up from being sign-extended and overwriting the
    // bits of its neighbours.
    uint32_t n = static_cast<uint8_t>(pBytes[i]) << 16;
    if (i + 1 < pBytes.size()) n |= static_cast<uint8_t>(pBytes[i + 1]) << 8;
    if (i + 2 < pBytes.size()) n |= static_cast<uint8_t>(pBytes[i + 2]);
    out += digits[(n >> 18) & 63];
    out += digits[(n >> 12) & 63];
    out += i + 1 < pBytes.size() ? digits[(n >> 6) & 63] : '=';
    out += i + 2 < pBytes.size() ? digits[n & 63] : '=';
    column += 4;
    if (pWrap && column >= 76) {
      out += "\r\n";
      column = 0;
    }
  }
  // A last line of exactly 76 digits was already ended in the loop and left column at 0, so no
  // blank line follows it.
  if (pWrap && column) out += "\r\n";
  return out;
}

// A header value without line breaks; words outside ASCII as one encoded word.
std::string HeaderText(std::string pText) {
  // A line break inside a value would end the header and let the rest be read as further headers
  // or as the body, so it becomes a space before anything else is decided.
  for (char& c : pText)
    if (c == '\r' || c == '\n' || c == '\0') c = ' ';
  if (IsAscii(pText)) return pText;
  // Encoded without wrapping, since line breaks have no place inside an encoded word. The two
  // UTF-8 bytes of "é" (C3 A9) give "=?UTF-8?B?w6k=?=".
  return "=?UTF-8?B?" + Base64(pText, false) + "?=";
}

// Builds one entry of an address header. An address without "@", such as a directory name from a
// mail server, is not put in angle brackets: it is dropped if there is a distinct name and
// otherwise shown as plain text. A name equal to the address is not repeated.
std::string Mailbox(const std::string& pName, const std::string& pAddress) {
  const bool address = pAddress.find('@') != std::string::npos;
  if (pName.empty() || pName == pAddress) return address ? "<" + pAddress + ">" : HeaderText(pAddress);
  std::string name = HeaderText(pName);
  // Only an ASCII name is quoted, because an encoded word inside quotes would not be decoded by
  // mail readers. Backslashes are doubled before quotes are escaped; the other way round, the
  // backslashes added for the quotes would be doubled too. The name Sales "EU" becomes "Sales
  // \"EU\"".
  if (IsAscii(pName)) {
    ReplaceAll(name, "\\", "\\\\");
    ReplaceAll(name, "\"", "\\\"");
    name = "\"" + name + "\"";
  }
  return address ? name + " <" + pAddress + ">" : name;
}

// The result starts with the equals sign, or with "*=" for the extended form, so callers append it
// directly to the parameter name. Text outside ASCII is percent-encoded byte by byte: "é.txt"
// gives *=UTF-8''%C3%A9.txt. Anything else becomes a quoted string with backslash and quote
// escaped, in that order.
std::string ParameterValue(const std::string& pValue) {
  if (!IsAscii(pValue))
    return "*=UTF-8''" + [&] {
      std::string encoded;
      // The bytes are taken as unsigned because isalnum is undefined for negative values other
      // than EOF, and because %02X would print a sign-extended byte with more than two digits. The
      // buffer holds just the percent sign, two digits and the final zero.
      for (unsigned char c : pValue) {
        if (std::isalnum(c) || c == '.' || c == '-' || c == '_') {
          encoded += static_cast<char>(c);
        } else {
          char hex[4];
          std::snprintf(hex, sizeof hex, "%%%02X", c);
          encoded += hex;
        }
      }
      return encoded;
    }();
  std::string quoted = pValue;
  ReplaceAll(quoted, "\\", "\\\\");
  ReplaceAll(quoted, "\"", "\\\"");
  return "=\"" + quoted + "\"";
}

} // namespace

// ---- TImpl ---------------------------------------------------------------------------------------

struct TMailStore::TImpl {
  libpff_file_t* File = nullptr;
  // Where a listed folder entry's children are: folder path text -> item identifier.
  std::map<std::string, std::pair<TMailEntryKind, uint32_t>> Known;

  // Closes the file before freeing its handle. File is null if Open failed before or while opening
  // the file, and then there is nothing to release.
  ~TImpl() {
    if (File) {
      libpff_file_close(File, nullptr);
      libpff_file_free(&File, nullptr);
    }
  }

  // Joins the first pCount names, each after a slash: {"A", "B"} gives "/A/B" for 2 and an empty
  // key, the root, for 0. The keys are unambiguous because CleanName removes slashes from the
  // names in a listing.
  static std::string Key(const std::vector<std::string>& pPath, size_t pCount) {
    std::string key;
    for (size_t i = 0; i < pCount; ++i) key += "/" + pPath[i];
    return key;
  }

  TMailEntry ReadMessage(libpff_item_t* pMessage, std::vector<std::string>& pErrors);
  void Attachments(libpff_item_t* pMessage, std::vector<TMailEntry>& pEntries, std::vector<std::string>& pErrors);
  TMailListing ListFolder(libpff_item_t* pFolder, const std::string& pKey);
  TMailListing ListMessage(libpff_item_t* pMessage);
  bool OpenItem(uint32_t pIdentifier, TItem& pItem, std::string& pError);
  std::string InternetMessage(libpff_item_t* pMessage, int pDepth);
};

// Identifier 0 stands for the root folder, which is where List begins when nothing of a path is
// known. On failure pError holds a text for the caller's message.
bool TMailStore::TImpl::OpenItem(uint32_t pIdentifier, TItem& pItem, std::string& pError) {
  libpff_error_t* error = nullptr;
  if (pIdentifier == 0) {
    if (libpff_file_get_root_folder(File, &pItem.Item, &error) == 1) return true;
  } else if (libpff_file_get_item_by_identifier(File, pIdentifier, &pItem.Item, &error) == 1) {
    return true;
  }
  // No error but no item: the store's index does not hold it (a cut or damaged file).
  pError = error ? TakeError(error) : "it is missing from the store's index";
  return false;
}

// Collects the values of one message and picks its name and kind. Values the store lacks stay
// empty or at their defaults and do not stop the reading; only problems with attachments are
// reported in pErrors. The name is not unique yet, since that takes the whole listing and happens
// in MakeUnique.
TMailEntry TMailStore::TImpl::ReadMessage(libpff_item_t* pMessage, std::vector<std::string>& pErrors) {
  TMailEntry entry;
  entry.Kind = TMailEntryKind::Message;
  libpff_error_t* error = nullptr;
  libpff_item_get_identifier(pMessage, &entry.Identifier, &error);
  // The error is released after each step because the same variable goes into the next library
  // call, which has to start without one.
  if (error) libpff_error_free(&error);
  uint32_t size = 0;
  if (libpff_message_get_size(pMessage, &size, &error) == 1) entry.Size = size;
  if (error) libpff_error_free(&error);
  entry.Subject = Subject(pMessage);
  entry.SenderName = MessageString(pMessage, LIBPFF_ENTRY_TYPE_MESSAGE_SENDER_NAME);
  entry.SenderAddress = MessageString(pMessage, LIBPFF_ENTRY_TYPE_MESSAGE_SENDER_EMAIL_ADDRESS);
  entry.To = MessageString(pMessage, LIBPFF_ENTRY_TYPE_MESSAGE_DISPLAY_TO);
  entry.Cc = MessageString(pMessage, cEntryDisplayCc);
  entry.MessageClass = MessageString(pMessage, LIBPFF_ENTRY_TYPE_MESSAGE_CLASS);
  entry.Created = Time(libpff_message_get_creation_time, pMessage);
  entry.Modified = Time(libpff_message_get_modification_time, pMessage);
  entry.Sent = Time(libpff_message_get_client_submit_time, pMessage);
  entry.Received = Time(libpff_message_get_delivery_time, pMessage);
  int attachments = 0;
  if (libpff_message_get_number_of_attachments(pMessage, &attachments, &error) != 1) {
    if (error) libpff_error_free(&error);
    attachments = 0;
  }
  entry.AttachmentCount = attachments;
  // The name comes from the subject, or from the creation time if the subject is empty, or else
  // from the identifier, as in "Item 2097188". A subject that is not empty but cleans down to
  // nothing, such as "...", goes straight to the identifier form.
  std::string base = entry.Subject;
  if (base.empty()) base = TimeText(entry.Created);
  base = CleanName(base, "Item " + std::to_string(entry.Identifier));
  // A message with attachments is listed like a folder, so its name gets no ".eml"; ListMessage
  // later adds that to the entry for the message itself.
  if (attachments > 0) {
    entry.Kind = TMailEntryKind::MessageWithAttachments;
    entry.Name = base;
    std::vector<TMailEntry> parts;
    Attachments(pMessage, parts, pErrors);
    for (const TMailEntry& part : parts)
      if (part.Kind == TMailEntryKind::Attachment)
        entry.AttachmentNames += (entry.AttachmentNames.empty() ? "" : ", ") + part.Name;
  } else {
    entry.Name = base + ".eml";
  }
  return entry;
}

// Appends one entry for each attachment that can be read and one text for each that cannot, so a
// damaged attachment does not hide the others.
void TMailStore::TImpl::Attachments(libpff_item_t* pMessage, std::vector<TMailEntry>& pEntries,
                                    std::vector<std::string>& pErrors) {
  int count = 0;
  libpff_error_t* error = nullptr;
  if (libpff_message_get_number_of_attachments(pMessage, &count, &error) != 1) {
    pErrors.push_back("The attachments cannot be read: " + TakeError(error));
    return;
  }
  for (int i = 0; i < count; ++i) {
    TItem attachment;
    if (libpff_message_get_attachment(pMessage, i, &attachment.Item, &error) != 1) {
      pErrors.push_back("Attachment " + std::to_string(i + 1) + " cannot be read: " + TakeError(error));
      continue;
    }
    TMailEntry entry;
    entry.Kind = TMailEntryKind::Attachment;
    // For an attachment, Identifier is its index within the message, not an identifier of the
    // store, so it must not go to OpenItem. Skipped attachments leave gaps: if the second of three
    // is unreadable, the entries carry 0 and 2. Code that fetches the attachment again has to use
    // this number and not the position in the list.
    entry.Identifier = static_cast<uint32_t>(i);
    // If the type cannot be read it stays 0 and the attachment is handled as plain data.
    int type = 0;
    if (libpff_attachment_get_type(attachment.Item, &type, &error) != 1 && error) libpff_error_free(&error);
    std::string name = ItemString(attachment.Item, 0, LIBPFF_ENTRY_TYPE_ATTACHMENT_FILENAME_LONG);
    if (name.empty()) name = ItemString(attachment.Item, 0, LIBPFF_ENTRY_TYPE_ATTACHMENT_FILENAME_SHORT);
    if (type == LIBPFF_ATTACHMENT_TYPE_ITEM) {
      TItem attached;
      if (libpff_attachment_get_item(attachment.Item, &attached.Item, &error) == 1) {
        uint32_t size = 0;
        if (libpff_message_get_size(attached.Item, &size, &error) == 1) entry.Size = size;
        if (error) libpff_error_free(&error);
        std::string subject = Subject(attached.Item);
        if (name.empty()) name = ItemString(attachment.Item, 0, LIBPFF_ENTRY_TYPE_DISPLAY_NAME);
        if (name.empty()) name = subject;
        entry.Subject = subject;
        entry.Created = Time(libpff_message_get_creation_time, attached.Item);
        entry.Modified = Time(libpff_message_get_modification_time, attached.Item);
        // An attached message is handed out as an Internet message.
        name = CleanName(name, "Attachment " + std::to_string(i + 1)) + ".eml";
      } else {
        pErrors.push_back("Attachment " + std::to_string(i + 1) + " cannot be read: " + TakeError(error));
        continue;
      }
    } else {
      size64_t size = 0;
      // For plain data this size is more than a display value: InternetMessage and ReadContent
      // allocate that many bytes and expect to read exactly as many. For an attached message, Size
      // is what the store reports, not the length of the text generated from it.
      if (libpff_attachment_get_data_size(attachment.Item, &size, &error) == 1) entry.Size = static_cast<int64_t>(size);
      else if (error) libpff_error_free(&error);
      name = CleanName(name, "Attachment " + std::to_string(i + 1));
    }
    entry.Name = name;
    pEntries.push_back(std::move(entry));
  }
}

// Lists subfolders first and then messages, and puts what cannot be read into Errors while going
// on with the rest. The order matters for names: if a folder and a message with attachments are
// both called "Budget", the folder keeps the name and the message becomes "Budget (2)".
TMailListing TMailStore::TImpl::ListFolder(libpff_item_t* pFolder, const std::string& pKey) {
  TMailListing listing;
  libpff_error_t* error = nullptr;
  int folders = 0;
  if (libpff_folder_get_number_of_sub_folders(pFolder, &folders, &error) != 1) {
    listing.Errors.push_back("The subfolders cannot be read: " + TakeError(error));
    folders = 0;
  }
  for (int i = 0; i < folders; ++i) {
    TItem folder;
    if (libpff_folder_get_sub_folder(pFolder, i, &folder.Item, &error) != 1) {
      listing.Errors.push_back("Subfolder " + std::to_string(i + 1) + " cannot be read: " + TakeError(error));
      continue;
    }
    TMailEntry entry;
    entry.Kind = TMailEntryKind::Folder;
    libpff_item_get_identifier(folder.Item, &entry.Identifier, &error);
    if (error) libpff_error_free(&error);
    entry.Name = CleanName(FolderName(folder.Item), "Folder " + std::to_string(entry.Identifier));
    listing.Entries.push_back(std::move(entry));
  }
  int messages = 0;
  if (libpff_folder_get_number_of_sub_messages(pFolder, &messages, &error) != 1) {
    listing.Errors.push_back("The items cannot be read: " + TakeError(error));
    messages = 0;
  }
  for (int i = 0; i < messages; ++i) {
    TItem message;
    if (libpff_folder_get_sub_message(pFolder, i, &message.Item, &error) != 1) {
      listing.Errors.push_back("Item " + std::to_string(i + 1) + " cannot be read: " + TakeError(error));
      continue;
    }
    listing.Entries.push_back(ReadMessage(message.Item, listing.Errors));
  }
  MakeUnique(listing.Entries);
  // Known is filled after MakeUnique, so its keys are built from the names the caller sees.
  // Recording them earlier would let two entries of the same name overwrite each other.
  for (const TMailEntry& entry : listing.Entries)
    if (entry.IsFolder()) Known[pKey + "/" + entry.Name] = {entry.Kind, entry.Identifier};
  return listing;
}

TMailListing TMailStore::TImpl::ListMessage(libpff_item_t* pMessage) {
  TMailListing listing;
  TMailEntry self = ReadMessage(pMessage, listing.Errors);
  // The message without its attachments, and each attachment; together they make its size.
  std::vector<TMailEntry> parts;
  Attachments(pMessage, parts, listing.Errors);
  int64_t attached = 0;
  for (const TMailEntry& part : parts) attached += part.Size;
  // The copy keeps the message's Identifier, which is what ReadContent opens when this entry is
  // read.
  TMailEntry body = self;
  body.Kind = TMailEntryKind::Message;
  body.Name = self.Name + ".eml";
  // A message of 10000 bytes with attachments of 6000 and 1500 leaves 2500 for the body. The sizes
  // come from separate library values and may add up to more than the message, so the result is
  // held at 0.
  body.Size = std::max<int64_t>(0, self.Size - attached);
  listing.Entries.push_back(std::move(body));
  for (TMailEntry& part : parts) listing.Entries.push_back(std::move(part));
  MakeUnique(listing.Entries);
  return listing;
}

// Composes the message from store values in a fixed order: headers, plain text, HTML if there is
// any, notes on unreadable attachments, then the attachments. pDepth is 0 for a message of the
// store and grows by one for each attached message inside another.
std::string TMailStore::TImpl::InternetMessage(libpff_item_t* pMessage, int pDepth) {
  std::vector<std::string> errors;
  TMailEntry entry = ReadMessage(pMessage, errors);
  std::string out;
  auto header = [&](const std::string& pName, const std::string& pValue) {
    if (!pValue.empty()) out += pName + ": " + pValue + "\r\n";
  };
  header("From", entry.SenderName.empty() && entry.SenderAddress.empty()
                     ? std::string()
                     : Mailbox(entry.SenderName, entry.SenderAddress));
  // The recipients with their addresses where the store has them, else the display line.
  std::string to, cc, bcc;
  {
    TItem recipients;
    libpff_error_t* error = nullptr;
    if (libpff_message_get_recipients(pMessage, &recipients.Item, &error) == 1) {
      int sets = 0;
      if (libpff_item_get_number_of_record_sets(recipients.Item, &sets, &error) != 1) sets = 0;
      for (int set = 0; set < sets; ++set) {
        std::string name = ItemString(recipients.Item, set, LIBPFF_ENTRY_TYPE_DISPLAY_NAME);
        std::string address = ItemString(recipients.Item, set, LIBPFF_ENTRY_TYPE_EMAIL_ADDRESS);
        // Recipient type 2 goes to Cc and 3 to Bcc; 1, any other value and a missing one go to To.
        const uint32_t type = ItemInteger(recipients.Item, set, LIBPFF_ENTRY_TYPE_RECIPIENT_TYPE, 1);
        std::string& line = type == 2 ? cc : type == 3 ? bcc : to;
        line += (line.empty() ? "" : ", ") + Mailbox(name, address);
      }
    }
    if (error) libpff_error_free(&error);
  }
  header("To", to.empty() ? HeaderText(entry.To) : to);
  header("Cc", cc.empty() ? HeaderText(entry.Cc) : cc);
  header("Bcc", bcc);
  header("Subject", HeaderText(entry.Subject));
  // The time of sending is preferred, then the time of delivery, then that of creation. If all
  // three are zero, no Date header is written.
  const uint64_t date = entry.Sent ? entry.Sent : entry.Received ? entry.Received : entry.Created;
  if (date) header("Date", Rfc5322Date(date));
  std::string id = MessageString(pMessage, cEntryMessageId);
  // Only line breaks are replaced here. HeaderText would turn an identifier with characters
  // outside ASCII into an encoded word, which a Message-ID may not contain.
  for (char& c : id)
    if (c == '\r' || c == '\n') c = ' ';
  header("Message-ID", id);
  header("X-Message-Class", HeaderText(entry.MessageClass));
  out += "MIME-Version: 1.0\r\n";

  const std::string plain = LibraryText(
      [&](size_t* pSize, libpff_error_t** pError) {
        return libpff_message_get_plain_text_body_size(pMessage, pSize, pError);
      },
      [&](uint8_t* pText, size_t pSize, libpff_error_t** pError) {
        return libpff_message_get_plain_text_body(pMessage, pText, pSize, pError);
      });
  const std::string html =
      LibraryText([&](size_t* pSize,
                      libpff_error_t** pError) { return libpff_message_get_html_body_size(pMessage, pSize, pError); },
                  [&](uint8_t* pText, size_t pSize, libpff_error_t** pError) {
                    return libpff_message_get_html_body(pMessage, pText, pSize, pError);
                  });
  // "=_" never occurs in base64, the only encoding of the parts.
  const std::string boundary = "=_vastmere_" + std::to_string(pDepth) + "_" + std::to_string(entry.Identifier);
  // The empty line ends the header block, so calls to header() have to come before this point.
  out += "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\r\n\r\n";
  auto part = [&](const std::string& pHeaders, const std::string& pBody) {
    out += "--" + boundary + "\r\n" + pHeaders + "\r\n" + pBody;
    // A boundary must start on a line of its own. Wrapped base64 and nested messages already end
    // in a line break, so the test avoids adding a second one.
    if (!pBody.empty() && pBody.back() != '\n') out += "\r\n";
  };
  // The plain text part is written even if the message has no text, so the multipart body has at
  // least one part.
  part("Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: base64\r\n", Base64(plain, true));
  if (!html.empty())
    part("Content-Type: text/html; charset=utf-8\r\nContent-Transfer-Encoding: base64\r\n", Base64(html, true));

  // What cannot be read of an attachment is said in the message, never left out in silence.
  auto unreadable = [&](const std::string& pName, libpff_error_t*& pError) {
    part("Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: base64\r\n",
         Base64("The attachment \"" + pName + "\" could not be read from the mail store: " + TakeError(pError), true));
  };
  libpff_error_t* error = nullptr;
  std::vector<TMailEntry> names;
  // ReadMessage has already gone through the attachments and reported the same problems, so
  // without this each would appear twice in the message.
  errors.clear();
  Attachments(pMessage, names, errors);
  for (const std::string& problem : errors)
    part("Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: base64\r\n", Base64(problem, true));
  for (const TMailEntry& named : names) {
    TItem attachment;
    if (libpff_message_get_attachment(pMessage, static_cast<int>(named.Identifier), &attachment.Item, &error) != 1) {
      unreadable(named.Name, error);
      continue;
    }
    int type = 0;
    if (libpff_attachment_get_type(attachment.Item, &type, &error) != 1 && error) libpff_error_free(&error);
    if (type == LIBPFF_ATTACHMENT_TYPE_ITEM) {
      TItem attached;
      // The depth test bounds the recursion, since attached messages can themselves hold attached
      // messages. The nested text is passed on as it is, because message/rfc822 content is not to
      // be base64-encoded.
      if (pDepth < 8 && libpff_attachment_get_item(attachment.Item, &attached.Item, &error) == 1)
        part("Content-Type: message/rfc822\r\nContent-Disposition: attachment; filename" + ParameterValue(named.Name) +
                 "\r\n",
             InternetMessage(attached.Item, pDepth + 1));
      else if (pDepth < 8) unreadable(named.Name, error);
      if (error) libpff_error_free(&error);
      continue;
    }
    // An empty attachment skips the reading and still gets its part with name and type. For the
    // others a count below the expected size is treated like an error, so a note takes the place
    // of a truncated file.
    std::string bytes(static_cast<size_t>(named.Size), '\0');
    if (!bytes.empty()) {
      if (libpff_attachment_data_seek_offset(attachment.Item, 0, SEEK_SET, &error) < 0 ||
          libpff_attachment_data_read_buffer(attachment.Item, reinterpret_cast<uint8_t*>(bytes.data()), bytes.size(),
                                             &error) != static_cast<ssize_t>(bytes.size())) {
        unreadable(named.Name, error);
        continue;
      }
    }
    std::string mime = ItemString(attachment.Item, 0, cEntryAttachMimeTag);
    // The type is pasted into the header as it stands, so a value with a line break, semicolon or
    // quote is replaced as a whole: "text/plain; x" becomes application/octet-stream.
    if (mime.empty() || mime.find_first_of("\r\n;\"") != std::string::npos) mime = "application/octet-stream";
    part("Content-Type: " + mime +
             "\r\nContent-Transfer-Encoding: base64\r\nContent-Disposition: attachment; filename" +
             ParameterValue(named.Name) + "\r\n",
         Base64(bytes, true));
  }
  out += "--" + boundary + "--\r\n";
  return out;
}

// ---- TMailStore ----------------------------------------------------------------------------------

TMailStore::TMailStore(std::string pFilePath) : fImpl(std::make_unique<TImpl>()), fFilePath(std::move(pFilePath)) {}

// Defined here, below TImpl, because destroying the implementation needs its complete type.
TMailStore::~TMailStore() = default;

// Looks at the text of the path alone; whether the file really is a store shows only when Open
// reads it.
bool TMailStore::HasStoreExtension(const std::string& pPath) {
  return TextEndsWith(pPath, ".pst") || TextEndsWith(pPath, ".ost");
}

std::string TMailStore::LibraryVersion() {
  const char* version = libpff_get_version();
  return version ? version : "";
}

// Compares dotted versions number by number, so 1.10 is above 1.9, and fills the shorter one with
// zeros, so 2 equals 2.0. If either text has an empty or non-numeric piece the answer is false.
bool TMailStore::IsVersionAtLeast(const std::string& pVersion, const std::string& pMinimum) {
  auto parts = [](const std::string& pText, std::vector<uint64_t>& pParts) {
    size_t start = 0;
    for (;;) {
      size_t end = pText.find('.', start);
      std::string part = Trim(pText.substr(start, end == std::string::npos ? std::string::npos : end - start));
      // At most 18 digits are accepted, which keeps the value below 10^18 and within uint64_t, so
      // stoull cannot throw for overflow.
      if (part.empty() || part.find_first_not_of("0123456789") != std::string::npos || part.size() > 18) return false;
      pParts.push_back(std::stoull(part));
      if (end == std::string::npos) return true;
      start = end + 1;
    }
  };
  std::vector<uint64_t> have, need;
  if (!parts(pVersion, have) || !parts(pMinimum, need)) return false;
  const size_t count = std::max(have.size(), need.size());
  have.resize(count, 0);
  need.resize(count, 0);
  return have >= need;
}

void TMailStore::CheckLibraryVersion() {
  static std::once_flag checked;
  static bool good = false;
  // Compares the library loaded at run time with the version of the headers this code was compiled
  // against. The throw stands outside call_once: an exception leaving the lambda would not count
  // as done, while this way the result is kept and every later call fails in the same manner.
  std::call_once(checked, [] { good = IsVersionAtLeast(LibraryVersion(), LIBPFF_VERSION_STRING); });
  if (!good)
    throw EMailStoreError("The mail store library libpff " + LibraryVersion() + " is older than " +
                              LIBPFF_VERSION_STRING + ", which this program needs.",
                          ENOSYS);
}

// Makes a store's text usable as one component of a path. Slashes, backslashes and control
// characters are dropped, so "Re: a/b" becomes "Re: ab", and UTF-8 bytes pass unchanged. A result
// that is empty or made of dots alone, such as "..", would have a special meaning in a path and
// gives way to pFallback.
std::string TMailStore::CleanName(const std::string& pName, const std::string& pFallback) {
  std::string name;
  for (char c : pName) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '/' || c == '\\' || u < 32 || u == 127) continue;
    name += c;
  }
  name = Trim(name);
  if (name.empty() || name.find_first_not_of('.') == std::string::npos) return pFallback;
  return name;
}

std::shared_ptr<TMailStore> TMailStore::Open(const std::string& pFilePath) {
  CheckLibraryVersion();
  // Shared while in use, so that the enumerators and operations of one file read one handle.
  static std::mutex lock;
  // The weak pointers do not keep a store open; it closes when its last user lets go, and the next
  // call opens it afresh. The lock is held to the end of Open, so two threads cannot open the same
  // path twice. The key is the path as given, so two spellings of one file count as two stores.
  static std::map<std::string, std::weak_ptr<TMailStore>> open;
  std::lock_guard guard(lock);
  if (auto it = open.find(pFilePath); it != open.end())
    if (std::shared_ptr<TMailStore> store = it->second.lock()) return store;
  struct stat info {};
  if (stat(pFilePath.c_str(), &info) != 0)
    throw EMailStoreError("\"" + pFilePath + "\" cannot be opened: " + std::strerror(errno),
                          Win32ErrorFromErrno(errno));
  // Never a device or pipe: only a regular file is read as a store.
  if (!S_ISREG(info.st_mode)) throw EMailStoreError("\"" + pFilePath + "\" is no mail store file.", 1);
  std::shared_ptr<TMailStore> store(new TMailStore(pFilePath));
  libpff_error_t* error = nullptr;
  if (libpff_file_initialize(&store->fImpl->File, &error) != 1)
    throw EMailStoreError("The mail store library cannot start: " + TakeError(error), 1);
  // LIBPFF_OPEN_READ opens the file O_RDONLY; nothing is ever written into a store.
  if (libpff_file_open(store->fImpl->File, pFilePath.c_str(), LIBPFF_OPEN_READ, &error) != 1) {
    // The handle exists but no file was opened on it, so it is freed here and set to null;
    // otherwise the destructor of TImpl would try to close it.
    std::string message = TakeError(error);
    libpff_file_free(&store->fImpl->File, nullptr);
    store->fImpl->File = nullptr;
    throw EMailStoreError("\"" + pFilePath + "\" cannot be read as a mail store (PST or OST): " + message, 1);
  }
  // A store whose top cannot be read is damaged beyond use.
  TItem root;
  std::string message;
  // root is declared after store, so it is released first, also when this throws, and the item
  // does not outlive the file it came from.
  if (!store->fImpl->OpenItem(0, root, message))
    throw EMailStoreError("\"" + pFilePath + "\" is damaged: its folders cannot be read (" + message + ")", 1);
  // Entered only after all checks have passed, so a failed attempt leaves nothing behind.
  // Assignment also replaces an expired pointer from earlier use.
  open[pFilePath] = store;
  return store;
}

// Lists the folder at pPath, or the parts of a message with attachments. With nothing known, {"A",
// "B"} lists the root, which records "/A", then A, which records "/A/B", then B, whose listing is
// returned. An empty path lists the root. Throws if a step cannot be opened or found.
TMailListing TMailStore::List(const std::vector<std::string>& pPath) {
  std::lock_guard guard(fLock);
  TImpl& impl = *fImpl;
  // From the deepest folder known, down to the path.
  uint32_t identifier = 0;
  TMailEntryKind kind = TMailEntryKind::Folder;
  size_t known = 0;
  // Searching from the full path upwards finds the longest known start, so folders seen before are
  // not listed again on the way down.
  for (size_t depth = pPath.size(); depth > 0; --depth)
    if (auto it = impl.Known.find(TImpl::Key(pPath, depth)); it != impl.Known.end()) {
      kind = it->second.first;
      identifier = it->second.second;
      known = depth;
      break;
    }
  for (;;) {
    TItem item;
    std::string message;
    // An empty key at known 0 goes together with identifier 0, the root.
    const std::string key = TImpl::Key(pPath, known);
    if (!impl.OpenItem(identifier, item, message))
      throw EMailStoreError("\"" + fFilePath + "\": the folder \"" + key + "\" cannot be read: " + message, 1);
    TMailListing listing = kind == TMailEntryKind::Folder ? impl.ListFolder(item.Item, key)
                                                          : impl.ListMessage(item.Item);
    if (known == pPath.size()) return listing;
    // The listing just made has put its folders into Known, so a next step that is missing here
    // does not exist under that name.
    auto it = impl.Known.find(TImpl::Key(pPath, known + 1));
    // A folder named below the store's top may stand for the one below its first folder that holds
    // it ("Inbox" for "Top of Personal Folders/Inbox").
    if (it == impl.Known.end() && known == 0) {
      for (const TMailEntry& top : listing.Entries) {
        if (top.Kind != TMailEntryKind::Folder) continue;
        TItem folder;
        if (!impl.OpenItem(top.Identifier, folder, message)) continue;
        TMailListing below = impl.ListFolder(folder.Item, "/" + top.Name);
        for (const TMailEntry& entry : below.Entries)
          if (entry.IsFolder() && entry.Name == pPath[0]) {
            // The match is stored under the short key as well, "/Inbox" next to "/Top of Personal
            // Folders/Inbox", so the walk goes on from it and later calls find it at once. The
            // first top folder with a match wins, and a folder directly at the top takes
            // precedence because this search runs only if none was found.
            it = impl.Known.insert_or_assign(TImpl::Key(pPath, 1), std::make_pair(entry.Kind, entry.Identifier)).first;
            break;
          }
        if (it != impl.Known.end()) break;
      }
    }
    if (it == impl.Known.end())
      throw EMailStoreError("\"" + fFilePath + "\" holds no folder \"" + TImpl::Key(pPath, known + 1) + "\".", 1);
    kind = it->second.first;
    identifier = it->second.second;
    ++known;
  }
}

// Resolves a name by listing its parent anew, since numbered names such as "a (2).eml" exist only
// in a listing and not in the store. The comparison is exact, including case.
TMailEntry TMailStore::Find(const std::vector<std::string>& pPath) {
  if (pPath.empty()) throw EMailStoreError("\"" + fFilePath + "\": no item named.", 1);
  std::vector<std::string> folder(pPath.begin(), pPath.end() - 1);
  TMailListing listing = List(folder);
  for (TMailEntry& entry : listing.Entries)
    if (entry.Name == pPath.back()) return entry;
  throw EMailStoreError("\"" + fFilePath + "\" holds no item \"" + TImpl::Key(pPath, pPath.size()) + "\".", 1);
}

// Find runs before the lock is taken because it takes fLock itself through List. A folder is
// refused; a message with attachments yields the whole Internet message. Failures are thrown here,
// while InternetMessage writes those of single attachments into its text.
std::string TMailStore::ReadContent(const std::vector<std::string>& pPath) {
  TMailEntry entry = Find(pPath);
  if (entry.Kind == TMailEntryKind::Folder)
    throw EMailStoreError("\"" + TImpl::Key(pPath, pPath.size()) + "\" is a folder.", 1);
  std::lock_guard guard(fLock);
  TImpl& impl = *fImpl;
  std::string message;
  if (entry.Kind != TMailEntryKind::Attachment) {
    TItem item;
    if (!impl.OpenItem(entry.Identifier, item, message))
      throw EMailStoreError("\"" + fFilePath + "\": the item cannot be read: " + message, 1);
    return impl.InternetMessage(item.Item, 0);
  }
  // An attachment: its message is the folder entry above it.
  const std::string parentKey = TImpl::Key(pPath, pPath.size() - 1);
  // The attachment's Identifier is just an index, so the owning message is needed as well. List
  // has recorded it under this key while Find walked the path.
  auto it = impl.Known.find(parentKey);
  if (it == impl.Known.end()) throw EMailStoreError("\"" + fFilePath + "\": no message \"" + parentKey + "\".", 1);
  TItem owner;
  if (!impl.OpenItem(it->second.second, owner, message))
    throw EMailStoreError("\"" + fFilePath + "\": the item cannot be read: " + message, 1);
  TItem attachment;
  libpff_error_t* error = nullptr;
  if (libpff_message_get_attachment(owner.Item, static_cast<int>(entry.Identifier), &attachment.Item, &error) != 1)
    throw EMailStoreError("\"" + fFilePath + "\": the attachment cannot be read: " + TakeError(error), 1);
  int type = 0;
  if (libpff_attachment_get_type(attachment.Item, &type, &error) != 1 && error) libpff_error_free(&error);
  if (type == LIBPFF_ATTACHMENT_TYPE_ITEM) {
    TItem attached;
    if (libpff_attachment_get_item(attachment.Item, &attached.Item, &error) != 1)
      throw EMailStoreError("\"" + fFilePath + "\": the attached item cannot be read: " + TakeError(error), 1);
    // Depth 1, as this message is already one level below a message of the store.
    return impl.InternetMessage(attached.Item, 1);
  }
  std::string bytes(static_cast<size_t>(entry.Size), '\0');
  if (bytes.empty()) return bytes;
  if (libpff_attachment_data_seek_offset(attachment.Item, 0, SEEK_SET, &error) < 0)
    throw EMailStoreError("\"" + fFilePath + "\": the attachment cannot be read: " + TakeError(error), 1);
  ssize_t read = libpff_attachment_data_read_buffer(attachment.Item, reinterpret_cast<uint8_t*>(bytes.data()),
                                                    bytes.size(), &error);
  // A partial read is an error, so the caller does not get a shortened attachment that looks
  // complete. The library may report a short count without an error, hence the separate text.
  if (read != static_cast<ssize_t>(bytes.size()))
    throw EMailStoreError("\"" + fFilePath + "\": the attachment cannot be read completely: " +
                              (error ? TakeError(error) : std::string("short read")),
                          EIO);
  return bytes;
}

} // namespace kiv
