// The scan-target dialog's pages of remote and cloud targets: mail stores, WebDAV, SSH, S3 and
// S3-compatible stores, Azure Blob containers, SharePoint and Google Drive. Each page turns its
// fields into the target URL and a given URL back into its fields; a page is offered only while
// the source that reads its targets is registered. A confirmed page's password, key or token goes
// to the login store (for this run, and kept when the page's save box is ticked); the target the
// dialog hands on carries none.
#pragma once

#include "lib/io/Kiv.Net.URL.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kiv {

class TKivCard;
class TKivCardPanel;
class TNavigationPanel;

class TScanTargetRemotePages {
public:
  using TEntryMaker = std::function<TNavigationPanel*(const char* pName, const char* pCaption, TKivCard* pCard)>;
  TScanTargetRemotePages(TKivCardPanel* pContent, const TEntryMaker& pMakeEntry, std::function<void()> pChanged);
  ~TScanTargetRemotePages();

  const std::vector<TNavigationPanel*>& Entries() const;
  bool Owns(const TKivCard* pCard) const;
  // Shows the entries of the pages whose source prefix pOffered accepts; a page listed in
  // pDisabled (by its prefix) shows inactive with the reason as its hint.
  void Evaluate(const std::function<bool(const std::string& pPrefix)>& pOffered,
                const std::map<std::string, std::string>& pDisabled);
  bool IsOffered(const std::string& pPrefix) const;

  // The target the page's fields give; pSelectedText is the "Selected path:" edit's text.
  TURL PageToURL(const TKivCard* pCard, const std::string& pSelectedText) const;
  // Whether Scan Now may take the page's target.
  bool CanScan(const TKivCard* pCard, const TURL& pURL) const;
  // The offered page that shows the URL; null when none does.
  TKivCard* CardFor(const TURL& pURL) const;
  // Fills the page that shows the URL and returns its card; null when no offered page does.
  TKivCard* URLToPage(const TURL& pURL);
  void SetScanTargetSharepoint(const TURL& pURL);
  void Entered(const TKivCard* pCard);
  // Scan Now: blanks and tabs at both ends of the page's fields go.
  void TrimFields(const TKivCard* pCard);
  bool ShouldSaveCredentials(const TKivCard* pCard) const;
  // Scan Now: why a password of pURL is refused (a WebDAV address over plain http); the password
  // is then dropped from the page and pURL. Empty when there is nothing to refuse.
  std::string RefuseInsecureLogin(const TKivCard* pCard, TURL& pURL);
  // Scan Now: the login of pURL goes to the store; returns the target without its secret.
  TURL Confirm(const TKivCard* pCard, const TURL& pURL) const;
  // The dialog closes with pCard shown.
  void Closing(const TKivCard* pCard, bool pAccepted);

private:
  struct TPrivate;
  std::unique_ptr<TPrivate> d;
};

} // namespace kiv
