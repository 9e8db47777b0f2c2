// The combo boxes: the invalid frame and its validation, the minimum width of the open list, the
// wheel over a closed box, the check-list drop-down's texts both ways, its popup closing on keys
// and on the focus leaving, the typed combo boxes before and after their first paint, and the
// thumbnail toggle.
#include "ui/controls/Kiv.UI.Buttons.h"
#include "ui/controls/Kiv.UI.CheckControls.h"
#include "ui/controls/Kiv.UI.ComboBox.h"
#include "ui/controls/Kiv.UI.Edit.h"
#include "ui/controls/Kiv.UI.RaziRovorAzidodovir.Controls.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include "ui/controls/tests/FixedPPI.h"
#include "ui/controls/tests/FormsTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace kiv;
using namespace kiv::testing;

namespace {

// Adds nothing to the base fixture; it only gives these tests a suite name of their own.
class ComboBox : public TFormTest {};

// A check list "X, //G, Y, Z, //H, Y".
QStringList GroupedItems() { return {"X", "//G", "Y", "Z", "//H", "Y"}; }

} // namespace

TEST_F(ComboBox, AutoValidationFramesTextsThatAreNoItem) {
  TKivComboBox box;
  box.SetEditable(true);
  box.AutoValidate = true;
  box.addItems({"one", "two"});
  box.resize(160, 26);
  box.show();
  // Matching ignores case, so "ONE" counts as the item "one" and draws no frame.
  box.setEditText("ONE");
  EXPECT_FALSE(box.GetIsInvalid());
  box.setEditText("three");
  EXPECT_TRUE(box.GetIsInvalid());
  QImage look = box.grab().toImage();
  // x = 1 at half height lies on the left edge, away from the corners, so the pixel shows the
  // frame's own colour.
  EXPECT_EQ(look.pixelColor(1, box.height() / 2), QColor(Qt::red));
  box.setEditText("two");
  EXPECT_FALSE(box.GetIsInvalid());
  // The edit carries the input rule.
  box.SetValidChars("abc");
  // The edit still holds "two", which would otherwise stand in front of the typed text. Of the
  // keys typed next, x is refused and the rest are kept.
  box.Edit()->clear();
  QTest::keyClicks(box.Edit(), "abxc");
  EXPECT_EQ(box.currentText(), "abc");
}

TEST_F(ComboBox, OpenListIsAtLeastTheMinimumWidth) {
  // The minimum grows with the resolution, from 250 pixels at 96 to 500 at 192. The box is only
  // 120 wide with one-letter items, so neither its width nor its contents would explain such a
  // list.
  for (int ppi : {96, 192}) {
    // Declared before the form, so it is destroyed after it, and the form lives entirely under the
    // one resolution.
    TFixedPPI fixed(ppi);
    TKIVForm form;
    auto* box = new TKivComboBox(&form);
    box->addItems({"a", "b"});
    box->setGeometry(10, 10, 120, 24);
    form.resize(600, 400);
    form.show();
    Settle();
    box->showPopup();
    EXPECT_TRUE(box->IsDroppedDown());
    EXPECT_GE(box->view()->width(), ppi == 96 ? 250 : 500);
    box->hidePopup();
    EXPECT_FALSE(box->IsDroppedDown());
  }
}

TEST_F(ComboBox, RowsWithImagesLeaveRoomAroundTheText) {
  TKivComboBoxEx box;
  box.addItem("Documents");
  box.setIconSize(QSize(40, 40));
  QStyleOptionViewItem option;
  option.initFrom(box.view());
  // The delegate is asked directly, so the row height can be checked without opening the list.
  const QSize row = box.view()->itemDelegate()->sizeHint(option, box.model()->index(0, 0));
  EXPECT_GE(row.height(), 40);
  // An icon of 8 is smaller than the text, so the font now decides: the row must be at least 1.44
  // times the height of the letter M.
  box.setIconSize(QSize(8, 8));
  const int text = static_cast<int>(std::lrint(QFontMetrics(box.font()).boundingRect('M').height() * 1.44));
  EXPECT_GE(box.view()->itemDelegate()->sizeHint(option, box.model()->index(0, 0)).height(), text);
  EXPECT_EQ(box.maxVisibleItems(), 24);
}

TEST_F(ComboBox, WheelOverAClosedBoxIsLeftToWhatIsAroundIt) {
  TKivComboBox box;
  box.addItems({"a", "b", "c"});
  box.show();
  auto wheel = [&box] {
    // An angle delta of -120 is one wheel notch downwards. The event is sent, not posted, so its
    // accepted flag can be read as soon as sendEvent returns.
    QWheelEvent event(QPointF(20, 10), box.mapToGlobal(QPointF(20, 10)), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&box, &event);
    return event.isAccepted();
  };
  EXPECT_FALSE(wheel()) << "ignored, so the parent (a scrolling form) gets it";
  EXPECT_EQ(box.currentIndex(), 0);
  // Opting in lets the closed box take the wheel itself, and one notch moves the selection from 0
  // to 1.
  box.Scrollable = true;
  wheel();
  EXPECT_EQ(box.currentIndex(), 1);
}

TEST_F(ComboBox, CheckListTextNamesGroupsWhereTheyChange) {
  TCheckListCombobox box;
  box.SetItems(GroupedItems());
  int changes = 0;
  box.OnChange = [&](TCheckListCombobox*) { ++changes; };
  // Positions count the group headings as well: X is 0, //G is 1, Y is 2, Z is 3, //H is 4 and the
  // second Y is 5.
  box.SetChecked(0, true);
  box.SetChecked(2, true);
  box.SetChecked(3, true);
  EXPECT_EQ(box.GetText(), "X, G: Y, Z");
  EXPECT_EQ(changes, 3) << "once per call";
  box.SetChecked(5, true);
  // Z has no prefix because it is still in group G; "H: " appears before the second Y because the
  // group changes there.
  EXPECT_EQ(box.GetText(), "X, G: Y, Z, H: Y");
  box.SetChecked(0, false);
  EXPECT_EQ(box.GetText(), "G: Y, Z, H: Y");

  // Typed: an item of two groups is checked only in the group named before it, or in every
  // group without one.
  struct TCase {
    // Text is typed into the edit, and Checked lists the positions expected to be ticked
    // afterwards.
    const char* Text;
    std::vector<int> Checked;
  };
  for (const TCase& c : {TCase{"H: y", {5}}, TCase{"g: Y", {2}}, TCase{"y", {2, 5}}, TCase{"x, z", {0, 3}},
                         TCase{"nothing", {}}}) {
    // Each text replaces the ticks of the one before: "x, z" leaves only 0 and 3 after "y" had
    // ticked 2 and 5, and an unknown word clears them all. Case is ignored.
    box.CaptionEdit()->setText(c.Text);
    std::vector<int> checked;
    // The loop runs over headings too, so a heading ticked by mistake would show up as 1 or 4.
    for (int i = 0; i < box.Items().size(); ++i)
      if (box.GetChecked(i)) checked.push_back(i);
    EXPECT_EQ(checked, c.Checked) << c.Text;
  }
  EXPECT_FALSE(box.GetReadOnly());
}

TEST_F(ComboBox, CheckListPopupClosesOnKeysAndWhenTheFocusLeaves) {
  TKIVForm form;
  form.resize(400, 300);
  auto* layout = new QVBoxLayout(&form);
  auto* box = new TCheckListCombobox(&form);
  auto* other = new QLineEdit(&form);
  layout->addWidget(box);
  layout->addWidget(other);
  box->SetItems({"Documents", "A rather long item text that is wider than the box"});
  // The width is fixed below that of the long item, so the popup can pass 120 only by measuring
  // its contents.
  box->setFixedWidth(120);
  form.show();
  Settle();
  // The same popup object serves each opening, so the pointer is fetched once.
  TAutoHideCheckList* popup = box->Popup();
  for (Qt::Key key : {Qt::Key_Escape, Qt::Key_Return}) {
    box->DropDown();
    Settle();
    ASSERT_TRUE(popup->isVisible());
    EXPECT_GT(popup->width(), 120) << "as wide as the widest item";
    popup->activateWindow();
    popup->CheckListBox()->setFocus();
    Settle();
    QTest::keyClick(popup->CheckListBox(), key);
    Settle();
    EXPECT_FALSE(popup->isVisible()) << key;
  }
  // The focus going back to the form closes it too.
  box->DropDown();
  Settle();
  // The popup must hold the focus first; otherwise there would be nothing to lose when the form is
  // activated.
  popup->activateWindow();
  popup->CheckListBox()->setFocus();
  Settle();
  ASSERT_TRUE(popup->isVisible());
  form.activateWindow();
  other->setFocus();
  Settle();
  EXPECT_FALSE(popup->isVisible());
  // Alt+Down in the text opens it.
  box->CaptionEdit()->setFocus();
  QTest::keyClick(box->CaptionEdit(), Qt::Key_Down, Qt::AltModifier);
  Settle();
  EXPECT_TRUE(popup->isVisible());
  // Closed by hand, so the popup isn't still open when the form is destroyed.
  popup->hide();
}

TEST_F(ComboBox, TypedItemsWaitForTheFirstPaint) {
  TKIVForm form;
  auto* layout = new QVBoxLayout(&form);
  auto* box = new TListSeparatorCombobox(&form);
  layout->addWidget(box);
  // Until the first paint, captions and values are held in a cache and the underlying list stays
  // empty. The typed calls answer from that cache, which is why they work here while count() is 0.
  box->AddTypedItem("Semicolon", TListSeparatorType::lsSemicolon);
  box->AddTypedItem("Comma", TListSeparatorType::lsComma);
  box->AddTypedItem("Tab", TListSeparatorType::lsTab);
  // An index past the end is kept as given and not checked against the three items; it merely
  // yields an empty text.
  box->SetItemIndex(7);
  EXPECT_EQ(box->GetItemIndex(), 7);
  EXPECT_EQ(box->GetText(), "");
  box->SetItemIndex(1);
  EXPECT_EQ(box->GetText(), "Comma");
  // Setting a text that matches a caption, ignoring case, also moves the index: "tab" selects
  // position 2.
  box->SetText("tab");
  EXPECT_EQ(box->GetItemIndex(), 2);
  EXPECT_EQ(box->count(), 0) << "nothing in the list before the first paint";
  EXPECT_EQ(box->Captions(), (QStringList{"Semicolon", "Comma", "Tab"}));
  EXPECT_EQ(box->GetIndexOfTypedItem(TListSeparatorType::lsPipe), -1);
  EXPECT_EQ(box->GetTypedItem(1), TListSeparatorType::lsComma);
  form.show();
  Settle();
  // The paint flushes the cache into the real list and carries the chosen index along, so position
  // 2 is still selected afterwards.
  box->repaint();
  EXPECT_FALSE(box->IsCached());
  EXPECT_EQ(box->count(), 3);
  EXPECT_EQ(box->currentIndex(), 2);
  EXPECT_TRUE(box->IsSelected(TListSeparatorType::lsTab));
  EXPECT_EQ(box->GetTypedItem(0), TListSeparatorType::lsSemicolon);
  // After the flush a repeated caption is simply a second item.
  box->AddTypedItem("Tab", TListSeparatorType::lsSpace);
  EXPECT_EQ(box->ItemCount(), 4);
  EXPECT_EQ(box->GetTypedItem(3), TListSeparatorType::lsSpace);
  // Values move together with their captions, so Comma goes from position 1 to 0.
  box->Delete(0);
  EXPECT_EQ(box->GetTypedItem(0), TListSeparatorType::lsComma);
  box->Clear();
  EXPECT_EQ(box->GetIndexOfTypedItem(TListSeparatorType::lsComma), -1);
  // The index of an absent value and the selection of an empty box are both -1, so they count as
  // equal. A true result alone doesn't prove that the value is in the list; GetIndexOfTypedItem
  // tells the difference.
  EXPECT_TRUE(box->IsSelected(TListSeparatorType::lsComma)) << "nothing carries it, nothing is selected";
}

TEST_F(ComboBox, RepeatedCaptionsBeforeThePaint) {
  TComboBox<int> box;
  // While cached, captions must be unique, so a prefix is added until the name is free. The third
  // "Size" finds "DUPLICATE_Size" taken and gets the prefix twice. The values are still found by
  // position.
  box.AddTypedItem("Size", 1);
  box.AddTypedItem("Size", 2);
  box.AddTypedItem("Size", 3);
  EXPECT_EQ(box.Captions(), (QStringList{"Size", "DUPLICATE_Size", "DUPLICATE_DUPLICATE_Size"}));
  EXPECT_EQ(box.GetTypedItem(2), 3);
  // A text that is no caption stays the edit text after the flush.
  TComboBox<int> typed;
  // Only an editable box can show a text that is none of its items.
  typed.SetEditable(true);
  typed.AddTypedItem("One", 1);
  typed.SetText("Other");
  typed.show();
  Settle();
  EXPECT_EQ(typed.currentText(), "Other");
  EXPECT_EQ(typed.currentIndex(), -1);
}

TEST_F(ComboBox, OrdinalComboKeepsOrdinals) {
  TTypedComboBox<TListSeparatorType> box;
  auto caption = [](TListSeparatorType p) { return QString::fromStdString(TListSeparatorTypeHelper::ToCaption(p)); };
  // The result is the position of the new item, and the caption comes from the callback, not from
  // the caller's own text.
  EXPECT_EQ(box.AddTypedItem(TListSeparatorType::lsComma, caption), 0);
  EXPECT_EQ(box.AddTypedItem(TListSeparatorType::lsPipe, caption), 1);
  EXPECT_EQ(box.GetIndexOfTypedItem(TListSeparatorType::lsPipe), 1);
  EXPECT_EQ(box.GetTypedItemOrdinalValue(1), static_cast<int64_t>(TListSeparatorType::lsPipe));
  box.setCurrentIndex(0);
  EXPECT_TRUE(box.IsSelected(TListSeparatorType::lsComma));
  try {
    // Two items occupy 0 and 1, so 2 is the first invalid index. It raises an error instead of
    // returning some default ordinal that could pass for a real value.
    box.GetTypedItemOrdinalValue(2);
    ADD_FAILURE() << "no error";
  } catch (const EInvalidArgumentValue& e) {
    EXPECT_NE(std::string(e.what()).find("Index not valid."), std::string::npos) << e.what();
  }
}

TEST_F(ComboBox, ThumbnailToggleHasAtMostOneButtonDown) {
  TKivThumbnailToggleButton toggle;
  std::vector<std::string> clicks;
  // Comparing the sender with the button shows that the handler gets the button that was clicked;
  // a wrong sender would be recorded as "?".
  toggle.OnLeftButtonClick = [&](TKivSpeedButton* p) { clicks.push_back(p == toggle.LeftButton() ? "left" : "?"); };
  toggle.OnRightButtonClick = [&](TKivSpeedButton* p) { clicks.push_back(p == toggle.RightButton() ? "right" : "?"); };
  toggle.show();
  toggle.LeftButton()->click();
  EXPECT_TRUE(toggle.LeftButton()->isChecked());
  toggle.RightButton()->click();
  EXPECT_TRUE(toggle.RightButton()->isChecked());
  EXPECT_FALSE(toggle.LeftButton()->isChecked());
  // Clicking a button that is down raises it, unlike radio buttons, where one always stays down.
  // The handler runs for this click too, hence "right" twice; the left button being raised by the
  // right one adds no entry.
  toggle.RightButton()->click();
  EXPECT_FALSE(toggle.RightButton()->isChecked()) << "both may be up";
  EXPECT_EQ(clicks, (std::vector<std::string>{"left", "right", "right"}));
  // The control is exactly as wide as its two buttons, with no gap or margin between them.
  EXPECT_EQ(toggle.width(), toggle.LeftButton()->sizeHint().width() + toggle.RightButton()->sizeHint().width());
}
