/*
 * Brings test windows to the front and answers modal message boxes from a timer, which keeps
 * firing inside the nested event loop a modal box runs. Each poll looks at the active modal
 * widget, records a box it has not met before and queues the click that closes it.
 */
#include "tests/harness/messages.h"
#include "tests/harness/testdb.h"

#include <QAbstractButton>
#include <QApplication>
#include <QtTest>

namespace pxtest {

void activate(QWidget* w)
{
    w->show();
    w->raise();
    w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w));
    // The activation's handler runs from the event loop and asks the session; what it asked
    // is answered before the test goes on.
    QCoreApplication::processEvents();
    QVERIFY(wait_idle());
}

MessageCatcher::MessageCatcher(QList<QMessageBox::StandardButton> answers) : answers_(std::move(answers))
{
    connect(&timer_, &QTimer::timeout, this, &MessageCatcher::poll);
    timer_.start(5);
}

void MessageCatcher::poll()
{
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || !box->isVisible() || box->property("pxtest_seen").toBool())
        return;
    // The mark keeps later polls, 5 ms apart, from recording the same box again and using up
    // another answer.
    box->setProperty("pxtest_seen", true);
    texts << box->text();
    titles << box->windowTitle();
    icons << box->icon();
    buttons << box->standardButtons();
    const QMessageBox::StandardButton which = answers_.isEmpty() ? QMessageBox::Ok : answers_.takeFirst();
    QAbstractButton* b = box->button(which);
    // The click runs from the event loop after poll() has returned; with the box as context it is
    // dropped if the box is destroyed first.
    QTimer::singleShot(0, box, [box, b] {
        if (b)
            b->click();
        else
            box->reject();
    });
}

}   // namespace pxtest
