#pragma once
// Answers the program's modal message boxes during a test and records their texts.
#include <QMessageBox>
#include <QObject>
#include <QStringList>
#include <QTimer>

class QWidget;

namespace pxtest {

// Shows a window, brings it up and waits until it is the active window (a real switch, as a
// user's click would make it).
void activate(QWidget* w);

class MessageCatcher : public QObject {
    Q_OBJECT
public:
    // Each box is answered with the next button of `answers` (OK when they run out).
    explicit MessageCatcher(QList<QMessageBox::StandardButton> answers = {});
    QStringList texts;
    QStringList titles;
    QList<QMessageBox::Icon> icons;
    QList<QMessageBox::StandardButtons> buttons;

private:
    void poll();
    QTimer timer_;
    QList<QMessageBox::StandardButton> answers_;
};

}   // namespace pxtest
