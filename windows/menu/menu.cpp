/*
 * Shows the menu of one date in the upper grid and the dishes of the chosen row in the second. The
 * date picker holds the current date: activation, the buttons and the calendar set it first, and
 * load_menu then reads the menu for whatever it holds. Setting the date from code loads nothing by
 * itself, so those handlers must follow it with a load.
 */
#include "windows/menu/menu.h"

#include <QCalendarWidget>
#include <QPalette>
#include <QShortcut>

#include "core/calendar.h"
#include "core/client_state.h"
#include "core/school/school.h"
#include "ui_menu.h"
#include "windows/common/shell_window.h"
#include "windows/common/ui_support.h"

using namespace px;

TF4::TF4(QWidget* parent) : QWidget(parent), ui(new Ui::TF4)
{
    ui->setupUi(this);
    setObjectName(QStringLiteral("F4"));
    window_look(this, size());

    ui->DateMenu->setDisplayFormat(QLatin1String(kShortDateFormat));
    ui->DateMenu->setDate(QDate::currentDate());

    ui->strGr0->setColumns({256, 64, 64, 64, 64, 64, 64});
    // The dish numbers travel with each row; the user sees the name and the price only.
    for (int c = 2; c <= 6; ++c)
        ui->strGr0->setColumnHidden(c, true);
    ui->strGr0->setRows(std::vector<QStringList>(9));

    ui->strGr1->setColumns({192});
    ui->strGr1->setHeaderShown(false);
    ui->strGr1->setRows(std::vector<QStringList>(10));

    connect_guarded(ui->Button20, &QPushButton::clicked, this, &TF4::Button20Click);
    connect_guarded(ui->Button21, &QPushButton::clicked, this, &TF4::Button21Click);
    connect_guarded(ui->Button1, &QPushButton::clicked, this, &TF4::Button1Click);
    connect_guarded(ui->Button2, &QPushButton::clicked, this, &TF4::Button2Click);
    connect_guarded(ui->strGr0, &TextGrid::rowChosen, this, &TF4::strGr0Click);
    // A date chosen in the picker: a day clicked in its calendar, or a typed date confirmed
    // with Enter or by leaving the field.
    const auto calendarChosen = [this](QDate d) {
        // The date comes from the signal, so DateMenuChosen does not depend on the picker having
        // taken it over already. One choice may raise several of these signals; the repeats find
        // the date loaded and read nothing.
        guard([this, d] {
            ui->DateMenu->setDate(d);
            DateMenuChosen();
        });
    };
    connect(ui->DateMenu->calendarWidget(), &QCalendarWidget::clicked, this, calendarChosen);
    connect(ui->DateMenu->calendarWidget(), &QCalendarWidget::activated, this, calendarChosen);
    connect_guarded(ui->DateMenu, &QDateTimeEdit::editingFinished, this, &TF4::DateMenuChosen);

    // Escape closes the window as its close box does.
    connect(new QShortcut(QKeySequence(Qt::Key_Escape), this), &QShortcut::activated, this, &QWidget::close);

    ActivationRule::instance().watch(this, [this] { FormActivate(); });
}

TF4::~TF4()
{
    // The watch's callback uses this window and its ui, so it is removed before either goes.
    ActivationRule::instance().unwatch(this);
    delete ui;
}

void TF4::showOnce(QWidget* over)
{
    // Centred over the given window once only; later calls leave the window where the user moved
    // it. A call without a window does not use up that one placing.
    if (!placed_ && over) {
        const QRect f = over->frameGeometry();
        move(f.center() - QPoint(frameGeometry().width() / 2, frameGeometry().height() / 2));
        placed_ = true;
    }
    show();
    raise();
    activateWindow();
}

void TF4::FormActivate()
{
    guard([this] {
        // Each activation handled here returns to today's date, dropping a date picked before, and
        // reads the menu again even if the date is the same.
        ui->DateMenu->setDate(state().today);
        ui->Label1->setText(state().last_sync);
        load_menu();
    });
}

void TF4::load_menu()
{
    // Noted before the read, so after a failed one DateMenuChosen does not retry the same date,
    // while the buttons do.
    loaded_ = ui->DateMenu->date();
    std::optional<TextRows> items = school::menu_of(ui->DateMenu->date());
    ui->strGr0->setHeaderTexts({QStringLiteral("Название"), QStringLiteral("Цена"), QStringLiteral("nm1"), QStringLiteral("nm2"),
                                QStringLiteral("nm3"), QStringLiteral("nm4"), QStringLiteral("nm5")});
    // The grid never shows another date's menu, even when the statement failed; the
    // composition belongs to a row of the old list and goes with it.
    if (items)
        ui->strGr0->setRows(std::move(*items));
    else
        ui->strGr0->setRows(std::vector<QStringList>{});
    ui->strGr0->clearChoice();
    ui->strGr1->setRows(std::vector<QStringList>{});
}

void TF4::DateMenuChosen()
{
    if (ui->DateMenu->date() != loaded_)
        load_menu();
}

void TF4::strGr0Click()
{
    QStringList dishes;
    const int row = ui->strGr0->selectedRow();
    // Empty cells are skipped: "12", "", "7", "", "" gives the list 12, 7. With no row selected
    // (-1) the loop does not run and the list stays empty.
    for (int c = 2; c <= 6 && row >= 0; ++c) {
        const QString dish = ui->strGr0->cell(row, c);
        if (!dish.isEmpty())
            dishes << dish;
    }
    ui->strGr1->setRows(school::dish_names(dishes));
}

void TF4::Button20Click()
{
    ui->DateMenu->setDate(ui->DateMenu->date().addDays(-1));
    load_menu();
}

void TF4::Button21Click()
{
    // Steps one calendar day, days off included; Button2Click goes to the next working day
    // instead.
    ui->DateMenu->setDate(ui->DateMenu->date().addDays(1));
    load_menu();
}

void TF4::Button1Click()
{
    ui->DateMenu->setDate(state().today);
    load_menu();
}

void TF4::Button2Click()
{
    ui->DateMenu->setDate(state().next_work_day);
    load_menu();
}
