#pragma once
// What the windows share: messages, the handler guard, number conversion, the wait that
// keeps window messages flowing, the activation rule and ending the program.
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <stdexcept>
#include <vector>

#include "core/main_loop.h"
#include "core/numbers.h"

namespace px {

// The application title: task bar text and caption of every plain message.
QString app_title();

// A plain message: application title as caption, the text, one OK button, no icon.
void show_message(const QString& text, QWidget* parent = nullptr);
// An OK/Cancel question; true for OK.
bool ask(const QString& text, QMessageBox::Icon icon = QMessageBox::Warning, QWidget* parent = nullptr);

// Runs a handler body; an exception that escapes it is shown as the error report (a plain
// message with its text) and the rest of the handler is skipped.
void guard(const std::function<void()>& body);

// Connects a signal to a handler of `receiver` that runs inside guard().
template <class Sender, class Signal, class Receiver>
void connect_guarded(Sender* sender, Signal signal, Receiver* receiver, void (Receiver::*handler)())
{
    QObject::connect(sender, signal, receiver, [receiver, handler] { guard([=] { (receiver->*handler)(); }); });
}

// The busy cursor while the session works on what was asked of it.
class Session;
void show_busy_cursor_while_working(Session& session);

// The activation rule: a watched window's handler runs when the window becomes the
// application's active window on its first show, or when activation comes to it from
// another of the watched windows. It does not run when a message box or another dialog
// closes, nor when the user comes back from another application.
class ActivationRule : public QObject {
    Q_OBJECT
public:
    static ActivationRule& instance();
    void watch(QWidget* window, std::function<void()> onActivate);
    void unwatch(QWidget* window);
    // The last non-null active window that was seen (for tests and diagnostics).
    QWidget* lastActive() const { return last_; }

protected:
    bool eventFilter(QObject* obj, QEvent* ev) override;

private:
    ActivationRule();
    struct Watched {
        QPointer<QWidget> window;
        std::function<void()> onActivate;
        bool seen;   // has been active before
    };
    Watched* find(const QWidget* w);
    std::vector<Watched> watched_;
    QPointer<QWidget> last_;
    bool hadActive_ = false;   // some window has been active before
    bool lastWatched_ = false;   // the last active window was one of the watched ones
    bool installed_ = false;
};

}   // namespace px
