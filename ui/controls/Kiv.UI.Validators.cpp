#include "ui/controls/Kiv.UI.Validators.h"

#include "ui/controls/Kiv.UI.Controls.h"
#include "ui/controls/Kiv.UI.ImageList.h"
#include "ui/controls/Kiv.Validators.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QTimer>

#include <algorithm>

namespace kiv {

namespace {
QString Q(const std::string& pText) { return QString::fromStdString(pText); }
} // namespace

// ---- state image ---------------------------------------------------------------------------------

TValidationStateImage::TValidationStateImage(QWidget* pParent) : QWidget(pParent) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void TValidationStateImage::SetImages(TKivImageCollection* pImages) {
  fImages = pImages;
  update();
}

void TValidationStateImage::SetImageIndex(int pIndex) {
  if (fImageIndex == pIndex) return;
  fImageIndex = pIndex;
  update();
}

bool TValidationStateImage::HasImage() const {
  return fImages && fImageIndex >= 0 && fImageIndex < fImages->Count();
}

void TValidationStateImage::paintEvent(QPaintEvent*) {
  if (!HasImage() || width() <= 0 || height() <= 0) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(rect(), fImages->BestPicture(fImageIndex, size()));
}

// ---- validation edit -----------------------------------------------------------------------------

TCustomValidationEdit::TCustomValidationEdit(QWidget* pParent) : QLineEdit(pParent) {
  int inset = ScaleByPPI(this, 1);
  int h = std::max(0, height() - 2 * inset);
  fLeftStateImage = new TValidationStateImage(this);
  fLeftStateImage->setGeometry(inset, inset, 0, h);
  fLeftStateImage->hide();
  fRightStateImage = new TValidationStateImage(this);
  fRightStateImage->setGeometry(width() - inset - h, inset, h, h);

  fBalloonHint = new QLabel(this, Qt::ToolTip);
  fBalloonHint->setObjectName("kivValidationBalloon");
  fBalloonHint->setFrameShape(QFrame::Box);
  fBalloonHint->setMargin(4);
  fBalloonTimer = new QTimer(this);
  fBalloonTimer->setSingleShot(true);
  fBalloonTimer->setInterval(fShowErrorHintDuration);
  QObject::connect(fBalloonTimer, &QTimer::timeout, fBalloonHint, &QWidget::hide);

  QObject::connect(this, &QLineEdit::textChanged, this, [this] { TextChanged(); });
  ApplyTextMargins();
}

TCustomValidationEdit::~TCustomValidationEdit() = default;

std::string TCustomValidationEdit::ErrorMessage() { return fValidator ? fValidator->ErrorMessage() : std::string(); }

bool TCustomValidationEdit::IsValid() { return !fValidator || fValidator->IsValid(); }

void TCustomValidationEdit::SetCustomValidator(const Ref<IValueValidator<std::string>>& pValidator) {
  fValidationType = TKnownStringValidationType::svCustom;
  fValidator = pValidator;
}

void TCustomValidationEdit::BuildValidator() {
  TValidatorOptions o;
  o.NotEmpty = !fAllowEmptyValue;
  o.MultipleValues = fAllowMultipleValues;
  o.DefaultErrorMessage = fStateTextError;
  o.NotEmptyErrorMessage = fStateTextErrorNotEmpty;
  o.MultipleValuesSeparator = fSeparator;
  o.SanitizeBeforeValidation = fSanitizeBeforeValidation;
  using V = TKnownStringValidationType;
  Ref<IValueValidator<std::string>> v;
  switch (fValidationType) {
  case V::svRegEx:
    if (!fRegExPattern.empty()) v = Make<TRegExValidator>(fRegExPattern, o);
    break;
  case V::svIPV4: v = Make<TIPV4Validator>(o); break;
  case V::svIPV6: v = Make<TIPV6Validator>(o); break;
  case V::svServerName: v = Make<TServerNameValidator>(o); break;
  case V::svMail: v = Make<TMailValidator>(o); break;
  case V::svURL: v = Make<TUrlValidator>(o); break;
  case V::svFTP: v = Make<TftpAddressValidator>(o); break;
  case V::svHTTP: v = Make<ThttpAddressValidator>(o); break;
  case V::svHTTPS: v = Make<ThttpsAddressValidator>(o); break;
  case V::svServerNameOrIPAddress: v = Make<TServerNameOrIpAddressValidator>(o); break;
  case V::svCustom: break;
  }
  fValidator = v;
  if (!fBeforeFirstValidation) Validate();
}

#define KIV_VALIDATION_SETTER(Name, Field)                                                                              \
  if (Field == pValue) return;                                                                                          \
  Field = pValue;                                                                                                       \
  BuildValidator();

void TCustomValidationEdit::SetValidatorType(TKnownStringValidationType pValue) {
  KIV_VALIDATION_SETTER(ValidatorType, fValidationType)
}
void TCustomValidationEdit::SetAllowEmptyValue(bool pValue) { KIV_VALIDATION_SETTER(AllowEmptyValue, fAllowEmptyValue) }
void TCustomValidationEdit::SetAllowMultipleValues(bool pValue) {
  KIV_VALIDATION_SETTER(AllowMultipleValues, fAllowMultipleValues)
}
void TCustomValidationEdit::SetMultipleValueSeparator(const std::string& pValue) {
  KIV_VALIDATION_SETTER(MultipleValueSeparator, fSeparator)
}
void TCustomValidationEdit::SetSanitizeBeforeValidation(bool pValue) {
  KIV_VALIDATION_SETTER(SanitizeBeforeValidation, fSanitizeBeforeValidation)
}
void TCustomValidationEdit::SetStateTextError(const std::string& pValue) {
  KIV_VALIDATION_SETTER(StateTextError, fStateTextError)
}
void TCustomValidationEdit::SetStateTextErrorNotEmpty(const std::string& pValue) {
  KIV_VALIDATION_SETTER(StateTextErrorNotEmpty, fStateTextErrorNotEmpty)
}
#undef KIV_VALIDATION_SETTER

void TCustomValidationEdit::SetRegExPattern(const std::string& pValue) {
  if (fRegExPattern == pValue) return;
  fRegExPattern = pValue;
  if (fValidationType == TKnownStringValidationType::svRegEx) BuildValidator();
}

void TCustomValidationEdit::SetStateImageHintIndex(int pValue) {
  fStateImageHintIndex = pValue;
  UpdateStateDisplay();
}
void TCustomValidationEdit::SetStateImageErrorIndex(int pValue) {
  fStateImageErrorIndex = pValue;
  UpdateStateDisplay();
}
void TCustomValidationEdit::SetStateImageOkIndex(int pValue) {
  fStateImageOkIndex = pValue;
  UpdateStateDisplay();
}

void TCustomValidationEdit::SetImages(TKivImageCollection* pImages) {
  fImages = pImages;
  fLeftStateImage->SetImages(pImages);
  fRightStateImage->SetImages(pImages);
  if (fCustomStateImageComponent) fCustomStateImageComponent->SetImages(pImages);
  UpdateStateDisplay();
}

void TCustomValidationEdit::SetUsedStateImages(TPossibleStateImages pValue) {
  fUsedStateImages = pValue;
  UpdateStateDisplay();
}

void TCustomValidationEdit::SetStateImageComponent(TValidationStateImage* pValue) {
  fCustomStateImageComponent = pValue;
  if (pValue && fImages) pValue->SetImages(fImages);
  UpdateStateDisplay();
}

void TCustomValidationEdit::SetShowStateHintsDuration(int pMilliseconds) {
  fShowErrorHintDuration = pMilliseconds;
  fBalloonTimer->setInterval(pMilliseconds);
}

void TCustomValidationEdit::Validate() {
  if (!fValidator) return;
  fBeforeFirstValidation = false;
  fValidator->SetValue(text().toStdString());
  UpdateStateDisplay();
  if (OnValidate) OnValidate(this);
}

void TCustomValidationEdit::TextChanged() {
  // Writing back the cleaned text changes it once more; that change is the cleaned value itself.
  if (fInTextChange) return;
  fInTextChange = true;
  Validate();
  fInTextChange = false;
}

void TCustomValidationEdit::UpdateStateDisplay() {
  if (fImages) {
    int index = fBeforeFirstValidation ? fStateImageHintIndex
                : IsValid()            ? fStateImageOkIndex
                                       : fStateImageErrorIndex;
    if (fUsedStateImages.Contains(TPossibleStateImage::siLeft)) fLeftStateImage->SetImageIndex(index);
    if (fUsedStateImages.Contains(TPossibleStateImage::siRight)) fRightStateImage->SetImageIndex(index);
    if (fUsedStateImages.Contains(TPossibleStateImage::siExternal) && fCustomStateImageComponent)
      fCustomStateImageComponent->SetImageIndex(index);
    UpdateImageVisibility();
    ApplyTextMargins();
  }
  if (fBeforeFirstValidation) return;
  std::string stateText = IsValid() ? fStateTextOk : ErrorMessage();
  if (fUseStateTextAsHint && toolTip() != Q(stateText)) setToolTip(Q(stateText));
  if (fShowErrorHint && fValidator && isVisible()) ShowBalloon(stateText);
  if (fSanitizeBeforeValidation && fValidator) {
    QString cleaned = Q(fValidator->GetValue());
    if (cleaned != text()) {
      int removed = static_cast<int>(text().size() - cleaned.size());
      int caret = std::max(0, cursorPosition() - removed);
      bool inChange = fInTextChange;
      fInTextChange = true;
      setText(cleaned);
      fInTextChange = inChange;
      setCursorPosition(std::min(caret, static_cast<int>(cleaned.size())));
    }
  }
}

void TCustomValidationEdit::ShowBalloon(const std::string& pText) {
  if (fBalloonHint->text() != Q(pText)) {
    fBalloonHint->hide();
    fBalloonHint->setText(Q(pText));
  }
  if (!fBalloonHint->isVisible()) {
    QRect area = rect().adjusted(-2, -2, 2, 2);
    fBalloonHint->adjustSize();
    fBalloonHint->move(mapToGlobal(area.bottomLeft()));
    fBalloonHint->show();
    fBalloonTimer->start();
  }
}

void TCustomValidationEdit::UpdateImageVisibility() {
  int inset = ScaleByPPI(this, 1);
  int h = std::max(0, height() - 2 * inset);
  auto apply = [&](TValidationStateImage* pImage, bool pUsed) {
    bool visible = pUsed && pImage->HasImage();
    pImage->setVisible(visible);
    pImage->resize(visible ? h : 0, h);
  };
  apply(fLeftStateImage, fUsedStateImages.Contains(TPossibleStateImage::siLeft));
  apply(fRightStateImage, fUsedStateImages.Contains(TPossibleStateImage::siRight));
  fLeftStateImage->move(inset, inset);
  fRightStateImage->move(width() - fRightStateImage->width() - 1, inset);
}

void TCustomValidationEdit::ApplyTextMargins() {
  int left = fLeftStateImage->isVisibleTo(this) ? fLeftStateImage->width() + 2 : 0;
  int right = fRightStateImage->isVisibleTo(this) && fRightStateImage->HasImage() ? fRightStateImage->width() + 2 : 0;
  setTextMargins(left, 0, right, 0);
  update();
}

void TCustomValidationEdit::keyReleaseEvent(QKeyEvent* pEvent) {
  QLineEdit::keyReleaseEvent(pEvent);
  if (pEvent->key() == Qt::Key_V && (pEvent->modifiers() & Qt::ControlModifier)) Validate();
}

void TCustomValidationEdit::resizeEvent(QResizeEvent* pEvent) {
  QLineEdit::resizeEvent(pEvent);
  UpdateImageVisibility();
  ApplyTextMargins();
}

void TCustomValidationEdit::showEvent(QShowEvent* pEvent) {
  QLineEdit::showEvent(pEvent);
  UpdateImageVisibility();
  ApplyTextMargins();
}

void TCustomValidationEdit::changeEvent(QEvent* pEvent) {
  QLineEdit::changeEvent(pEvent);
  if (pEvent->type() == QEvent::FontChange) ApplyTextMargins();
}

// ---- regular-expression edit ---------------------------------------------------------------------

TRegExEdit::TRegExEdit(QWidget* pParent) : QLineEdit(pParent) {
  QObject::connect(this, &QLineEdit::textChanged, this, [this] {
    if (fAutoValidateRegEx) ValidateRegEx();
  });
}

void TRegExEdit::SetAutoValidateRegEx(bool pValue) {
  fAutoValidateRegEx = pValue;
  if (pValue)
    ValidateRegEx();
  else
    SetValid(true, {});
}

void TRegExEdit::ValidateRegEx() {
  std::string pattern = text().toStdString();
  if (pattern.empty()) return SetValid(true, {});
  auto validator = Make<TRegExSyntaxValidator>(pattern);
  SetValid(validator->IsValid(), validator->ErrorMessage());
}

void TRegExEdit::SetValid(bool pValid, const std::string& pMessage) {
  if (pValid == fIsValid) {
    if (!pValid) setToolTip(Q(pMessage));
    return;
  }
  fIsValid = pValid;
  if (!pValid) {
    if (!fHintSaved) {
      fHint = toolTip().toStdString();
      fHintSaved = true;
    }
    setToolTip(Q(pMessage));
  } else {
    setToolTip(Q(fHint));
    fHint.clear();
    fHintSaved = false;
  }
  update();
}

void TRegExEdit::paintEvent(QPaintEvent* pEvent) {
  QLineEdit::paintEvent(pEvent);
  if (fIsValid) return;
  QPainter painter(this);
  painter.setPen(QPen(Qt::red, 1));
  painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

} // namespace kiv
