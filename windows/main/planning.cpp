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
    return {w.date, w.setMeal, w.amount, w.status, w.comment, w.id};
}

}   // namespace

void MainWindow::loadReceipts()
{
    const int count = receiptsList_->firstPageRows();
    const std::optional<QList<school::Receipt>> receipts = school::receipts(session_.account().number, count);
    ui->receiptsGrid->setHeaderTexts({QStringLiteral("Дата"), QStringLiteral("Вид поступления"), QStringLiteral("Сумма поступления"),
                                      QStringLiteral("Комментарий"), QStringLiteral("ID")});
    if (!receipts)
        return;   // a failed statement keeps the rows shown before (and the pages still to come of them)
    receiptsList_->showFirst(school::receipts_sql(session_.account().number), text_rows(*receipts, 5, &receipt_cells), count);
}

std::optional<QList<school::WriteOff>> MainWindow::readWriteOffs()
{
    std::optional<QList<school::WriteOff>> writeOffs = school::write_offs(session_.account().number);
    ui->writeOffsGrid->setHeaderTexts({QStringLiteral("Дата"), QStringLiteral("Блюдо/Комплекс"), QStringLiteral("Сумма руб."),
                                       QStringLiteral("Статус"), QStringLiteral("Комментарий"), QStringLiteral("ID")});
    if (writeOffs)
        ui->writeOffsGrid->setRows(text_rows(*writeOffs, 6, &write_off_cells));   // a failed statement keeps the rows shown before
    return writeOffs;
}

void MainWindow::loadWriteOffs()
{
    const Session& s = session_;
    planning_.showStored(readWriteOffs(), s.today(), s.nextWorkDay());
    showChoices();
}

void MainWindow::preparePlanning()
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
    loadReceipts();
    const QString replaced = planning_.prepare(readWriteOffs(), s.today(), s.nextWorkDay(), !s.lastStart().accountMissing);
    ui->todayDateLabel->setText(short_date(s.today()));
    ui->nextDayDateLabel->setText(short_date(s.nextWorkDay()));
    showPlanning();
    if (!replaced.isEmpty())
        ui->statusLine->setText(replaced);
    checkBalance();
}

void MainWindow::reloadWriteOffs()
{
    // The boxes show what is stored now, not what was picked before the write.
    const Session& s = session_;
    planning_.reload(readWriteOffs(), s.today(), s.nextWorkDay(), !s.lastStart().accountMissing);
    showPlanning();
    checkBalance();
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
        c->setEnabled(planning_.hasAccount());
    for (int day = 0; day < PlanningModel::kDays; ++day) {
        mealBox(day)->setEnabled(planning_.day(day).open);
        statusBox(day)->setEnabled(planning_.day(day).open);
    }
}

void MainWindow::forwardChoice(int day)
{
    planning_.choose(day, {mealBox(day)->currentText(), statusBox(day)->currentText()});
}

void MainWindow::checkBalance()
{
    const Session& s = session_;
    const std::optional<qint64> lacking = planning_.shortfall(s.account().number, s.account().balance);
    showShortfall(lacking && *lacking > 0 ? school::shortfall_sentence(*lacking) : QString());
}

void MainWindow::showShortfall(const QString& sentence)
{
    // The sentence stands in front of the status; the previous one is taken off first.
    QString status = ui->statusLine->text();
    if (!shortfall_.isEmpty() && status.startsWith(shortfall_))
        status = status.mid(shortfall_.size()).mid(3);
    if (!sentence.isEmpty())
        status = sentence + QStringLiteral("   ") + status;
    if (status != ui->statusLine->text())
        ui->statusLine->setText(status);
    // The colour is set only when it changes: a new style sheet repaints the label.
    if (sentence.isEmpty() != shortfall_.isEmpty())
        ui->balanceLabel->setStyleSheet(sentence.isEmpty() ? balanceStyle_ : QStringLiteral("color: red;"));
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
    const QChar c = e->text().isEmpty() ? QChar() : e->text().at(0);
    const bool tabOrEnter = c == QLatin1Char('\t') || c == QLatin1Char('\r') || c == QLatin1Char('\n') || c == QChar(0x1b);
    if (tabOrEnter)
        return false;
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
    const PlanningModel::Confirmation c = planning_.confirm(s.account().number, s.account().balance);
    for (const QString& message : c.messages)
        show_message(message, this);
    showChoices();
    // The write-offs are read again through the session's announcement, as every window that
    // shows orders would be.
    if (c.reload)
        session_.ordersWritten();
}
