#pragma once
// Runs an action at the first idle pass of the event loop after a window's first activation:
// the activation posts the start-up as a zero-time call; a zero-time call posted after it
// runs once that is done, and a zero-time timer started there fires once the painting is.
// Used by POLDIX_EXIT_WHEN_IDLE and by the minimal window the launch benchmark compares with,
// so that both end at the same moment. Header only: the minimal window links Qt alone.
#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <utility>

namespace px {

class FirstIdle : public QObject {
public:
    FirstIdle(QWidget* window, std::function<void()> action)
    {
        window->installEventFilter(this);
        idle_.setSingleShot(true);
        connect(&idle_, &QTimer::timeout, this, std::move(action));
    }

protected:
    bool eventFilter(QObject* obj, QEvent* ev) override
    {
        if (ev->type() == QEvent::WindowActivate && !armed_) {
            armed_ = true;
            obj->removeEventFilter(this);
            QTimer::singleShot(0, this, [this] { idle_.start(0); });
        }
        return false;
    }

private:
    QTimer idle_;
    bool armed_ = false;
};

}   // namespace px
