// The main window's ledgers of receipts and write-offs, and the boxes of the meal planning of two
// days (its rules: core/planning_model).
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>

#include "core/calendar.h"
#include "core/school/balance_warning.h"
#include "core/school/school.h"
#include "core/session.h"
#include "ui_main_window.h"
#include "windows/common/paged_list.h"
#include "windows/common/shell_window.h"
#include "windows/common/text_grid.h"
#include "windows/common/ui_support.h"
#include "windows/main/main_window.h"

using namespace px;

namespace {

// What the grids show of each record, column by column.
QStringList receipt_cells(const school::Receipt& r)
{
    return {r.date, r.kind, r.amount, r.comment, r.id};
}

QStringList write_off_cells(const school::WriteOff& w)
{
    // A waiting order stored without a charge (the program's own are stored with "0.00")
    // would look free: it shows what it will cost, its menu item's price, marked as expected.
    // The stored amount stays as it is.
    QString amount = w.amount;
    if (school::needs_price(school::DayOrder{w.status, w.amount, w.menuPrice}) && !w.menuPrice.isEmpty())
        amount = MainWindow::expectedAmount(w.menuPrice);
    return {w.date, w.setMeal, amount, w.status, w.comment, w.id};
}

}   // namespace

void MainWindow::setLedgerHeaders()
{
    ui->receiptsGrid->setHeaderTexts({QStringLiteral("Дата"), QStringLiteral("Вид поступления"), QStringLiteral("Сумма поступления"),
                                      QStringLiteral("Комментарий"), QStringLiteral("ID")});
    ui->writeOffsGrid->setHeaderTexts({QStringLiteral("Дата"), QStringLiteral("Блюдо/Комплекс"), QStringLiteral("Сумма руб."),
                                       QStringLiteral("Статус"), QStringLiteral("Комментарий"), QStringLiteral("ID")});
}

void MainWindow::showReceipts(const school::Read<QList<school::Receipt>>& receipts, const QString& account, int count)
{
    if (receipts.ok())   // a failed statement keeps the rows shown before (and the pages still to come of them)
        receiptsList_->showFirst(school::receipts_sql(account), text_rows(*receipts, 5, &receipt_cells), count);
}

void MainWindow::showWriteOffs(const school::Read<QList<school::WriteOff>>& writeOffs)
{
    if (writeOffs.ok())   // a failed statement keeps the rows shown before
        ui->writeOffsGrid->setRows(text_rows(*writeOffs, 6, &write_off_cells));
}

void MainWindow::loadReceipts()
{
    const int count = receiptsList_->firstPageRows();
    const QString account = session_.account().number;
    setLedgerHeaders();
    session_.ask(
        this, [account, count] { return school::receipts(account, count); },
        [this, account, count](const school::Read<QList<school::Receipt>>& receipts) { guard([&] { showReceipts(receipts, account, count); }); });
}

void MainWindow::loadWriteOffs()
{
    const Session& s = session_;
    setLedgerHeaders();
    session_.ask(
        this, [account = s.account().number] { return school::write_offs(account); },
        [this](const school::Read<QList<school::WriteOff>>& writeOffs) {
            guard([&] {
                showWriteOffs(writeOffs);
                planning_.showStored(writeOffs, session_.today(), session_.nextWorkDay());
                showChoices();
            });
        });
}

// What one read of the ledgers gives: the rows, and the planning as they leave it (the job
// works on a copy; the boxes are disabled meanwhile, so no choice is lost by taking it).
struct MainWindow::Ledgers {
    int receiptRows = 0;   // asked for; 0: the receipts were not read
    school::Read<QList<school::Receipt>> receipts;
    school::Read<QList<school::WriteOff>> writeOffs;
    PlanningModel planning;
    QString replaced;   // the sentence about a choice not kept
    std::optional<qint64> lacking;
};

void MainWindow::readLedgers(bool withReceipts, std::function<void()> done)
{
    const Session& s = session_;
    const Account a = s.account();
    const QDate today = s.today(), next = s.nextWorkDay();
    const bool present = !s.lastStart().accountMissing;
    const int count = withReceipts ? receiptsList_->firstPageRows() : 0;
    setLedgerHeaders();
    session_.ask(
        this,
        [a, today, next, present, count, planning = planning_]() mutable {
            Ledgers l;
            l.receiptRows = count;
            if (count > 0)
                l.receipts = school::receipts(a.number, count);
            l.writeOffs = school::write_offs(a.number);
            if (count > 0)
                l.replaced = planning.prepare(l.writeOffs, today, next, present);
            else
                planning.reload(l.writeOffs, today, next, present);
            l.lacking = planning.shortfall(a.number, a.balance);
            l.planning = std::move(planning);
            return l;
        },
        [this, account = a.number, done = std::move(done)](Ledgers l) {
            guard([&] {
                if (l.receiptRows > 0)
                    showReceipts(l.receipts, account, l.receiptRows);
                showWriteOffs(l.writeOffs);
                planning_ = std::move(l.planning);
                showPlanning();
                if (!l.replaced.isEmpty())
                    showStatus(l.replaced);
                showShortfall(l.lacking && *l.lacking > 0 ? school::shortfall_sentence(*l.lacking) : QString());
            });
            if (done)
                done();
        });
}

void MainWindow::preparePlanning(std::function<void()> done)
{
    const Session& s = session_;
    {
        const QSignalBlocker b0(ui->todayStatusBox), b1(ui->nextDayStatusBox), b2(ui->todayMealBox), b3(ui->nextDayMealBox);
        // The lists are refilled only when they differ (a refill repaints the box); the boxes
        // then show the model's choices again.
        auto fill = [](QComboBox* box, const QStringList& items) {
            QStringList now;
            for (int i = 0; i < box->count(); ++i)
                now << box->itemText(i);
            if (now != items) {
                box->clear();
                box->addItems(items);
            }
        };
        const QStringList meals = PlanningModel::setMeals(s);
        for (int day = 0; day < PlanningModel::kDays; ++day) {
            fill(statusBox(day), PlanningModel::statuses());
            fill(mealBox(day), meals);
        }
    }
    ui->todayDateLabel->setText(short_date(s.today()));
    ui->nextDayDateLabel->setText(short_date(s.nextWorkDay()));
    readLedgers(true, std::move(done));
}

void MainWindow::reloadWriteOffs()
{
    // The boxes show what is stored now, not what was picked before the write.
    readLedgers(false, {});
}

QComboBox* MainWindow::mealBox(int day) const { return day == 0 ? ui->todayMealBox : ui->nextDayMealBox; }

QComboBox* MainWindow::statusBox(int day) const { return day == 0 ? ui->todayStatusBox : ui->nextDayStatusBox; }

void MainWindow::showChoices()
{
    // Each box is set only when it differs, so an unchanged one is not repainted; the
    // model already holds what is set here.
    auto show = [](QComboBox* box, const QString& text) {
        if (box->currentText() != text || box->currentIndex() != -1) {
            const QSignalBlocker block(box);
            box->setCurrentIndex(-1);
            box->setEditText(text);
        }
    };
    for (int day = 0; day < PlanningModel::kDays; ++day) {
        show(mealBox(day), planning_.day(day).chosen.setMeal);
        show(statusBox(day), planning_.day(day).chosen.status);
    }
}

void MainWindow::showPlanning()
{
    showChoices();
    // Without the account nothing can be planned, edited or reported; a served day is
    // locked. Setting a control to what it is already repaints nothing.
    for (QWidget* c : std::initializer_list<QWidget*>{ui->confirmButton, ui->editPupilButton, ui->statementButton})
        setAvailable(c, planning_.hasAccount());
    for (int day = 0; day < PlanningModel::kDays; ++day) {
        setAvailable(mealBox(day), planning_.day(day).open);
        setAvailable(statusBox(day), planning_.day(day).open);
    }
}

void MainWindow::forwardChoice(int day)
{
    planning_.choose(day, {mealBox(day)->currentText(), statusBox(day)->currentText()});
}

void MainWindow::showShortfall(const QString& sentence)
{
    // Set only when it changes: a new text or style sheet repaints, a line shown or hidden
    // fits the window again.
    if (sentence == shortfall_)
        return;
    ui->balanceWarning->setText(sentence);
    if (ui->balanceWarning->isHidden() != sentence.isEmpty()) {
        ui->balanceWarning->setVisible(!sentence.isEmpty());
        refit_window(this, ui->balanceWarning);
    }
    if (sentence.isEmpty() != shortfall_.isEmpty())
        ui->balanceLabel->setStyleSheet(sentence.isEmpty() ? balanceStyle_ : shortfallBalanceStyle());
    shortfall_ = sentence;
}

// ---- status guard and key blocking ----

void MainWindow::onStatusChosen(int day)
{
    forwardChoice(day);
    const QString refusal = planning_.statusPicked(day);
    if (refusal.isEmpty())
        return;
    show_message(refusal, this);
    showChoices();
}

void MainWindow::onStatusLeft(int day)
{
    forwardChoice(day);
    planning_.statusLeft(day);
    showChoices();
}

bool MainWindow::blockKey(QComboBox* box, QKeyEvent* e, bool opensList)
{
    // Arrow keys, Tab and the like pick entries or move on; anything that would put or
    // remove a character in the edit part is taken away.
    const bool edits = !e->text().isEmpty() || e->key() == Qt::Key_Delete || e->key() == Qt::Key_Backspace
        || e->matches(QKeySequence::Paste) || e->matches(QKeySequence::Cut);
    if (!edits)
        return false;
    // By the key, not its text: Shift+Tab's text is a control character of its own.
    switch (e->key()) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
        return false;
    default:
        break;
    }
    if (opensList && !e->text().isEmpty() && !e->modifiers().testFlag(Qt::ControlModifier))
        box->showPopup();
    return true;
}

bool MainWindow::todayMealKeyPress(QKeyEvent* e) { return blockKey(ui->todayMealBox, e, false); }
bool MainWindow::nextDayMealKeyPress(QKeyEvent* e) { return blockKey(ui->nextDayMealBox, e, false); }
bool MainWindow::todayStatusKeyPress(QKeyEvent* e) { return blockKey(ui->todayStatusBox, e, true); }
bool MainWindow::nextDayStatusKeyPress(QKeyEvent* e) { return blockKey(ui->nextDayStatusBox, e, true); }

bool MainWindow::eventFilter(QObject* obj, QEvent* ev)
{
    if (lockedInput(obj, ev))
        return true;
    auto owner = [&](QComboBox* box) { return obj == box || obj == box->lineEdit(); };
    if (ev->type() == QEvent::MouseButtonPress) {
        // The edit part takes no typing: a click anywhere on the box opens its list.
        for (QComboBox* box : {ui->todayMealBox, ui->nextDayMealBox, ui->todayStatusBox, ui->nextDayStatusBox})
            if (obj == box->lineEdit() && static_cast<QMouseEvent*>(ev)->button() == Qt::LeftButton) {
                box->showPopup();
                return true;
            }
    } else if (ev->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(ev);
        if (owner(ui->todayMealBox)) return todayMealKeyPress(k);
        if (owner(ui->nextDayMealBox)) return nextDayMealKeyPress(k);
        if (owner(ui->todayStatusBox)) return todayStatusKeyPress(k);
        if (owner(ui->nextDayStatusBox)) return nextDayStatusKeyPress(k);
    } else if (ev->type() == QEvent::FocusOut) {
        // The line edit loses focus to its own combo box and back: only leaving both counts.
        auto leaving = [&](QComboBox* box) {
            QWidget* f = QApplication::focusWidget();
            return owner(box) && f != box && f != box->lineEdit() && !box->view()->isVisible();
        };
        for (int day = 0; day < PlanningModel::kDays; ++day)
            if (leaving(statusBox(day)))
                guard([this, day] { onStatusLeft(day); });
    }
    return QWidget::eventFilter(obj, ev);
}

// ---- confirmation ----

void MainWindow::onConfirmClicked()
{
    const Session& s = session_;
    // The model's copy does the writing; the window takes it back with the messages.
    session_.ask(
        this,
        [planning = planning_, number = s.account().number, balance = s.account().balance]() mutable {
            PlanningModel::Confirmation c = planning.confirm(number, balance);
            return std::make_pair(std::move(planning), std::move(c));
        },
        [this](std::pair<PlanningModel, PlanningModel::Confirmation> done) {
            guard([&] {
                planning_ = std::move(done.first);
                for (const QString& message : done.second.messages)
                    show_message(message, this);
                if (!done.second.done.isEmpty())
                    showStatus(done.second.done);
                showChoices();
                // The write-offs are read again through the session's announcement, as every
                // window that shows orders would be.
                if (done.second.reload)
                    session_.ordersWritten();
            });
        });
}
