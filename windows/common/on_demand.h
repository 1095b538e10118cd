#pragma once
// A window made the first time it is needed. Most sessions open few of the secondary
// windows, and each one made at start costs the start its form, its fonts and its icons.
#include <QPointer>
#include <functional>
#include <utility>

namespace px {

template <class Window>
class OnDemand {
public:
    using Make = std::function<Window*()>;

    // A window made already (or none): get() gives it as it is.
    void set(Window* made)
    {
        made_ = made;
        make_ = nullptr;
    }
    // The window is made by `make` on the first get(), and made anew if it was destroyed.
    void setMaker(Make make)
    {
        made_ = nullptr;
        make_ = std::move(make);
    }
    Window* get()
    {
        if (!made_ && make_)
            made_ = make_();
        return made_;
    }
    // The window if it was made, without making it.
    Window* made() const { return made_; }

private:
    QPointer<Window> made_;
    Make make_;
};

}   // namespace px
