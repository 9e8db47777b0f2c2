/*
 * Checks how pictures and links are prepared for an HTML report: MIME types, data addresses,
 * hyperlinks, and the embedded image store. The store rewrites picture tags line by line,
 * remembers each source under a numbered class, and afterwards writes one style block with the
 * picture data, so GetCSSDeclaration has to come after the lines. Small hand-made headers stand
 * for real pictures, since reading the size needs no more than that.
 */
#include "lib/core/Kiv.HTML.h"
#include "testsupport/Kiv.Test.SystemTempDir.h"

#include <gtest/gtest.h>

namespace kiv {
namespace {

// A PNG header: signature and an IHDR chunk with the given size (enough to read the size).
std::string PngHeader(uint32_t pWidth, uint32_t pHeight) {
  std::string s = "\x89PNG\r\n\x1a\n";
  // The explicit length keeps the zero bytes, which would otherwise end the literal. 0x0d
  // announces 13 bytes of chunk data: four each for width and height, and the five added last.
  s += std::string("\0\0\0\x0dIHDR", 8);
  for (uint32_t v : {pWidth, pHeight})
    for (int shift = 24; shift >= 0; shift -= 8) s += static_cast<char>((v >> shift) & 0xFF);
  s += std::string("\x08\x06\0\0\0", 5);
  return s;
}

// The extension is matched without regard to case; a name without one, or with one not in the
// table, gets application/octet-stream.
TEST(HtmlUtils, MimeTypes) {
  const std::pair<std::string, std::string> cases[] = {
      {"REPORT.PDF", "application/pdf"},   {"noext", "application/octet-stream"},
      {"a.tiff", "application/octet-stream"}, {"/x/y.HTM", "text/html"},
      {"a.m4v", "video/mp4"},
      {"d.docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
  };
  for (const auto& [path, type] : cases) EXPECT_EQ(THTMLUtils::GetMimeType(path), type) << path;
}

TEST(HtmlUtils, DataAddressOfAFile) {
  test::TTempDir dir;
  EXPECT_EQ(THTMLUtils::GetDataURIBase64(dir.Write("a.txt", "abcd")), "data:text/plain;base64,YWJjZA==");
  // Long contents come out on one line.
  std::string uri = THTMLUtils::GetDataURIBase64(dir.Write("b.png", std::string(3000, 'x')));
  // Searching backwards from position 0 can match at the start alone, which makes this a prefix
  // test.
  EXPECT_EQ(uri.rfind("data:image/png;base64,", 0), 0u);
  EXPECT_EQ(uri.find('\n'), std::string::npos);
  EXPECT_THROW(THTMLUtils::GetDataURIBase64(dir.File("missing.png")), EOSError);
}

TEST(HtmlUtils, LinksAreEncodedAndEscaped) {
  EXPECT_EQ(THTMLUtils::FormatAsHyperLink("\\\\other-host-kiv\\share\\a.txt", "a.txt", "class=\"x\""),
            "<a href=\"file://\\\\\\other-host-kiv\\share\\a.txt\" class=\"x\">a.txt</a>");
  EXPECT_EQ(THTMLUtils::FormatAsHyperLink("C:\\dir\\f.txt", "f", ""), "<a href=\"file://C:\\dir\\f.txt\" >f</a>");
  EXPECT_EQ(THTMLUtils::FormatAsHyperLink("/home/u/a b#1\".txt", "<script>x</script>", ""),
            "<a href=\"file:///home/u/a%20b%231%22.txt\" >&lt;script&gt;x&lt;/script&gt;</a>");
  EXPECT_EQ(THTMLUtils::FormatAsHyperLink("\\\\localhost\\s\\x", "x", ""), "<a href=\"file://\\\\localhost\\s\\x\" >x</a>");
}

TEST(HtmlImages, LinesAreRewritten) {
  test::TTempDir dir;
  auto store = Make<TEmbeddedImageStore>(dir.File("report.html"), true);
  // The class names carry the store's own ticks value, so the expected text has to be built from
  // the same store.
  std::string cls1 = "embedded1_" + store->Ticks(), cls2 = "embedded2_" + store->Ticks();
  std::string placeholder(TEmbeddedImageStore::Placeholder);

  EXPECT_EQ(store->ProcessLine("<p><img alt=\"c\" src=\"chart.png\" width=\"3\"></p>"),
            "<p><img alt=\"c\" src=\"" + placeholder + "\" class=\"" + cls1 + "\" width=\"3\"></p>");
  // The same source gets the same class; another letter case is another picture.
  EXPECT_EQ(store->ProcessLine("<img src=\"chart.png\">"), "<img src=\"" + placeholder + "\" class=\"" + cls1 + "\">");
  EXPECT_EQ(store->ProcessLine("<img src=\"Chart.png\"/>"), "<img src=\"" + placeholder + "\" class=\"" + cls2 + "\"/>");
  // Left as written: no blank before src, capitals, sources outside the document's folder.
  for (std::string line : {"<img alt=\"x\"src=\"a.png\">", "<IMG SRC=\"a.png\">", "<img src=\"/etc/passwd\">",
                           "<img src=\"../up.png\">", "<img src=\"http://host/x.png\">", "<img src=\"\">",
                           "text without tags"})
    EXPECT_EQ(store->ProcessLine(line), line) << line;
}

TEST(HtmlImages, StyleBlock) {
  test::TTempDir dir;
  std::string png = PngHeader(3, 2);
  dir.Write("pics/chart.png", png);
  auto store = Make<TEmbeddedImageStore>(dir.File("report.html"), true);
  EXPECT_EQ(store->GetCSSDeclaration(), "<style type=\"text/css\"></style>");
  // The missing picture is still registered by its line but gets no rule in the style block, so
  // the expected text has one class.
  store->ProcessLine("<img src=\"pics/chart.png\"><img src=\"pics/missing.png\">");
  std::string expected = "<style type=\"text/css\">.embedded1_" + store->Ticks() + " {  background: url(" +
                         THTMLUtils::GetDataURIBase64(dir.File("pics/chart.png")) +
                         ");  width: 3px;  height: 2px; }</style>";
  EXPECT_EQ(store->GetCSSDeclaration(), expected);

  // Unlike a missing file, one that exists but can't be read as a picture makes the whole
  // declaration fail.
  dir.Write("broken.png", "not a picture");
  store->ProcessLine("<img src=\"broken.png\">");
  EXPECT_THROW(store->GetCSSDeclaration(), EInvalidGraphic);

  // A store that is switched off passes lines through and returns no style element at all, not
  // even an empty one.
  auto off = Make<TEmbeddedImageStore>(dir.File("report.html"), false);
  EXPECT_EQ(off->ProcessLine("<img src=\"pics/chart.png\">"), "<img src=\"pics/chart.png\">");
  EXPECT_EQ(off->GetCSSDeclaration(), "");
}

TEST(HtmlImages, PictureSizes) {
  test::TTempDir dir;
  uint32_t w = 0, h = 0;
  // GIF keeps width and height as 16-bit numbers with the low byte first, right after the six-byte
  // signature.
  THTMLUtils::GetPictureSize(dir.Write("a.gif", std::string("GIF89a\x05\x00\x07\x00", 10)), w, h);
  EXPECT_EQ(w, 5u);
  EXPECT_EQ(h, 7u);
  std::string bmp(26, '\0');
  bmp[0] = 'B';
  bmp[1] = 'M';
  bmp[18] = 9;
  // The height at offset 22 is signed, and its four bytes FE FF FF FF read as -2; the size
  // reported is the absolute value.
  bmp[22] = static_cast<char>(0xFE); // -2: a top-down picture
  bmp[23] = bmp[24] = bmp[25] = static_cast<char>(0xFF);
  THTMLUtils::GetPictureSize(dir.Write("b.bmp", bmp), w, h);
  EXPECT_EQ(w, 9u);
  EXPECT_EQ(h, 2u);
  // The reader has to skip the FF E0 segment by its length of 4 to reach FF C0. There the height
  // comes before the width: 00 20 is 32 and 00 40 is 64.
  std::string jpeg = std::string("\xFF\xD8\xFF\xE0\x00\x04\x00\x00\xFF\xC0\x00\x11\x08\x00\x20\x00\x40\x03", 18) +
                     std::string(16, '\0');
  THTMLUtils::GetPictureSize(dir.Write("c.jpg", jpeg), w, h);
  EXPECT_EQ(w, 64u);
  EXPECT_EQ(h, 32u);
}

} // namespace
} // namespace kiv
