#include "ui/controls/Kiv.UI.UrlOpener.h"

#include "lib/core/Kiv.Exceptions.h"

#include <QDesktopServices>
#include <QUrl>

#include <filesystem>
#include <mutex>

namespace kiv {

namespace {

std::mutex gOpenerLock;
TUrlOpener gOpener;

bool DesktopOpen(const std::string& pUrl) {
  return QDesktopServices::openUrl(QUrl(QString::fromStdString(pUrl), QUrl::TolerantMode));
}

} // namespace

bool TUrlLauncher::Open(const std::string& pUrl) {
  if (pUrl.empty()) return false;
  TUrlOpener opener;
  {
    std::lock_guard lock(gOpenerLock);
    opener = gOpener;
  }
  return opener ? opener(pUrl) : DesktopOpen(pUrl);
}

bool TUrlLauncher::OpenFile(const std::string& pPath) {
  std::error_code ec;
  if (pPath.empty() || !std::filesystem::is_regular_file(pPath, ec))
    throw EFileNotFoundException("File not found: " + pPath);
  return Open(QUrl::fromLocalFile(QString::fromStdString(pPath)).toString(QUrl::FullyEncoded).toStdString());
}

void TUrlLauncher::SetOpener(TUrlOpener pOpener) {
  std::lock_guard lock(gOpenerLock);
  gOpener = std::move(pOpener);
}

} // namespace kiv
