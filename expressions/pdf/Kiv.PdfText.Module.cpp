/*
 * Reads a PDF held in memory with poppler and pushes its text piece by piece into the caller's
 * sink, so no C++ type crosses the module's border. The one state kept between calls is the flag
 * that silences poppler's messages a single time.
 */
#include "expressions/pdf/Kiv.PdfText.Module.h"

#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-page.h>

#include <climits>
#include <memory>
#include <mutex>
#include <string>

namespace {

void NoPopplerOutput(const std::string&, void*) {}

void Give(TKivPdfTextSink pSink, void* pUser, int pKind, const poppler::ustring& pText) {
  // The bytes live only until this function returns, so a sink must copy what it wants to keep.
  poppler::byte_array bytes = pText.to_utf8();
  pSink(pUser, pKind, bytes.data(), bytes.size());
}

} // namespace

extern "C" __attribute__((visibility("default"))) int KivPdfReadText(const char* pData, size_t pSize,
                                                                      TKivPdfTextSink pSink, void* pUser) {
  static std::once_flag quiet;
  std::call_once(quiet, [] { poppler::set_debug_error_function(&NoPopplerOutput, nullptr); });
  // poppler takes the length as an int; a larger size would be cut by the cast below.
  if (!pData || !pSink || pSize > static_cast<size_t>(INT_MAX)) return 0;
  try {
    std::unique_ptr<poppler::document> doc(poppler::document::load_from_raw_data(pData, static_cast<int>(pSize)));
    if (!doc || doc->is_locked()) return 0;
    Give(pSink, pUser, pdfTitle, doc->get_title());
    Give(pSink, pUser, pdfSubject, doc->get_subject());
    Give(pSink, pUser, pdfAuthor, doc->get_author());
    Give(pSink, pUser, pdfKeywords, doc->get_keywords());
    for (int i = 0; i < doc->pages(); ++i) {
      std::unique_ptr<poppler::page> page(doc->create_page(i));
      // A page that cannot be created is skipped, and the result is still 1.
      if (page) Give(pSink, pUser, pdfPageText, page->text());
    }
    return 1;
  } catch (...) {
    // Nothing may cross the module's C boundary.
    return 0;
  }
}
