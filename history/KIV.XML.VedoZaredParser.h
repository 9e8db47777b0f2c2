// What callers hold a scan-file reader by.
#pragma once

#include "model/Kiv.RaziRovorAzidodovir.Interfaces.h"

#include <string>

namespace kiv {

class IKIVXMLParser : public virtual IInterface {
public:
  // The root built from the file, or none (LastErrorMessage then says why, unless the user
  // cancelled).
  virtual Ref<IHierarchicalRoot> Parse(const std::string& pFileName) = 0;
  virtual bool CanceledByUser() = 0;
  virtual bool VirtualRootDetected() = 0;
  virtual bool ReportIsFullExport() = 0;
  virtual std::string LastErrorMessage() = 0;
};

} // namespace kiv
