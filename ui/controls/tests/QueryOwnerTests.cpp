/*
 * Opens the modal prompt for a file owner three times and checks the string it returns. A modal
 * driver is set up before each call, because the prompt blocks; its callback fills in the combo
 * box and clicks a button, and what it saw is kept in locals that are checked once the prompt has
 * returned.
 */
#include "lib/core/Kiv.Application.h"
#include "ui/controls/Kiv.UI.Controls.h"
#include "ui/controls/Kiv.UI.Dialogs.Input.Owner.h"
#include "ui/controls/Kiv.UI.HierarchicalEnumCombobox.h"

#include <QComboBox>
#include <QPushButton>

#include "ui/controls/tests/FormsTestSupport.h"
#include "testsupport/Kiv.Test.ModalDriver.h"

#include <gtest/gtest.h>

using namespace kiv;
using namespace kiv::testing;

namespace {

class QueryOwner : public TFormTest {};

} // namespace

TEST_F(QueryOwner, TheNameTypedOrChosenIsTheAnswerOnlyWithOk) {
  struct TCase {
    const char* Typed;
    const char* Button;
    std::string Expected;
  };
  // Blanks around a name are trimmed. Cancel and a text of blanks both give the empty string, so a
  // caller cannot tell the two apart.
  const TCase cases[] = {{"  nobody ", "OkButton", "nobody"}, {"nobody", "CancelButton", ""}, {"   ", "OkButton", ""}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Typed);
    std::string message;
    bool editable = false;
    TModalDriver driver([&](QWidget* w) {
      auto* owners = w->findChild<TDomainUserCombobox*>("OwnerCombobox");
      ASSERT_TRUE(owners);
      editable = owners->isEditable();
      for (QLabel* label : w->findChildren<QLabel*>()) message += label->text().toStdString();
      owners->setEditText(QString::fromUtf8(c.Typed));
      Find<QPushButton>(w, c.Button)->click();
    });
    EXPECT_EQ(TQueryOwner::PromptForOwner(), c.Expected);
    EXPECT_TRUE(editable);
    EXPECT_NE(message.find("Choose a new file owner for the selected files:"), std::string::npos) << message;
  }
  // Nothing is asked without a user interface.
  SetNoGUIFlag(true);
  // No driver is waiting here, so a prompt that did open would have nobody to answer it.
  EXPECT_EQ(TQueryOwner::PromptForOwner(), "");
  SetNoGUIFlag(false);
}
