#pragma once
// The canteen menu of one date with the dishes of each item.
#include <QDate>
#include <QList>
#include <memory>

#include "core/school/records.h"
#include "core/session.h"
#include "windows/common/secondary_window.h"

namespace Ui {
class MenuWindow;
}

class MenuWindow : public px::SecondaryWindow {
    Q_OBJECT
public:
    // Not modal; the first show centres it over the window it is opened from.
    explicit MenuWindow(px::Session& session, QWidget* parent = nullptr);
    ~MenuWindow() override;

    // Each activation shows the menu of the session's today.
    void onActivated();
    void loadMenu();
    // An item chosen in the list shows its dishes.
    void onItemClicked();
    // A date chosen in the picker loads its menu (unless that date is the one shown).
    void onDateChosen();
    void onPreviousDayClicked();
    void onNextDayClicked();
    void onTodayClicked();
    void onTomorrowClicked();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void connectCalendar();

    px::Session& session_;
    std::unique_ptr<Ui::MenuWindow> ui;
    QDate loaded_;   // the date of the menu on show
    QList<px::school::MenuItem> items_;   // the items the grid lists, in its order
    bool calendarConnected_ = false;
    int menuAsked_ = 0;   // menus asked for: an older answer is not shown
    int dishesAsked_ = 0;   // the same for the dishes of a menu item
};
