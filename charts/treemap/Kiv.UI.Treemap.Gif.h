// A GIF89a writer (Qt reads GIF but cannot write it): one frame, a palette of at most 256
// colours, LZW-compressed, the bottom-left pixel's colour marked transparent as the picture
// classes of the platform did.
#pragma once

#include <string>

class QImage;
class QString;

namespace kiv {

// False with a reason when the file cannot be written.
bool WriteGifImage(const QImage& pImage, const std::string& pPath, QString& pReason);

} // namespace kiv
