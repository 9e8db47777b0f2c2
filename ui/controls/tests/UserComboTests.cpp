// The enumerator combo box over an enumerator of the test's own (custom entries, typed names,
// updates) and the user combo box over this system's users and a directory on loopback.
#include "sources/directory/Kiv.Directory.Ldap.h"
#include "sources/directory/Kiv.Enumerators.ActiveDirectory.h"
#include "scan/enumerators/Kiv.Enumerators.Base.h"
#include "lib/io/Kiv.Network.h"
#include "testsupport/Kiv.Test.LdapServer.h"
#include "ui/controls/Kiv.UI.HierarchicalEnumCombobox.h"

#include <QLineEdit>
#include <QTest>

#include "ui/controls/tests/FormsTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

using namespace kiv;
using namespace kiv::testing;

namespace {

std::atomic<int> gEnumerations{0};

class TNamesEnumerator : public TBaseHierarchicalEnumerator {
public:
  explicit TNamesEnumerator(std::vector<std::string> pNames) : fNames(std::move(pNames)) {}
  std::string GetEnumeratedPath() override { return "names:"; }
  bool Next() override {
    if (fIndex == 0) ++gEnumerations;
    return ++fIndex <= static_cast<int>(fNames.size());
  }
  void Reset(THierarchicalEnumeratorFlags) override { fIndex = 0; }
  std::string GetObjectName() override { return fNames[static_cast<size_t>(fIndex - 1)]; }
  TAttributes GetAttributes() override { return TAttributes(0); }
  Ref<IHierarchicalEnumerator> GetChildHierarchicalEnumerator() override { return nullptr; }

private:
  std::vector<std::string> fNames;
  int fIndex = 0;
};

class TNamesCombobox : public THierarchicalEnumeratorCombobox {
public:
  using THierarchicalEnumeratorCombobox::THierarchicalEnumeratorCombobox;
  std::vector<std::string> Names{"carol", "dave"};

protected:
  Ref<IHierarchicalEnumerator> GetEnumerator() override { return Ref<IHierarchicalEnumerator>(Make<TNamesEnumerator>(Names)); }
};

QStringList Entries(const QComboBox& pBox) {
  QStringList result;
  for (int i = 0; i < pBox.count(); ++i) result.push_back(pBox.itemText(i));
  return result;
}

bool WaitForNames(THierarchicalEnumeratorCombobox& pBox) {
  return QTest::qWaitFor([&] { return !pBox.Enumerating(); }, 20000);
}

class UserCombo : public TFormTest {};

} // namespace

TEST_F(UserCombo, NamesArriveAfterTheCustomEntriesAndTypedNamesJoinThem) {
  TNamesCombobox box;
  box.CustomItems().AddItem("(everyone)");
  gEnumerations = 0;
  box.show();
  EXPECT_TRUE(box.Enumerating()) << "read on a worker, the box usable meanwhile";
  EXPECT_EQ(Entries(box), QStringList{"(everyone)"});
  ASSERT_TRUE(WaitForNames(box));
  EXPECT_EQ(Entries(box), (QStringList{"(everyone)", "carol", "dave"}));
  EXPECT_EQ(box.currentIndex(), 0);

  // A listed name, in any case, adds nothing and leaves the selection.
  box.setCurrentIndex(2);
  box.lineEdit()->setText("CAROL");
  Q_EMIT box.lineEdit()->editingFinished();
  EXPECT_EQ(box.CustomItems().Count(), 1);
  // A new one goes in front of the enumerated names and is selected.
  box.lineEdit()->setText("erin");
  Q_EMIT box.lineEdit()->editingFinished();
  EXPECT_EQ(Entries(box), (QStringList{"(everyone)", "erin", "carol", "dave"}));
  EXPECT_EQ(box.currentText(), "erin");
  EXPECT_EQ(box.FindFirstItem("DAVE"), 3);
  EXPECT_EQ(gEnumerations.load(), 1) << "the names are read once";

  // Additions between BeginUpdate and EndUpdate show at EndUpdate.
  box.BeginUpdate();
  box.CustomItems().AddItem("frank");
  EXPECT_EQ(box.FindFirstItem("frank"), -1);
  box.EndUpdate();
  EXPECT_EQ(box.FindFirstItem("frank"), 2);

  // A hidden or disabled box is not filled.
  box.setEnabled(false);
  box.CustomItems().AddItem("gina");
  EXPECT_EQ(box.FindFirstItem("gina"), -1);
}

TEST_F(UserCombo, AnEmptyEnumerationLeavesTheCustomEntries) {
  TNamesCombobox box;
  box.Names.clear();
  box.CustomItems().AddItem("first");
  box.CustomItems().AddItem("second");
  box.show();
  ASSERT_TRUE(WaitForNames(box));
  EXPECT_EQ(Entries(box), (QStringList{"first", "second"}));
  EXPECT_EQ(box.currentText(), "first");
}

TEST_F(UserCombo, UserComboListsTheSystemsAndTheDirectorysUsersAndNoCustomEntries) {
  ldap_test::TLdapServer server("dn: cn=alice,dc=kiv,dc=test\nobjectClass: user\ncn: alice\nsAMAccountName: alice\n\n"
                                "dn: cn=WS01,dc=kiv,dc=test\nobjectClass: computer\ncn: WS01\nsAMAccountName: WS01$\n");
  if (!server.SkipReason().empty()) GTEST_SKIP() << server.SkipReason();
  bool done = false;
  TDomainUserCombobox box;
  {
    ldap_test::TJoinedToDirectory joined(server);
    box.show();
    done = WaitForNames(box);
  }
  ASSERT_TRUE(done);
  const QStringList entries = Entries(box);
  for (const std::string& name : TUserAccountEnumerator::SystemUserNames())
    EXPECT_TRUE(entries.contains(QString::fromStdString(name))) << name;
  EXPECT_TRUE(entries.contains("alice"));
  EXPECT_FALSE(entries.contains("WS01$"));
  // A typed name is never an entry of its own.
  box.lineEdit()->setText("nobody-like-this");
  Q_EMIT box.lineEdit()->editingFinished();
  EXPECT_EQ(box.CustomItems().Count(), 0);
  EXPECT_EQ(box.FindFirstItem("nobody-like-this"), -1);
}
