#include "lib/io/Kiv.Net.Mail.Mime.h"

#include "lib/core/Kiv.Base64.h"
#include "lib/core/Kiv.Format.h"
#include "lib/io/Kiv.PathUtils.h"
#include "lib/core/Kiv.Resources.h"
#include "lib/core/Kiv.StringUtils.h"

#include <openssl/rand.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <sstream>

namespace kiv {

namespace {

bool IsPlainHeaderText(std::string_view pText) {
  return std::all_of(pText.begin(), pText.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
}

// Base64 in lines of 76 characters, as MIME bodies must be.
void AppendBase64Lines(std::string& pOut, std::string_view pBytes) {
  const std::string encoded = Base64Encode(pBytes);
  for (size_t i = 0; i < encoded.size(); i += 76) {
    pOut.append(encoded, i, 76);
    pOut += "\r\n";
  }
}

// Text in a mail is in its canonical form, lines ending in CR LF, whatever the report wrote.
std::string WithCanonicalLineEnds(std::string_view pText) {
  std::string out;
  out.reserve(pText.size() + pText.size() / 32);
  for (size_t i = 0; i < pText.size(); ++i) {
    if (pText[i] == '\n' && (i == 0 || pText[i - 1] != '\r')) out += '\r';
    out += pText[i];
  }
  return out;
}

std::string ContentTypeOf(std::string_view pPath) {
  std::string ext = LowerCaseText(TPath::ExtractFileExtension(TPath::ExtractFileName(pPath)));
  if (!ext.empty() && ext.front() == '.') ext.erase(0, 1);
  if (ext == "png") return "image/png";
  if (ext == "jpg" || ext == "jpeg") return "image/jpeg";
  if (ext == "gif") return "image/gif";
  if (ext == "bmp") return "image/bmp";
  if (ext == "svg") return "image/svg+xml";
  if (ext == "html" || ext == "htm") return "text/html; charset=UTF-8";
  if (ext == "txt") return "text/plain; charset=UTF-8";
  if (ext == "csv") return "text/csv; charset=UTF-8";
  if (ext == "xml") return "application/xml";
  if (ext == "pdf") return "application/pdf";
  if (ext == "xlsx") return "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet";
  if (ext == "xlsm") return "application/vnd.ms-excel.sheet.macroEnabled.12";
  if (ext == "xls") return "application/vnd.ms-excel";
  if (ext == "sqlite") return "application/vnd.sqlite3";
  if (ext == "zip") return "application/zip";
  return "application/octet-stream";
}

// RFC 2231 form for names that are not plain ASCII; quotes and backslashes never reach the quoted form.
std::string DispositionFileName(const std::string& pName) {
  if (IsPlainHeaderText(pName) && pName.find_first_of("\"\\") == std::string::npos)
    return "filename=\"" + pName + "\"";
  static const char* hex = "0123456789ABCDEF";
  std::string out = "filename*=UTF-8''";
  for (unsigned char c : pName) {
    if (std::isalnum(c) || c == '.' || c == '-' || c == '_') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

std::string AddressHeaderValue(const std::vector<std::string>& pAddresses) {
  std::string out;
  for (const std::string& a : pAddresses) {
    if (!out.empty()) out += ", ";
    out += "<" + a + ">";
  }
  return out;
}

std::string WithoutLineBreaks(std::string_view pText) {
  std::string out(pText);
  std::replace_if(out.begin(), out.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
  return out;
}

std::string RfcDate(std::time_t pDate) {
  std::tm tm{};
  gmtime_r(&pDate, &tm);
  static const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%s, %02d %s %04d %02d:%02d:%02d +0000", days[tm.tm_wday], tm.tm_mday,
                months[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buffer;
}

std::string RandomHex(size_t pBytes) {
  std::string raw(pBytes, '\0');
  RAND_bytes(reinterpret_cast<unsigned char*>(raw.data()), static_cast<int>(raw.size()));
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned char c : raw) {
    out += hex[c >> 4];
    out += hex[c & 15];
  }
  return out;
}

std::string ReadAttachment(const std::string& pPath) {
  std::ifstream in(pPath, std::ios::binary);
  std::string bytes;
  if (in) bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (!in.good() && !in.eof())
    throw EMailException(Format(LoadResString("The attachment \"%s\" cannot be read."), {pPath}));
  return bytes;
}

} // namespace

std::vector<std::string> SplitMailRecipients(std::string_view pMailTo) {
  std::vector<std::string> out;
  std::string piece;
  bool quoted = false;
  auto flush = [&] {
    std::string t = Trim(piece);
    if (!t.empty()) out.push_back(std::move(t));
    piece.clear();
  };
  for (char c : pMailTo) {
    if (c == '"') quoted = !quoted;
    if (c == ';' && !quoted)
      flush();
    else
      piece += c;
  }
  flush();
  return out;
}

std::string EncodeMailHeaderText(std::string_view pText) {
  const std::string text = WithoutLineBreaks(pText);
  if (IsPlainHeaderText(text)) return text;
  // Encoded words of at most 45 bytes, cut only before a UTF-8 lead byte.
  std::string out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = std::min(text.size(), start + 45);
    while (end < text.size() && end > start + 1 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    if (!out.empty()) out += "\r\n ";
    out += "=?UTF-8?B?" + Base64Encode(std::string_view(text).substr(start, end - start)) + "?=";
    start = end;
  }
  return out;
}

std::string BuildMimeMessage(IMail& pMail, std::time_t pDate, std::string_view pBoundary) {
  const std::vector<std::string> attachments = pMail.GetAttachments();
  const std::string from = WithoutLineBreaks(pMail.GetMailFrom());
  std::string domain = from.substr(from.rfind('@') == std::string::npos ? from.size() : from.rfind('@') + 1);
  if (domain.empty()) domain = "localhost";

  std::string out;
  out += "Date: " + RfcDate(pDate) + "\r\n";
  out += "From: <" + from + ">\r\n";
  out += "To: " + AddressHeaderValue(SplitMailRecipients(WithoutLineBreaks(pMail.GetMailTo()))) + "\r\n";
  out += "Subject: " + EncodeMailHeaderText(pMail.GetSubject()) + "\r\n";
  out += "Message-ID: <" + RandomHex(16) + "@" + domain + ">\r\n";
  out += "MIME-Version: 1.0\r\n";

  const std::string bodyType =
      pMail.GetFormat() == TMailFormat::mfHtml ? "text/html; charset=UTF-8" : "text/plain; charset=UTF-8";
  const std::string boundary = "=_kiv_" + std::string(pBoundary);
  if (!attachments.empty()) {
    out += "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\r\n\r\n";
    out += "This is a multi-part message in MIME format.\r\n";
    out += "--" + boundary + "\r\n";
  }
  out += "Content-Type: " + bodyType + "\r\n";
  out += "Content-Transfer-Encoding: base64\r\n\r\n";
  AppendBase64Lines(out, WithCanonicalLineEnds(pMail.GetBody()));
  for (const std::string& path : attachments) {
    const std::string bytes = ReadAttachment(path);
    out += "--" + boundary + "\r\n";
    out += "Content-Type: " + ContentTypeOf(path) + "\r\n";
    out += "Content-Transfer-Encoding: base64\r\n";
    out += "Content-Disposition: attachment; " + DispositionFileName(TPath::ExtractFileName(path)) + "\r\n\r\n";
    AppendBase64Lines(out, bytes);
  }
  if (!attachments.empty()) out += "--" + boundary + "--\r\n";
  return out;
}

std::string BuildMimeMessage(IMail& pMail) { return BuildMimeMessage(pMail, std::time(nullptr), RandomHex(12)); }

} // namespace kiv
