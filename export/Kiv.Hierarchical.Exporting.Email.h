// The report mail: a body exporter writes the report into a temporary file, which becomes the
// mail's body (or an attachment with a one-line body), and the pictures it wrote beside it travel
// as attachments. Registered as "EMAIL" (the mail) and "EMAILTEXT" / "EMAILHTML" (the bodies).
#pragma once

#include "export/Kiv.Hierarchical.Exporting.Email.Base.h"
#include "export/Kiv.Hierarchical.Exporting.HTML.h"
#include "export/Kiv.Hierarchical.Exporting.Text.h"

#include <functional>
#include <string>
#include <vector>

namespace kiv {

// An exporter that wrote files beside its report that must travel with it.
class IHasAdditionalFiles : public virtual IInterface {
public:
  // Full paths.
  virtual std::vector<std::string> GetAdditionalFiles() = 0;
};

class TEmailExport : public TEmailExportBase {
public:
  using TEmailExportBase::TEmailExportBase;

  void PerformExport(const TExportSettings& pExportSettings) override;

  // A new temporary body file in a folder of its own, named after the export title, ".html" or
  // ".txt" after the template's format.
  static std::string GetEmailBodyFile(const Ref<TKIVVedoZaredGlobalOptions>& pOptions = nullptr);
  // Sends a ready text without a report; an empty subject takes the template's.
  static void SendTo(const std::string& pBody, const std::string& pRecipients,
                     const std::vector<std::string>& pAttachments, const std::string& pSubject,
                     const Ref<TKIVVedoZaredGlobalOptions>& pOptions = nullptr);
  // The unattended run's report mail: the report of pExportSettings to pRecipients (the
  // template's when empty) with the files given, sent on this thread. The result is the error
  // text, empty when the mail went.
  static std::string SendReport(const TExportSettings& pExportSettings, const std::string& pRecipients,
                                const std::string& pSubject, const std::vector<std::string>& pAttachments,
                                const Ref<TKIVVedoZaredGlobalOptions>& pOptions = nullptr);

  // The report mail a window sends: composed and sent after the transport's manner (dialogs
  // shown). Invalid mail settings send nothing and are told in an error dialog; with pOpenSettings
  // it offers "Open e-mail settings", which calls it. Other errors pass on; a report that failed
  // halfway is not sent.
  static void MailReport(const TExportSettings& pExportSettings, const Ref<TKIVVedoZaredGlobalOptions>& pOptions,
                         const std::function<void()>& pOpenSettings);

  const std::string& MailBodyFile() const noexcept { return fMailBodyFile; }

protected:
  friend class TEmailReports;

  void ExportPresenter(const Ref<IInterface>&) override {}
  void CreateMailBody() override;

private:
  std::string fMailBodyFile;
};

// The report mail of an unattended run over several paths: each scan's report is rendered when
// its scan is done, and one mail carries them all after the last. The reports share one body
// file, so the pictures of every report lie in one folder under names of their own.
class TEmailReports {
public:
  TEmailReports(std::string pRecipients, std::string pSubject, Ref<TKIVVedoZaredGlobalOptions> pOptions = nullptr);

  // Renders the report of pExportSettings. The result is the error text when the mail settings
  // are unusable (nothing is kept then), else empty.
  std::string Add(const TExportSettings& pExportSettings);
  size_t Count() const noexcept { return fBodies.size(); }
  // One mail with every report: text bodies one after the other, HTML bodies within one
  // document; with the option UseSimpleMailBody that document is attached instead. Sent on this
  // thread; the result is the error text, empty when it went. The reports are forgotten either
  // way, so a mail is never sent twice.
  std::string Send(const std::vector<std::string>& pAttachments);

  // The HTML documents' bodies inside the first document.
  static std::string JoinHtmlBodies(const std::vector<std::string>& pDocuments);

private:
  static std::string Join(const std::vector<std::string>& pBodies, TMailFormat pFormat);

  std::string fRecipients;
  std::string fSubject;
  Ref<TKIVVedoZaredGlobalOptions> fOptions;
  std::string fBodyFile;
  // The subject with its placeholders filled in for the first report.
  std::string fExpandedSubject;
  std::vector<std::string> fBodies;
  // The template held a body, which is sent instead of reports.
  bool fTemplateBody = false;
  // Pictures and icons the bodies refer to, each once.
  std::vector<std::string> fSideFiles;
};

// The text report as a mail body, one block per row so that it reads at a mail reader's line
// width; charts become pictures beside it.
class TEmailTextBodyExport : public TFormattedTextExport, public virtual IHasAdditionalFiles {
public:
  using TFormattedTextExport::TFormattedTextExport;
  TMediaType MediaType() const override { return TMediaType::cmMail; }

  void AddAdditonalFile(const std::string& pFilePath) { fAdditionalFiles.push_back(pFilePath); }
  std::vector<std::string> GetAdditionalFiles() override { return fAdditionalFiles; }

protected:
  void ExportPresenter(const Ref<IInterface>& pPresenter) override;
  bool RowsAsBlocks() const override { return true; }

private:
  std::vector<std::string> fAdditionalFiles;
};

// The plain HTML table as a mail body; self-contained when the option UseSimpleMailBody is set
// (the report then travels as an attachment).
class TEmailHtmlBodyExport : public TStaticHTMLExport, public virtual IHasAdditionalFiles {
public:
  explicit TEmailHtmlBodyExport(std::string pFilename, bool pUseFileFolderIcons = true,
                                const Ref<TKIVVedoZaredGlobalOptions>& pOptions = nullptr);
  TMediaType MediaType() const override { return TMediaType::cmMail; }
  std::vector<std::string> GetAdditionalFiles() override { return THTMLExport::GetAdditionalFiles(); }
};

// Registers "EMAIL", "EMAILTEXT" and "EMAILHTML"; idempotent.
void RegisterEmailExportMasters();

} // namespace kiv
