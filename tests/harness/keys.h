#pragma once
// Keys as a keyboard sends them, for tests that drive the windows by keys alone.
#include <QString>
#include <QtTest>

namespace pxtest {

// Types text key by key, Cyrillic included (QTest::keyClicks passes Latin-1 only).
inline void type_text(QWidget* w, const QString& text)
{
    for (const QChar c : text) {
        QTest::sendKeyEvent(QTest::Press, w, Qt::Key_unknown, QString(c), Qt::NoModifier);
        QTest::sendKeyEvent(QTest::Release, w, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
}

}   // namespace pxtest
