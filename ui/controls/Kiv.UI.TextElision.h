// Shortening a label to the room it has: whole words followed by "…", so that a caption is never
// cut inside a word; a first word that alone does not fit loses its end to the "…".
#pragma once

#include <QFontMetrics>
#include <QString>

namespace kiv {

// pText when it fits into pWidth pixels.
QString ElideAtWords(const QString& pText, const QFontMetrics& pMetrics, int pWidth);

} // namespace kiv
