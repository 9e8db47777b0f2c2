/*
 * Checks an action that carries a typed value, passes itself to its execute and update handlers,
 * and joins exclusive groups by number. The owner object deletes the actions when a test ends.
 */
#include "ui/controls/Kiv.Actions.h"

#include <QObject>

#include <gtest/gtest.h>

#include <string>

using namespace kiv;

TEST(KivAction, CarriesItsValueAndHandsItselfToTheHandlers) {
  QObject owner;
  auto* action = new TKivAction<std::string>(&owner);
  EXPECT_EQ(action->GetValue(), "");
  // No handler is set yet, which Execute reports as false.
  EXPECT_FALSE(action->Execute());
  action->SetValue("row 3");
  std::string executed;
  action->SetOnExecute([&](TKivAction<std::string>& pSender) { executed = pSender.GetValue(); });
  action->trigger();
  EXPECT_EQ(executed, "row 3");
  action->SetOnUpdate([](TKivAction<std::string>& pSender) { pSender.setEnabled(false); });
  EXPECT_TRUE(action->Update());
  EXPECT_FALSE(action->isEnabled());
}

TEST(KivAction, CheckableActionsOfOneGroupExcludeEachOther) {
  QObject owner;
  TKivAction<int>* actions[3];
  for (int i = 0; i < 3; ++i) {
    actions[i] = new TKivAction<int>(&owner);
    actions[i]->SetValue(i);
    actions[i]->SetAutoCheck(true);
  }
  actions[0]->SetGroupIndex(1);
  actions[1]->SetGroupIndex(1);
  actions[0]->trigger();
  actions[1]->trigger();
  actions[2]->trigger();
  EXPECT_FALSE(actions[0]->isChecked());
  EXPECT_TRUE(actions[1]->isChecked());
  EXPECT_TRUE(actions[2]->isChecked()); // not in the group
  // Index 0 takes the action out of its group, so checking actions[0] no longer unchecks it.
  actions[1]->SetGroupIndex(0);
  actions[0]->trigger();
  EXPECT_TRUE(actions[1]->isChecked());
}
