#include "windows/menu/menu_window.h"

#include <QCalendarWidget>
#include <QPalette>

#include "core/calendar.h"
#include "core/school/school.h"
#include "core/session.h"
#include "ui_menu_window.h"
#include "windows/common/shell_window.h"
#include "windows/common/ui_support.h"

using namespace px;

namespace {

// What the grids show of each record, column by column: an item's name and price, and its
// dish numbers in hidden columns; a dish's name.
QStringList item_cells(const school::MenuItem& item)
{
    QStringList cells{item.name, item.price};
    for (const QString& dish : item.dishNumbers)
        cells << dish;
    return cells;
}

QStringList dish_cells(const school::Dish& dish)
{
    return {dish.name};
}

}   // namespace

MenuWindow::MenuWindow(Session& session, QWidget* parent) : SecondaryWindow(Placement::OverOpener, parent), session_(session), ui(std::make_unique<Ui::MenuWindow>())
{
    ui->setupUi(this);
    setObjectName(QStringLiteral("menuWindow"));
    window_look(this);

    ui->dateEdit->setDisplayFormat(QLatin1String(kShortDateFormat));
    ui->dateEdit->setDate(QDate::currentDate());

    ui->itemsGrid->setColumns({256, 64, 64, 64, 64, 64, 64});
    // The dish numbers travel with each row; the user sees the name and the price only.
    for (int c = 2; c <= 6; ++c)
        ui->itemsGrid->setColumnHidden(c, true);
    ui->itemsGrid->setRows(std::vector<QStringList>(9));

    ui->dishesGrid->setColumns({192});
    ui->dishesGrid->setHeaderShown(false);
    ui->dishesGrid->setRows(std::vector<QStringList>(10));

    connect_guarded(ui->previousDayButton, &QPushButton::clicked, this, &MenuWindow::onPreviousDayClicked);
    connect_guarded(ui->nextDayButton, &QPushButton::clicked, this, &MenuWindow::onNextDayClicked);
    connect_guarded(ui->todayButton, &QPushButton::clicked, this, &MenuWindow::onTodayClicked);
    connect_guarded(ui->tomorrowButton, &QPushButton::clicked, this, &MenuWindow::onTomorrowClicked);
    connect_guarded(ui->itemsGrid, &TextGrid::rowChosen, this, &MenuWindow::onItemClicked);
    // A date chosen in the picker: a day clicked in its calendar, or a typed date confirmed
    // with Enter or by leaving the field. The calendar is made when the user first reaches for
    // it, by mouse or key (making it loads Qt's image readers for its arrows).
    ui->dateEdit->installEventFilter(this);
    connect_guarded(ui->dateEdit, &QDateTimeEdit::editingFinished, this, &MenuWindow::onDateChosen);

    ActivationRule::instance().watch(this, [this] { onActivated(); });
}

MenuWindow::~MenuWindow()
{
    ActivationRule::instance().unwatch(this);
}

bool MenuWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == ui->dateEdit && !calendarConnected_)
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::KeyPress:
        case QEvent::ShortcutOverride:
            connectCalendar();
            break;
        default:
            break;
        }
    return SecondaryWindow::eventFilter(watched, event);
}

void MenuWindow::connectCalendar()
{
    calendarConnected_ = true;
    const auto calendarChosen = [this](QDate d) {
        guard([this, d] {
            ui->dateEdit->setDate(d);
            onDateChosen();
        });
    };
    connect(ui->dateEdit->calendarWidget(), &QCalendarWidget::clicked, this, calendarChosen);
    connect(ui->dateEdit->calendarWidget(), &QCalendarWidget::activated, this, calendarChosen);
}

void MenuWindow::onActivated()
{
    guard([this] {
        ui->dateEdit->setDate(session_.today());
        ui->syncLabel->setText(session_.lastSync());
        loadMenu();
    });
}

void MenuWindow::loadMenu()
{
    loaded_ = ui->dateEdit->date();
    ui->itemsGrid->setHeaderTexts({QStringLiteral("Название"), QStringLiteral("Цена"), QStringLiteral("nm1"), QStringLiteral("nm2"),
                                   QStringLiteral("nm3"), QStringLiteral("nm4"), QStringLiteral("nm5")});
    // Dates can be stepped through faster than the server answers: only the newest date's
    // answer is shown.
    const int asked = ++menuAsked_;
    session_.ask(
        this, [date = loaded_] { return school::menu_of(date); },
        [this, asked](school::Read<QList<school::MenuItem>> items) {
            if (asked != menuAsked_)
                return;
            guard([&] {
                // The grid never shows another date's menu, even when the statement failed;
                // the composition belongs to a row of the old list and goes with it.
                items_ = items.ok() ? std::move(items.value) : QList<school::MenuItem>{};
                ui->itemsGrid->setRows(text_rows(items_, 2 + school::MenuItem::kDishPlaces, &item_cells));
                ui->itemsGrid->clearChoice();
                ++dishesAsked_;   // an answer for a row of the old list is not shown
                ui->dishesGrid->setRows(std::vector<QStringList>{});
            });
        });
}

void MenuWindow::onDateChosen()
{
    if (ui->dateEdit->date() != loaded_)
        loadMenu();
}

void MenuWindow::onItemClicked()
{
    const int row = ui->itemsGrid->selectedRow();
    QStringList numbers;
    if (row >= 0 && row < items_.size())
        for (const QString& number : items_.at(row).dishNumbers)
            if (!number.isEmpty())
                numbers << number;
    const int asked = ++dishesAsked_;
    session_.ask(
        this, [numbers] { return school::dishes(numbers); },
        [this, asked](const school::Read<QList<school::Dish>>& dishes) {
            // A dish whose look-up failed is left out; the others still show.
            if (asked == dishesAsked_)
                ui->dishesGrid->setRows(text_rows(*dishes, 1, &dish_cells));
        });
}

void MenuWindow::onPreviousDayClicked()
{
    ui->dateEdit->setDate(ui->dateEdit->date().addDays(-1));
    loadMenu();
}

void MenuWindow::onNextDayClicked()
{
    ui->dateEdit->setDate(ui->dateEdit->date().addDays(1));
    loadMenu();
}

void MenuWindow::onTodayClicked()
{
    ui->dateEdit->setDate(session_.today());
    loadMenu();
}

void MenuWindow::onTomorrowClicked()
{
    ui->dateEdit->setDate(session_.nextWorkDay());
    loadMenu();
}
