// The main program's options: the column set of the main views and of every output medium.
#pragma once

#include "Kiv.ViewTypes.Columns.h"

#include <string>

namespace kiv {

// The factory columns of the directory tree and of every medium, and the repair of text widths
// that older option files kept in pixels.
class TColumns : public TViewTypeColumns {
public:
  explicit TColumns(TMediaTypes pMediaTypes = {});

  static Ref<TColumns> Create() { return TViewTypeColumns::Create<TColumns>(); }

  // Without pForce a set that holds columns keeps them; with it the 30 factory columns return.
  void InitializeColumns(bool pForce) override;
  TColumnInfo GetColumnInfo(const Ref<IColumn>& pColumn) override;
  // Text and CSV widths above 80 characters for the size column in a file older than 7.1 were
  // pixels: every text and CSV width is divided by 8.
  bool ReadProperties(IOptionsReaderWriter& pReader, const std::string& pPrefix) override;

  std::string ClassName() const override { return "TColumns"; }

protected:
  // Non-metric locales print the name column wider.
  virtual bool LocaleIsMetric();
};

} // namespace kiv
