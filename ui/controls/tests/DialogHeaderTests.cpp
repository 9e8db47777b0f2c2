/*
 * Checks the layout, fonts and colours of the two dialog headers, then builds a whole dialog from
 * the controls and checks how they paint and validate together. Sizes are compared in pixels, so
 * each test fixes the pixels per inch before it creates a widget. The headers are shown and laid
 * out first, and only then are label positions or grabbed pixels read.
 */
#include "lib/core/Kiv.ProductInfo.h"
#include "ui/controls/Kiv.UI.Buttons.h"
#include "ui/controls/Kiv.UI.Controls.h"
#include "ui/controls/Kiv.UI.DialogHeader.h"
#include "ui/controls/Kiv.UI.Panel.h"
#include "ui/controls/Kiv.UI.SpinEdit.h"
#include "ui/controls/Kiv.UI.Validators.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>

#include "ui/controls/tests/FixedPPI.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace kiv;

TEST(DialogHeaderFrame, TitleCentredWithoutDescription) {
  TFixedPPI ppi(96);
  TDialogHeaderFrame header;
  header.HeaderTitleLabel()->setText("Scan options");
  header.HeaderDescriptionLabel()->setText("");
  header.show();
  // Asks for the layout directly, since the label positions depend on whether there is a
  // description and the text has just been changed.
  header.HeaderPanelResize();
  QRect title = header.HeaderTitleLabel()->geometry();
  // The header is 90 high, so its middle is 45. The tolerance of 1 allows for a title of odd
  // height.
  EXPECT_NEAR(title.top() + title.height() / 2.0, 45, 1);
  EXPECT_EQ(title.left(), 150);
  EXPECT_EQ(header.HeaderTitleLabel()->font().pixelSize(), 16);
  EXPECT_TRUE(header.HeaderTitleLabel()->font().bold());

  header.HeaderDescriptionLabel()->setText("Choose what the scan counts.");
  header.HeaderPanelResize();
  // With a description the title leaves the middle and moves up to 10, which makes room for the
  // second label below it.
  EXPECT_EQ(header.HeaderTitleLabel()->y(), 10);
  EXPECT_GE(header.HeaderDescriptionLabel()->y(), header.HeaderTitleLabel()->geometry().bottom() + 15);
  EXPECT_EQ(header.height(), 90);
  // Banner colour behind the labels.
  QImage grab = header.grab().toImage();
  EXPECT_EQ(grab.pixelColor(700, 5), QColor(37, 46, 48));
}

TEST(CenteredDialogHeaderFrame, FontsScaleAndTheIconRowStaysCentred) {
  {
    // 144 is one and a half times 96, so the font sizes 45 and 42 stand for 30 and 28 at 96. The
    // block ends this scope and its header before the second scope begins.
    TFixedPPI ppi(144);
    TCenteredDialogHeaderFrame header;
    EXPECT_EQ(header.HeaderTitleLabel()->font().pixelSize(), 45);
    EXPECT_EQ(header.ProductNameLabel()->font().pixelSize(), 42);
  }
  TFixedPPI ppi(96);
  TCenteredDialogHeaderFrame header;
  header.resize(720, 180);
  header.show();
  int iconLeft = header.HeaderImage()->x();
  int nameRight = header.ProductNameLabel()->geometry().right();
  // Compares the free space on both sides. QRect::right() is the last pixel inside, hence the
  // extra 1: with a right edge at 699 the gap is 20.
  EXPECT_NEAR(iconLeft, 720 - 1 - nameRight, 2);
  // A product name wider than the row puts the icon at the left edge.
  header.ProductNameLabel()->setText(QString(200, 'W'));
  // The new width triggers the layout again. Centring a row wider than 300 would give a negative
  // position, so 0 is the lower limit.
  header.resize(300, 180);
  EXPECT_EQ(header.HeaderImage()->x(), 0);
}

// A dialog made of the controls, grabbed as a picture; KIV_SAMPLE_PNG names a file to keep it in.
TEST(DialogSample, ControlsPaintTogether) {
  TFixedPPI ppi(96);
  QWidget dialog;
  dialog.resize(720, 330);
  auto* header = new TDialogHeaderFrame(&dialog);
  header->setGeometry(0, 0, 720, 90);
  header->HeaderTitleLabel()->setText("Remote source");
  header->HeaderDescriptionLabel()->setText("Where the scan reads the files from and what it keeps.");
  auto* body = new TKivRoundablePanel(&dialog);
  body->setGeometry(12, 102, 696, 170);
  body->SetShowShadow(true);
  auto* serverLabel = new QLabel("Server:", body);
  serverLabel->setGeometry(12, 14, 120, 24);
  auto* server = new TValidationEdit(body);
  server->setGeometry(140, 14, 260, 24);
  server->SetValidatorType(TKnownStringValidationType::svServerNameOrIPAddress);
  server->SetStateTextError("No valid server name or address");
  auto* help = new TKivBalloonHelpButton(body);
  help->setGeometry(408, 14, 24, 24);
  auto* sizeBox = new QCheckBox("Larger than:", body);
  sizeBox->setGeometry(12, 52, 120, 24);
  auto* size = new TSizeValueEdit(body);
  size->setGeometry(140, 52, 260, size->height());
  // Ties the box to the value: the box is never ticked by hand, yet it is checked once SetValue
  // has run.
  size->SetCheckBox(sizeBox);
  auto* ageLabel = new QLabel("Keep history for:", body);
  ageLabel->setGeometry(12, 90, 120, 24);
  auto* age = new TDateValueEdit(body);
  age->setGeometry(140, 90, 260, age->height());
  age->SetValue(14);
  auto* pattern = new TRegExEdit(body);
  pattern->setGeometry(140, 126, 260, 24);
  // Needed for the pattern to be judged as soon as its text is set; the test never starts a
  // validation itself.
  pattern->SetAutoValidateRegEx(true);
  auto* ok = new QPushButton("OK", &dialog);
  ok->setGeometry(528, 290, 84, 28);
  auto* cancel = new QPushButton("Cancel", &dialog);
  cancel->setGeometry(620, 290, 84, 28);
  dialog.show();
  // 3145728 is 3 * 1024 * 1024, so the number field is expected to show just "3".
  size->SetValue(3145728);
  server->setText("db");
  // The parenthesis is never closed, so this is no valid regular expression.
  pattern->setText("(*.tmp");

  QImage grab = dialog.grab().toImage();
  // Without the variable the picture is only examined in memory and no file is written.
  if (const char* file = std::getenv("KIV_SAMPLE_PNG")) grab.save(file);
  EXPECT_EQ(grab.pixelColor(700, 5), QColor(37, 46, 48));
  EXPECT_FALSE(server->IsValid());
  EXPECT_EQ(size->SpinEdit()->cleanText(), "3");
  EXPECT_TRUE(sizeBox->isChecked());
  EXPECT_FALSE(pattern->IsValid());
}
