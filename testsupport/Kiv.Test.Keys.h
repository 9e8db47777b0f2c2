// Typing text into a widget as a keyboard does, any character: QTest::keyClicks knows only ASCII
// and stops the program on a path such as a TMPDIR with "ü" in it.
#pragma once

#include <QString>
#include <QTest>
#include <QWidget>

namespace kiv::test {

inline void TypeText(QWidget* pWidget, const QString& pText) {
  for (qsizetype i = 0; i < pText.size(); ++i) {
    const QChar c = pText.at(i);
    if (c.unicode() >= 0x20 && c.unicode() < 0x7f) {
      QTest::keyClick(pWidget, char(c.unicode()));
      continue;
    }
    // A character outside ASCII (both halves of a surrogate pair at once) as the text of one key.
    const qsizetype length = c.isHighSurrogate() && i + 1 < pText.size() ? 2 : 1;
    QTest::sendKeyEvent(QTest::Click, pWidget, Qt::Key_unknown, pText.mid(i, length), Qt::NoModifier);
    i += length - 1;
  }
}

} // namespace kiv::test
