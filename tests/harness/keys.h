#pragma once
// Keys as a keyboard sends them, for tests that drive the windows by keys alone.
#include <QApplication>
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

// True when the focus is on `target` or on a part of it (the line edit of a combo box).
inline bool holds_focus(const QWidget* target)
{
    const QWidget* f = QApplication::focusWidget();
    return f && (f == target || target->isAncestorOf(f));
}

// A key pressed where the focus is.
inline void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QTest::keyClick(QApplication::focusWidget(), key, modifiers);
}

// Presses `key` (Tab or Shift+Tab) until `target` has the focus, at most 20 times.
inline bool tab_to(const QWidget* target, Qt::Key key = Qt::Key_Tab)
{
    for (int i = 0; i < 20 && !holds_focus(target); ++i)
        press(key);
    return holds_focus(target);
}

// Alt and the letter a caption underlines, where the focus is.
inline void press_mnemonic(const QString& letter)
{
    QTest::sendKeyEvent(QTest::Click, QApplication::focusWidget(), Qt::Key(letter.toUpper().at(0).unicode()), letter, Qt::AltModifier);
}

}   // namespace pxtest
