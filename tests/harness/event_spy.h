#pragma once
// Sees every event of one object before it does, and lets it through.
#include <QObject>
#include <functional>

namespace pxtest {

class EventSpy : public QObject {
public:
    EventSpy(QObject* target, std::function<void(QEvent*)> f) : f_(std::move(f)) { target->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* e) override
    {
        f_(e);
        return false;
    }

private:
    std::function<void(QEvent*)> f_;
};

}   // namespace pxtest
