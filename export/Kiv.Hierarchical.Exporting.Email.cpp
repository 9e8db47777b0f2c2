#include "Kiv.Hierarchical.Exporting.Email.h"

#include "Kiv.Exceptions.h"
#include "Kiv.Hierarchical.Exporting.Images.h"
#include "Kiv.IO.Files.Temporary.h"
#include "Kiv.ProductInfo.h"
#include "Kiv.StringUtils.h"
#include "Kiv.ServiceLocator.h"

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
  const std::string name = WithUnderscores(title + "_" + "Report");
  const bool html = TemplateFormat(options) == TMailFormat::mfHtml;
  return TTemporaryFiles::Get(html ? TFileFilter::ffHtml : TFileFilter::ffText, name, /*pUseUniqueFolder*/ true);
}

void TEmailExport::PerformExport(const TExportSettings& pExportSettings) {
  fExportSettings = pExportSettings;
  // The root is known now, so "%SCANPATH%" can be filled in.
  SetMailSubject(fSubjectTemplate);
  CreateMailBody();
  if (!IsCancelled()) TEmailExportBase::PerformExport(pExportSettings);
}

void TEmailExport::CreateMailBody() {
  if (IsCancelled() || !fMail->GetBody().empty()) return;
  Ref<TKIVVedoZaredGlobalOptions> options = GlobalOptions();
  const TMailFormat format = TemplateFormat(options);
  fMailBodyFile = GetEmailBodyFile(options);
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
  body = nullptr;
  sideFiles = nullptr;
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
  mail->fMail->SetMailTo(pRecipients);
  mail->SetMailSubject(pSubject.empty() ? mail->fSubjectTemplate : pSubject);
  // Released here, which sends it.
}

std::string TEmailExport::SendReport(const TExportSettings& pExportSettings, const std::string& pRecipients,
                                     const std::string& pSubject, const std::vector<std::string>& pAttachments,
                                     const Ref<TKIVVedoZaredGlobalOptions>& pOptions) {
  auto mail = Make<TEmailExport>(pRecipients, false, pAttachments, pOptions);
  if (!pSubject.empty()) mail->SetMailSubject(pSubject);
  try {
    mail->PerformExport(pExportSettings);
  } catch (const EInvalidMailSettings& e) {
    mail->fSent = true;
    return e.what();
  } catch (...) {
    mail->fSent = true;
    throw;
  }
  try {
    return mail->SendNow(/*pReportResult*/ false);
  } catch (const std::exception& e) {
    return e.what();
  }
}

// ---- Bodies ---------------------------------------------------------------------------------

void TEmailTextBodyExport::ExportPresenter(const Ref<IInterface>& pPresenter) {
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
  fIsStandAloneDocument = OptionsOr(pOptions)->GetUseSimpleMailBody();
}

void RegisterEmailExportMasters() {
  TKivGlobalContainer::RegisterType<IExportMaster, TEmailExport, std::string, bool>("EMAIL");
  TKivGlobalContainer::RegisterType<IExportMaster, TEmailTextBodyExport, std::string>("EMAIL" + TMailFormatHelper::ToString(TMailFormat::mfText));
  TKivGlobalContainer::RegisterType<IExportMaster, TEmailHtmlBodyExport, std::string>("EMAIL" + TMailFormatHelper::ToString(TMailFormat::mfHtml));
}

} // namespace kiv
