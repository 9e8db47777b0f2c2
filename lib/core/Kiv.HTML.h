// Small HTML helpers: MIME types, files as data addresses, links to files, and the store that
// makes an exported report self-contained by moving its pictures into a style block.
#pragma once

#include "lib/core/Kiv.Core.h"
#include "lib/core/Kiv.Exceptions.h"

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace kiv {

// A picture whose format cannot be read.
KIV_DECLARE_EXCEPTION(EInvalidGraphic, Exception)

class THTMLUtils {
public:
  // By the extension (ignoring case); "application/octet-stream" for any other.
  static std::string GetMimeType(std::string_view pFilePath);
  // "data:" + the type the system's media-type list gives for the extension + ";base64," + the
  // file in base64 without line breaks. The error of opening or reading the file passes on.
  static std::string GetDataURIBase64(std::string_view pFilePath);
  // <a href="file://PATH" ATTRIBUTES>CAPTION</a>. The path is percent-encoded (a path on another
  // computer gets one more "\" in front) and the caption HTML-escaped, so names taken from disk
  // cannot inject markup; pAdditionalAttributes are the caller's own markup and stay as given.
  static std::string FormatAsHyperLink(std::string_view pPath, std::string_view pCaption,
                                       std::string_view pAdditionalAttributes);
  // The same link around a caption that already is markup (escaped text, pictures).
  static std::string FormatAsHyperLinkMarkup(std::string_view pPath, std::string_view pCaptionMarkup,
                                             std::string_view pAdditionalAttributes);
  // "&", "<", ">", double and single quotes as character references.
  static std::string HTMLEscape(std::string_view pText);
  // Any text as document text: cut at a NUL, invalid UTF-8 and control characters (but tab and
  // line breaks) as U+FFFD, then escaped.
  static std::string EncodeText(std::string_view pText);
  // Every byte outside letters, digits and "-._~/\:" as %XX.
  static std::string EncodeURLPath(std::string_view pPath);
  // Width and height of a PNG, GIF, JPEG or BMP picture; EInvalidGraphic for anything else.
  static void GetPictureSize(std::string_view pFilePath, uint32_t& pWidth, uint32_t& pHeight);
};

class IEmbeddedImageStore : public virtual IInterface {
public:
  virtual std::string ProcessLine(std::string_view pLine) = 0;
  virtual std::string GetCSSDeclaration() = 0;
};

// One store per written HTML document. Only pictures that lie inside the document's folder
// (relative sources that do not climb out of it) are embedded; other sources stay as written, so
// a report never carries files from elsewhere on the disk.
class TEmbeddedImageStore : public TInterfacedObject, public virtual IEmbeddedImageStore {
public:
  static constexpr std::string_view Placeholder =
      "data:image/gif;base64,R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAIBRAA7";

  // pPath is the path of the HTML document being written.
  TEmbeddedImageStore(std::string_view pPath, bool pEnabled);

  std::string ProcessLine(std::string_view pLine) override;
  std::string GetCSSDeclaration() override;
  const std::string& Ticks() const noexcept { return fTicks; }

private:
  std::string ImageClassName(int32_t pNumber) const;

  int32_t fCounter = 0;
  std::string fTicks;
  bool fEnabled;
  std::map<std::string, int32_t> fImagePaths;
  std::string fDocumentPath;
};

} // namespace kiv
