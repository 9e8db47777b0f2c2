// The editor of the file-age interval bounds: one row per bound (a number and a unit of days,
// weeks, months or years) with buttons to add a row after it or remove it. A row the user did not
// touch keeps its stored day count, which the unit split alone would round (40 days show as 6
// weeks).
#pragma once

#include "model/Kiv.RaziRovorAzidodovir.Interfaces.h"

#include <QScrollArea>

#include <functional>
#include <vector>

class QComboBox;
class QToolButton;
class QVBoxLayout;

namespace kiv {

class TKivSpinEditEx;
class TDistributionListEditor;

class TDistributionIntervalEditor : public QWidget {
public:
  explicit TDistributionIntervalEditor(TDistributionListEditor* pEditor);
  virtual int64_t GetValue() const = 0;
  virtual void SetValue(int64_t pValue) = 0;
  QToolButton* AddButton() const { return fAdd; }
  QToolButton* RemoveButton() const { return fRemove; }

protected:
  TDistributionListEditor* fEditor;
  QToolButton* fAdd;
  QToolButton* fRemove;
};

class TFileAgeIntervalEditor : public TDistributionIntervalEditor {
public:
  explicit TFileAgeIntervalEditor(TDistributionListEditor* pEditor);
  // The stored days while the row is untouched, else the number times its unit's days.
  int64_t GetValue() const override;
  void SetValue(int64_t pValue) override;
  TKivSpinEditEx* SpinEdit() const { return fSpin; }
  QComboBox* ComboBox() const { return fCombo; }
  void focusInEvent(QFocusEvent* pEvent) override;

private:
  void Edited();
  TKivSpinEditEx* fSpin;
  QComboBox* fCombo;
  int64_t fStoredDays = 0;
  bool fEdited = false;
  int fUpdating = 0;
};

class TDistributionListEditor : public QScrollArea {
public:
  explicit TDistributionListEditor(QWidget* pParent = nullptr);

  const std::vector<int64_t>& DistributionList() const { return fList; }
  bool GetValuesChanged() const { return fValuesChanged; }
  void SetValuesChanged(bool pValue);
  std::function<void()> OnValuesChanged;

  // The rows' values plus the closing bound, ascending; nothing without rows.
  void Apply();
  std::vector<TDistributionIntervalEditor*> Rows() const;
  void AddRowAfter(TDistributionIntervalEditor* pRow);
  void RemoveRow(TDistributionIntervalEditor* pRow);

protected:
  virtual TDistributionIntervalEditor* CreateIntervalEditor() = 0;
  // Rows for every bound but the closing one.
  void BuildRows();
  std::vector<int64_t> fList;
  int64_t fMaxBorderValue = 2147483647;

private:
  QWidget* fBody;
  QVBoxLayout* fRows;
  bool fValuesChanged = false;
};

class TFileAgesEditor : public TDistributionListEditor {
public:
  TFileAgesEditor(QWidget* pParent, const Ref<IFileAges>& pFileAges);
  // The edited bounds into pFileAges (after Apply).
  void WriteTo(const Ref<IFileAges>& pFileAges) const;

protected:
  TDistributionIntervalEditor* CreateIntervalEditor() override;
};

} // namespace kiv
