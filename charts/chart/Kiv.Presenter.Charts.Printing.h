// One view printed as a page: the export header of an element at the top, the view's picture
// below it (three quarters of the printable width, centred, one pixel per 0.1 mm) and a footer of
// the header line and the export time without a page number. Charts and the treemap print so.
#pragma once

#include "model/Kiv.RaziRovorAzidodovir.Interfaces.h"

#include <cstdint>
#include <functional>
#include <string>

namespace kiv {

class TKIVVedoZaredGlobalOptions;

// Writes a PNG picture of the width (pixels) to the path; false leaves the picture out.
using TWriteViewPicture = std::function<bool(const std::string& pPath, int32_t pWidth)>;

// Prints on the program's printer, asking for one when pShowPrintDialog is set or none is chosen.
// False when the user cancelled the dialog; the job ends when this returns, also when drawing
// fails (the failure propagates).
bool PrintViewPage(bool pShowPrintDialog, const Ref<IHierarchicalElement>& pHeaderElement,
                   const TWriteViewPicture& pWritePicture, Ref<TKIVVedoZaredGlobalOptions> pOptions = nullptr);

} // namespace kiv
