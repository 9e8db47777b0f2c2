/*
 * Assembles a mail in the constructor, from the options' template plus the caller's recipients and
 * attachments, and sends it on request or when the object is destroyed. The flag fSent ties these
 * ways together: SendNow and the destructor check it and Send sets it, so that a mail does not go
 * out twice. PerformExport checks the SMTP settings and the mail but sends nothing. Send fills a
 * second mail object for a work item, which runs on the calling thread without a user interface
 * and in the worker pool otherwise.
 */
#include "export/Kiv.Hierarchical.Exporting.Email.Base.h"

#include "lib/core/Kiv.Application.h"
#include "lib/core/Kiv.DateTime.h"
#include "lib/core/Kiv.DateUtils.h"
#include "lib/core/Kiv.Exceptions.h"
#include "export/Kiv.Hierarchical.Exporting.Text.h"
#include "lib/io/Kiv.Net.Mail.Mapi.h"
#include "lib/io/Kiv.Net.Mail.Sending.h"
#include "lib/io/Kiv.Net.Mail.Smtp.Meta.h"
#include "lib/core/Kiv.ProductInfo.h"
#include "lib/core/Kiv.Progress.h"
#include "lib/core/Kiv.Resources.h"
#include "lib/core/Kiv.SysUtils.h"
#include "lib/core/Kiv.UI.Dialogs.h"

#include <cctype>
#include <cmath>

namespace kiv {

namespace {

// Every occurrence of pName, in any letter case.
std::string ReplaceIgnoringCase(std::string pText, const std::string& pName, const std::string& pValue) {
  auto lower = [](std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  };
  // Matches are looked up in a lower-case copy and replaced in both strings, so that one index
  // keeps fitting both. pName must not be empty, as an empty name matches at every position.
  const std::string name = lower(pName);
  std::string folded = lower(pText);
  // The search resumes behind the inserted value, so a value containing the name is not expanded
  // again. With "Report %date%" and the value "1.2.2024" the match is at 7 and the search goes on
  // at 15.
  for (size_t at = folded.find(name); at != std::string::npos; at = folded.find(name, at + pValue.size())) {
    pText.replace(at, name.size(), pValue);
    folded.replace(at, name.size(), pValue);
  }
  return pText;
}

// The width the subject gives a scan path, in characters.
constexpr int32_t cScanPathWidth = 40;

} // namespace

TEmailExportBase::TEmailExportBase(const std::string& pMailTo, bool pShowDialogs,
                                   const std::vector<std::string>& pAttachments,
                                   Ref<TKIVVedoZaredGlobalOptions> pOptions)
    : fShowDialogs(pShowDialogs), fOptions(pOptions ? std::move(pOptions) : TKIVVedoZaredGlobalOptions::Instance()) {
  fEmailTransportType = GetNoGUIFlag() ? TEmailTransportType::ettSmtp : fOptions->GetEmailTransportType();
  if (fEmailTransportType == TEmailTransportType::ettSmtp)
    fMail = Ref<IMail>(Make<TSmtpMetaMail>(fOptions->GetMailTransportSettings()).Get());
  else
    fMail = Ref<IMail>(Make<TMapiMessage>().Get());
  // The template comes first because pMailTo replaces its recipients, while pAttachments are added
  // to its list. An empty pMailTo keeps the template's recipients.
  if (Ref<IMail> templ = fOptions->GetMail()) fMail->AssignFrom(templ);
  if (!pMailTo.empty()) fMail->SetMailTo(pMailTo);
  if (!pAttachments.empty()) {
    std::vector<std::string> attachments = fMail->GetAttachments();
    attachments.insert(attachments.end(), pAttachments.begin(), pAttachments.end());
    fMail->SetAttachments(attachments);
  }
  SetMailSubject(fMail->GetSubject());
}

TEmailExportBase::~TEmailExportBase() {
  if (fSent) return;
  // An exception leaving a destructor ends the program, so a failure is shown instead, or dropped
  // when it is no std::exception.
  try {
    if (fEmailTransportType == TEmailTransportType::ettSmtp) {
      Ref<ISmtpTransportSettings> settings = fOptions->GetMailTransportSettings();
      const bool mailValid = fMail->IsValid();
      const bool settingsValid = settings && settings->IsValid();
      // The line break between the two messages keeps the text non-empty, so ShowSendResult takes
      // its error branch even when neither object gives a reason.
      if (mailValid && settingsValid)
        Send(true);
      else
        ShowSendResult(false, fMail->ErrorMessage() + "\r\n" + (settings ? settings->ErrorMessage() : std::string()));
    } else {
      Send(true);
    }
  } catch (const std::exception& e) {
    ShowSendResult(false, e.what());
  } catch (...) {
  }
}

std::string TEmailExportBase::ExportTitle() const {
  std::string title = fOptions->GetExportTitle();
  return title.empty() ? TProductInfo::ProductName() : title;
}

std::string TEmailExportBase::ExpandPlaceholders(const std::string& pText) {
  // The order matters: %DATE% is filled in before the environment variables, so a variable of that
  // name cannot take its place, and the scan path comes last, so percent signs in a path are not
  // read as a variable.
  std::string text = ReplaceIgnoringCase(
      pText, "%DATE%", TDateUtils::DateTimeToString(std::floor(Now()), /*pWithTime*/ false, /*pCatchInvalidOpError*/ true));
  text = TSystem::ExpandEnvironmentStrings(text);
  if (Ref<IHierarchicalObject> root = fExportSettings.HierarchicalObject()) {
    const std::string path = root->GetFormattedString(TMetaDataHelper::FromViewType(TViewType::vt_DisplayPath));
    if (!path.empty())
      text = ReplaceIgnoringCase(text, "%SCANPATH%", TFormattedTextExport::ShortenPath(path, cScanPathWidth));
  }
  return text;
}

void TEmailExportBase::SetMailSubject(const std::string& pSubject) {
  fSubjectTemplate = pSubject;
  fMail->SetSubject(ExpandPlaceholders(pSubject));
}

void TEmailExportBase::PerformExport(const TExportSettings& pExportSettings) {
  if (fEmailTransportType != TEmailTransportType::ettSmtp) {
    TBaseExport::PerformExport(pExportSettings);
    return;
  }
  // By SMTP the base export is not run. The checks throw here, before the release, while the
  // caller can still react.
  Ref<ISmtpTransportSettings> settings = fOptions->GetMailTransportSettings();
  if (!settings) throw EInvalidMailSettings("No SMTP mail server address has been set.");
  if (!settings->IsValid()) throw EInvalidMailSettings(settings->ErrorMessage());
  if (!fMail->IsValid()) throw EInvalidMailSettings(fMail->ErrorMessage());
}

std::string TEmailExportBase::SendNow(bool pReportResult) {
  if (fSent) return {};
  return Send(pReportResult);
}

std::string TEmailExportBase::Send(bool pReportResult) {
  // Set before anything can throw or return, so that the destructor does not try again after a
  // failure and a cancelled export counts as done.
  fSent = true;
  if (IsCancelled()) return {};
  // Also serves as pConfirmSuccess below: a MAPI hand-over without an error shows no notice.
  const bool smtp = fEmailTransportType == TEmailTransportType::ettSmtp;
  Ref<IMail> mail;
  switch (fEmailTransportType) {
  case TEmailTransportType::ettSmtp:
    mail = Ref<IMail>(Make<TSmtpMetaMail>(fOptions->GetMailTransportSettings()).Get());
    break;
  case TEmailTransportType::ettMapi:
    // The client hand-over turns an HTML body with attachments into a text mail with the report
    // attached.
    mail = Ref<IMail>(Make<TMapiMessage>().Get());
    break;
  default: throw EUnknownEnumException::Create(fEmailTransportType);
  }
  mail->AssignFrom(fMail);
  Ref<TMailSendWorkerItem> item = TMailSendWorkerItem::CreateNoAdd(mail, nullptr, nullptr);
  if (GetNoGUIFlag()) {
    item->DoWork();
    const std::string error = item->ErrorMessage();
    if (pReportResult) ShowSendResult(smtp, error);
    return error;
  }
  // A window tells the user that the mail is under way (it shows once sending takes a second);
  // the server cannot be interrupted halfway, so it offers no cancel.
  Ref<IKivProgressControl> progress = NewProgressControlWithStrings(
      TProgressDialogOptions{TProgressDialogOption::pdMarquee, TProgressDialogOption::pdNoCancel,
                             TProgressDialogOption::pdNoTime},
      TProgressDialogStrings::Create(LoadResString("Sending mail..."),
                                     LoadResString(smtp ? "The report is sent to" : "The report is handed to the mail client for") +
                                         " " + mail->GetMailTo(),
                                     "", "", ""));
  progress->SetMarquee(true);
  progress->Show();
  // The handler captures no pointer to the exporter, which may be gone before the queued send
  // ends, for instance when its destructor made this call. It is set before the item is queued, so
  // that a quick send cannot finish without it.
  item->SetOnWorkDone([smtp, pReportResult, progress](const Ref<IWorkItem>& pItem) {
    progress->Close();
    auto sent = Query<IHasErrorMessage>(pItem);
    if (pReportResult) ShowSendResult(smtp, sent ? sent->ErrorMessage() : std::string());
  });
  TWorkerPool::GlobalInstance()->AddWorkItem(Ref<IWorkItem>(item.Get()), TPriority::Normal);
  // Empty here means queued, not delivered.
  return {};
}

void TEmailExportBase::ShowSendResult(bool pConfirmSuccess, const std::string& pMessage) {
  if (!pMessage.empty()) {
    TDialog::ShowError(TDialog::EscapeText(pMessage), TKivDialogType::dtError,
                       TKivDialogButtons{TKivDialogButton::dbClose}, TKivDialogResult::drClose);
  } else if (pConfirmSuccess) {
    TDialog::ShowDoNotAskAgainDialog("The email was sent successfully.", "{FE324FF7-6EAF-4383-BBDF-17FC31E8B07B}",
                                     TKivDialogIcon::diInformation);
  }
}

} // namespace kiv
