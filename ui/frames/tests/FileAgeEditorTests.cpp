// The file-age editor over real bound lists: rows show each bound as a count and unit, untouched
// rows keep their stored days, edited rows take count times unit, and "+" and "-" keep the list
// whole.
#include "ui/frames/Kiv.UI.FileAgeEditor.h"

#include "ui/frames/tests/FramesTestSupport.h"
#include "model/Kiv.FileAge.h"
#include "ui/controls/Kiv.UI.SpinEdit.h"

#include <QComboBox>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace kiv;
using namespace kiv::frames_test;

namespace {

constexpr int64_t kMax = 2147483647;

std::vector<std::string> Shown(TFileAgesEditor& pEditor) {
  std::vector<std::string> out;
  for (TDistributionIntervalEditor* row : pEditor.Rows()) {
    auto* r = static_cast<TFileAgeIntervalEditor*>(row);
    out.push_back(std::to_string(static_cast<int>(r->SpinEdit()->value())) + " " + r->ComboBox()->currentText().toStdString());
  }
  return out;
}

Ref<IFileAges> Ages(const std::vector<int64_t>& pBounds) { return Ref<IFileAges>(Make<TFileAges>(pBounds).Get()); }

TEST(FileAgeEditor, UntouchedRowsKeepTheirDaysAndEditedRowsTakeTheirUnit) {
  struct TCase {
    std::vector<int64_t> Stored;
    std::vector<std::string> Rows;
  } cases[] = {
      {{7, 30, 90, 365, kMax}, {"1 weeks", "1 months", "3 months", "1 years"}},
      {{1, 40, 730, kMax}, {"1 days", "6 weeks", "2 years"}},
  };
  for (const TCase& c : cases) {
    TFileAgesEditor editor(nullptr, Ages(c.Stored));
    EXPECT_EQ(Shown(editor), c.Rows);
    editor.Apply();
    EXPECT_EQ(editor.DistributionList(), c.Stored);
    EXPECT_FALSE(editor.GetValuesChanged());
  }

  // Editing a row takes what it shows: 6 weeks are 42 days, 3 months 91; a row set below the one
  // above it does not move, the list is still ascending.
  TFileAgesEditor editor(nullptr, Ages({1, 40, 90, kMax}));
  auto rows = editor.Rows();
  auto* second = static_cast<TFileAgeIntervalEditor*>(rows[1]);
  second->SpinEdit()->setValue(7);
  EXPECT_TRUE(editor.GetValuesChanged());
  auto* third = static_cast<TFileAgeIntervalEditor*>(rows[2]);
  third->ComboBox()->setCurrentIndex(0); // 3 days
  editor.Apply();
  EXPECT_EQ(editor.DistributionList(), (std::vector<int64_t>{1, 3, 49, kMax}));
  auto written = Make<TFileAges>(std::vector<int64_t>{1, 2, kMax});
  editor.WriteTo(Ref<IFileAges>(written.Get()));
  EXPECT_EQ(written->GetAsString(), Make<TFileAges>(std::vector<int64_t>{1, 3, 49, kMax})->GetAsString());
}

TEST(FileAgeEditor, AddAndRemoveKeepTheListWhole) {
  TFileAgesEditor editor(nullptr, Ages({7, 30, 365, kMax}));
  editor.Rows()[1]->AddButton()->click();
  EXPECT_EQ(Shown(editor), (std::vector<std::string>{"1 weeks", "1 months", "1 months", "1 years"}));
  editor.Apply();
  EXPECT_EQ(editor.DistributionList(), (std::vector<int64_t>{7, 30, 30, 365, kMax}));

  TFileAgesEditor single(nullptr, Ages({7, kMax}));
  single.Rows()[0]->RemoveButton()->click();
  EXPECT_EQ(single.Rows().size(), 1u);
  EXPECT_FALSE(single.GetValuesChanged());
  editor.Rows()[0]->RemoveButton()->click();
  editor.Apply();
  EXPECT_EQ(editor.DistributionList(), (std::vector<int64_t>{30, 30, 365, kMax}));
}

} // namespace
