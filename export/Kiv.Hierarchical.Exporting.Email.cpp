/*
 * Renders reports into temporary body files and turns them into mails. A TEmailExport makes one
 * mail: PerformExport writes the body file through a text or HTML exporter and puts its content,
 * or the file itself, into the mail, which the release sends. TEmailReports puts several reports
 * into one mail: Add runs an exporter per report with fSent set, so that its release sends
 * nothing, and keeps the rendered text; Send joins the texts and sends them through a fresh
 * exporter. An empty fMailBodyFile after an export tells Add that the template brought its own
 * body.
 */
#include "export/Kiv.Hierarchical.Exporting.Email.h"

#include "lib/core/Kiv.Exceptions.h"
#include "export/Kiv.Hierarchical.Exporting.Images.h"
#include "lib/settings/Kiv.IO.Files.Temporary.h"
#include "lib/settings/Kiv.Settings.Files.h"
#include "lib/core/Kiv.ProductInfo.h"
#include "lib/core/Kiv.StringUtils.h"
#include "lib/settings/Kiv.ServiceLocator.h"
#include "lib/core/Kiv.UI.Dialogs.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace kiv {

namespace {

std::string WithUnderscores(std::string pText) {
  for (char& c : pText)
    if (c == ' ') c = '_';
  return pText;
}

// The body file's text, without a UTF-8 byte-order mark should one be there.
std::string ReadBody(const std::string& pPath) {
  std::ifstream in(pPath, std::ios::binary);
  if (!in) throw EOSError("The mail body " + pPath + " could not be read.");
  std::ostringstream text;
  text << in.rdbuf();
  std::string body = text.str();
  // Searching backwards from position 0 tests the start alone, so the same three bytes further on
  // stay.
  if (body.rfind("\xEF\xBB\xBF", 0) == 0) body.erase(0, 3);
  return body;
}

Ref<TKIVVedoZaredGlobalOptions> OptionsOr(const Ref<TKIVVedoZaredGlobalOptions>& pOptions) {
  return pOptions ? pOptions : TKIVVedoZaredGlobalOptions::Instance();
}

TMailFormat TemplateFormat(const Ref<TKIVVedoZaredGlobalOptions>& pOptions) {
  Ref<IMail> templ = pOptions->GetMail();
  return templ ? templ->GetFormat() : TMailFormat::mfText;
}

} // namespace

// ---- TEmailExport ---------------------------------------------------------------------------

std::string TEmailExport::GetEmailBodyFile(const Ref<TKIVVedoZaredGlobalOptions>& pOptions) {
  Ref<TKIVVedoZaredGlobalOptions> options = OptionsOr(pOptions);
  std::string title = options->GetExportTitle();
  if (title.empty()) title = TProductInfo::ProductName();
  // A title "My Product" gives "My_Product_Report". The name depends on the title alone, hence the
  // request for a unique folder.
  const std::string name = WithUnderscores(title + "_" + "Report");
  const bool html = TemplateFormat(options) == TMailFormat::mfHtml;
  return TTemporaryFiles::Get(html ? TFileFilter::ffHtml : TFileFilter::ffText, name, /*pUseUniqueFolder*/ true);
}

void TEmailExport::PerformExport(const TExportSettings& pExportSettings) {
  // Stored first because the placeholder expansion and the body exporter both read it. The body is
  // made before the base call, which by SMTP checks the finished mail and throws
  // EInvalidMailSettings when it cannot go.
  fExportSettings = pExportSettings;
  // The root is known now, so "%SCANPATH%" can be filled in.
  SetMailSubject(fSubjectTemplate);
  CreateMailBody();
  if (!IsCancelled()) TEmailExportBase::PerformExport(pExportSettings);
}

void TEmailExport::CreateMailBody() {
  // A body that is already there, from the template or a caller, is kept; no file is made then and
  // fMailBodyFile stays as it was.
  if (IsCancelled() || !fMail->GetBody().empty()) return;
  Ref<TKIVVedoZaredGlobalOptions> options = GlobalOptions();
  const TMailFormat format = TemplateFormat(options);
  // TEmailReports::Add may have set the path already, to reuse one file for its reports.
  if (fMailBodyFile.empty()) fMailBodyFile = GetEmailBodyFile(options);
  Ref<TFileStreamExport> body;
  Ref<IHasAdditionalFiles> sideFiles;
  if (format == TMailFormat::mfText) {
    auto text = Make<TEmailTextBodyExport>(fMailBodyFile);
    sideFiles = Ref<IHasAdditionalFiles>(text.Get());
    body = Ref<TFileStreamExport>(text.Get());
  } else {
    // Icons only where the mail carries them as attachments: by SMTP.
    auto html = Make<TEmailHtmlBodyExport>(
        fMailBodyFile, options->GetEmailTransportType() != TEmailTransportType::ettMapi, options);
    sideFiles = Ref<IHasAdditionalFiles>(html.Get());
    body = Ref<TFileStreamExport>(html.Get());
  }
  TExportSettings settings = fExportSettings;
  body->PerformExport(settings);
  if (IsCancelled()) return;
  // The self-contained body embeds its pictures and removes them when it is disposed.
  body->Dispose();
  std::vector<std::string> attachments = fMail->GetAttachments();
  for (const auto& file : sideFiles->GetAdditionalFiles()) attachments.push_back(file);
  // Both references point to the same exporter, so both must go for it to be destroyed before its
  // file is attached or read.
  body = nullptr;
  sideFiles = nullptr;
  // With the simple body the mail holds one sentence and the report travels as an attachment;
  // otherwise the file's content becomes the body and just the side files are attached.
  if (options->GetUseSimpleMailBody()) {
    fMail->SetBody(FormatPlaceholders1("{0} - Please find your reports attached.", ExportTitle()));
    attachments.push_back(fMailBodyFile);
    if (options->GetEmailTransportType() == TEmailTransportType::ettMapi) fMail->SetFormat(TMailFormat::mfText);
  } else {
    fMail->SetBody(ReadBody(fMailBodyFile));
  }
  fMail->SetAttachments(attachments);
}

void TEmailExport::SendTo(const std::string& pBody, const std::string& pRecipients,
                          const std::vector<std::string>& pAttachments, const std::string& pSubject,
                          const Ref<TKIVVedoZaredGlobalOptions>& pOptions) {
  auto mail = Make<TEmailExport>(std::string(), false, pAttachments, pOptions);
  mail->fMail->SetBody(pBody);
  // Set even when empty, unlike pMailTo in the constructor. A failed send is reported to the user
  // by the destructor, not to the caller.
  mail->fMail->SetMailTo(pRecipients);
  mail->SetMailSubject(pSubject.empty() ? mail->fSubjectTemplate : pSubject);
  // Released here, which sends it.
}

std::string TEmailExport::SendReport(const TExportSettings& pExportSettings, const std::string& pRecipients,
                                     const std::string& pSubject, const std::vector<std::string>& pAttachments,
                                     const Ref<TKIVVedoZaredGlobalOptions>& pOptions) {
  // The result is also empty when the export was cancelled: Add keeps no body and Send then has
  // nothing to do.
  TEmailReports reports(pRecipients, pSubject, pOptions);
  std::string error = reports.Add(pExportSettings);
  if (!error.empty()) return error;
  return reports.Send(pAttachments);
}

void TEmailExport::MailReport(const TExportSettings& pExportSettings, const Ref<TKIVVedoZaredGlobalOptions>& pOptions,
                              const std::function<void()>& pOpenSettings) {
  Ref<TEmailExport> mail = Make<TEmailExport>(std::string(), true, std::vector<std::string>{}, pOptions);
  // The exporter's destructor lets no exception out, so both handlers run with mail still set and
  // may use it.
  try {
    mail->PerformExport(pExportSettings);
    // The mail leaves when the exporter is released.
    mail = nullptr;
  } catch (const EInvalidMailSettings& e) {
    // Told here with the way to the settings; the release must not tell it again.
    mail->fSent = true;
    mail = nullptr;
    TTaskDialogProperties p = TTaskDialogProperties::Error("Invalid e-mail settings", e.what());
    p.CommonButtons = {TKivDialogButton::dbClose};
    p.DefaultButton = mrClose;
    if (pOpenSettings) p.CustomButtons()->Add("Open e-mail settings", mrRetry);
    if (TDialog::ShowTaskDialog(p) == mrRetry && pOpenSettings) pOpenSettings();
  } catch (...) {
    // Unwinding releases the exporter, which would otherwise try to send the unfinished mail.
    mail->fSent = true;
    throw;
  }
}

// ---- TEmailReports --------------------------------------------------------------------------

namespace {

size_t FindIgnoringCase(const std::string& pText, const std::string& pWhat, size_t pFrom = 0) {
  // pFrom is clamped so that the search cannot start behind the end of the text.
  auto it = std::search(pText.begin() + static_cast<std::ptrdiff_t>(std::min(pFrom, pText.size())), pText.end(),
                        pWhat.begin(), pWhat.end(), [](char a, char b) {
                          return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
                        });
  return it == pText.end() ? std::string::npos : static_cast<size_t>(it - pText.begin());
}

size_t RFindIgnoringCase(const std::string& pText, const std::string& pWhat) {
  size_t found = std::string::npos;
  // Each search starts one past the previous hit and the last hit wins: in "a</body>b</body>" it
  // finds 1, then 9, and returns 9.
  for (size_t at = FindIgnoringCase(pText, pWhat); at != std::string::npos; at = FindIgnoringCase(pText, pWhat, at + 1))
    found = at;
  return found;
}

// What lies between <body ...> and </body>; the whole text when it is no document.
std::string InnerBody(const std::string& pDocument) {
  size_t open = FindIgnoringCase(pDocument, "<body");
  // The opening tag ends at its '>', so attributes are skipped. "<body class=x>Hi</body>" gives
  // start 13 and end 16, and the two characters from 14 on are "Hi".
  size_t start = open == std::string::npos ? std::string::npos : pDocument.find('>', open);
  size_t end = RFindIgnoringCase(pDocument, "</body>");
  if (start == std::string::npos || end == std::string::npos || end < start) return pDocument;
  return pDocument.substr(start + 1, end - start - 1);
}

void AddOnce(std::vector<std::string>& pList, const std::string& pItem) {
  if (std::find(pList.begin(), pList.end(), pItem) == pList.end()) pList.push_back(pItem);
}

} // namespace

TEmailReports::TEmailReports(std::string pRecipients, std::string pSubject, Ref<TKIVVedoZaredGlobalOptions> pOptions)
    : fRecipients(std::move(pRecipients)), fSubject(std::move(pSubject)), fOptions(OptionsOr(pOptions)) {}

std::string TEmailReports::Add(const TExportSettings& pExportSettings) {
  auto mail = Make<TEmailExport>(fRecipients, false, std::vector<std::string>{}, fOptions);
  // Rendered here, sent by Send: the release must not send.
  mail->fSent = true;
  // Recorded before the export so that the template's files can be told from the side files
  // afterwards; the exporter made in Send gets them from the template again.
  const std::vector<std::string> templateFiles = mail->fMail->GetAttachments();
  if (!fSubject.empty()) mail->SetMailSubject(fSubject);
  if (!fBodyFile.empty()) {
    // Each report is a file of its own, whatever the medium says about appending.
    std::error_code ignored;
    std::filesystem::remove(fBodyFile, ignored);
    mail->fMailBodyFile = fBodyFile;
  }
  try {
    mail->PerformExport(pExportSettings);
  } catch (const EInvalidMailSettings& e) {
    return e.what();
  }
  if (mail->IsCancelled()) return {};
  // The first report decides the subject, so %SCANPATH% shows its path even when more reports
  // follow.
  if (fBodies.empty()) fExpandedSubject = mail->fMail->GetSubject();
  if (mail->fMailBodyFile.empty()) {
    // The template's own body goes as it is, once.
    fTemplateBody = true;
    if (fBodies.empty()) fBodies.push_back(mail->fMail->GetBody());
    return {};
  }
  fBodyFile = mail->fMailBodyFile;
  // Kept in memory because the next report is written to the same path. The loop below leaves the
  // body file out, as Send attaches the joined one itself.
  fBodies.push_back(ReadBody(fBodyFile));
  for (const std::string& file : mail->fMail->GetAttachments())
    if (file != fBodyFile && std::find(templateFiles.begin(), templateFiles.end(), file) == templateFiles.end())
      AddOnce(fSideFiles, file);
  return {};
}

std::string TEmailReports::Join(const std::vector<std::string>& pBodies, TMailFormat pFormat) {
  if (pFormat == TMailFormat::mfHtml) return JoinHtmlBodies(pBodies);
  std::string text;
  for (const std::string& body : pBodies) {
    // Either way a blank line parts the reports: "a\r\n" and "b", like "a" and "b", give
    // "a\r\n\r\nb".
    if (!text.empty()) text += text.ends_with("\n") ? "\r\n" : "\r\n\r\n";
    text += body;
  }
  return text;
}

std::string TEmailReports::JoinHtmlBodies(const std::vector<std::string>& pDocuments) {
  if (pDocuments.empty()) return {};
  // The first document keeps its head; the others lose theirs and go before its last closing tag.
  // "<body>A</body>" and "<body>B</body>" become "<body>A<hr>\r\nB</body>". Without a closing tag
  // they are appended.
  std::string joined = pDocuments.front();
  std::string rest;
  for (size_t i = 1; i < pDocuments.size(); ++i) rest += "<hr>\r\n" + InnerBody(pDocuments[i]);
  size_t end = RFindIgnoringCase(joined, "</body>");
  if (end == std::string::npos)
    joined += rest;
  else
    joined.insert(end, rest);
  return joined;
}

std::string TEmailReports::Send(const std::vector<std::string>& pAttachments) {
  if (fBodies.empty()) return {};
  const std::vector<std::string> bodies = std::move(fBodies);
  // A moved-from vector has no specified content; once cleared, a second Send without new reports
  // returns at once.
  fBodies.clear();
  std::vector<std::string> attachments;
  for (const std::string& file : pAttachments) AddOnce(attachments, file);
  for (const std::string& file : fSideFiles) AddOnce(attachments, file);
  fSideFiles.clear();
  auto mail = Make<TEmailExport>(fRecipients, false, std::vector<std::string>{}, fOptions);
  // While the mail is assembled, an early return must release the exporter without sending. The
  // flag is lifted just before SendNow, which does nothing while it is set.
  mail->fSent = true;
  std::vector<std::string> all = mail->fMail->GetAttachments();
  for (const std::string& file : attachments) AddOnce(all, file);
  const std::string body = Join(bodies, TemplateFormat(fOptions));
  try {
    if (fTemplateBody) {
      mail->fMail->SetBody(bodies.front());
    } else if (fOptions->GetUseSimpleMailBody()) {
      // The one attached report holds them all.
      settings_files::WriteFileAtomically(fBodyFile, body, 0600);
      // Until the write above, the file held just the last report. Its mode 0600 lets only the
      // owner read and write it.
      AddOnce(all, fBodyFile);
      mail->fMail->SetBody(FormatPlaceholders1("{0} - Please find your reports attached.", mail->ExportTitle()));
    } else {
      mail->fMail->SetBody(body);
    }
  } catch (const std::exception& e) {
    return e.what();
  }
  mail->fMail->SetAttachments(all);
  // Set on the mail directly, because SetMailSubject would expand placeholders a second time and
  // could alter a path with percent signs.
  mail->fMail->SetSubject(fExpandedSubject);
  mail->fSent = false;
  try {
    return mail->SendNow(/*pReportResult*/ false);
  } catch (const std::exception& e) {
    return e.what();
  }
}

// ---- Bodies ---------------------------------------------------------------------------------

void TEmailTextBodyExport::ExportPresenter(const Ref<IInterface>& pPresenter) {
  // A presenter with text goes to the base class; one that offers just an image is saved as a side
  // file, which CreateMailBody attaches; others are left out. The path is registered after saving,
  // so a save that throws leaves no entry.
  if (Query<IHasTextualRepresentation>(pPresenter)) {
    TFormattedTextExport::ExportPresenter(pPresenter);
    return;
  }
  auto image = Query<IImageFileExportable>(pPresenter);
  if (!image) return;
  auto titled = Query<IHasTitleForMarkState>(pPresenter);
  const std::string path = GetSideImageFileName(titled ? titled->GetTitle(TMarkState::ms_UnSpecified) : std::string());
  image->SaveImageToFile(TExportOptions::Create(fExportSettings.HierarchicalObject(), path));
  AddAdditonalFile(path);
}

TEmailHtmlBodyExport::TEmailHtmlBodyExport(std::string pFilename, bool pUseFileFolderIcons,
                                           const Ref<TKIVVedoZaredGlobalOptions>& pOptions)
    : TStaticHTMLExport(std::move(pFilename), pUseFileFolderIcons) {
  // With the simple body the file is attached on its own, so it has to carry everything itself.
  fIsStandAloneDocument = OptionsOr(pOptions)->GetUseSimpleMailBody();
}

void RegisterEmailExportMasters() {
  // The key of a body exporter is "EMAIL" followed by the name of its format.
  TKivGlobalContainer::RegisterType<IExportMaster, TEmailExport, std::string, bool>("EMAIL");
  TKivGlobalContainer::RegisterType<IExportMaster, TEmailTextBodyExport, std::string>("EMAIL" + TMailFormatHelper::ToString(TMailFormat::mfText));
  TKivGlobalContainer::RegisterType<IExportMaster, TEmailHtmlBodyExport, std::string>("EMAIL" + TMailFormatHelper::ToString(TMailFormat::mfHtml));
}

} // namespace kiv
