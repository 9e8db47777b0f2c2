// Rows of a fixture list for the filter bar's tests: names, sizes, dates and attributes by
// column, and waiting on the event loop for a condition.
#pragma once

#include "scan/enumerators/Kiv.Enumerators.Interfaces.h"
#include "lib/core/Kiv.MainThread.h"
#include "lib/core/Kiv.MetaData.Helper.h"
#include "shell/namespace/Kiv.Shell.Types.h"

#include <QCoreApplication>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace kiv::filter_test {

inline TShellColumnId Col(TViewType pViewType) { return TMetaDataHelper::FromViewType(pViewType); }

class TRow : public TInterfacedObject, public virtual IMetaDataFormatter {
public:
  std::map<uint32_t, std::string> Texts;
  std::map<uint32_t, int64_t> Values;
  std::string GetFormattedString(const TShellColumnId& pColumn) override {
    auto it = Texts.find(pColumn.PropertyId);
    return it == Texts.end() ? std::string() : it->second;
  }
  int64_t GetPlainValue(const TShellColumnId& pColumn) override {
    auto it = Values.find(pColumn.PropertyId);
    return it == Values.end() ? 0 : it->second;
  }
};

inline Ref<IMetaDataFormatter> Row(const std::string& pName, int64_t pSize, int64_t pLastChange = 0, uint32_t pAttributes = 0) {
  Ref<TRow> row = Make<TRow>();
  row->Texts[static_cast<uint32_t>(TViewType::vt_Name)] = pName;
  row->Values[static_cast<uint32_t>(TViewType::vt_Size)] = pSize;
  row->Values[static_cast<uint32_t>(TViewType::vt_Allocated)] = pSize;
  row->Values[static_cast<uint32_t>(TViewType::vt_LastChange)] = pLastChange;
  row->Values[static_cast<uint32_t>(TViewType::vt_Attributes)] = pAttributes;
  return Ref<IMetaDataFormatter>(row);
}

inline std::string NameOf(const Ref<IMetaDataFormatter>& pRow) { return pRow->GetFormattedString(Col(TViewType::vt_Name)); }

// Runs the event loop and the main-thread queue until pDone holds (false after a generous limit).
inline bool WaitUntil(const std::function<bool()>& pDone, std::chrono::milliseconds pLimit = std::chrono::seconds(30)) {
  const auto end = std::chrono::steady_clock::now() + pLimit;
  while (!pDone()) {
    if (std::chrono::steady_clock::now() > end) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    TMainThreadQueue::CheckSynchronize(std::chrono::milliseconds(5));
  }
  return true;
}

} // namespace kiv::filter_test
