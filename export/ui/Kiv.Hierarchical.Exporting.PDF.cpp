/*
 * Draws the pages of a report into a PDF document and corrects the text layer of the finished
 * file. Initialize opens a document, or takes up the one kept for the same path, and attaches its
 * painter to the canvas export. PerformExport then discards the document or marks it as finished,
 * and Dispose either leaves it open for the next export or closes, corrects and commits it.
 * Characters noted while text is drawn decide how MapRadicalsToIdeographs changes the file.
 * Drawing needs an application object, which the functions at the end provide and remove for a
 * program without one.
 */
#include "export/ui/Kiv.Hierarchical.Exporting.PDF.h"

#include "export/ui/Kiv.Hierarchical.Exporting.Printer.h"

#include "lib/core/Kiv.Exceptions.h"
#include "lib/core/Kiv.Files.h"
#include "export/Kiv.GlobalResource.h"
#include "lib/settings/Kiv.ServiceLocator.h"

#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLocale>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QFile>
#include <QGlyphRun>
#include <QRawFont>
#include <QRegularExpression>
#include <QTextLayout>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>


namespace kiv {

struct TPDFExport::TDocument {
  // Declared first, so that it goes last: the file is closed before its temporary is removed.
  std::unique_ptr<TOutputFile> Output;
  // Members are destroyed from the last to the first: the painter ends before the writer it paints
  // on, and the writer before the file it writes to.
  QFile File;
  std::unique_ptr<QPdfWriter> Writer;
  QPainter Painter;
  int32_t Pages = 0;
  // Collected over every report drawn into this document, because the text layer is corrected once
  // for the whole file.
  TTextLayerCharacters Drawn;
};

TPDFExport::TPDFExport(std::string pFilePath, bool pShowPrintDialog)
    : TCanvasExport(pShowPrintDialog), fFilePath(std::move(pFilePath)) {}

TPDFExport::~TPDFExport() = default;

namespace {
// Guards the map of open documents. Discard takes this lock itself and the mutex is not recursive,
// so Discard must not be called while the lock is held.
std::mutex gDocumentsLock;
} // namespace

std::unordered_map<std::string, std::shared_ptr<TPDFExport::TDocument>>& TPDFExport::OpenDocuments() {
  static std::unordered_map<std::string, std::shared_ptr<TDocument>> documents;
  return documents;
}

void TPDFExport::Initialize() {
  TCanvasExport::Initialize();
  std::lock_guard<std::mutex> lock(gDocumentsLock);
  if (auto open = OpenDocuments().find(fFilePath); open != OpenDocuments().end()) {
    // An earlier report of this run continues here, on a page of its own.
    fDocument = open->second;
    fDocument->Writer->newPage();
    ++fDocument->Pages;
    fFirstPagePrinted = true;
  } else {
    // When opening throws, the next line is not reached and the map gets no entry for the path.
    fDocument = OpenDocument();
    OpenDocuments()[fFilePath] = fDocument;
  }
  AttachDevice(&fDocument->Painter, fDocument->Writer.get());
  // Keeps the page count in step with the writer. The first page is not counted here, since
  // OpenDocument already sets the count to 1.
  fOnNewPage = [this] {
    fDocument->Writer->newPage();
    ++fDocument->Pages;
  };
}

std::shared_ptr<TPDFExport::TDocument> TPDFExport::OpenDocument() {
  auto document = std::make_shared<TDocument>();
  document->Output = std::make_unique<TOutputFile>(fFilePath, false, 0666, true);
  // Qt writes to the temporary path; the target changes only when Dispose calls Commit.
  document->File.setFileName(QString::fromStdString(document->Output->WorkPath()));
  if (!document->File.open(QIODevice::WriteOnly))
    throw EOSError(document->File.errorString().toStdString() + ": " + fFilePath, 5);
  document->Writer = std::make_unique<QPdfWriter>(&document->File);
  QPdfWriter& writer = *document->Writer;
  // 254 dots per inch are 10 dots per millimetre, so an A4 page of 210 by 297 mm measures about
  // 2100 by 2970 units.
  writer.setResolution(254);
  writer.setCreator(QCoreApplication::applicationName());
  // The writer takes the document information when the document starts.
  writer.setTitle(QString::fromStdString(GetExportTitleLine()));
  const bool metric = QLocale::system().measurementSystem() == QLocale::MetricSystem;
  // Size, orientation and margins are set before the painter begins, because beginning starts the
  // first page with them.
  writer.setPageSize(QPageSize(metric ? QPageSize::A4 : QPageSize::Letter));
  writer.setPageOrientation(Options()->GetOrientationLandscape() ? QPageLayout::Landscape : QPageLayout::Portrait);
  writer.setPageMargins(QMarginsF(0, 0, 0, 0));
  if (!document->Painter.begin(&writer))
    throw EOSError("The PDF document cannot be started: " + fFilePath, 5);
  document->Pages = 1;
  return document;
}

void TPDFExport::Discard() {
  std::lock_guard<std::mutex> lock(gDocumentsLock);
  // The entry goes only if it still holds this export's document; another document registered
  // under the same path stays.
  if (auto open = OpenDocuments().find(fFilePath); open != OpenDocuments().end() && open->second == fDocument)
    OpenDocuments().erase(open);
  fDocument.reset(); // the temporary is removed, the target stays as it was
}

void TPDFExport::TextDrawn(const QString& pText) {
  if (fDocument && fPainter) NoteTextLayerCharacters(pText, fPainter->font(), fDocument->Drawn);
}

int32_t TPDFExport::GetPageNumber() { return fDocument ? fDocument->Pages : 1; }

void TPDFExport::SetDocumentTitle(const std::string& pTitle) {
  if (fDocument) fDocument->Writer->setTitle(QString::fromStdString(pTitle));
}

void TPDFExport::PerformExport(const TExportSettings& pExportSettings) {
  try {
    TCanvasExport::PerformExport(pExportSettings);
  } catch (...) {
    // The whole document is dropped, including pages that earlier exports of the run drew into it.
    Discard();
    throw;
  }
  if (!fDocument) return;
  // A cancellation request discards the document only while fToPage has the largest 32-bit value.
  // With a smaller fToPage the request is ignored here and the document counts as finished.
  const bool stopped = pExportSettings.Progress && pExportSettings.Progress->IsCancellationRequested() &&
                       fToPage == 2147483647;
  if (stopped) {
    Discard();
    return;
  }
  // Nothing is written yet: Dispose acts on this flag, and without it leaves the document alone.
  fFinishOnDispose = true;
}

void TPDFExport::Dispose() {
  TCanvasExport::Dispose();
  if (!fFinishOnDispose || !fDocument) return;
  // Cleared before any step that can throw, so a second call does nothing.
  fFinishOnDispose = false;
  // Other exports of the run still to write to this path: the document waits for them.
  if (MediaSettings()->GetAppendtoFiles() && TGlobalResourceReferences::Instance()->GetReferenceCount(fFilePath) > 0) {
    // Only this export's reference goes; the map keeps the document alive until the next export to
    // the path finds it.
    fDocument.reset();
    return;
  }
  // This local reference keeps the document alive while Discard removes the map entry and the
  // member. If a later step throws, the document is destroyed on the way out without Commit, and
  // its temporary goes with it.
  std::shared_ptr<TDocument> document = fDocument;
  Discard();
  // Ending the painter makes the writer complete the file with its cross-reference table and
  // trailer, which the correction below reads.
  document->Painter.end();
  document->File.close();
  // Asked after closing, because closing flushes the buffered bytes and that write can fail too.
  if (document->File.error() != QFileDevice::NoError)
    throw EOSError(document->File.errorString().toStdString() + ": " + fFilePath, 5);
  if (!document->File.open(QIODevice::ReadOnly))
    throw EOSError(document->File.errorString().toStdString() + ": " + fFilePath, 5);
  QByteArray pdf = document->File.readAll();
  document->File.close();
  // The file is written a second time only when a mapping changed. The flush makes a late write
  // error show up before the commit.
  if (MapRadicalsToIdeographs(pdf, document->Drawn)) {
    if (!document->File.open(QIODevice::WriteOnly | QIODevice::Truncate) || document->File.write(pdf) != pdf.size() ||
        !document->File.flush())
      throw EOSError(document->File.errorString().toStdString() + ": " + fFilePath, 5);
    document->File.close();
  }
  document->Output->Commit();
}

namespace {

// Pads to four digits, so 0x41 gives 0041; a longer number keeps all its digits.
QByteArray Hex4(uint32_t pValue) { return QByteArray::number(pValue, 16).toUpper().rightJustified(4, '0'); }

// A character as the map writes it: UTF-16 code units in hexadecimal.
QByteArray Utf16Hex(char32_t pCode) {
  if (pCode < 0x10000) return Hex4(pCode);
  // Characters above FFFF become a surrogate pair. For 20000 the remainder is 10000: its upper
  // bits give D840 and its lower ten bits DC00, hence D840DC00.
  return Hex4(0xD800 + ((pCode - 0x10000) >> 10)) + Hex4(0xDC00 + ((pCode - 0x10000) & 0x3FF));
}

// Rewrites the entries of a ToUnicode map whose characters pTarget changes; false when none changes.
bool RewriteToUnicode(const QByteArray& pMap, QByteArray& pResult, const std::function<uint32_t(uint32_t)>& pTarget) {
  // Matches a line that starts with two four-digit codes and captures whatever follows. In a
  // bfchar section these are the glyph code and its character, in a bfrange section the first and
  // last glyph code.
  static const QRegularExpression entry(QStringLiteral("^<([0-9A-Fa-f]{4})> <([0-9A-Fa-f]{4})>(.*)$"));
  static const QRegularExpression code(QStringLiteral("<([0-9A-Fa-f]+)>"));
  bool changed = false;
  // Maps one hexadecimal code and records in changed whether anything differed, which decides the
  // result of the whole function.
  auto mapped = [&](const QString& pHex) {
    if (pHex.size() != 4) return pHex.toLatin1(); // a pair of surrogates: no radical
    const uint32_t from = pHex.toUInt(nullptr, 16);
    const uint32_t to = pTarget(from);
    changed = changed || to != from;
    return Utf16Hex(to);
  };
  enum class TSection { None, Ranges, Chars } section = TSection::None;
  QList<QByteArray> lines = pMap.split('\n');
  for (QByteArray& line : lines) {
    const QByteArray trimmed = line.trimmed();
    if (trimmed.endsWith("beginbfrange")) section = TSection::Ranges;
    else if (trimmed.endsWith("beginbfchar")) section = TSection::Chars;
    else if (trimmed == "endbfrange" || trimmed == "endbfchar") section = TSection::None;
    // The lines that open a section are skipped as well, since they hold a count and a keyword but
    // no entry.
    if (section == TSection::None || trimmed.endsWith("beginbfrange") || trimmed.endsWith("beginbfchar")) continue;
    const auto match = entry.match(QString::fromLatin1(trimmed));
    if (!match.hasMatch()) continue;
    const QString rest = match.captured(3).trimmed();
    if (section == TSection::Chars) {
      // With 2F42 mapped to 6587, the entry <0005> <2F42> becomes <0005> <6587>.
      if (rest.isEmpty()) line = "<" + match.captured(1).toLatin1() + "> <" + mapped(match.captured(2)) + ">";
      continue;
    }
    const uint32_t low = match.captured(1).toUInt(nullptr, 16);
    const uint32_t high = match.captured(2).toUInt(nullptr, 16);
    QByteArray codes;
    // The bracketed form names one character for each glyph of the range, so each is mapped in
    // place.
    if (rest.startsWith(QLatin1Char('['))) {
      for (auto it = code.globalMatch(rest); it.hasNext();) codes += "<" + mapped(it.next().captured(1)) + "> ";
    } else if (const auto first = code.match(rest);
               first.hasMatch() && first.capturedLength(0) == rest.size() && first.capturedLength(1) == 4) {
      // A run of consecutive characters; written out one by one once one of them changes.
      const uint32_t start = first.captured(1).toUInt(nullptr, 16);
      bool any = false;
      // The test of high against low stops a reversed range at once, where the unsigned difference
      // would wrap round; any then stays false and the line is kept.
      for (uint32_t i = 0; i <= high - low && high >= low; ++i) any = any || pTarget(start + i) != start + i;
      if (!any) continue;
      // Mapped characters need not be consecutive, so the list form is required. If 2F42 maps to
      // 6587 and 2F43 to 6597, <0005> <0006> <2F42> becomes <0005> <0006> [<6587> <6597> ].
      for (uint32_t i = 0; i <= high - low; ++i) codes += "<" + mapped(Hex4(start + i)) + "> ";
    } else {
      continue;
    }
    line = "<" + Hex4(low) + "> <" + Hex4(high) + "> [" + codes + "]";
  }
  if (changed) pResult = lines.join('\n');
  return changed;
}

} // namespace

// The range spans two neighbouring Unicode blocks, CJK Radicals Supplement from 2E80 and Kangxi
// Radicals from 2F00.
constexpr char32_t kFirstRadical = 0x2E80;
constexpr char32_t kLastRadical = 0x2FDF;

bool IsRadical(char32_t pCode) { return pCode >= kFirstRadical && pCode <= kLastRadical; }

void NoteTextLayerCharacters(const QString& pText, const QFont& pFont, TTextLayerCharacters& pCharacters) {
  const QList<uint> codes = pText.toUcs4();
  // Text with no character from the first radical upwards, such as plain Latin, ends here and is
  // spared the layout below.
  if (std::none_of(codes.begin(), codes.end(), [](uint pCode) { return pCode >= kFirstRadical; })) return;
  for (uint code : codes)
    if (IsRadical(code)) pCharacters.Radicals.insert(code);
  // The fonts that draw the text, and in each the radicals by glyph; the first of a glyph is the
  // one the text layer names.
  static std::map<QString, std::map<quint32, char32_t>> radicalsByFont;
  // The font table serves every document and lives as long as the program, so the lock is held
  // until the function returns.
  static std::mutex lock;
  std::lock_guard<std::mutex> guard(lock);
  // Laying the text out shows which fonts really draw it, since glyph runs also name the fallback
  // fonts chosen for characters that pFont lacks.
  QTextLayout layout(pText, pFont);
  layout.beginLayout();
  layout.createLine();
  layout.endLayout();
  for (const QGlyphRun& run : layout.glyphRuns()) {
    const QRawFont font = run.rawFont();
    auto [radicals, fresh] = radicalsByFont.try_emplace(font.familyName() + QLatin1Char('/') + font.styleName());
    // A font's radicals are looked up once, when the font first appears.
    if (fresh) {
      for (char32_t code = kFirstRadical; code <= kLastRadical; ++code) {
        const QList<quint32> glyphs = font.glyphIndexesForString(QString(QChar(static_cast<char16_t>(code))));
        // Glyph 0 stands for a missing character and is left out. Codes rise through the loop and
        // try_emplace keeps the first, so the lowest radical wins a shared glyph.
        if (glyphs.size() == 1 && glyphs.front() != 0) radicals->second.try_emplace(glyphs.front(), code);
      }
    }
    for (uint code : codes) {
      // Everything below 3000 is passed over, radicals included, so that a radical is never noted
      // as its own ideograph.
      if (code < 0x3000 || !font.supportsCharacter(code)) continue;
      const QList<quint32> glyphs =
          font.glyphIndexesForString(QString::fromUcs4(reinterpret_cast<const char32_t*>(&code), 1));
      if (glyphs.size() != 1) continue;
      if (auto radical = radicals->second.find(glyphs.front()); radical != radicals->second.end())
        pCharacters.IdeographOf.try_emplace(radical->second, code);
    }
  }
}

// Copies the file object by object, because a map of another length moves every object behind it,
// and then writes a new offset table. pPdf is assigned only at the very end, so each early return
// leaves it unchanged.
bool MapRadicalsToIdeographs(QByteArray& pPdf, const TTextLayerCharacters& pDrawn) {
  auto target = [&](uint32_t pCode) -> uint32_t {
    if (!IsRadical(pCode)) return pCode;
    if (auto drawn = pDrawn.IdeographOf.find(pCode); drawn != pDrawn.IdeographOf.end()) return drawn->second;
    if (pDrawn.Radicals.count(pCode)) return pCode;
    // For example, 2F42 normalizes to 6587, while a radical without a decomposition, such as 2E80,
    // comes back as itself. A result longer than one UTF-16 unit is not used.
    const QString ideograph = QString(QChar(static_cast<char16_t>(pCode))).normalized(QString::NormalizationForm_KC);
    return ideograph.size() == 1 ? ideograph[0].unicode() : pCode;
  };
  // The one cross-reference table of the writer: the objects' offsets, and the trailer after it.
  const qsizetype startxref = pPdf.lastIndexOf("startxref");
  if (startxref < 0) return false;
  bool ok = false;
  // The number on the line after the keyword, which is 9 characters long, is the offset of the
  // table.
  const qsizetype xrefAt = pPdf.mid(startxref + 9, 24).trimmed().split('\n').value(0).trimmed().toLongLong(&ok);
  if (!ok || xrefAt <= 0 || xrefAt >= startxref || !pPdf.mid(xrefAt).startsWith("xref")) return false;
  const qsizetype trailerAt = pPdf.indexOf("trailer", xrefAt);
  if (trailerAt < 0 || trailerAt > startxref) return false;
  const QList<QByteArray> tokens = pPdf.mid(xrefAt + 4, trailerAt - xrefAt - 4).simplified().split(' ');
  if (tokens.size() < 2 || tokens[0] != "0") return false;
  const qsizetype count = tokens[1].toLongLong(&ok);
  // Accepts only a single section that starts at object 0: after the two header numbers come three
  // tokens per entry, so 3 entries make 11 tokens.
  if (!ok || tokens.size() != 2 + 3 * count) return false;
  std::vector<std::pair<qsizetype, qsizetype>> objects; // offset, number
  for (qsizetype i = 0; i < count; ++i) {
    if (tokens[2 + 3 * i + 2] != "n") continue;
    const qsizetype offset = tokens[2 + 3 * i].toLongLong(&ok);
    // Each offset must lead to the header of the object with that number; otherwise the table is
    // not understood and nothing is changed.
    if (!ok || offset <= 0 || offset >= xrefAt || !pPdf.mid(offset).startsWith(QByteArray::number(i) + " 0 obj"))
      return false;
    objects.emplace_back(offset, i);
  }
  // In file order, each object ends where the next begins, and the last ends at the table.
  std::sort(objects.begin(), objects.end());
  if (objects.empty()) return false;

  // Matches only streams whose dictionary holds nothing but a length. Streams with a filter, and
  // all other objects, are copied byte for byte.
  static const QRegularExpression streamHead(QStringLiteral("^\\d+ 0 obj\n<< /Length (\\d+) >>\nstream\n"));
  QByteArray rebuilt = pPdf.left(objects.front().first);
  std::vector<qsizetype> offsets(static_cast<size_t>(count), -1);
  bool changed = false;
  for (size_t i = 0; i < objects.size(); ++i) {
    const qsizetype begin = objects[i].first;
    const qsizetype end = i + 1 < objects.size() ? objects[i + 1].first : xrefAt;
    QByteArray chunk = pPdf.mid(begin, end - begin);
    // Latin-1 turns each byte into one character, so the matched length also serves as a byte
    // offset into the chunk.
    const auto head = streamHead.match(QString::fromLatin1(chunk.left(64)));
    if (head.hasMatch()) {
      const qsizetype length = head.captured(1).toLongLong();
      const qsizetype dataAt = head.capturedLength(0);
      const QByteArray data = chunk.mid(dataAt, length);
      QByteArray map;
      // The data must have its full stated length and begin as a character map does before it is
      // rewritten.
      if (data.size() == length && data.startsWith("/CIDInit") && RewriteToUnicode(data, map, target)) {
        chunk = QByteArray::number(objects[i].second) + " 0 obj\n<< /Length " + QByteArray::number(map.size()) +
                " >>\nstream\n" + map + chunk.mid(dataAt + length);
        changed = true;
      }
    }
    // Taken before the chunk is appended, when the size of the output is the offset at which the
    // object will start.
    offsets[static_cast<size_t>(objects[i].second)] = rebuilt.size();
    rebuilt += chunk;
  }
  if (!changed) return false;
  const qsizetype newXref = rebuilt.size();
  rebuilt += "xref\n0 " + QByteArray::number(count) + "\n";
  for (qsizetype i = 0; i < count; ++i) {
    const qsizetype offset = offsets[static_cast<size_t>(i)];
    // Every entry must be exactly 20 bytes long, line end included. Offset 1234 is written as
    // 0000001234; numbers without an object keep -1 and become free entries.
    if (offset < 0) rebuilt += QByteArray(i == 0 ? "0000000000 65535 f \n" : "0000000000 00000 f \n");
    else rebuilt += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
  }
  // The trailer is copied as it is, since the number of objects and their numbering did not
  // change.
  rebuilt += pPdf.mid(trailerAt, startxref - trailerAt);
  rebuilt += "startxref\n" + QByteArray::number(newXref) + "\n%%EOF\n";
  pPdf = std::move(rebuilt);
  return true;
}

namespace {

// Stays empty while the program has an application object of its own, which is how
// EndHeadlessApplication leaves that one alone.
std::unique_ptr<QApplication>& HeadlessApplication() {
  static std::unique_ptr<QApplication> application;
  return application;
}

} // namespace

// Named in the printer export as well, which must not wait for an answer nobody can give.
constexpr const char* HeadlessProperty = "kivHeadless";

void EnsureHeadlessApplication() {
  // Pages are drawn with the fonts of the GUI layer, and the views that reports show are widgets;
  // the headless program has no application object of its own, so it gets one on the offscreen
  // platform that never shows a window (nor needs a display).
  if (!QCoreApplication::instance()) {
    // A platform named for a display that is not there would end the program.
    const bool display = std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY");
    // With a display, a platform already set in the environment is kept; without one it is
    // overwritten.
    setenv("QT_QPA_PLATFORM", "offscreen", display ? 0 : 1);
    // QApplication keeps referring to argc and argv for its whole life, so they are static.
    static int argc = 1;
    static char name[] = "vastmere";
    static char* argv[] = {name, nullptr};
    HeadlessApplication() = std::make_unique<QApplication>(argc, argv);
    // Its widgets draw views into files; nobody sees a dialog it would show.
    HeadlessApplication()->setProperty(HeadlessProperty, true);
  }
}

void RegisterPrintExportMasters() {
  EnsureHeadlessApplication();
  // Each name is tested first, so repeated calls register nothing twice. The pdf exporter is
  // constructed from a string, the file path, and the printer exporter without arguments.
  if (!TKivGlobalContainer::IsRegistered<IExportMaster>("pdf"))
    TKivGlobalContainer::RegisterType<IExportMaster, TPDFExport, std::string>("pdf");
  if (!TKivGlobalContainer::IsRegistered<IExportMaster>("PRINTER"))
    TKivGlobalContainer::RegisterType<IExportMaster, TPrinterExport>("PRINTER");
}

void EndHeadlessApplication() { HeadlessApplication().reset(); }

} // namespace kiv
