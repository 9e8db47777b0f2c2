/*
 * Turns files and texts into pieces of HTML: media types, base64 data addresses, escaped text and
 * file links. TEmbeddedImageStore builds on these to move a document's pictures into CSS.
 * ProcessLine swaps each picture source it accepts for a placeholder and a class name and
 * remembers the source under a number; GetCSSDeclaration writes the matching rules, so it has to
 * follow the last ProcessLine call. Both get the class name from ImageClassName, which ties tag
 * and rule together.
 */
#include "lib/core/Kiv.HTML.h"

#include "lib/core/Kiv.Base64.h"
#include "lib/core/Kiv.IO.Services.h"
#include "lib/core/Kiv.Shell.PathUtils.h"
#include "lib/core/Kiv.ByteStreams.h"
#include "lib/core/Kiv.StringUtils.h"
#include "lib/core/Kiv.SysUtils.h"

#include <algorithm>
#include <fstream>
#include <mutex>
#include <sstream>
#include <unordered_map>
#include <vector>

namespace kiv {

namespace {

// The system's list of media types by extension (lower case, without dot).
const std::unordered_map<std::string, std::string>& MediaTypes() {
  // Built once, on first use. A missing file leaves the map empty, and emplace keeps the first
  // type listed for an extension. A line such as "image/jpeg jpeg jpg" adds two entries.
  static const std::unordered_map<std::string, std::string> types = [] {
    std::unordered_map<std::string, std::string> t;
    std::ifstream in("/etc/mime.types");
    std::string line;
    while (std::getline(in, line)) {
      if (line.empty() || line[0] == '#') continue;
      std::istringstream words(line);
      std::string type, ext;
      words >> type;
      while (words >> ext) t.emplace(LowerCaseText(ext), type);
    }
    return t;
  }();
  return types;
}

std::vector<uint8_t> ReadWholeFile(std::string_view pPath) {
  TFileReadStream stream(pPath);
  std::vector<uint8_t> data;
  uint8_t buf[65536];
  for (int64_t n; (n = stream.Read(buf, sizeof buf)) > 0;) data.insert(data.end(), buf, buf + n);
  return data;
}

const TRegEx& ImageTagRegEx() {
  static const TRegEx r(R"((\<img [^\>]*\/?\>))");
  return r;
}

// The lookarounds keep the attribute name and both quotes out of the match, so its offset and
// length cover the address alone. The leading space keeps data-src from matching.
const TRegEx& SourceRegEx() {
  static const TRegEx r(R"((?<= src\=\")([^\"]*)(?=\"))");
  return r;
}

uint32_t BigEndian32(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

} // namespace

std::string THTMLUtils::GetMimeType(std::string_view pFilePath) {
  static const std::unordered_map<std::string, std::string> table = {
      {".txt", "text/plain"},
      {".htm", "text/html"},
      {".html", "text/html"},
      {".json", "application/json"},
      {".xml", "application/xml"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".png", "image/png"},
      {".gif", "image/gif"},
      {".bmp", "image/bmp"},
      {".pdf", "application/pdf"},
      {".zip", "application/zip"},
      {".mp3", "audio/mpeg"},
      {".mp4", "video/mp4"},
      {".m4v", "video/mp4"},
      {".avi", "video/x-msvideo"},
      {".mov", "video/quicktime"},
      {".doc", "application/msword"},
      {".docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
      {".xls", "application/vnd.ms-excel"},
      {".xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
      {".ppt", "application/vnd.ms-powerpoint"},
      {".pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
  };
  auto it = table.find(LowerCaseText(PathExtractFileExt(pFilePath)));
  return it == table.end() ? std::string("application/octet-stream") : it->second;
}

std::string THTMLUtils::GetDataURIBase64(std::string_view pFilePath) {
  std::vector<uint8_t> data = ReadWholeFile(pFilePath);
  std::string ext = LowerCaseText(PathExtractFileExt(pFilePath));
  std::string type;
  // The keys of MediaTypes have no dot, hence substr(1), which would throw on an empty text. An
  // extension the list lacks leaves type empty, and the address then starts with "data:;base64,".
  if (!ext.empty()) {
    auto it = MediaTypes().find(ext.substr(1));
    if (it != MediaTypes().end()) type = it->second;
  }
  return "data:" + type + ";base64," + Base64Encode(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
}

// Each character is replaced once, so the ampersands written here are not escaped again, but a
// second call on the result would escape them.
std::string THTMLUtils::HTMLEscape(std::string_view pText) {
  std::string r;
  r.reserve(pText.size());
  for (char c : pText) {
    switch (c) {
    case '&': r += "&amp;"; break;
    case '<': r += "&lt;"; break;
    case '>': r += "&gt;"; break;
    case '"': r += "&quot;"; break;
    case '\'': r += "&#39;"; break;
    default: r += c;
    }
  }
  return r;
}

std::string THTMLUtils::EncodeText(std::string_view pText) {
  const std::string_view text = pText.substr(0, pText.find('\0'));
  std::string clean;
  clean.reserve(text.size());
  for (size_t at = 0; at < text.size();) {
    const size_t start = at;
    bool valid = true;
    // Moves at past the character it reads, so start to at is that character's original byte
    // range, copied unchanged when it is valid.
    const char32_t c = NextUtf8Char(text, at, &valid);
    const bool control = (c < 0x20 && c != '\t' && c != '\n' && c != '\r') || (c >= 0x7F && c < 0xA0);
    if (!valid || control)
      clean += "\xEF\xBF\xBD";
    else
      clean.append(text.substr(start, at - start));
  }
  return HTMLEscape(clean);
}

std::string THTMLUtils::EncodeURLPath(std::string_view pPath) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string r;
  // Read as unsigned, so that a byte above 0x7F shifts to an index of 8 to 15 and not a negative
  // one. The bytes C3 A9 become %C3%A9, and a percent sign becomes %25.
  for (unsigned char c : pPath) {
    bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                std::string_view("-._~/\\:").find(static_cast<char>(c)) != std::string_view::npos;
    if (keep) {
      r += static_cast<char>(c);
    } else {
      r += '%';
      r += hex[c >> 4];
      r += hex[c & 15];
    }
  }
  return r;
}

std::string THTMLUtils::FormatAsHyperLink(std::string_view pPath, std::string_view pCaption,
                                          std::string_view pAdditionalAttributes) {
  return FormatAsHyperLinkMarkup(pPath, HTMLEscape(pCaption), pAdditionalAttributes);
}

std::string THTMLUtils::FormatAsHyperLinkMarkup(std::string_view pPath, std::string_view pCaptionMarkup,
                                                std::string_view pAdditionalAttributes) {
  std::string path(pPath);
  // EncodeURLPath keeps backslashes, so this one reaches the address unchanged, while a double
  // quote in the path becomes %22 and does not end the attribute.
  if (!IsLocalUNCPath(path)) path.insert(path.begin(), '\\');
  return "<a href=\"file://" + EncodeURLPath(path) + "\" " + std::string(pAdditionalAttributes) + ">" +
         std::string(pCaptionMarkup) + "</a>";
}

// Tells the format by its signature within the first 64 KiB of the file. When it throws, pWidth
// and pHeight keep the values they had.
void THTMLUtils::GetPictureSize(std::string_view pFilePath, uint32_t& pWidth, uint32_t& pHeight) {
  TFileReadStream stream(pFilePath);
  std::vector<uint8_t> head(64 * 1024);
  int64_t n = stream.Read(head.data(), static_cast<int64_t>(head.size()));
  head.resize(static_cast<size_t>(std::max<int64_t>(n, 0)));
  const uint8_t* p = head.data();
  size_t size = head.size();
  if (size >= 24 && std::string_view(reinterpret_cast<const char*>(p), 8) == "\x89PNG\r\n\x1a\n") {
    // After the 8-byte signature come the length and type of the header chunk, four bytes each,
    // then width and height, most significant byte first.
    pWidth = BigEndian32(p + 16);
    pHeight = BigEndian32(p + 20);
    return;
  }
  if (size >= 10 && (std::string_view(reinterpret_cast<const char*>(p), 6) == "GIF87a" ||
                     std::string_view(reinterpret_cast<const char*>(p), 6) == "GIF89a")) {
    // Two bytes, least significant first: 40 01 in hex is 0x40 + 0x100 = 320.
    pWidth = p[6] | (p[7] << 8);
    pHeight = p[8] | (p[9] << 8);
    return;
  }
  if (size >= 26 && p[0] == 'B' && p[1] == 'M') {
    auto le32 = [&](size_t o) { return int32_t(uint32_t(p[o]) | (uint32_t(p[o + 1]) << 8) | (uint32_t(p[o + 2]) << 16) | (uint32_t(p[o + 3]) << 24)); };
    int32_t w = le32(18), h = le32(22);
    pWidth = static_cast<uint32_t>(w < 0 ? -int64_t(w) : w);
    // A negative height marks rows stored from top to bottom, so the magnitude is taken, in 64
    // bits because that of the smallest int32_t does not fit its own type.
    pHeight = static_cast<uint32_t>(h < 0 ? -int64_t(h) : h);
    return;
  }
  if (size >= 4 && p[0] == 0xFF && p[1] == 0xD8) {
    size_t i = 2;
    while (i + 9 < size) {
      if (p[i] != 0xFF) break;
      uint8_t marker = p[i + 1];
      size_t length = (size_t(p[i + 2]) << 8) | p[i + 3];
      // Frame headers carry the picture size; C4, C8 and CC lie in the same range but are not
      // frame headers.
      bool sof = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
      if (sof) {
        pHeight = (uint32_t(p[i + 5]) << 8) | p[i + 6];
        pWidth = (uint32_t(p[i + 7]) << 8) | p[i + 8];
        return;
      }
      // The length includes its own two bytes but not the marker, so a value below 2 is malformed.
      // A segment at 2 with length 16 leads to the next one at 20.
      if (length < 2) break;
      i += 2 + length;
    }
  }
  throw EInvalidGraphic("Unsupported picture format: " + std::string(pFilePath));
}

// The tick count is taken once, so a picture's class name stays the same for the life of the
// store.
TEmbeddedImageStore::TEmbeddedImageStore(std::string_view pPath, bool pEnabled)
    : fTicks(std::to_string(static_cast<int32_t>(static_cast<uint32_t>(TSystem::TickCount())))), fEnabled(pEnabled),
      fDocumentPath(PathExtractDir(pPath)) {}

std::string TEmbeddedImageStore::ImageClassName(int32_t pNumber) const {
  return "embedded" + std::to_string(pNumber) + "_" + fTicks;
}

std::string TEmbeddedImageStore::ProcessLine(std::string_view pLine) {
  if (!fEnabled) return std::string(pLine);
  std::string out;
  size_t copied = 0;
  TRegExMatch tag;
  for (size_t start = 0; start < pLine.size() && ImageTagRegEx().Match(pLine, tag, start);) {
    std::string_view tagText = pLine.substr(tag.Offset(), tag.Length());
    out.append(pLine.substr(copied, tag.Offset() - copied));
    std::string rewritten;
    size_t tagCopied = 0;
    TRegExMatch src;
    for (size_t s = 0; s < tagText.size() && SourceRegEx().Match(tagText, src, s);) {
      // Moves on by at least one, or an empty source would match at the same place forever.
      s = src.Offset() + std::max<size_t>(src.Length(), 1);
      if (src.Length() == 0) continue;
      std::string source(tagText.substr(src.Offset(), src.Length()));
      std::string file;
      try {
        if (TPathUtils::IsRooted(source) || TPathUtils::IsURL(source)) continue;
        // Comes before a number is given out, so fImagePaths holds only sources that this call
        // accepted.
        file = TPathUtils::CombineContained(fDocumentPath, source);
      } catch (const Exception&) {
        continue; // outside the document's folder: left as written
      }
      // A source seen before keeps its number and the counter stands still: a.png, b.png, a.png
      // get 1, 2, 1.
      auto [it, added] = fImagePaths.emplace(source, fCounter + 1);
      if (added) ++fCounter;
      rewritten.append(tagText.substr(tagCopied, src.Offset() - tagCopied));
      // The quote after Placeholder closes src; the class value is left open here and ended by the
      // tag's own closing quote, which is copied afterwards.
      rewritten += std::string(Placeholder) + "\" class=\"" + ImageClassName(it->second);
      tagCopied = src.Offset() + src.Length();
    }
    rewritten.append(tagText.substr(tagCopied));
    out += rewritten;
    copied = tag.Offset() + tag.Length();
    start = copied;
  }
  out.append(pLine.substr(copied));
  return out;
}

std::string TEmbeddedImageStore::GetCSSDeclaration() {
  if (!fEnabled) return {};
  std::vector<std::pair<int32_t, std::string>> images;
  for (const auto& [source, number] : fImagePaths) images.emplace_back(number, source);
  // The map is ordered by source; sorting by number puts the rules in the order in which the
  // pictures first appeared.
  std::sort(images.begin(), images.end());
  std::string rules;
  for (const auto& [number, source] : images) {
    std::string file = TPathUtils::CombineContained(fDocumentPath, source);
    uint32_t width = 0, height = 0;
    // An EInvalidGraphic for an unknown format is not caught here: it passes to the caller, and no
    // style block is returned.
    try {
      THTMLUtils::GetPictureSize(file, width, height);
    } catch (const EOSError&) {
      continue; // a picture that cannot be opened gets no rule
    }
    rules += "." + ImageClassName(number) + " {" + "  background: url(" + THTMLUtils::GetDataURIBase64(file) + ");" +
             "  width: " + std::to_string(width) + "px;" + "  height: " + std::to_string(height) + "px;" + " }";
  }
  return "<style type=\"text/css\">" + rules + "</style>";
}

} // namespace kiv
