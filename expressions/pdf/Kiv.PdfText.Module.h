// The PDF text reader lives in a module of its own (libkiv_pdftext.so): poppler and the
// libraries below it (about twenty) are loaded when the first PDF is read, not at every start.
#pragma once

#include <cstddef>

extern "C" {

enum TKivPdfTextKind { pdfTitle = 0, pdfSubject = 1, pdfAuthor = 2, pdfKeywords = 3, pdfPageText = 4 };

// Called for each property and then for each page, in order; the text is UTF-8.
typedef void (*TKivPdfTextSink)(void* pUser, int pKind, const char* pText, size_t pLength);

// 1 when the document was read; 0 when poppler cannot open it, it is locked, or reading failed.
typedef int (*TKivPdfReadText)(const char* pData, size_t pSize, TKivPdfTextSink pSink, void* pUser);

#define KIV_PDF_READ_TEXT "KivPdfReadText"
}
