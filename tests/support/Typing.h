#pragma once
// Typing as a user does: one key event a character (QTest::keyClicks asserts on Cyrillic text).

#include <QString>
#include <QTest>
#include <QWidget>

namespace nortap::test {

inline void type(QWidget *w, const QString &text) {
    for (QChar ch : text)
        QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, QString(ch), Qt::NoModifier);
}

} // namespace nortap::test
