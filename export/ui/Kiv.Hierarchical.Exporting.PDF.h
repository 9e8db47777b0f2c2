// Reports written as PDF files: the page layout of the canvas export drawn on the pages of a PDF
// document. The document is written to a temporary file and takes the target's name only when
// the export completed, so a failed or stopped export leaves the target as it was. With appending
// on, a document stays open while other exports of the run still hold a reference to its path,
// and the next export to that path continues it on a new page, its page numbers running on.
#pragma once

#include "export/ui/Kiv.Hierarchical.Exporting.Canvas.h"

#include <QByteArray>
#include <QFont>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>

namespace kiv {

class TPDFExport : public TCanvasExport {
public:
  explicit TPDFExport(std::string pFilePath, bool pShowPrintDialog = false);
  ~TPDFExport() override;

  void PerformExport(const TExportSettings& pExportSettings) override;
  // Writes the document out, unless appending is on and other exports of the run still hold a
  // reference to its path: those give theirs back before they dispose of their exporter, so the
  // count is asked here, after the caller gave back its own.
  void Dispose() override;
  TMediaType MediaType() const override { return TMediaType::cmPDF; }
  const std::string& FilePath() const noexcept { return fFilePath; }

protected:
  void Initialize() override;
  int32_t GetPageNumber() override;
  void SetDocumentTitle(const std::string& pTitle) override;
  void TextDrawn(const QString& pText) override;

private:
  struct TDocument;
  // The documents kept open for appending, by path.
  static std::unordered_map<std::string, std::shared_ptr<TDocument>>& OpenDocuments();
  std::shared_ptr<TDocument> OpenDocument();
  // Forgets the document of this export without writing it.
  void Discard();
  std::string fFilePath;
  std::shared_ptr<TDocument> fDocument;
  // The export completed: Dispose writes the document or leaves it to the next export.
  bool fFinishOnDispose = false;
};

// Registers the exporters that draw pages, under "pdf" and "PRINTER"; idempotent. Without an application
// object (the headless program) one is made on the offscreen platform, on the calling thread.
void RegisterPrintExportMasters();
// The application object that draws pages and views when the program has none, made on the
// offscreen platform; idempotent.
void EnsureHeadlessApplication();
// Ends the application object made there, once nothing draws any more; nothing when the program
// made its own.
void EndHeadlessApplication();

// The text layer of a written PDF maps each glyph back to the first character of its font that
// shows it, and CJK fonts show many radicals and their ideographs (⽂ 文, ⻓ 长) with one glyph.
// What was drawn tells them apart: the ideographs drawn with a radical's glyph, and the radicals
// drawn as themselves.
struct TTextLayerCharacters {
  std::map<char32_t, char32_t> IdeographOf;
  std::set<char32_t> Radicals;
};
// Notes the radicals and ideographs of pText, drawn in pFont or the fonts that stand in for it.
void NoteTextLayerCharacters(const QString& pText, const QFont& pFont, TTextLayerCharacters& pCharacters);
// Maps the radicals of the text layer to the ideographs drawn with their glyphs, or, for a glyph
// not noted, to their compatibility decomposition unless the radical itself was drawn. Returns
// false and leaves pPdf as it was when no mapping changes or its layout is not the writer's.
bool MapRadicalsToIdeographs(QByteArray& pPdf, const TTextLayerCharacters& pDrawn);

} // namespace kiv
