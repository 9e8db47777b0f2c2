#include "ui/controls/Kiv.UI.TextElision.h"

namespace kiv {

QString ElideAtWords(const QString& pText, const QFontMetrics& pMetrics, int pWidth) {
  if (pMetrics.horizontalAdvance(pText) <= pWidth) return pText;
  const QString ellipsis = QString(QChar(0x2026));
  QString kept = pText;
  for (;;) {
    int blank = kept.lastIndexOf(' ');
    while (blank > 0 && kept[blank - 1] == ' ') --blank;
    if (blank <= 0) break;
    kept.truncate(blank);
    // A word that ends in an opening bracket or a separator is no word to end on.
    while (!kept.isEmpty() && QString("([{-/,;:").contains(kept.back())) kept.chop(1);
    if (!kept.isEmpty() && pMetrics.horizontalAdvance(kept + ellipsis) <= pWidth) return kept + ellipsis;
  }
  return pMetrics.elidedText(pText, Qt::ElideRight, pWidth);
}

} // namespace kiv
