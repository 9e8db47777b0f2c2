// Clipboard access that waits and retries while another program holds the clipboard, puts several
// formats on it at once, reads paths from a file list or from text, and reads or writes the marker
// that says whether copied files were cut. The clipboard is Qt's unless a test gives its own.
#pragma once

#include "lib/core/Kiv.Core.h"
#include "lib/core/Kiv.Exceptions.h"
#include "shell/namespace/Kiv.Shell.Controls.Types.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kiv {

// The clipboard could not be opened or read (another program holds it).
KIV_DECLARE_EXCEPTION(EClipboardException, Exception)

// Format name to text, in the order the caller filled it: "CF_Text" (plain text), "CSV" and
// "HTML Format" carry data; other names are passed over. Names compare with case.
using TClipboardFormats = std::vector<std::pair<std::string, std::string>>;

// The clipboard's contents as MIME type and bytes.
using TMimeContents = std::vector<std::pair<std::string, std::string>>;

class IClipboardBackend {
public:
  virtual ~IClipboardBackend() = default;
  // Both raise EClipboardException when the clipboard cannot be used now.
  virtual TMimeContents Read() = 0;
  // Replaces the contents.
  virtual void Write(const TMimeContents& pContents) = 0;
};

// MIME types written and read.
constexpr const char* MimeText = "text/plain;charset=utf-8";
constexpr const char* MimeCSV = "text/csv";
constexpr const char* MimeHTML = "text/html";
constexpr const char* MimeUriList = "text/uri-list";
constexpr const char* MimeGnomeCopiedFiles = "x-special/gnome-copied-files";
constexpr const char* MimeKdeCutSelection = "application/x-kde-cutselection";
constexpr const char* MimePreferredDropEffect = "application/x-qt-windows-mime;value=\"Preferred DropEffect\"";

class TClipboard {
public:
  explicit TClipboard(std::shared_ptr<IClipboardBackend> pBackend) : fBackend(std::move(pBackend)) {}

  // The text; empty when the clipboard holds none.
  std::string GetAsText();
  // Replaces the contents by the text.
  void SetAsText(const std::string& pText);
  TMimeContents GetContents() { return fBackend->Read(); }
  void SetContents(const TMimeContents& pContents) { fBackend->Write(pContents); }
  // The data of one MIME type, false when absent.
  bool TryGetData(const std::string& pMime, std::string& pData);

private:
  std::shared_ptr<IClipboardBackend> fBackend;
};

// The program's clipboard: Qt's by default. Tests put their own in place (an empty pointer
// restores Qt's) and may replace the waits between attempts.
void SetClipboardBackend(std::shared_ptr<IClipboardBackend> pBackend);
using TClipboardWait = std::function<void(uint32_t pMilliseconds)>;
void SetClipboardWait(TClipboardWait pWait);

// The clipboard, or null after the error message (waiting 2000 ms and trying once more first
// with pRetry). Callers skip their clipboard work on null.
TClipboard* GetClipboardSafe(bool pRetry);
// Ten attempts 100 ms apart; the tenth failure propagates.
std::string GetClipboardTextWithRetry(TClipboard& pClipboard);
// All formats of the set at once, replacing what the clipboard held.
void SetClipboardFormats(TClipboard& pClipboard, const TClipboardFormats& pFormats);
// The set (or the text); a second attempt in the other order after 2000 ms; then one message
// naming the copied text, and nothing raised.
void CopyToClipboardWithRetry(TClipboard& pClipboard, const std::string& pText, const TClipboardFormats* pFormats);
// Files of a copied file list, else every line (and every tab-separated cell) of the text that is
// a path, its quotes removed.
std::vector<std::string> GetPathsFromClipboard(TClipboard& pClipboard);
// Paths as a file list (text/uri-list, the file managers' copied-files marker and the paths as
// text), copied or cut as pEffect says.
void SetClipboardFileList(TClipboard& pClipboard, const std::vector<std::string>& pPaths, TKivDropEffect pEffect);
// deNone when the clipboard says nothing.
TKivDropEffect GetPreferredDropEffect(TClipboard& pClipboard);
// Joins what the clipboard holds.
void SetPreferredDropEffect(TClipboard& pClipboard, TKivDropEffect pEffect);

} // namespace kiv
