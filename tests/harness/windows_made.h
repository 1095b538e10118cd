#pragma once
// Every window of the program as the program makes it, without what its activation would
// load: for the tests that look at forms with no server behind them.
#include <QWidget>
#include <functional>
#include <memory>

#include "tests/harness/testdb.h"
#include "windows/address/address_picker.h"
#include "windows/common/ui_support.h"
#include "windows/editor/pupil_editor.h"
#include "windows/main/main_window.h"
#include "windows/menu/menu_window.h"
#include "windows/statement/statement_window.h"

namespace pxtest {

using WindowMaker = std::function<std::unique_ptr<QWidget>()>;

template <class Window, class... Args>
std::unique_ptr<QWidget> made(Args&... args)
{
    auto w = std::make_unique<Window>(args...);
    px::ActivationRule::instance().unwatch(w.get());
    return w;
}

// Named as the forms' files are, without ".ui".
inline QList<std::pair<const char*, WindowMaker>> all_windows()
{
    return {
        {"main_window", [] { return made<MainWindow>(session()); }},
        {"menu_window", [] { return made<MenuWindow>(session()); }},
        {"pupil_editor", [] { return made<PupilEditor>(session()); }},
        {"address_picker", [] { return made<AddressPicker>(); }},
        {"statement_window", [] { return made<StatementWindow>(session()); }},
    };
}

}   // namespace pxtest
