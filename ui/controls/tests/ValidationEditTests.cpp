#include "ui/controls/Kiv.UI.Controls.h"
#include "ui/controls/Kiv.UI.ImageList.h"
#include "ui/controls/Kiv.UI.Validators.h"
#include "ui/controls/Kiv.Validators.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>

#include <gtest/gtest.h>

using namespace kiv;

namespace {

constexpr int HintImage = 0, OkImage = 1, ErrorImage = 2;

// Three plain pictures: hint, OK and error.
struct TStateImages {
  TKivImageCollection Images;
  TStateImages() {
    for (QColor c : {QColor(Qt::blue), QColor(Qt::green), QColor(Qt::red)}) {
      QImage image(16, 16, QImage::Format_ARGB32);
      image.fill(c);
      Images.InsertImage(image);
    }
  }
};

struct TShownEdit {
  QWidget Window;
  TValidationEdit* Edit;
  TShownEdit() : Edit(new TValidationEdit(&Window)) {
    Edit->setGeometry(10, 10, 200, 24);
    Window.resize(240, 60);
    Window.show();
  }
};

// Key presses as the user types them.
void Type(QWidget* pEdit, const QString& pText) {
  for (QChar c : pText) {
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
    QApplication::sendEvent(pEdit, &press);
  }
}

} // namespace

TEST(ValidationEdit, Ipv4StatesFromHintToErrorToOk) {
  TStateImages images;
  TShownEdit shown;
  TValidationEdit& edit = *shown.Edit;
  edit.SetImages(&images.Images);
  edit.SetStateImageHintIndex(HintImage);
  edit.SetStateImageOkIndex(OkImage);
  edit.SetStateImageErrorIndex(ErrorImage);
  edit.SetStateTextError("No valid address");
  edit.SetStateTextOk("Fine");
  edit.SetUseStateTextAsHint(true);
  edit.SetValidatorType(TKnownStringValidationType::svIPV4);
  int validations = 0;
  edit.OnValidate = [&](TCustomValidationEdit* pSender) {
    EXPECT_EQ(pSender, &edit);
    ++validations;
  };

  // Before the first validation: the hint picture, no tooltip, no balloon.
  EXPECT_TRUE(edit.IsBeforeFirstValidation());
  EXPECT_EQ(edit.RightStateImage()->GetImageIndex(), HintImage);
  EXPECT_TRUE(edit.RightStateImage()->isVisible());
  EXPECT_FALSE(edit.LeftStateImage()->isVisible());
  EXPECT_FALSE(edit.BalloonHint()->isVisible());
  EXPECT_TRUE(edit.toolTip().isEmpty());

  Type(&edit, "1");
  EXPECT_FALSE(edit.IsBeforeFirstValidation());
  EXPECT_FALSE(edit.IsValid());
  EXPECT_EQ(edit.ErrorMessage(), "No valid address");
  EXPECT_EQ(edit.RightStateImage()->GetImageIndex(), ErrorImage);
  EXPECT_TRUE(edit.BalloonHint()->isVisible());
  EXPECT_EQ(edit.BalloonHint()->text(), "No valid address");
  EXPECT_EQ(edit.toolTip(), "No valid address");
  // The picture's square and the text keeps clear of it.
  EXPECT_EQ(edit.RightStateImage()->width(), edit.RightStateImage()->height());
  EXPECT_EQ(edit.textMargins().right(), edit.RightStateImage()->width() + 2);
  EXPECT_EQ(edit.RightStateImage()->geometry().right(), edit.width() - 2);

  Type(&edit, "0.0.0.1");
  EXPECT_TRUE(edit.IsValid());
  EXPECT_EQ(edit.RightStateImage()->GetImageIndex(), OkImage);
  EXPECT_EQ(edit.BalloonHint()->text(), "Fine");
  EXPECT_EQ(edit.toolTip(), "Fine");
  EXPECT_EQ(validations, 8);

  // Emptied with the default (empty not allowed), then with empty values allowed.
  edit.clear();
  EXPECT_FALSE(edit.IsValid());
  edit.SetAllowEmptyValue(true);
  EXPECT_TRUE(edit.IsValid());
  EXPECT_EQ(edit.RightStateImage()->GetImageIndex(), OkImage);
}

TEST(ValidationEdit, ChangedErrorTextValidatesAgainAtOnce) {
  TShownEdit shown;
  TValidationEdit& edit = *shown.Edit;
  edit.SetValidatorType(TKnownStringValidationType::svServerName);
  edit.SetStateTextError("old");
  int validations = 0;
  edit.OnValidate = [&](TCustomValidationEdit*) { ++validations; };
  // No validation has happened yet, so a change of the text does not validate.
  edit.SetStateTextError("older");
  EXPECT_EQ(validations, 0);
  Type(&edit, "d");
  EXPECT_EQ(edit.ErrorMessage(), "older");
  edit.SetStateTextError("new");
  EXPECT_EQ(validations, 2);
  EXPECT_EQ(edit.BalloonHint()->text(), "new");
  // The same value again does nothing.
  edit.SetStateTextError("new");
  EXPECT_EQ(validations, 2);
}

TEST(ValidationEdit, SanitizeDropsTypedLettersAndKeepsTheCaret) {
  TShownEdit shown;
  TValidationEdit& edit = *shown.Edit;
  edit.SetValidatorType(TKnownStringValidationType::svIPV4);
  edit.SetSanitizeBeforeValidation(true);
  Type(&edit, "10.0");
  edit.setCursorPosition(2);
  Type(&edit, "x");
  EXPECT_EQ(edit.text(), "10.0");
  EXPECT_EQ(edit.cursorPosition(), 2);
  Type(&edit, ".");
  EXPECT_EQ(edit.text(), "10..0");
  EXPECT_FALSE(edit.IsValid());
}

TEST(ValidationEdit, BothStateImagesShiftTheTextOnBothSides) {
  TStateImages images;
  TShownEdit shown;
  TValidationEdit& edit = *shown.Edit;
  edit.SetImages(&images.Images);
  edit.SetStateImageHintIndex(HintImage);
  edit.SetUsedStateImages({TPossibleStateImage::siLeft, TPossibleStateImage::siRight});
  int side = edit.height() - 2;
  EXPECT_TRUE(edit.LeftStateImage()->isVisible());
  EXPECT_TRUE(edit.RightStateImage()->isVisible());
  EXPECT_EQ(edit.LeftStateImage()->geometry(), QRect(1, 1, side, side));
  EXPECT_EQ(edit.textMargins(), QMargins(side + 2, 0, side + 2, 0));

  // The pictures are drawn inside the edit.
  QImage grab = shown.Window.grab().toImage();
  QPoint leftCentre = edit.mapTo(&shown.Window, edit.LeftStateImage()->geometry().center());
  EXPECT_EQ(grab.pixelColor(leftCentre), QColor(Qt::blue));

  // An index outside the list hides the pictures and frees the text.
  edit.SetStateImageHintIndex(7);
  EXPECT_FALSE(edit.LeftStateImage()->isVisible());
  EXPECT_EQ(edit.textMargins(), QMargins(0, 0, 0, 0));
}

TEST(ValidationEdit, ExternalImageAndCustomValidator) {
  TStateImages images;
  TShownEdit shown;
  TValidationEdit& edit = *shown.Edit;
  auto* external = new TValidationStateImage(&shown.Window);
  edit.SetImages(&images.Images);
  edit.SetStateImageOkIndex(OkImage);
  edit.SetStateImageErrorIndex(ErrorImage);
  edit.SetStateImageComponent(external);
  edit.SetUsedStateImages({TPossibleStateImage::siExternal});
  TValidatorOptions o;
  o.DefaultErrorMessage = "three digits";
  edit.SetCustomValidator(Make<TRegExValidator>("^\\d{3}$", o));
  EXPECT_EQ(edit.GetValidatorType(), TKnownStringValidationType::svCustom);
  Type(&edit, "12");
  EXPECT_EQ(external->GetImageIndex(), ErrorImage);
  EXPECT_EQ(edit.RightStateImage()->GetImageIndex(), -1);
  Type(&edit, "3");
  EXPECT_EQ(external->GetImageIndex(), OkImage);
  // A destroyed external image is dropped.
  delete external;
  EXPECT_EQ(edit.GetStateImageComponent(), nullptr);
  Type(&edit, "4");
  EXPECT_FALSE(edit.IsValid());
}

TEST(ValidationEdit, WithoutValidatorItIsValidAndShowsNothing) {
  TShownEdit shown;
  TValidationEdit& edit = *shown.Edit;
  Type(&edit, "anything");
  EXPECT_TRUE(edit.IsValid());
  EXPECT_EQ(edit.ErrorMessage(), "");
  EXPECT_TRUE(edit.IsBeforeFirstValidation());
  EXPECT_FALSE(edit.BalloonHint()->isVisible());
  // A regular-expression type without a pattern has no validator either.
  edit.SetValidatorType(TKnownStringValidationType::svRegEx);
  EXPECT_TRUE(edit.IsValid());
  edit.SetRegExPattern("^b");
  edit.Validate();
  EXPECT_FALSE(edit.IsValid());
}

TEST(ValidationEdit, PastingWithCtrlVValidates) {
  TShownEdit shown;
  TValidationEdit& edit = *shown.Edit;
  edit.SetValidatorType(TKnownStringValidationType::svIPV4);
  edit.blockSignals(true);
  edit.setText("1.2.3.4");
  edit.blockSignals(false);
  EXPECT_TRUE(edit.IsBeforeFirstValidation());
  QKeyEvent release(QEvent::KeyRelease, Qt::Key_V, Qt::ControlModifier);
  QApplication::sendEvent(&edit, &release);
  EXPECT_FALSE(edit.IsBeforeFirstValidation());
  EXPECT_TRUE(edit.IsValid());
}

TEST(RegExEdit, InvalidPatternDrawsARedFrameAndShowsTheMessage) {
  QWidget window;
  auto* edit = new TRegExEdit(&window);
  edit->setGeometry(5, 5, 200, 24);
  window.resize(210, 34);
  window.show();
  edit->setToolTip("Pattern of names");
  Type(edit, "(");
  EXPECT_TRUE(edit->IsValid()) << "no checking before it is switched on";
  edit->SetAutoValidateRegEx(true);
  EXPECT_FALSE(edit->IsValid());
  EXPECT_NE(edit->toolTip(), "Pattern of names");
  EXPECT_FALSE(edit->toolTip().isEmpty());
  QImage grab = window.grab().toImage();
  EXPECT_EQ(grab.pixelColor(edit->geometry().topLeft() + QPoint(50, 0)), QColor(Qt::red));

  Type(edit, "a)");
  EXPECT_TRUE(edit->IsValid());
  EXPECT_EQ(edit->toolTip(), "Pattern of names");
  grab = window.grab().toImage();
  EXPECT_NE(grab.pixelColor(edit->geometry().topLeft() + QPoint(50, 0)), QColor(Qt::red));

  Type(edit, "[");
  EXPECT_FALSE(edit->IsValid());
  edit->SetAutoValidateRegEx(false);
  EXPECT_TRUE(edit->IsValid());
  EXPECT_EQ(edit->toolTip(), "Pattern of names");
}
