/*
 * Moves text, HTML, file lists and the copy-or-move mark between the program and the clipboard, by
 * way of a backend that can be replaced. GetClipboardSafe probes the backend and hands out one
 * shared TClipboard, which the other functions take as their argument. A busy clipboard shows up
 * as EClipboardException; depending on the function it is retried after a wait, shown in a dialog,
 * passed on or taken as "nothing there". The backend, the wait function and the shared object sit
 * behind one lock, which is released before reading or waiting, because both may run other code.
 */
#include "ui/controls/Kiv.Clipboard.h"

#include "lib/io/Kiv.PathUtils.h"
#include "lib/core/Kiv.UI.Dialogs.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QMimeData>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>

namespace kiv {

namespace {

class TQtClipboardBackend : public IClipboardBackend {
public:
  // Copies the bytes of each format, so the result stays valid when the clipboard changes owner.
  // No data gives an empty list and no exception.
  TMimeContents Read() override {
    QClipboard* clipboard = Clipboard();
    TMimeContents contents;
    const QMimeData* data = clipboard->mimeData();
    if (!data) return contents;
    for (const QString& format : data->formats())
      contents.emplace_back(format.toStdString(), data->data(format).toStdString());
    // Qt offers the text under "text/plain" whatever the owner called it.
    if (data->hasText() && std::none_of(contents.begin(), contents.end(), [](const auto& c) { return c.first == MimeText; }))
      contents.emplace_back(MimeText, data->text().toStdString());
    return contents;
  }

  void Write(const TMimeContents& pContents) override {
    QClipboard* clipboard = Clipboard();
    auto* data = new QMimeData;
    for (const auto& [mime, bytes] : pContents) {
      QString type = QString::fromStdString(mime);
      // Goes through setText so that Qt offers the text under the names it uses for text itself.
      if (mime == MimeText || mime == "text/plain")
        data->setText(QString::fromStdString(bytes));
      else if (mime == MimeHTML)
        data->setHtml(QString::fromStdString(bytes));
      else
        data->setData(type, QByteArray::fromStdString(bytes));
    }
    // Replaces the former contents as a whole and takes ownership of data, which must not be
    // deleted here.
    clipboard->setMimeData(data);
  }

private:
  // QGuiApplication::clipboard() needs a GUI application. A console program gets the same
  // exception type as other clipboard failures, so callers handle both alike.
  static QClipboard* Clipboard() {
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
      throw EClipboardException("No clipboard is available without a user interface");
    return QGuiApplication::clipboard();
  }
};

std::mutex gLock;
std::shared_ptr<IClipboardBackend> gBackend;
TClipboardWait gWait;
// Owns the object whose plain pointer callers receive. SetClipboardBackend destroys it, so a
// pointer obtained earlier must not be used after that call.
std::unique_ptr<TClipboard> gClipboard;

// Blocks for the given time, or hands over to the installed wait function, which runs outside the
// lock.
void Wait(uint32_t pMilliseconds) {
  TClipboardWait wait;
  {
    std::lock_guard g(gLock);
    wait = gWait;
  }
  if (wait) return wait(pMilliseconds);
  // The user interface stays responsive while waiting.
  if (QCoreApplication::instance() && IsMainThread()) {
    // Other handlers can run inside this loop, so a caller must not assume that the program's
    // state is the same after the wait.
    QEventLoop loop;
    QTimer::singleShot(static_cast<int>(pMilliseconds), &loop, &QEventLoop::quit);
    loop.exec();
  } else {
    std::this_thread::sleep_for(std::chrono::milliseconds(pMilliseconds));
  }
}

// Creates the backend and the shared object on first use. The local shared_ptr keeps the backend
// alive during the probe even if another one is installed meanwhile.
TClipboard* ObtainClipboard() {
  std::shared_ptr<IClipboardBackend> backend;
  TClipboard* clipboard;
  {
    std::lock_guard g(gLock);
    if (!gBackend) gBackend = std::make_shared<TQtClipboardBackend>();
    if (!gClipboard) gClipboard = std::make_unique<TClipboard>(gBackend);
    backend = gBackend;
    clipboard = gClipboard.get();
  }
  // Opening it tells whether it can be used now; reading may run the event loop, so the lock is
  // not held.
  backend->Read();
  return clipboard;
}

void ShowClipboardError(const std::string& pMessage) {
  TDialog::ShowError("Clipboard", TDialog::EscapeText(pMessage), TKivDialogType::dtError, {TKivDialogButton::dbClose},
                     TKivDialogResult::drClose, "");
}

// The HTML part of a Windows-style clipboard document (its "Version:... StartHTML:" header is
// for that system only).
std::string HtmlOfDocument(const std::string& pDocument) {
  // Text without the header is returned as it is. With it, everything before the first "<" is cut:
  // "Version:0.9", further header lines and then "<html>" leave the part from "<html>" on.
  if (pDocument.rfind("Version:", 0) != 0) return pDocument;
  size_t start = pDocument.find('<');
  return start == std::string::npos ? pDocument : pDocument.substr(start);
}

// Encoding turns a blank into "%20" and also hides line breaks in file names, which would
// otherwise split an entry of the line-based lists.
std::string FileUri(const std::string& pPath) {
  return QUrl::fromLocalFile(QString::fromStdString(pPath)).toString(QUrl::FullyEncoded).toStdString();
}

// Takes CR, LF and CR LF as one line end each. Empty lines are kept: "a\n" gives "a" and "", and
// an empty text gives one empty line.
std::vector<std::string> SplitLines(const std::string& pText) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start <= pText.size()) {
    size_t end = pText.find_first_of("\r\n", start);
    if (end == std::string::npos) end = pText.size();
    lines.push_back(pText.substr(start, end - start));
    if (end < pText.size() && pText[end] == '\r' && end + 1 < pText.size() && pText[end + 1] == '\n') ++end;
    start = end + 1;
  }
  return lines;
}

// The path with the characters a path may not hold replaced by "_".
std::string ValidDirectoryPath(std::string pPath) {
  for (char& c : pPath)
    if (std::string_view("*?<>|\"\t\x7f").find(c) != std::string_view::npos) c = '_';
  return pPath;
}

} // namespace

// Tries the names in order, and the first one present wins even if its text is empty. Each try
// reads the backend anew, and its exception passes through, which GetClipboardTextWithRetry relies
// on.
std::string TClipboard::GetAsText() {
  std::string text;
  if (TryGetData(MimeText, text) || TryGetData("text/plain", text) || TryGetData("UTF8_STRING", text)) return text;
  return {};
}

void TClipboard::SetAsText(const std::string& pText) { fBackend->Write({{MimeText, pText}}); }

// The first entry of that type wins. Without one, pData keeps its old value.
bool TClipboard::TryGetData(const std::string& pMime, std::string& pData) {
  for (auto& [mime, bytes] : fBackend->Read())
    if (mime == pMime) {
      pData = bytes;
      return true;
    }
  return false;
}

// The shared TClipboard is bound to the old backend, so it is dropped and rebuilt on the next use.
// A null backend brings the Qt one back.
void SetClipboardBackend(std::shared_ptr<IClipboardBackend> pBackend) {
  std::lock_guard g(gLock);
  gBackend = std::move(pBackend);
  gClipboard.reset();
}

// An empty function restores the built-in wait.
void SetClipboardWait(TClipboardWait pWait) {
  std::lock_guard g(gLock);
  gWait = std::move(pWait);
}

// With pRetry, a first failure costs a wait of two seconds and one more try; passing false there
// ends the recursion. After the last failure the user sees a dialog and the caller gets null,
// which it must check for.
TClipboard* GetClipboardSafe(bool pRetry) {
  try {
    return ObtainClipboard();
  } catch (const EClipboardException& e) {
    if (pRetry) {
      Wait(2000);
      return GetClipboardSafe(false);
    }
    ShowClipboardError("An error occurred while trying to open the clipboard. " + e.Message());
    return nullptr;
  }
}

std::string GetClipboardTextWithRetry(TClipboard& pClipboard) {
  for (int attempt = 1;; ++attempt) {
    try {
      return pClipboard.GetAsText();
    } catch (const EClipboardException&) {
      Wait(100);
      // The wait comes before this test, so the tenth failure is passed on after 10 times 100 ms,
      // about a second of waiting.
      if (attempt == 10) throw;
    }
  }
}

// Gathers the known formats and sets them with one call, so they stand side by side on the
// clipboard. Names are compared exactly, and unknown ones are skipped.
void SetClipboardFormats(TClipboard& pClipboard, const TClipboardFormats& pFormats) {
  TMimeContents contents;
  for (const auto& [name, text] : pFormats) {
    if (name == "CF_Text")
      contents.emplace_back(MimeText, text);
    else if (name == "CSV")
      contents.emplace_back(MimeCSV, text);
    else if (name == "HTML Format")
      contents.emplace_back(MimeHTML, HtmlOfDocument(text));
  }
  pClipboard.SetContents(contents);
}

// The first failure is silent and leads to a second try two seconds later. A second failure ends
// in a dialog, so a clipboard exception does not reach the caller.
void CopyToClipboardWithRetry(TClipboard& pClipboard, const std::string& pText, const TClipboardFormats* pFormats) {
  try {
    if (pFormats) SetClipboardFormats(pClipboard, *pFormats);
    if (!pText.empty()) pClipboard.SetAsText(pText);
    return;
  } catch (const EClipboardException&) {
    Wait(2000);
  }
  try {
    if (!pText.empty()) pClipboard.SetAsText(pText);
    if (pFormats) SetClipboardFormats(pClipboard, *pFormats);
  } catch (const EClipboardException& e) {
    // The dialog quotes pText or, when formats were given, the first "CF_Text" entry; without such
    // an entry the quotation is empty.
    std::string copied = pText;
    if (pFormats) {
      copied.clear();
      for (const auto& [name, text] : *pFormats)
        if (name == "CF_Text") {
          copied = text;
          break;
        }
    }
    ShowClipboardError("An error occurred while copying text to the clipboard \"" + copied + "\". " + e.Message());
  }
}

std::vector<std::string> GetPathsFromClipboard(TClipboard& pClipboard) {
  std::vector<std::string> paths;
  std::string uris;
  // A URI list settles the matter: its result is returned even when no local file is in it, and
  // the text is not looked at.
  if (pClipboard.TryGetData(MimeUriList, uris)) {
    for (const std::string& line : SplitLines(uris)) {
      // Lines that begin with "#" are comments in a URI list.
      if (line.empty() || line[0] == '#') continue;
      QUrl url(QString::fromStdString(line));
      if (url.isLocalFile()) paths.push_back(url.toLocalFile().toStdString());
    }
    return paths;
  }
  // Plain text is the fallback; a clipboard that stays busy throws from here.
  for (const std::string& line : SplitLines(GetClipboardTextWithRetry(pClipboard))) {
    std::vector<std::string> candidates;
    // Tabs separate cells, as in rows copied from a table, while blanks remain part of a path. The
    // cells "/a" and "/b" of one line become two candidates.
    if (line.find('\t') == std::string::npos) {
      candidates.push_back(line);
    } else {
      size_t start = 0;
      for (size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
        candidates.push_back(line.substr(start, tab - start));
      candidates.push_back(line.substr(start));
    }
    for (std::string candidate : candidates) {
      candidate.erase(std::remove(candidate.begin(), candidate.end(), '"'), candidate.end());
      // The replaced form serves the test alone; what is added is the candidate without its
      // quotes. "/tmp/a*b" is also tested as "/tmp/a_b" but keeps its asterisk in the result.
      if (TPath::IsPath(candidate) || TPath::IsPath(ValidDirectoryPath(candidate))) paths.push_back(candidate);
    }
  }
  return paths;
}

// Offers the same files in three forms: encoded URIs with a CR LF after each, the word "cut" or
// "copy" followed by one URI per line, and plain paths joined by line feeds. Effects other than a
// move are written as "copy".
void SetClipboardFileList(TClipboard& pClipboard, const std::vector<std::string>& pPaths, TKivDropEffect pEffect) {
  std::string uriList, text, marker = pEffect == TKivDropEffect::deMove ? "cut" : "copy";
  for (const std::string& path : pPaths) {
    uriList += FileUri(path) + "\r\n";
    text += (text.empty() ? "" : "\n") + path;
    marker += "\n" + FileUri(path);
  }
  pClipboard.SetContents({{MimeUriList, uriList}, {MimeGnomeCopiedFiles, marker}, {MimeText, text}});
  // Has to come after SetContents, because it reads the contents back and adds its marks to them.
  SetPreferredDropEffect(pClipboard, pEffect);
}

// Asks the most exact source first: the four-byte value, then the word before the file list, then
// the cut flag. A clipboard that cannot be read counts as having no effect.
TKivDropEffect GetPreferredDropEffect(TClipboard& pClipboard) {
  try {
    std::string data;
    if (pClipboard.TryGetData(MimePreferredDropEffect, data)) {
      // A value that is too short ends the search; the other marks are not consulted.
      if (data.size() < 4) return TKivDropEffect::deNone;
      // The lowest byte comes first: bytes 1, 2, 0, 0 give 1 + 2 * 256 = 513. The casts to uint8_t
      // keep bytes from 0x80 up from being sign-extended into the higher bits.
      uint32_t value = static_cast<uint8_t>(data[0]) | (static_cast<uint8_t>(data[1]) << 8) |
                       (static_cast<uint8_t>(data[2]) << 16) | (static_cast<uint32_t>(static_cast<uint8_t>(data[3])) << 24);
      return ToKivDropEffect(value);
    }
    // What the desktop's file managers leave behind.
    if (pClipboard.TryGetData(MimeGnomeCopiedFiles, data)) {
      if (data.rfind("cut", 0) == 0) return TKivDropEffect::deMove;
      if (data.rfind("copy", 0) == 0) return TKivDropEffect::deCopy;
    }
    if (pClipboard.TryGetData(MimeKdeCutSelection, data) && data.rfind("1", 0) == 0) return TKivDropEffect::deMove;
  } catch (const EClipboardException&) {
  }
  return TKivDropEffect::deNone;
}

// Reads the contents, changes the marks and writes everything back, so that files and text already
// there survive.
void SetPreferredDropEffect(TClipboard& pClipboard, TKivDropEffect pEffect) {
  uint32_t value = ToDropEffect(pEffect);
  std::string bytes{static_cast<char>(value & 0xFF), static_cast<char>((value >> 8) & 0xFF),
                    static_cast<char>((value >> 16) & 0xFF), static_cast<char>((value >> 24) & 0xFF)};
  TMimeContents contents = pClipboard.GetContents();
  // Old marks go first, since TryGetData takes the first match and would otherwise still find the
  // former effect.
  std::erase_if(contents, [](const auto& c) {
    return c.first == MimePreferredDropEffect || c.first == MimeKdeCutSelection;
  });
  contents.emplace_back(MimePreferredDropEffect, bytes);
  contents.emplace_back(MimeKdeCutSelection, pEffect == TKivDropEffect::deMove ? "1" : "0");
  for (auto& [mime, data] : contents)
    if (mime == MimeGnomeCopiedFiles) {
      // Swaps just the leading word and keeps the list from its line feed on: "copy", a line feed
      // and a URI become "cut", the line feed and the same URI.
      size_t lineEnd = data.find('\n');
      std::string files = lineEnd == std::string::npos ? std::string() : data.substr(lineEnd);
      data = (pEffect == TKivDropEffect::deMove ? "cut" : "copy") + files;
    }
  pClipboard.SetContents(contents);
}

} // namespace kiv
