/*
 * Builds modal prompts in code and turns what the user entered into values for the caller. The
 * builders stack labels and editors on a TInputForm, which grows with each control and restacks
 * them when it is resized. Prompts that go through AskWithForm may be called from any thread, as
 * the form is made and shown on the main thread; the others throw elsewhere. The caller's values
 * change only after a confirmed prompt. The last part wraps QFileDialog with extra check boxes,
 * radio buttons and action buttons, and settles type and extension of a name to save.
 */
#include "ui/controls/Kiv.UI.Dialogs.Input.h"

#include "lib/core/Kiv.Application.h"
#include "ui/controls/Kiv.Clipboard.h"
#include "lib/core/Kiv.Core.h"
#include "lib/core/Kiv.Exceptions.h"
#include "lib/core/Kiv.Localization.h"
#include "lib/core/Kiv.MainThread.h"
#include "lib/io/Kiv.PathUtils.h"
#include "options/Kiv.RaziRovorAzidodovir.Options.h"
#include "lib/core/Kiv.Resources.h"
#include "lib/core/Kiv.StringUtils.h"
#include "ui/controls/Kiv.UI.Buttons.h"
#include "ui/controls/Kiv.UI.Controls.h"
#include "lib/core/Kiv.UI.Dialogs.h"
#include "ui/controls/Kiv.UI.Dialogs.InputForm.h"
#include "ui/controls/Kiv.UI.FormAssistant.h"
#include "ui/controls/Kiv.UI.ImageList.h"
#include "ui/controls/Kiv.UI.Panel.h"
#include "ui/controls/Kiv.UI.SpinEdit.h"

#include <QAction>
#include <QCheckBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLocale>
#include <QPointer>
#include <QRadioButton>
#include <QComboBox>
#include <QDateEdit>
#include <QFontInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTimeEdit>
#include <QTimer>
#include <QTreeView>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>

namespace kiv {

namespace {

std::string InputTr(const char* pText) { return TLocalization::Translate(pText); }
QString InputQTr(const char* pText) { return QString::fromStdString(InputTr(pText)); }
// Layout sizes are multiples of the form's H, rounded to whole pixels: with H = 12 the factor 14/8
// gives 21 and 25/4 gives 75.
int Product(double pFactor, int pH) { return static_cast<int>(std::lround(pFactor * pH)); }

// Day 0 of a TDateTime. Whole days count from here and the fraction is the part of the day, so
// 1.75 is 18:00 on 31 December 1899.
const QDate& DateBase() {
  static const QDate base(1899, 12, 30);
  return base;
}
QDate ToQDate(TDateTime pValue) { return DateBase().addDays(static_cast<qint64>(std::floor(pValue))); }
TDateTime FromQDate(const QDate& pDate) { return static_cast<double>(DateBase().daysTo(pDate)); }
QTime ToQTime(TDateTime pValue) {
  // A fraction just below 1 can round up to 86400000 ms, which is no valid time of day, so the
  // clamp holds it at 23:59:59.999.
  double fraction = pValue - std::floor(pValue);
  int ms = static_cast<int>(std::lround(fraction * 86400000.0));
  return QTime::fromMSecsSinceStartOfDay(std::clamp(ms, 0, 86399999));
}
TDateTime FromQTime(const QTime& pTime) { return pTime.msecsSinceStartOfDay() / 86400000.0; }

// Zero shows the text. With any other character Qt hides it behind the style's own mask character,
// so pPasswordChar itself does not reach the screen.
void ApplyMask(QLineEdit* pEdit, char32_t pPasswordChar) {
  pEdit->setEchoMode(pPasswordChar == 0 ? QLineEdit::Normal : QLineEdit::Password);
}

// Reads a prompt's values off its form as the form ends; told whether OK ended it.
using TFormAnswer = std::function<void(bool pConfirmed)>;
using TFormBuilder = std::function<std::unique_ptr<TInputForm>(TFormAnswer& pAnswer)>;

// Asks with the form pBuild makes on the main thread; true when it was confirmed. Another thread
// waits for the answer while the main thread's own loop shows the form: a modal loop inside a call
// that thread waits for would hold every other main-thread call (the progress of the operation
// asking, say) behind it until the user answers.
bool AskWithForm(const TFormBuilder& pBuild) {
  // The form outlives the modal loop, so the answer can still read the editors after Execute
  // returns. It is called on cancel too, with false.
  if (IsMainThread()) {
    TFormAnswer answer;
    std::unique_ptr<TInputForm> form = pBuild(answer);
    const bool confirmed = TInputQuery::Execute(form.get());
    if (answer) answer(confirmed);
    return confirmed;
  }
  // Shared because the callbacks connected to the form hold it too and may outlive this call.
  auto answered = std::make_shared<std::promise<bool>>();
  std::future<bool> confirmed = answered->get_future();
  // The builder and what its answer writes stay alive: this thread waits until the promise is kept.
  TMainThreadQueue::Queue([answered, &pBuild] {
    TFormAnswer answer;
    std::unique_ptr<TInputForm> built;
    // A builder that throws would otherwise leave the asking thread waiting for good. The
    // exception travels through the promise and is thrown again by get().
    try {
      built = pBuild(answer);
    } catch (...) {
      answered->set_exception(std::current_exception());
      return;
    }
    TInputForm* form = built.release();
    // Both finished and destroyed call give, and a promise takes a value just once, so the first
    // call wins.
    auto once = std::make_shared<std::atomic<bool>>(false);
    // The answer must run before set_value, because that frees the asking thread, whose local
    // variables the answer writes. With pReadable false the editors are already gone, so they are
    // not read.
    auto give = [answered, once, answer](bool pConfirmed, bool pReadable) {
      if (once->exchange(true)) return;
      if (answer && pReadable) answer(pConfirmed);
      TApplicationHelper::NotifyModalFinished();
      answered->set_value(pConfirmed);
    };
    // deleteLater is used because the form is still emitting its own signal here.
    QObject::connect(form, &QDialog::finished, form, [form, give](int pResult) {
      give(pResult == mrOk, true);
      form->deleteLater();
    });
    // A form destroyed without finishing counts as cancelled, so the asking thread is still
    // released.
    QObject::connect(form, &QObject::destroyed, [give] { give(false, false); });
    form->Restack();
    // The form blocks the other windows, but show() returns at once, so the queued call ends and
    // the main loop goes on serving other calls.
    form->setWindowModality(Qt::ApplicationModal);
    TApplicationHelper::NotifyModalStarted();
    form->GetFormAssistant().ShowModal();
    form->show();
  });
  // Blocks until give has run, so the main thread must keep serving its queue meanwhile.
  return confirmed.get();
}

} // namespace

// ---- the form ----------------------------------------------------------------------------------

TInputForm::TInputForm() : TKIVForm(nullptr) {
  SetBorderStyle(TBorderStyle::bsDialog);
  SetPreserveFormSettings(false);
  setObjectName("InputQueryForm");
  // H is the unit of the whole layout. With H = 12 the form starts 270 wide and 12 high; controls
  // and buttons add their own heights, so those 12 pixels remain as the gap above the button
  // panel.
  H = std::abs(QFontInfo(font()).pixelSize());
  if (H <= 0) H = 12;
  resize(Product(90.0 / 4, H), H);
}

// Lays the numbered controls out again in the order they were added, each below the lowest edge so
// far plus its own margin. With H = 12, a label 16 high with margin 12 takes 12 to 28 and an edit
// with margin 6 follows at 34. Running it again without a change gives the same positions.
void TInputForm::Restack() {
  std::vector<QWidget*> controls = Numbered;
  std::sort(controls.begin(), controls.end(),
            [](QWidget* a, QWidget* b) { return a->property("kivNumber").toInt() < b->property("kivNumber").toInt(); });
  int bottom = 0, previousTop = -1, previousOldTop = -2;
  for (QWidget* c : controls) {
    const int margin = c->property("kivTopMargin").toInt();
    const int oldTop = c->y();
    // Neighbours that stood at the same top share a row and get the same new top. The differing
    // start values keep the first control from being taken for such a neighbour.
    int top = oldTop == previousOldTop ? previousTop : bottom + margin;
    c->move(c->x(), top);
    // Aligned controls are stretched between the side margins; the others keep their x and width,
    // as the date and time pickers do.
    if (c->property("kivAligned").toBool()) c->setGeometry(H, top, std::max(0, width() - 2 * H), c->height());
    previousOldTop = oldTop;
    previousTop = top;
    bottom = std::max(bottom, top + c->height());
  }
  if (ButtonPanel) {
    // The panel sticks to the bottom edge of the form, whatever height the controls take.
    ButtonPanel->setGeometry(0, height() - ButtonPanel->height(), width(), ButtonPanel->height());
    ArrangeButtons();
  }
}

void TInputForm::ArrangeButtons() {
  // ButtonPanel is set before the buttons exist, so there may be nothing to arrange yet.
  if (!OkButton) return;
  const int m = H / 2;
  const int cancelWidth = CancelButton ? CancelButton->width() : 0;
  // With H = 12 and a panel 270 wide, two buttons of 75 and a gap of 6 start at (270 - 75 - 75 -
  // 6) / 2 = 57, which puts Cancel at 138. A lone OK button is centred by itself.
  int left = CancelButton ? (ButtonPanel->width() - OkButton->width() - cancelWidth - m) / 2
                          : (ButtonPanel->width() - OkButton->width()) / 2;
  left = std::max(0, left);
  OkButton->move(left, m);
  if (CancelButton) CancelButton->move(left + OkButton->width() + m, m);
}

// Restack moves children and leaves the form's own size alone, so it cannot start another resize.
void TInputForm::resizeEvent(QResizeEvent* pEvent) {
  TKIVForm::resizeEvent(pEvent);
  Restack();
}

void TInputForm::keyPressEvent(QKeyEvent* pEvent) {
  // Under NoEscape the key is swallowed before the base class can turn it into a reject.
  if (pEvent->key() == Qt::Key_Escape && NoEscape) {
    pEvent->accept();
    return;
  }
  TKIVForm::keyPressEvent(pEvent);
}

void TInputForm::reject() {
  // QDialog answers a close event by calling reject(), so Closing lets a close of the window
  // through, while other rejects are ignored under NoEscape.
  if (NoEscape && !Closing) return;
  TKIVForm::reject();
}

void TInputForm::closeEvent(QCloseEvent* pEvent) {
  Closing = true;
  TKIVForm::closeEvent(pEvent);
  Closing = false;
}

void TInputForm::GrowClientHeight(int pDelta) { resize(width(), height() + pDelta); }

// ---- builders ----------------------------------------------------------------------------------

void TInputQuery::CheckMainThread() {
  // Prompts that build their form directly fail here on another thread, before a widget is made.
  // Those using AskWithForm are already on the main thread by now.
  if (!IsMainThread())
    throw EInvalidOperation("This TInputQuery function can only be used from the MainThread by now.");
}

// The caller owns the returned form. pAlign says which part of the form stands at pX: for x = 500
// and a width of 270 the left edge is 500, 365 when centred and 230 when right-justified.
TInputForm* TInputQuery::CreateDialogForm(const std::string& pCaption, int pX, int pY, TAlignment pAlign) {
  CheckMainThread();
  auto* form = new TInputForm;
  form->setWindowTitle(QString::fromStdString(pCaption));
  // Only both values at -1 ask for the screen centre; a single -1 is a coordinate.
  if (pX == -1 && pY == -1) {
    form->SetPosition(TFormPosition::poScreenCenter);
  } else {
    form->SetPosition(TFormPosition::poDesigned);
    int left = pX;
    if (pAlign == TAlignment::taRightJustify) left = pX - form->width();
    if (pAlign == TAlignment::taCenter) left = pX - form->width() / 2;
    form->move(left, pY);
  }
  return form;
}

// Puts the control below the lowest numbered one, between the side margins, and makes the form
// taller by the same amount. The control must have its height already, as nothing here measures
// it. With H = 12 and a lowest edge of 28 it lands at 34.
void TInputQuery::AddControl(TInputForm* pForm, QWidget* pControl, bool pNumbered) {
  const int h = pForm->H;
  pControl->setParent(pForm);
  const int margin = h / 2;
  pControl->setProperty("kivTopMargin", margin);
  pControl->setProperty("kivAligned", true);
  int bottom = 0;
  for (QWidget* c : pForm->Numbered) bottom = std::max(bottom, c->y() + c->height());
  pControl->setGeometry(h, bottom + margin, std::max(0, pForm->width() - 2 * h), pControl->height());
  // The number is the place in the stacking order. A control without one is skipped by Restack and
  // does not push later controls down.
  if (pNumbered) {
    pControl->setProperty("kivNumber", static_cast<int>(pForm->Numbered.size()));
    pForm->Numbered.push_back(pControl);
  }
  // Changing the parent hides a widget, so it has to be shown again.
  pControl->show();
  pForm->GrowClientHeight(margin + pControl->height());
}

QLabel* TInputQuery::AddLabel(TInputForm* pForm, const std::string& pText) {
  auto* label = new QLabel(QString::fromStdString(pText), pForm);
  label->setWordWrap(true);
  // Plain text keeps characters such as < in a prompt from being read as markup.
  label->setTextFormat(Qt::PlainText);
  label->setObjectName(QStringLiteral("Label%1").arg(pForm->Numbered.size()));
  // A wrapped label needs its width before heightForWidth can tell its height.
  label->resize(std::max(1, pForm->width() - 2 * pForm->H), 1);
  label->resize(label->width(), label->heightForWidth(label->width()));
  // Every prompt gets extra room above it.
  const int margin = pForm->H / 2;
  // The edge is taken before AddControl puts the label into Numbered, or the label would count
  // itself. The doubled margin, 12 instead of 6 at H = 12, is stored for Restack, and the form
  // grows by the half that AddControl did not add.
  int bottom = 0;
  for (QWidget* c : pForm->Numbered) bottom = std::max(bottom, c->y() + c->height());
  AddControl(pForm, label, true);
  label->setProperty("kivTopMargin", 2 * margin);
  label->move(label->x(), bottom + 2 * margin);
  pForm->GrowClientHeight(margin);
  return label;
}

QLineEdit* TInputQuery::AddEdit(TInputForm* pForm, const std::string& pText) {
  auto* edit = new QLineEdit(QString::fromStdString(pText), pForm);
  edit->setObjectName(QStringLiteral("Edit%1").arg(pForm->Numbered.size()));
  edit->resize(edit->width(), edit->sizeHint().height());
  AddControl(pForm, edit, true);
  // Preselected so that typing replaces the proposed text.
  edit->selectAll();
  return edit;
}

// With H = 12 the panel is 33 high and the buttons are 75 by 21, which leaves 6 pixels above and
// below them. The OK button is returned so that callers can enable it as the input becomes
// complete.
QPushButton* TInputQuery::AddButtons(TInputForm* pForm, bool pCancel) {
  const int h = pForm->H;
  auto* panel = new QWidget(pForm);
  panel->setObjectName("ButtonPanel");
  panel->resize(pForm->width(), Product(22.0 / 8, h));
  pForm->ButtonPanel = panel;
  auto makeButton = [&](const char* pName, const QString& pCaption, int pResult) {
    auto* button = new QPushButton(pCaption, panel);
    button->setObjectName(pName);
    button->resize(Product(25.0 / 4, h), Product(14.0 / 8, h));
    // done() ends the modal loop with the button's result and emits finished, which AskWithForm
    // relies on when another thread waits.
    QObject::connect(button, &QPushButton::clicked, pForm, [pForm, pResult] { pForm->done(pResult); });
    return button;
  };
  pForm->OkButton = makeButton("OkButton", InputQTr("OK"), mrOk);
  pForm->OkButton->setDefault(true);
  if (pCancel) {
    pForm->CancelButton = makeButton("CancelButton", InputQTr("Cancel"), mrCancel);
    // An auto-default Cancel button would become the default as soon as it got the focus; this way
    // Enter still means OK.
    pForm->CancelButton->setAutoDefault(false);
  }
  // The form must grow first, because Restack places the panel by the form's height.
  pForm->GrowClientHeight(panel->height());
  pForm->Restack();
  panel->show();
  return pForm->OkButton;
}

bool TInputQuery::Execute(TInputForm* pForm) {
  // Positions are settled once more, since prompts may change alignment after adding a control.
  // Any result other than mrOk counts as cancelled.
  pForm->Restack();
  return pForm->ShowModal() == mrOk;
}

// ---- prompts -----------------------------------------------------------------------------------

bool TInputQuery::QueryString(const std::string& pCaption, const std::string& pPrompt, std::string& pValue) {
  // A mask character of 0 makes this the unmasked case of the password prompt.
  return Password(pCaption, pPrompt, 0, pValue);
}

bool TInputQuery::Password(const std::string& pCaption, const std::string& pPrompt, char32_t pPasswordChar,
                           std::string& pValue) {
  TPasswordQuerySettings settings;
  settings.Caption = pCaption;
  settings.Prompt = pPrompt;
  settings.PasswordChar = pPasswordChar;
  settings.Value = pValue;
  if (!Password(settings)) return false;
  pValue = settings.Value;
  return true;
}

bool TInputQuery::Password(TPasswordQuerySettings& pSettings) {
  // The form works on a copy, so a cancelled prompt leaves the caller's settings untouched. After
  // OK just the value is copied back.
  TPasswordQuerySettings settings = pSettings;
  const bool result = AskWithForm([&](TFormAnswer& pAnswer) {
    std::unique_ptr<TInputForm> form(CreateDialogForm(settings.Caption, settings.X, settings.Y, settings.Align));
    AddLabel(form.get(), settings.Prompt);
    QLineEdit* edit = AddEdit(form.get(), settings.Value);
    ApplyMask(edit, settings.PasswordChar);
    AddButtons(form.get(), true);
    // The captured edit is valid only as long as the form, which is why AskWithForm calls the
    // answer before the form goes.
    pAnswer = [&settings, edit](bool pConfirmed) {
      if (pConfirmed) settings.Value = edit->text().toStdString();
    };
    return form;
  });
  if (result) pSettings.Value = settings.Value;
  return result;
}

bool TInputQuery::UserAndPwd(const std::string& pCaption, const std::string& pUserPrompt,
                             const std::string& pPwdPrompt, char32_t pPasswordChar, std::string& pUser,
                             std::string& pPassword) {
  // The form is built directly, so this prompt is limited to the main thread. Both strings change
  // together after OK or not at all.
  std::unique_ptr<TInputForm> form(CreateDialogForm(pCaption, -1, -1, TAlignment::taLeftJustify));
  AddLabel(form.get(), pUserPrompt);
  QLineEdit* user = AddEdit(form.get(), pUser);
  AddLabel(form.get(), pPwdPrompt);
  QLineEdit* password = AddEdit(form.get(), pPassword);
  ApplyMask(password, pPasswordChar);
  AddButtons(form.get(), true);
  if (!Execute(form.get())) return false;
  pUser = user->text().toStdString();
  pPassword = password->text().toStdString();
  return true;
}

bool TInputQuery::Query3Strings(const std::string& pCaption, const std::string& pValue1Prompt,
                                const std::string& pValue2Prompt, const std::string& pValue3Prompt,
                                char32_t pPasswordChar, std::string& pValue1, std::string& pValue2,
                                std::string& pValue3) {
  TQuery3StringsSettings settings;
  settings.Caption = pCaption;
  settings.Prompt1 = pValue1Prompt;
  settings.Prompt2 = pValue2Prompt;
  settings.Prompt3 = pValue3Prompt;
  settings.PasswordChar = pPasswordChar;
  settings.Value1 = pValue1;
  settings.Value2 = pValue2;
  settings.Value3 = pValue3;
  if (!Query3Strings(settings)) return false;
  pValue1 = settings.Value1;
  pValue2 = settings.Value2;
  pValue3 = settings.Value3;
  return true;
}

bool TInputQuery::Query3Strings(TQuery3StringsSettings& pSettings) {
  std::unique_ptr<TInputForm> form(CreateDialogForm(pSettings.Caption, -1, -1, TAlignment::taLeftJustify));
  TInputForm* f = form.get();
  QLineEdit* edits[3];
  // The pointer arrays let one loop add the three label and edit pairs in order without copying
  // the strings.
  const std::string* prompts[3] = {&pSettings.Prompt1, &pSettings.Prompt2, &pSettings.Prompt3};
  const std::string* values[3] = {&pSettings.Value1, &pSettings.Value2, &pSettings.Value3};
  for (int i = 0; i < 3; ++i) {
    AddLabel(f, *prompts[i]);
    edits[i] = AddEdit(f, *values[i]);
  }
  // The mask applies to the third value alone.
  ApplyMask(edits[2], pSettings.PasswordChar);
  QCheckBox* check = nullptr;
  if (!pSettings.CheckBoxPrompt.empty()) {
    check = new QCheckBox(QString::fromStdString(pSettings.CheckBoxPrompt));
    check->setObjectName("CheckBox");
    check->setChecked(pSettings.CheckBoxChecked);
    check->setEnabled(!pSettings.CheckBoxDisabled);
    // A hint needs a help button beside the check box, so both go into a panel that is stacked as
    // one control.
    if (!pSettings.CheckBoxHint.empty()) {
      auto* row = new TKivPanel(f);
      row->setObjectName("CheckBoxPanel");
      row->resize(f->width() - 2 * f->H, Product(22.0 / 8, f->H));
      check->setParent(row);
      auto* help = new TKivBalloonHelpButton(row);
      help->setObjectName("CheckBoxHelpButton");
      help->BalloonHelpText = pSettings.CheckBoxHint;
      help->BalloonHelpPosition = THintPosition::Right;
      help->BalloonHelpDuration = 5000;
      // With H = 12 on a form 270 wide the row is 246 by 33: the help button takes the last 33
      // pixels and the check box the 213 before it.
      auto arrange = [row, check, help] {
        help->setGeometry(row->width() - row->height(), 0, row->height(), row->height());
        check->setGeometry(0, 0, std::max(0, row->width() - row->height()), row->height());
      };
      arrange();
      // Restack sets the row's width again when the form is resized, and the two children have no
      // layout that would follow it.
      row->installEventFilter(new TResizeHandler(row, arrange));
      AddControl(f, row, true);
    } else {
      check->resize(check->width(), check->sizeHint().height());
      AddControl(f, check, true);
    }
  }
  AddButtons(f, true);
  if (!Execute(f)) return false;
  pSettings.Value1 = edits[0]->text().toStdString();
  pSettings.Value2 = edits[1]->text().toStdString();
  pSettings.Value3 = edits[2]->text().toStdString();
  // Without a prompt there is no box, and the caller's CheckBoxChecked stays as it was.
  if (check) pSettings.CheckBoxChecked = check->isChecked();
  return true;
}

bool TInputQuery::QueryInteger(const std::string& pCaption, const std::string& pPrompt, int64_t& pValue,
                               int64_t pMinValue, int64_t pMaxValue, int64_t pIncrementValue) {
  std::unique_ptr<TInputForm> form(CreateDialogForm(pCaption, -1, -1, TAlignment::taLeftJustify));
  AddLabel(form.get(), pPrompt);
  auto* edit = new TKivSpinEditEx(form.get());
  edit->setObjectName("NumberEdit");
  // The spin edit works in doubles, so step, limits and value are converted on the way in and the
  // result is rounded to the nearest whole number on the way out.
  edit->setSingleStep(static_cast<double>(pIncrementValue));
  edit->SetMaxValue(static_cast<double>(pMaxValue));
  edit->SetMinValue(static_cast<double>(pMinValue));
  edit->setValue(static_cast<double>(pValue));
  edit->resize(edit->width(), edit->sizeHint().height());
  AddControl(form.get(), edit, true);
  AddButtons(form.get(), true);
  if (!Execute(form.get())) return false;
  // The whole 64-bit value comes back, not a 32-bit part of it.
  pValue = static_cast<int64_t>(std::llround(edit->value()));
  return true;
}

bool TInputQuery::QuerySizeValue(const std::string& pCaption, const std::string& pPrompt, int64_t& pValue) {
  std::unique_ptr<TInputForm> form(CreateDialogForm(pCaption, -1, -1, TAlignment::taLeftJustify));
  AddLabel(form.get(), pPrompt);
  auto* edit = new TSizeValueEdit(form.get());
  edit->setObjectName("SizeEdit");
  edit->SetValue(pValue);
  edit->resize(edit->width(), edit->sizeHint().height());
  AddControl(form.get(), edit, true);
  AddButtons(form.get(), true);
  if (!Execute(form.get())) return false;
  pValue = edit->GetValue();
  return true;
}

bool TInputQuery::DatePicker(const std::string& pCaption, const std::string& pPrompt, TDateTime& pValue,
                             TDateTime pMinValue, TDateTime pMaxValue, TDateKind pDateKind,
                             bool pReturnFalseIfValueNotChanged) {
  std::unique_ptr<TInputForm> form(CreateDialogForm(pCaption, -1, -1, TAlignment::taLeftJustify));
  TInputForm* f = form.get();
  AddLabel(f, pPrompt);
  // A value above 1 with a fraction, such as 45000.5, is asked for with two pickers whatever
  // pDateKind says. 45000 or 0.5 gets one picker, a date or a time by pDateKind.
  const bool withTime = pValue > 1 && pValue - std::floor(pValue) > 0;
  const bool dateKind = withTime || pDateKind == TDateKind::dtkDate;
  QDateTimeEdit* picker = dateKind ? static_cast<QDateTimeEdit*>(new QDateEdit(f)) : new QTimeEdit(f);
  picker->setObjectName(dateKind ? "DatePicker" : "TimePicker");
  picker->setCalendarPopup(dateKind);
  picker->resize(ScaleByPPI(f, 100), picker->sizeHint().height());
  AddControl(f, picker, true);
  // Out of the top alignment at the same top.
  picker->setProperty("kivAligned", false);
  // AddControl stretched the picker across the form. Being no longer aligned, it keeps the width
  // set here when Restack runs.
  const int pickerWidth = ScaleByPPI(f, 100);
  picker->resize(pickerWidth, picker->height());
  QTimeEdit* timePicker = nullptr;
  if (withTime) {
    // On a form 270 wide with pickers of 100, the date stands at 30 and the time at 140, with 10
    // pixels between them.
    picker->move(f->width() / 2 - pickerWidth - 5, picker->y());
    // The time picker is not numbered, so Restack leaves it where it is placed here, level with
    // the date.
    timePicker = new QTimeEdit(f);
    timePicker->setObjectName("TimePicker");
    timePicker->setGeometry(f->width() / 2 + 5, picker->y(), pickerWidth, picker->height());
    std::string format = GetLocaleFormatSettings().ShortTimeFormat;
    // Turns the locale's pattern into one for Qt, where HH is the hour from 0 to 23 and mm the
    // minute: hh:nn becomes HH:mm. A part that does not occur is skipped, and only its first
    // occurrence is replaced.
    auto replaceFirst = [&format](std::string_view pOld, std::string_view pNew, bool pIgnoreCase) {
      std::string hay = pIgnoreCase ? LowerCaseText(format) : format;
      size_t at = hay.find(pOld);
      if (at != std::string::npos) format.replace(at, pOld.size(), pNew);
    };
    replaceFirst("hh", "HH", false);
    replaceFirst("nn", "mm", false);
    replaceFirst("ampm", "AP", true);
    timePicker->setDisplayFormat(QString::fromStdString(format));
    timePicker->setTime(ToQTime(pValue));
    timePicker->show();
  } else {
    picker->move((f->width() - pickerWidth) / 2, picker->y());
  }
  if (dateKind) {
    // A maximum that is not above the minimum means no range, so two equal limits switch the check
    // off.
    if (pMaxValue > pMinValue) picker->setDateRange(ToQDate(pMinValue), ToQDate(pMaxValue));
    picker->setDate(ToQDate(pValue));
  } else {
    picker->setTime(ToQTime(pValue));
  }
  AddButtons(f, true);
  if (!Execute(f)) return false;
  if (withTime) {
    TDateTime date = FromQDate(picker->date());
    TDateTime time = FromQTime(timePicker->time());
    // The times are compared as QTime, where both have gone through the same rounding to
    // milliseconds; fractions compared as doubles could show a change nobody made. An unchanged
    // value gives false, just like a cancelled prompt.
    if (pReturnFalseIfValueNotChanged && date == std::floor(pValue) &&
        timePicker->time() == ToQTime(pValue))
      return false;
    pValue = date + time;
    return true;
  }
  // A date comes back without a time of day. A time keeps the day of the old value, so 3 with
  // 18:00 picked gives 3.75.
  TDateTime picked = dateKind ? FromQDate(picker->date()) : std::floor(pValue) + FromQTime(picker->time());
  bool unchanged = dateKind ? picked == std::floor(pValue) : picker->time() == ToQTime(pValue);
  if (pReturnFalseIfValueNotChanged && unchanged) return false;
  pValue = picked;
  return true;
}

int TInputQuery::ComboBox(const std::string& pCaption, const std::string& pPrompt,
                          const std::vector<std::string>& pValues, std::string& pSelectedText,
                          TKivImageCollection* pImageList, bool pFixedList, bool pShowCancel, int pDropDownCount) {
  // The result is the combo box's current index, or -2 when cancelled, which differs from Qt's -1
  // for no current entry.
  std::unique_ptr<TInputForm> form(CreateDialogForm(pCaption, -1, -1, TAlignment::taLeftJustify));
  AddLabel(form.get(), pPrompt);
  auto* combo = new QComboBox(form.get());
  combo->setObjectName("ComboBox");
  combo->setMaxVisibleItems(std::max(1, pDropDownCount));
  // Typing is possible only in a list that is neither fixed nor shown with images.
  combo->setEditable(!pFixedList && !pImageList);
  for (size_t i = 0; i < pValues.size(); ++i) {
    QIcon icon;
    // Images belong to entries by position; entries beyond the last image get an empty icon.
    if (pImageList && static_cast<int>(i) < pImageList->Count()) icon = pImageList->Icon(static_cast<int>(i));
    combo->addItem(icon, QString::fromStdString(pValues[i]));
  }
  // A list without typing starts at its first entry whatever pSelectedText holds, while an
  // editable one shows pSelectedText.
  combo->setCurrentIndex(pValues.empty() ? -1 : 0);
  if (combo->isEditable()) combo->setEditText(QString::fromStdString(pSelectedText));
  combo->resize(combo->width(), combo->sizeHint().height());
  AddControl(form.get(), combo, true);
  AddButtons(form.get(), pShowCancel);
  if (!Execute(form.get())) return -2;
  pSelectedText = combo->currentText().toStdString();
  return combo->currentIndex();
}

std::string TInputQuery::RandomPassword(const std::string& pCaption, const std::string& pPrompt,
                                        int pPasswordLength, const std::string& pDefaultPassword) {
  std::string proposal = pDefaultPassword;
  // A password is generated only when there is nothing to offer: at the start without a default,
  // or after an empty answer whose warning was turned down.
  bool fresh = proposal.empty();
  for (;;) {
    if (fresh) proposal = RandomString(pPasswordLength, PasswordAlphabet);
    fresh = false;
    std::string typed;
    const bool confirmed = AskWithForm([&](TFormAnswer& pAnswer) {
      std::unique_ptr<TInputForm> form(CreateDialogForm(pCaption, -1, -1, TAlignment::taLeftJustify));
      TInputForm* f = form.get();
      f->NoEscape = true;
      // The window gets a title but no close button, and AddButtons below leaves out Cancel, so OK
      // is the regular way out.
      f->setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint);
      AddLabel(f, pPrompt);
      const int g = ScaleByPPI(f, 5), h = f->H;
      auto* edit = new QLineEdit(QString::fromStdString(proposal), f);
      edit->setObjectName("PasswordEdit");
      auto* copy = new QPushButton(InputQTr("Copy"), f);
      copy->setObjectName("CopyButton");
      copy->setToolTip(InputQTr("Copy password to clipboard"));
      // The form's height still includes the H it started with, so the edit begins H - g below the
      // label: 7 pixels at H = 12 and g = 5. Edit and button are not numbered, so Restack leaves
      // them here.
      const int editTop = f->height() - g, editHeight = Product(1.7, h);
      const int buttonWidth = copy->fontMetrics().horizontalAdvance(copy->text()) + h;
      const int editWidth = std::max(1, f->width() - 2 * h - buttonWidth - g);
      edit->setGeometry(h, editTop, editWidth, editHeight);
      copy->setGeometry(h + editWidth + g, editTop, buttonWidth, editHeight);
      edit->selectAll();
      // The width changes only if the button left less than one pixel for the edit. The added h is
      // the gap above the button panel that follows.
      f->resize(2 * h + editWidth + buttonWidth + g, editTop + editHeight + h);
      QObject::connect(copy, &QPushButton::clicked, f, [edit] {
        // Without a clipboard the click does nothing, and no message claims success.
        if (TClipboard* clipboard = GetClipboardSafe(false)) {
          clipboard->SetAsText(edit->text().toStdString());
          TDialog::Show(InputTr("The password has been successfully copied to the clipboard."),
                        TKivDialogType::dtInformation, {TKivDialogButton::dbOk}, TKivDialogResult::drOk);
        }
      });
      AddButtons(f, false);
      // Takes the text whether or not the form was confirmed, so that the text of a form closed in
      // another way can be offered again.
      pAnswer = [&typed, edit](bool) { typed = edit->text().toStdString(); };
      return form;
    });
    if (confirmed && !typed.empty()) {
      size_t bad = typed.find_first_not_of(PasswordAlphabet);
      if (bad == std::string::npos) return typed;
      // The text is UTF-8, where bytes of the form 10xxxxxx continue a character. For C3 A4 the
      // end moves past both bytes, so the message shows the whole character and not half of it.
      size_t end = bad + 1;
      while (end < typed.size() && (static_cast<unsigned char>(typed[end]) & 0xC0) == 0x80) ++end;
      std::string text = InputTr("The password contains characters which are not allowed.") + "\r\n" +
                         FormatPlaceholders(InputTr("Detected not allowed character: {0}"),
                                            {TDialog::EscapeText(typed.substr(bad, end - bad))}) +
                         "\r\n\r\n" + InputTr("Allowed are: a-z, A-Z, 0-9") + ", " + "!@#$%^&*()-_+=";
      TDialog::Show(text, TKivDialogType::dtError, {TKivDialogButton::dbOk}, TKivDialogResult::drOk);
      // The rejected text is offered again for correction instead of a new random one.
      proposal = typed;
      continue;
    }
    // Reached when the form was not confirmed or the password was empty. Unconfirmed text is kept
    // for the next round, while an empty confirmed one leads to a newly generated proposal.
    if (!confirmed) proposal = typed;
    else proposal.clear();
    TKivDialogResult answer = TDialog::Show(
        InputTr("Security Risk"),
        InputTr("Please note that using no password can pose a security risk. Are you sure you want to continue "
           "without a password?"),
        TKivDialogType::dtWarning, {TKivDialogButton::dbOk, TKivDialogButton::dbCancel}, TKivDialogResult::drOk);
    // This is the one place that returns an empty string, so an empty result means the user agreed
    // to go without a password.
    if (answer == TKivDialogResult::drOk) return {};
    fresh = proposal.empty();
  }
}

// ---- sign-in prompts ---------------------------------------------------------------------------

namespace {

// Guards the installed sign-in function, which is replaced and copied under this lock.
std::mutex gGoogleSignInLock;
TGoogleSignIn& GoogleSignIn() {
  static TGoogleSignIn signIn;
  return signIn;
}

// Certificate puts this before a .pfx path, and Credentials accepts a user that begins with it
// without a password.
constexpr std::string_view CertificatePrefix = "certificate:";

} // namespace

TInputQuerySettings TInputQuerySettings::Create(const std::string& pCaption, const std::string& pAdditionalText) {
  TInputQuerySettings s;
  // An empty caption falls back to the application's title.
  s.Caption = pCaption.empty() ? GetApplicationTitle() : pCaption;
  s.AdditionalText = pAdditionalText;
  s.PasswordChar = '*';
  s.UserPrompt = InputTr("&Username");
  s.PwdPrompt = InputTr("&Password");
  // A caller that clears this prompt gets a form without the check box.
  s.PersistPrompt = InputTr("Save these credentials for future usage");
  return s;
}

void TInputQuery::SetGoogleSignIn(TGoogleSignIn pSignIn) {
  std::lock_guard g(gGoogleSignInLock);
  GoogleSignIn() = std::move(pSignIn);
}

TGoogleSignIn TInputQuery::GetGoogleSignIn() {
  // The caller gets a copy and can run it without holding the lock.
  std::lock_guard g(gGoogleSignInLock);
  return GoogleSignIn();
}

namespace {

// The common frame of the sign-in prompts: the form at its width and the explanation first.
std::unique_ptr<TInputForm> CreateSignInForm(const TInputQuerySettings& pSettings, bool pWithText) {
  std::unique_ptr<TInputForm> form(TInputQuery::CreateDialogForm(pSettings.Caption, -1, -1, TAlignment::taLeftJustify));
  // Without a given width the form is 125/4 times H, 375 pixels at H = 12. The width must be set
  // before the first control, because labels wrap and get their height by it.
  int width = pSettings.DialogWidth > 0 ? ScaleByPPI(form.get(), pSettings.DialogWidth)
                                        : static_cast<int>(std::lround(125.0 * form->H / 4));
  form->resize(width, form->height());
  if (pWithText && !pSettings.AdditionalText.empty()) TInputQuery::AddLabel(form.get(), pSettings.AdditionalText);
  return form;
}

// The buddy may be null, since a label is stacked before its field exists; the caller then sets it
// once the field is made.
QLabel* AddBuddyLabel(TInputForm* pForm, const std::string& pText, QWidget* pBuddy) {
  // Prompts carry "&" accelerators.
  QLabel* label = TInputQuery::AddLabel(pForm, pText);
  label->setTextFormat(Qt::AutoText);
  label->setText(QString::fromStdString(pText));
  if (pBuddy) label->setBuddy(pBuddy);
  return label;
}

QCheckBox* AddPersistCheckBox(TInputForm* pForm, const TInputQuerySettings& pSettings) {
  // Callers must test for null; Persist then keeps the value it had.
  if (pSettings.PersistPrompt.empty()) return nullptr;
  auto* check = new QCheckBox(QString::fromStdString(pSettings.PersistPrompt), pForm);
  check->setObjectName("PersistCheckBox");
  check->setChecked(pSettings.Persist);
  check->resize(check->width(), check->sizeHint().height());
  TInputQuery::AddControl(pForm, check, true);
  return check;
}

} // namespace

bool TInputQuery::Credentials(TInputQuerySettings& pSettings) {
  // The form fills a copy that replaces the caller's settings as a whole after OK, so cancelling
  // changes nothing.
  TInputQuerySettings settings = pSettings;
  const bool result = AskWithForm([&](TFormAnswer& pAnswer) {
    std::unique_ptr<TInputForm> form = CreateSignInForm(settings, true);
    TInputForm* f = form.get();
    QLabel* userLabel = AddBuddyLabel(f, settings.UserPrompt, nullptr);
    QLineEdit* user = AddEdit(f, settings.User);
    user->setObjectName("UserEdit");
    userLabel->setBuddy(user);
    QLabel* pwdLabel = AddBuddyLabel(f, settings.PwdPrompt, nullptr);
    QLineEdit* password = AddEdit(f, settings.Password);
    password->setObjectName("PasswordEdit");
    pwdLabel->setBuddy(password);
    ApplyMask(password, settings.PasswordChar);
    QCheckBox* persist = AddPersistCheckBox(f, settings);
    QPushButton* ok = AddButtons(f, true);
    auto update = [user, password, ok] {
      const std::string u = user->text().toStdString();
      // OK needs a user and a password, except for a user that begins with the certificate prefix
      // in exactly that spelling: certificate:/a/b.pfx is enough alone, anna is not.
      ok->setEnabled(!u.empty() && (!password->text().isEmpty() || u.starts_with(CertificatePrefix)));
    };
    QObject::connect(user, &QLineEdit::textChanged, f, update);
    QObject::connect(password, &QLineEdit::textChanged, f, update);
    // The signals report later changes only, so the starting values are checked once here.
    update();
    // With the user name already filled in, the password is what remains to be typed.
    if (!settings.User.empty()) password->setFocus();
    pAnswer = [&settings, user, password, persist](bool pConfirmed) {
      if (!pConfirmed) return;
      settings.User = user->text().toStdString();
      settings.Password = password->text().toStdString();
      if (persist) settings.Persist = persist->isChecked();
    };
    return form;
  });
  if (result) pSettings = settings;
  return result;
}

bool TInputQuery::Certificate(TInputQuerySettings& pSettings) {
  TInputQuerySettings settings = pSettings;
  const bool result = AskWithForm([&](TFormAnswer& pAnswer) {
    std::unique_ptr<TInputForm> form = CreateSignInForm(settings, true);
    TInputForm* f = form.get();
    AddLabel(f, InputTr("Login with:"));
    // Radio buttons with the same parent exclude each other, so these two need no group of their
    // own.
    auto* windowsAccount = new QRadioButton(InputQTr("My login account"), f);
    windowsAccount->setObjectName("WindowsAccountRadio");
    windowsAccount->setChecked(true);
    windowsAccount->resize(windowsAccount->width(), windowsAccount->sizeHint().height());
    AddControl(f, windowsAccount, true);
    auto* userOrCertificate = new QRadioButton(InputQTr("User name or certificate"), f);
    userOrCertificate->setObjectName("CertificateRadio");
    userOrCertificate->resize(userOrCertificate->width(), userOrCertificate->sizeHint().height());
    AddControl(f, userOrCertificate, true);
    QLabel* pathLabel = AddBuddyLabel(f, settings.UserPrompt, nullptr);
    QLineEdit* path = AddEdit(f, "");
    path->setObjectName("PathEdit");
    pathLabel->setBuddy(path);
    QAction* browse = path->addAction(TKivIcons::Get("document-open"), QLineEdit::TrailingPosition);
    QObject::connect(browse, &QAction::triggered, path, [path] {
      // An empty name means the file dialog was cancelled, and what was typed stays.
      QString chosen = QFileDialog::getOpenFileName(path->window(), QString(), path->text(), "*.pfx *.PFX");
      if (!chosen.isEmpty()) path->setText(chosen);
    });
    QLabel* pwdLabel = AddBuddyLabel(f, settings.PwdPrompt, nullptr);
    QLineEdit* password = AddEdit(f, settings.Password);
    password->setObjectName("PasswordEdit");
    pwdLabel->setBuddy(password);
    ApplyMask(password, settings.PasswordChar);
    QCheckBox* persist = AddPersistCheckBox(f, settings);
    QPushButton* ok = AddButtons(f, true);
    // The four path and password widgets are usable only with the second choice. OK is enabled for
    // the login account at once, otherwise as soon as there is a path.
    auto applyRules = [=] {
      const bool own = userOrCertificate->isChecked();
      for (QWidget* w : {static_cast<QWidget*>(pathLabel), static_cast<QWidget*>(path),
                         static_cast<QWidget*>(pwdLabel), static_cast<QWidget*>(password)})
        w->setEnabled(own);
      ok->setEnabled(!path->text().isEmpty() || windowsAccount->isChecked());
    };
    QObject::connect(windowsAccount, &QRadioButton::clicked, f, applyRules);
    QObject::connect(userOrCertificate, &QRadioButton::clicked, f, applyRules);
    // These texts can change only while the fields are enabled, that is with the second choice
    // active, so the path alone decides about OK.
    auto textRule = [path, ok] { ok->setEnabled(!path->text().isEmpty()); };
    QObject::connect(path, &QLineEdit::textChanged, f, textRule);
    QObject::connect(password, &QLineEdit::textChanged, f, textRule);
    applyRules();
    // A text that contains .pfx in any case gets the certificate prefix, so /a/My.PFX becomes
    // certificate:/a/My.PFX. Other text is taken as a user name unchanged.
    pAnswer = [&settings, windowsAccount, path, password, persist](bool pConfirmed) {
      if (!pConfirmed) return;
      const std::string chosen = path->text().toStdString();
      // The account sign-in is a reference of its own; a path typed before switching to it
      // does not belong in it.
      if (windowsAccount->isChecked())
        settings.User = "auth:MSAL";
      else
        settings.User =
            LowerCaseText(chosen).find(".pfx") != std::string::npos ? std::string(CertificatePrefix) + chosen : chosen;
      settings.Password = password->text().toStdString();
      if (persist) settings.Persist = persist->isChecked();
    };
    return form;
  });
  if (result) pSettings = settings;
  return result;
}

bool TInputQuery::GoogleDrive(TInputQuerySettings& pSettings) {
  TInputQuerySettings settings = pSettings;
  const bool result = AskWithForm([&](TFormAnswer& pAnswer) {
    // Only the form gets the fixed title. settings keeps the caller's caption, because it is
    // copied back whole.
    TInputQuerySettings titled = settings;
    titled.Caption = InputTr("Google Drive");
    std::unique_ptr<TInputForm> form = CreateSignInForm(titled, false);
    TInputForm* f = form.get();
    AddLabel(f, InputTr("Currently logged in as:"));
    auto* panel = new TKivPanel(f);
    panel->setObjectName("AccountPanel");
    panel->SetBorderWidth(1);
    panel->resize(panel->width(), ScaleByPPI(f, 50));
    auto* email = new QLabel(InputQTr("None"), panel);
    email->setObjectName("AccountLabel");
    QFont bold = email->font();
    bold.setPointSize(10);
    bold.setBold(true);
    email->setFont(bold);
    panel->installEventFilter(new TResizeHandler(panel, [panel, email] {
      email->setGeometry(6, 6, std::max(0, panel->width() - 9), std::max(0, panel->height() - 9));
    }));
    AddControl(f, panel, true);
    auto* signIn = new QPushButton(InputQTr("Sign in to Google account"), f);
    signIn->setObjectName("SignInButton");
    signIn->resize(signIn->width(), signIn->sizeHint().height());
    AddControl(f, signIn, true);
    QCheckBox* persist = AddPersistCheckBox(f, settings);
    QPushButton* ok = AddButtons(f, true);
    // With a password already in the settings the prompt can be confirmed without a new sign-in,
    // for instance to change Persist. Otherwise OK waits for a successful one.
    ok->setEnabled(!settings.Password.empty());
    TGoogleSignIn run;
    {
      // The function is copied under the lock and run later without it, so a long sign-in does not
      // block SetGoogleSignIn.
      std::lock_guard g(gGoogleSignInLock);
      run = GoogleSignIn();
    }
    // Without an installed function the button is disabled, so an empty run is not called by a
    // click.
    signIn->setEnabled(static_cast<bool>(run));
    // Lives as long as the form; the sign-in's own callback only looks while the form is open.
    struct TSignInState {
      TGoogleAccount Account;
      bool SignedIn = false;
      std::function<void()> Stop;
    };
    auto state = std::make_shared<TSignInState>();
    QPointer<TInputForm> alive(f);
    QObject::connect(signIn, &QPushButton::clicked, f, [state, run, alive, email, signIn, persist, ok] {
      // state stores Stop, and Stop may hold the callback. A strong reference in the callback
      // could then close a cycle that keeps the state alive for good.
      std::weak_ptr<TSignInState> weak = state;
      state->Stop = run(state->Account, [weak, alive, email, signIn, persist, ok](bool pSucceeded) {
        std::shared_ptr<TSignInState> s = weak.lock();
        // The callback may come after the form has gone, when its widgets must not be touched. A
        // failed sign-in leaves the form as it was, so the user can try again.
        if (!s || !alive || !pSucceeded) return;
        s->SignedIn = true;
        email->setText(QString::fromStdString(s->Account.EmailAddress));
        signIn->setText(InputQTr("Authentication was successful"));
        if (persist) persist->hide();
        ok->setEnabled(true);
      });
    });
    pAnswer = [&settings, state, persist](bool pConfirmed) {
      if (pConfirmed) {
        // Confirming without a new sign-in keeps the user and password that were already in the
        // settings.
        if (state->SignedIn) {
          settings.User = state->Account.EmailAddress;
          settings.Password = state->Account.RefreshToken;
        }
        if (persist) settings.Persist = persist->isChecked();
      } else if (state->Stop) {
        // Cancelling the prompt also stops a sign-in that was begun from it.
        state->Stop();
      }
    };
    return form;
  });
  if (result) pSettings = settings;
  return result;
}

// ---- open and save dialogs ---------------------------------------------------------------------

namespace {

// The kind of an entry's masks ("*.csv;*.txt" counts by its first mask).
TFileFilter MaskType(const std::string& pMasks) {
  // For *.csv;*.txt this takes *.csv and asks for the type of file.csv, because GetFileType is
  // given a file name and not a mask.
  std::string first = pMasks.substr(0, pMasks.find(';'));
  if (first == "*.*" || first == "*") return TFileFilter::ffAllFiles;
  return TFileFilterUtils::GetFileType(first.size() > 1 && first[0] == '*' ? "file" + first.substr(1) : first);
}

QString QtFilter(const TFileTypeItem& pItem) {
  // Qt separates the masks of one filter by blanks. An entry named CSV (*.csv;*.txt) with these
  // masks becomes CSV (*.csv *.txt).
  std::string masks = pItem.FileMask;
  ReplaceAll(masks, ";", " ");
  // The dialog shows the masks after the name; a name that already ends in them would show them twice.
  std::string name = pItem.DisplayName;
  const std::string own = " (" + pItem.FileMask + ")";
  // The name must be longer than the suffix, so a name made of the masks alone does not become
  // empty.
  if (name.size() > own.size() && name.compare(name.size() - own.size(), own.size(), own) == 0)
    name.erase(name.size() - own.size());
  return QString::fromStdString(name + " (" + masks + ")");
}

bool FitsMasks(const std::string& pName, const std::string& pMasks) {
  std::string lower = LowerCaseText(pName);
  size_t start = 0;
  while (start <= pMasks.size()) {
    size_t end = pMasks.find(';', start);
    std::string mask = LowerCaseText(pMasks.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (mask == "*.*" || mask == "*") return true;
    if (mask.size() > 1 && mask[0] == '*' && lower.size() >= mask.size() - 1 &&
        lower.compare(lower.size() - (mask.size() - 1), mask.size() - 1, mask.substr(1)) == 0)
      return true;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return false;
}

} // namespace

TKIVCheckBoxOpenDialog::TKIVCheckBoxOpenDialog(QWidget* pOwner) : fOwner(pOwner) {}
TKIVCheckBoxOpenDialog::~TKIVCheckBoxOpenDialog() = default;

// Captions and states are parallel lists; both must grow together, as one index serves them.
void TKIVCheckBoxOpenDialog::AddCheckBox(const std::string& pCaption, bool pChecked) {
  fCheckBoxCaptions.push_back(pCaption);
  fCheckBoxCheckStates.push_back(pChecked);
}

// An index outside the list gives an empty caption, and GetCheckBoxCheckState gives false, so
// reading needs no check by the caller.
std::string TKIVCheckBoxOpenDialog::GetCheckBoxCaption(int pIndex) const {
  return pIndex >= 0 && pIndex < CheckBoxCount() ? fCheckBoxCaptions[static_cast<size_t>(pIndex)] : std::string();
}

// Fills the list up to pIndex with empty, unchecked entries, so boxes can be set in any order.
// pIndex must not be negative.
void TKIVCheckBoxOpenDialog::SetCheckBoxCaption(const std::string& pCaption, int pIndex) {
  while (CheckBoxCount() <= pIndex) AddCheckBox("", false);
  fCheckBoxCaptions[static_cast<size_t>(pIndex)] = pCaption;
}

bool TKIVCheckBoxOpenDialog::GetCheckBoxCheckState(int pIndex) const {
  return pIndex >= 0 && pIndex < CheckBoxCount() && fCheckBoxCheckStates[static_cast<size_t>(pIndex)];
}

void TKIVCheckBoxOpenDialog::SetCheckBoxCheckState(bool pChecked, int pIndex) {
  while (CheckBoxCount() <= pIndex) AddCheckBox("", false);
  fCheckBoxCheckStates[static_cast<size_t>(pIndex)] = pChecked;
}

void TKIVCheckBoxOpenDialog::SetFileFilters(TFileFilters pValue) {
  fKIVFileTypes = pValue;
  // A selected type that is not among the new filters is dropped, so SetFileFilters has to come
  // before SetFileType.
  if (!fKIVFileTypes.Contains(fFileType)) fFileType = TFileFilter::ffUndefined;
}

void TKIVCheckBoxOpenDialog::SetFileType(TFileFilter pValue) {
  fFileType = pValue;
  // Selecting a type also offers it, which keeps the selection within the filters.
  if (pValue != TFileFilter::ffUndefined) fKIVFileTypes.Include(pValue);
}

std::string TKIVCheckBoxOpenDialog::GetFileFilterString() const {
  return TFileFilterUtils::GetFilterString(fKIVFileTypes, false);
}

void TKIVCheckBoxOpenDialog::SetFileFilterString(const std::string& pValue) {
  // The masks are added to the filters already set and do not replace them.
  fKIVFileTypes = fKIVFileTypes + FileFiltersFromMaskList(pValue);
}

TFileFilter TKIVCheckBoxOpenDialog::GetSeletedFileType() const {
  if (FileTypeIndex < 0 || FileTypeIndex >= static_cast<int>(FileTypes.size())) return fFileType;
  TFileFilter type = MaskType(FileTypes[static_cast<size_t>(FileTypeIndex)].FileMask);
  // An entry for all files or of an unknown kind says nothing about the type, so the preset one is
  // given instead.
  return type == TFileFilter::ffAllFiles || type == TFileFilter::ffUndefined ? fFileType : type;
}

void TKIVCheckBoxOpenDialog::InitCheckBoxes(const std::string& pCheckBoxCaption1, bool pCheckState1,
                                            const std::string& pCheckBoxCaption2, bool pCheckState2) {
  // Entries 0 and 1 exist from here on even with empty captions. RunDialog makes no box for an
  // empty caption, but its state can still be read.
  SetCheckBoxCaption(pCheckBoxCaption1, 0);
  SetCheckBoxCheckState(pCheckState1, 0);
  SetCheckBoxCaption(pCheckBoxCaption2, 1);
  SetCheckBoxCheckState(pCheckState2, 1);
}

void TKIVCheckBoxOpenDialog::Initialize(const std::string& pDefaultExt, TFileFilters pFilters,
                                        const std::string& pCheckBoxCaption1, bool pCheckState1,
                                        const std::string& pCheckBoxCaption2, bool pCheckState2) {
  // A dialog used again with the same extension keeps its last file name; another extension makes
  // that name unsuitable.
  if (pDefaultExt != DefaultExtension) {
    DefaultExtension = pDefaultExt;
    FileName.clear();
  }
  SetFileFilters(pFilters);
  InitCheckBoxes(pCheckBoxCaption1, pCheckState1, pCheckBoxCaption2, pCheckState2);
}

void TKIVCheckBoxOpenDialog::AssignProperties(const TKivSaveDialogProperties& pProperties) {
  InitCheckBoxes(pProperties.CheckBoxCaption1, pProperties.CheckState1, pProperties.CheckBoxCaption2,
                 pProperties.CheckState2);
  // The given options are added to those already set; none is taken away.
  Options = Options + TFileDialogOptions::FromMask(pProperties.Options);
  SetFileFilters(pProperties.FileFilters);
  SetFileType(pProperties.FileFilterSelected);
  Title = pProperties.Title;
  // An explicit extension wins, then that of the selected filter; with neither it stays empty and
  // PrepareFileTypes may still fill it.
  DefaultExtension = !pProperties.DefaultExtension.empty() ? pProperties.DefaultExtension
                     : pProperties.FileFilterSelected != TFileFilter::ffUndefined
                         ? GetFileFilterExtension(pProperties.FileFilterSelected)
                         : std::string();
  FileName = Trim(pProperties.FileName);
  DefaultFolder = pProperties.DefaultFolder;
}

void TKIVCheckBoxOpenDialog::PrepareFileTypes() {
  // Filters win over a hand-filled FileTypes list, which is built anew with its first entry
  // current. Without filters a hand-filled list stays with its index, and an empty one gets the
  // entry for all files.
  if (!fKIVFileTypes.IsEmpty()) {
    if (fFileType != TFileFilter::ffUndefined && fFileType != TFileFilter::ffAllFiles)
      FillFileTypeItemsWithSelected(fKIVFileTypes, FileTypes, fFileType);
    else
      FillFileTypeItems(fKIVFileTypes, FileTypes);
    FileTypeIndex = 0;
  } else if (FileTypes.empty()) {
    fKIVFileTypes = TFileFilters{TFileFilter::ffAllFiles};
    FillFileTypeItems(fKIVFileTypes, FileTypes);
    FileTypeIndex = 0;
  }
  if (DefaultExtension.empty() && fFileType != TFileFilter::ffAllFiles && fFileType != TFileFilter::ffUndefined)
    DefaultExtension = GetFileFilterExtension(fFileType);
}

bool TKIVCheckBoxOpenDialog::RunDialog(bool pSave) {
  QFileDialog dialog(fOwner, QString::fromStdString(Title));
  dialog.setObjectName(pSave ? "kivSaveDialog" : "kivOpenDialog");
  // The extra controls live in the dialog's own layout.
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  dialog.setAcceptMode(pSave ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  if (pSave) {
    dialog.setFileMode(QFileDialog::AnyFile);
    // Qt would ask about the name before its extension is settled. The save dialog's Execute asks
    // afterwards, about the final name.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
  } else {
    dialog.setFileMode(Options.Contains(TFileDialogOption::fdoAllowMultiSelect) ? QFileDialog::ExistingFiles
                                                                                  : QFileDialog::ExistingFile);
  }
  // Picking folders overrides the file mode chosen above.
  if (Options.Contains(TFileDialogOption::fdoPickFolders)) dialog.setFileMode(QFileDialog::Directory);
  if (Options.Contains(TFileDialogOption::fdoForceShowHidden)) dialog.setFilter(dialog.filter() | QDir::Hidden);
  QStringList filters;
  for (const auto& item : FileTypes) filters << QtFilter(item);
  dialog.setNameFilters(filters);
  if (FileTypeIndex >= 0 && FileTypeIndex < filters.size()) dialog.selectNameFilter(filters[FileTypeIndex]);
  if (!DefaultExtension.empty()) dialog.setDefaultSuffix(QString::fromStdString(DefaultExtension));
  // Without a default folder the one in FileName is used: /home/a/b.csv opens /home/a. A bare name
  // leaves the choice of folder to Qt.
  std::string folder = DefaultFolder;
  if (folder.empty() && !FileName.empty() && FileName.find('/') != std::string::npos)
    folder = FileName.substr(0, FileName.rfind('/'));
  if (!folder.empty()) dialog.setDirectory(QString::fromStdString(folder));
  // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole name is taken.
  if (!FileName.empty()) dialog.selectFile(QString::fromStdString(FileName.substr(FileName.rfind('/') + 1)));

  auto* extra = new QWidget(&dialog);
  extra->setObjectName("kivDialogExtras");
  auto* row = new QHBoxLayout(extra);
  row->setContentsMargins(0, 0, 0, 0);
  // One slot for each caption, null where no box is made, so that states can be written back by
  // the same index.
  std::vector<QCheckBox*> boxes(fCheckBoxCaptions.size(), nullptr);
  std::vector<QRadioButton*> radios;
  bool any = false;
  for (size_t i = 0; i < fRadioGroupCaptions.size(); ++i) {
    auto* radio = new QRadioButton(QString::fromStdString(fRadioGroupCaptions[i]), extra);
    radio->setObjectName(QStringLiteral("RadioButton%1").arg(i));
    radio->setChecked(static_cast<int>(i) == SelectedRadioGroupIndex);
    row->addWidget(radio);
    radios.push_back(radio);
    any = true;
  }
  for (size_t i = 0; i < fCheckBoxCaptions.size(); ++i) {
    if (fCheckBoxCaptions[i].empty()) continue;
    auto* box = new QCheckBox(QString::fromStdString(fCheckBoxCaptions[i]), extra);
    box->setObjectName(QStringLiteral("CheckBox%1").arg(i));
    box->setChecked(fCheckBoxCheckStates[i]);
    row->addWidget(box);
    boxes[i] = box;
    any = true;
  }
  // The stretch separates the choices on the left from the action buttons on the right.
  row->addStretch();
  for (size_t i = 0; i < fAdditionalActionsList.size(); ++i) {
    QAction* action = fAdditionalActionsList[i];
    auto* button = new QPushButton(action->text(), extra);
    button->setObjectName(QStringLiteral("ActionButton%1").arg(i));
    button->setEnabled(action->isEnabled());
    button->setAutoDefault(false);
    // The click runs the action without itself closing the dialog, and with auto-default off the
    // button does not take over Enter.
    QObject::connect(button, &QPushButton::clicked, action, &QAction::trigger);
    row->addWidget(button);
    any = true;
  }
  // The extras get a new last row across the whole grid. With nothing to show, or with another
  // kind of layout, they stay hidden.
  if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout()); grid && any)
    grid->addWidget(extra, grid->rowCount(), 0, 1, grid->columnCount());
  else
    extra->hide();
  // The detail view's date column as wide as a date of this locale, so that none is cut.
  if (auto* details = dialog.findChild<QTreeView*>("treeView")) {
    const QString sample =
        QLocale::system().toString(QDateTime(QDate(2026, 12, 29), QTime(23, 59, 59)), QLocale::ShortFormat);
    // The sample has two digits in day, month and hour, so it is about as wide as a short date
    // gets; 24 scaled pixels are added as padding.
    const int needed = details->fontMetrics().horizontalAdvance(sample) + ScaleByPPI(details, 24);
    if (details->header()->count() > 3 && details->header()->sectionSize(3) < needed)
      details->header()->resizeSection(3, needed);
    // Once shown, the name column gives up what the view lacks, so that the dates stay in sight.
    QTimer::singleShot(0, details, [details] {
      QHeaderView* header = details->header();
      // With 40 pixels lacking and a name column of 200 it shrinks to 160; with 90 lacking it
      // stops at the minimum of 150. A column already at or below the minimum is left alone.
      const int lacking = header->length() - details->viewport()->width();
      const int least = ScaleByPPI(details, 150);
      if (lacking > 0 && header->sectionSize(0) > least)
        header->resizeSection(0, std::max(least, header->sectionSize(0) - lacking));
    });
  }
  // Called last, so the handler sees the finished dialog and can still change it.
  if (OnExecute) OnExecute(&dialog);
  // A cancelled dialog leaves the check states, radio index and file names as they were.
  if (dialog.exec() != QDialog::Accepted) return false;
  // States follow the user's clicks and stay readable afterwards.
  for (size_t i = 0; i < boxes.size(); ++i)
    if (boxes[i]) fCheckBoxCheckStates[i] = boxes[i]->isChecked();
  for (size_t i = 0; i < radios.size(); ++i)
    if (radios[i]->isChecked()) SelectedRadioGroupIndex = static_cast<int>(i);
  Files.clear();
  for (const QString& f : dialog.selectedFiles()) Files.push_back(f.toStdString());
  FileName = Files.empty() ? std::string() : Files.front();
  // Points into FileTypes as well, since filters was filled from that list in the same order.
  FileTypeIndex = static_cast<int>(filters.indexOf(dialog.selectedNameFilter()));
  return !FileName.empty();
}

bool TKIVCheckBoxOpenDialog::Execute() {
  PrepareFileTypes();
  return RunDialog(false);
}

bool TKIVCheckBoxOpenDialog::ShowCheckBoxDialog(QWidget* pOwner, TKivSaveDialogProperties& pProperties,
                                                QAction* pCustomAction) {
  TKIVCheckBoxOpenDialog dialog(pOwner);
  dialog.AssignProperties(pProperties);
  if (pCustomAction) dialog.AdditionalActions().push_back(pCustomAction);
  if (!dialog.Execute()) return false;
  if (dialog.Options.Contains(TFileDialogOption::fdoAllowMultiSelect)) {
    std::string names;
    for (size_t i = 0; i < dialog.Files.size(); ++i) {
      std::string name = dialog.Files[i];
      // Names are joined with semicolons, so one with a blank, semicolon or quote is quoted and
      // its own quotes are doubled: /a/x.txt and /a/b c.txt become /a/x.txt;"/a/b c.txt".
      if (name.find_first_of(" ;\"") != std::string::npos) {
        ReplaceAll(name, "\"", "\"\"");
        name = "\"" + name + "\"";
      }
      names += (i ? ";" : "") + name;
    }
    pProperties.FileName = names;
  } else {
    pProperties.FileName = dialog.FileName;
  }
  pProperties.FileFilterSelected = dialog.GetFileType();
  pProperties.CheckState1 = dialog.GetCheckBoxCheckState(0);
  pProperties.CheckState2 = dialog.GetCheckBoxCheckState(1);
  return true;
}

TKIVCheckBoxSaveDialog::TKIVCheckBoxSaveDialog(QWidget* pOwner, const TKivSaveDialogProperties& pProperties,
                                               QAction* pCustomAction)
    : TKIVCheckBoxOpenDialog(pOwner) {
  AssignProperties(pProperties);
  if (pCustomAction) AdditionalActions().push_back(pCustomAction);
}

// Repeats the dialog until a name is free, its replacement is agreed to or the user cancels. The
// type list is prepared once before the loop, so the chosen entry stays current in the next round.
bool TKIVCheckBoxSaveDialog::Execute() {
  PrepareFileTypes();
  for (;;) {
    if (!RunDialog(true)) return false;
    TFileFilter entry = FileTypeIndex >= 0 && FileTypeIndex < static_cast<int>(FileTypes.size())
                            ? MaskType(FileTypes[static_cast<size_t>(FileTypeIndex)].FileMask)
                            : TFileFilter::ffAllFiles;
    // The type the name itself suggests is held against the chosen entry to decide which of the
    // two counts.
    const TFileFilter byName = TFileFilterUtils::GetFileType(FileName);
    // A name typed with the extension of another offered type keeps it and takes that type.
    const bool nameOfOtherType = byName != entry && byName != TFileFilter::ffUndefined && GetFileFilters().Contains(byName) &&
                                 (entry == TFileFilter::ffAllFiles || entry == TFileFilter::ffUndefined ||
                                  !FitsMasks(FileName, GetFileFilterMasks(entry)));
    // With CSV chosen and a.txt typed, text wins if it is among the offered types. If it is not,
    // the chosen entry decides and the extension is settled below.
    if (nameOfOtherType) {
      SetFileType(byName);
    } else if (entry != TFileFilter::ffAllFiles && entry != TFileFilter::ffUndefined) {
      SetFileType(entry);
    } else {
      // An entry for all files names no type, so the first entry of the list decides.
      if (!FileTypes.empty())
        SetFileType(MaskType(FileTypes.front().FileMask));
    }
    TFileFilter type = GetFileType();
    if (type != TFileFilter::ffAllFiles && type != TFileFilter::ffUndefined &&
        !FitsMasks(FileName, GetFileFilterMasks(type))) {
      // A name that already fits a mask of the type is left alone. Files repeats the name, so its
      // first element must follow.
      FileName = TPath::EnsureFileExtension(FileName, GetFileFilterExtension(type));
      if (!Files.empty()) Files.front() = FileName;
    }
    // Checked only now, because the extension added above may turn a free name into an existing
    // one.
    if (!std::filesystem::exists(FileName)) return true;
    // The caller's handler replaces the question altogether. In the built-in question anything but
    // Yes goes back to the dialog.
    bool replace = OnOverwrite
                       ? OnOverwrite(FileName)
                       : TDialog::Show(FormatPlaceholders(InputTr("{0} already exists.\r\nDo you want to replace it?"),
                                                          {TDialog::EscapeText(FileName)}),
                                       TKivDialogType::dtConfirmation,
                                       {TKivDialogButton::dbYes, TKivDialogButton::dbNo},
                                       TKivDialogResult::drNo) == TKivDialogResult::drYes;
    if (replace) return true;
    // After a refusal just the bare name is kept as the proposal for the next round.
    FileName = FileName.substr(FileName.rfind('/') + 1);
  }
}

bool TKIVCheckBoxSaveDialog::ShowCheckBoxDialog(QWidget* pOwner, TKivSaveDialogProperties& pProperties,
                                                QAction* pCustomAction,
                                                std::function<bool(const std::string&)> pOnOverwriteEvent) {
  // Without choices no radio buttons are made, and the index is thrown away.
  int choice = 0;
  return ShowCheckBoxDialog(pOwner, pProperties, pCustomAction, std::move(pOnOverwriteEvent), {}, choice);
}

bool TKIVCheckBoxSaveDialog::ShowCheckBoxDialog(QWidget* pOwner, TKivSaveDialogProperties& pProperties,
                                                QAction* pCustomAction,
                                                std::function<bool(const std::string&)> pOnOverwriteEvent,
                                                const std::vector<std::string>& pChoices, int& pChoice) {
  TKIVCheckBoxSaveDialog dialog(pOwner, pProperties, pCustomAction);
  if (pOnOverwriteEvent) dialog.OnOverwrite = std::move(pOnOverwriteEvent);
  dialog.RadioButtons() = pChoices;
  dialog.SelectedRadioGroupIndex = pChoice;
  // Without product options (tools, tests) no folder is remembered.
  Ref<TKivGlobalOptions> any = TKivGlobalOptions::Instance();
  // options is a plain pointer into the object that any keeps alive, and it is null when other
  // options are installed.
  auto* options = dynamic_cast<TKIVVedoZaredGlobalOptions*>(any.Get());
  // The remembered folder is used only when the caller gave none.
  if (options && dialog.DefaultFolder.empty()) dialog.DefaultFolder = options->GetLastExportPath();
  if (!dialog.Execute()) return false;
  pProperties.FileName = dialog.FileName;
  pProperties.FileFilterSelected = dialog.GetFileType();
  pProperties.CheckState1 = dialog.GetCheckBoxCheckState(0);
  pProperties.CheckState2 = dialog.GetCheckBoxCheckState(1);
  pChoice = dialog.SelectedRadioGroupIndex;
  // The folder is remembered after a successful choice only, so cancelling keeps the previous one.
  if (options) options->SetLastExportPath(TPath::ExtractFilePath(dialog.FileName));
  return true;
}

std::string TInputQuery::PromptForFileNames(TFileFilters pExtensions, TFileFilter pDefaultExt,
                                            const std::string& pCaption, TFileDialogOptions pAdditionalOptions,
                                            bool pSaveFileDialog, const std::string& pInitialDir) {
  std::unique_ptr<TKIVCheckBoxOpenDialog> dialog =
      pSaveFileDialog ? std::make_unique<TKIVCheckBoxSaveDialog>() : std::make_unique<TKIVCheckBoxOpenDialog>();
  dialog->Title = pCaption;
  dialog->Options = dialog->Options + pAdditionalOptions;
  // The filters must be set first, since setting them can drop a type that was selected before.
  dialog->SetFileFilters(pExtensions);
  dialog->SetFileType(pDefaultExt);
  if (!pInitialDir.empty()) dialog->DefaultFolder = pInitialDir;
  if (!dialog->Execute() || dialog->FileName.empty()) return {};
  std::string name = dialog->FileName;
  // Only the part after the last slash is searched for a dot, so /a.b/report still gets an
  // extension. With several files chosen, the first name is returned.
  std::string base = name.substr(name.rfind('/') + 1);
  if (base.find('.') != std::string::npos) return name;
  return name + "." + GetFileFilterExtension(pDefaultExt);
}

} // namespace kiv
