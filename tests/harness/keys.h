#pragma once
// A window driven by keys alone, as a user without a mouse drives it: each key goes to whatever
// has the focus.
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

// Whether the focus is on `target` or on a part of it (the line edit of a combo or date box).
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

// Alt with a letter of any alphabet, as a button's underlined letter is pressed.
inline void press_alt(QChar letter)
{
    QTest::sendKeyEvent(QTest::Click, QApplication::focusWidget(), Qt::Key(letter.toUpper().unicode()), QString(letter), Qt::AltModifier);
}
inline void press_mnemonic(const QString& letter) { press_alt(letter.at(0)); }

// Tab (Qt::Key_Backtab: Shift+Tab) until `target` has the focus; false when it does not come
// within 30 keys.
inline bool tab_to(const QWidget* target, Qt::Key key = Qt::Key_Tab)
{
    for (int i = 0; i < 30 && !holds_focus(target); ++i)
        press(key);
    return holds_focus(target);
}

}   // namespace pxtest
