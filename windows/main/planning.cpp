// The main window's ledgers of receipts and write-offs and the meal planning of two days.
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMouseEvent>
#include <algorithm>

#include "core/calendar.h"
#include "core/gateway.h"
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

const QString kWaiting = QStringLiteral("Ожидает");
const QString kServed = QStringLiteral("Выполнен");
const QString kCancelled = QStringLiteral("Отменен");

}   // namespace

void MainWindow::loadReceipts()
{
    const int count = receiptsList_->firstPageRows();
    std::optional<TextRows> rows = school::receipts(session_.account().number, count);
    ui->receiptsGrid->setHeaderTexts({QStringLiteral("Дата"), QStringLiteral("Вид поступления"), QStringLiteral("Сумма поступления"),
                                      QStringLiteral("Комментарий"), QStringLiteral("ID")});
    if (!rows)
        return;   // a failed statement keeps the rows shown before (and the pages still to come of them)
    receiptsList_->showFirst(school::receipts_statement(session_.account().number), std::move(*rows), count);
}

void MainWindow::loadWriteOffs()
{
    Session& s = session_;
    stored_[0].order.clear();
    stored_[1].order.clear();
    std::optional<TextRows> loaded = school::write_offs(s.account().number);
    ui->writeOffsGrid->setHeaderTexts({QStringLiteral("Дата"), QStringLiteral("Блюдо/Комплекс"), QStringLiteral("Сумма руб."),
                                       QStringLiteral("Статус"), QStringLiteral("Комментарий"), QStringLiteral("ID")});
    // Each day's boxes show its stored order, or nothing; each box is set once, so an
    // unchanged one is not repainted.
    QString kompl[2], status[2];
    QList<school::DayOrder> dayOrders;
    if (loaded) {
        const QByteArray day0 = sql_date(s.today()).toLatin1(), day1 = sql_date(s.nextWorkDay()).toLatin1();
        TextRows rows = std::move(*loaded);
        for (int i = 0; i < rows.rowCount(); ++i) {
            // The last row of a date wins. A NULL date (empty) never matches.
            const QByteArrayView date = rows.raw(i, 0);
            const int day = date == day0 ? 0 : date == day1 ? 1
                                                            : -1;
            if (day < 0)
                continue;
            kompl[day] = rows.cell(i, 1);
            status[day] = rows.cell(i, 3);
            stored_[day].order = rows.cell(i, 5);
            dayOrders.append(school::DayOrder{rows.cell(i, 3), rows.cell(i, 2), QString()});
        }
        dayOrders_ = dayOrders;
        ui->writeOffsGrid->setRows(std::move(rows));   // a failed statement keeps the rows shown before
    }
    const QSignalBlocker b0(ui->todayStatusBox), b1(ui->nextDayStatusBox), b2(ui->todayMealBox), b3(ui->nextDayMealBox);
    auto show = [](QComboBox* box, const QString& text) {
        if (box->currentText() != text || box->currentIndex() != -1) {
            box->setCurrentIndex(-1);
            box->setEditText(text);
        }
    };
    show(ui->todayMealBox, kompl[0]);
    show(ui->todayStatusBox, status[0]);
    show(ui->nextDayMealBox, kompl[1]);
    show(ui->nextDayStatusBox, status[1]);
}

void MainWindow::preparePlanning()
{
    Session& s = session_;
    const QSignalBlocker b0(ui->todayStatusBox), b1(ui->nextDayStatusBox), b2(ui->todayMealBox), b3(ui->nextDayMealBox);
    QStringList meals;
    for (int n = 1; n <= 9; ++n)
        if (s.offersMeal(n))
            meals << QStringLiteral("Комплекс №%1").arg(n);
    // The lists are refilled only when they differ (a refill repaints the box).
    auto fill = [](QComboBox* box, const QStringList& items) {
        QStringList now;
        for (int i = 0; i < box->count(); ++i)
            now << box->itemText(i);
        if (now != items) {
            box->clear();
            box->addItems(items);
        }
    };
    fill(ui->todayStatusBox, {kWaiting, kServed, kCancelled});
    fill(ui->nextDayStatusBox, {kWaiting, kServed, kCancelled});
    std::optional<UnconfirmedChoice> unconfirmed[2];
    keepUnconfirmedChoices(unconfirmed);
    fill(ui->todayMealBox, meals);
    fill(ui->nextDayMealBox, meals);
    loadReceipts();
    loadWriteOffs();
    ui->todayDateLabel->setText(short_date(s.today()));
    ui->nextDayDateLabel->setText(short_date(s.nextWorkDay()));
    lockAndSnapshot();
    restoreUnconfirmedChoices(unconfirmed);
    checkBalance();
}

void MainWindow::keepUnconfirmedChoices(std::optional<UnconfirmedChoice> (&choices)[2])
{
    for (int day = 0; day < 2; ++day) {
        const QString kompl = (day == 0 ? ui->todayMealBox : ui->nextDayMealBox)->currentText();
        const QString status = (day == 0 ? ui->todayStatusBox : ui->nextDayStatusBox)->currentText();
        const QString& storedKompl = stored_[day].kompl;
        const QString& storedStatus = stored_[day].status;
        if (snapshotDates_[day].isValid() && (kompl != storedKompl || status != storedStatus))
            choices[day] = UnconfirmedChoice{snapshotDates_[day], storedKompl, storedStatus, kompl, status};
    }
}

void MainWindow::restoreUnconfirmedChoices(const std::optional<UnconfirmedChoice> (&choices)[2])
{
    QStringList replaced;
    for (int day = 0; day < 2; ++day) {
        if (!choices[day])
            continue;
        const UnconfirmedChoice& c = *choices[day];
        QComboBox* kompl = day == 0 ? ui->todayMealBox : ui->nextDayMealBox;
        QComboBox* st = day == 0 ? ui->todayStatusBox : ui->nextDayStatusBox;
        const bool sameOrder = c.date == snapshotDates_[day] && kompl->isEnabled()
            && c.storedKompl == stored_[day].kompl
            && c.storedStatus == stored_[day].status;
        if (!sameOrder) {
            replaced << short_date(c.date);
            continue;
        }
        const QSignalBlocker bk(kompl), bs(st);
        kompl->setCurrentIndex(-1);
        kompl->setEditText(c.kompl);
        st->setCurrentIndex(-1);
        st->setEditText(c.status);
    }
    if (!replaced.isEmpty())
        ui->statusLine->setText(QStringLiteral("Заказ на %1 изменился, пока Вы его выбирали: показан сохранённый заказ, неподтверждённый выбор отменён.")
                                    .arg(replaced.join(QStringLiteral(" и "))));
}

void MainWindow::lockAndSnapshot()
{
    Session& s = session_;
    // Without the account nothing can be planned, edited or reported; a served day is
    // locked. Each control is set once: a change back and forth would repaint it.
    const bool account = !s.lastStart().accountMissing;
    for (QWidget* c : std::initializer_list<QWidget*>{ui->confirmButton, ui->editPupilButton, ui->statementButton})
        c->setEnabled(account);
    const bool open0 = account && ui->todayStatusBox->currentText() != kServed;
    const bool open1 = account && ui->nextDayStatusBox->currentText() != kServed;
    ui->todayMealBox->setEnabled(open0);
    ui->todayStatusBox->setEnabled(open0);
    ui->nextDayMealBox->setEnabled(open1);
    ui->nextDayStatusBox->setEnabled(open1);
    stored_[0].kompl = ui->todayMealBox->currentText();
    stored_[1].kompl = ui->nextDayMealBox->currentText();
    stored_[0].status = ui->todayStatusBox->currentText();
    stored_[1].status = ui->nextDayStatusBox->currentText();
    snapshotDates_[0] = s.today();
    snapshotDates_[1] = s.nextWorkDay();
}

void MainWindow::reloadWriteOffs()
{
    // The boxes show what is stored now, not what was picked before the write.
    loadWriteOffs();
    lockAndSnapshot();
    checkBalance();
}

void MainWindow::checkBalance()
{
    const Session& s = session_;
    std::optional<qint64> lacking;
    if (!s.lastStart().accountMissing) {
        // The write-offs just loaded hold the two days' orders with what they charge; only an
        // order stored without a charge needs its menu item's price, read for those days alone.
        const bool needPrices = std::any_of(dayOrders_.cbegin(), dayOrders_.cend(), [](const school::DayOrder& o) { return school::needs_price(o); });
        if (!needPrices)
            lacking = school::shortfall(s.account().balance, dayOrders_);
        else if (const auto orders = school::day_orders(s.account().number, {s.today(), s.nextWorkDay()}))
            lacking = school::shortfall(s.account().balance, *orders);
    }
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

void MainWindow::statusChange(QComboBox* st, const QString& snapshot)
{
    if (st->currentText() == kServed) {
        show_message(QStringLiteral("Статус ВЫПОЛНЕН могут поставить только сотрудники столовой!"), this);
        const QSignalBlocker block(st);
        st->setEditText(snapshot);
    }
}

void MainWindow::statusExit(QComboBox* st, const QString& snapshot)
{
    if (st->currentText() == kServed) {
        const QSignalBlocker block(st);
        st->setEditText(snapshot);
    }
}

void MainWindow::onTodayStatusChosen() { statusChange(ui->todayStatusBox, stored_[0].status); }
void MainWindow::onNextDayStatusChosen() { statusChange(ui->nextDayStatusBox, stored_[1].status); }
void MainWindow::onTodayStatusLeft() { statusExit(ui->todayStatusBox, stored_[0].status); }
void MainWindow::onNextDayStatusLeft() { statusExit(ui->nextDayStatusBox, stored_[1].status); }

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
        if (leaving(ui->todayStatusBox))
            guard([this] { onTodayStatusLeft(); });
        else if (leaving(ui->nextDayStatusBox))
            guard([this] { onNextDayStatusLeft(); });
    }
    return QWidget::eventFilter(obj, ev);
}

// ---- confirmation ----

bool MainWindow::confirmDay(int day)
{
    Session& s = session_;
    QComboBox* kompl = day == 0 ? ui->todayMealBox : ui->nextDayMealBox;
    QComboBox* st = day == 0 ? ui->todayStatusBox : ui->nextDayStatusBox;
    QString& planKompl = stored_[day].kompl;
    QString& planStatus = stored_[day].status;

    if (kompl->currentText() == planKompl && st->currentText() == planStatus)
        return true;

    // Only the canteen serves an order.
    if (st->currentText() == kServed) {
        show_message(QStringLiteral("Статус ВЫПОЛНЕН могут поставить только сотрудники столовой!"), this);
        const QSignalBlocker bs(st);
        st->setEditText(planStatus);
        return false;
    }
    const QString dayText = short_date(day == 0 ? s.today() : s.nextWorkDay());
    const school::DayOrderOutcome o = school::replace_day_order(s.account().number, day == 0 ? s.today() : s.nextWorkDay(),
                                                                kompl->currentText(), st->currentText());
    switch (o.status) {
    case school::DayOrderOutcome::Stored:
        // The day is stored as chosen.
        planKompl = kompl->currentText();
        planStatus = st->currentText();
        return true;
    case school::DayOrderOutcome::NoMenuItem: {
        show_message(QStringLiteral("В центральной базе отсутствуют планы питания! Возможно не выполнена синхронизация!"), this);
        show_message(QStringLiteral("Либо проблемы со связью в школе. Повторите попытку позже.(обычное время синхронизации 15ч.-16ч.)"), this);
        const QSignalBlocker bk(kompl), bs(st);
        kompl->setEditText(planKompl);
        st->setEditText(planStatus);
        return false;
    }
    case school::DayOrderOutcome::CheckFailed:
        // A look-up that failed is not a look-up that found nothing: the choice stays on
        // screen, and the next press tries again on a fresh connection.
        show_message(QStringLiteral("Изменения на %1 не сохранены: сервер школы не ответил. Проверьте подключение и нажмите \"Подтвердить изменения\" ещё раз.")
                         .arg(dayText),
                     this);
        return false;
    case school::DayOrderOutcome::HeldBack:
        // Nothing of the day was sent: the choice stays for another try.
        show_message(QStringLiteral("Изменения на %1 не сохранены: нет связи с сервером журнала изменений! Повторите попытку позже.%2")
                         .arg(dayText, journal_left_note(o.write)),
                     this);
        return false;
    case school::DayOrderOutcome::NotSaved:
        show_message(QStringLiteral("Изменения на %1 не сохранены: %2 Повторите попытку позже.%3")
                         .arg(dayText, write_failure_cause(o.write), journal_left_note(o.write)),
                     this);
        reloadWriteOffs();
        return false;
    case school::DayOrderOutcome::WithdrawnOnly:
        show_message(QStringLiteral("Заказ на %1 не сохранён: прежний заказ этого дня снят, а новый не записан, потому что %2 Повторите попытку позже.%3")
                         .arg(dayText,
                              o.write.status == StatementOutcome::HeldBack ? QStringLiteral("пропала связь с сервером журнала изменений!")
                                                                           : write_failure_cause(o.write),
                              journal_left_note(o.write)),
                     this);
        reloadWriteOffs();
        return false;
    }
    return false;
}

void MainWindow::onConfirmClicked()
{
    Session& s = session_;
    if (s.lastStart().accountMissing)
        return;   // its button is disabled: there is no account to write for
    // Nothing changed.
    if (ui->todayMealBox->currentText() == stored_[0].kompl && ui->nextDayMealBox->currentText() == stored_[1].kompl
        && ui->todayStatusBox->currentText() == stored_[0].status && ui->nextDayStatusBox->currentText() == stored_[1].status) {
        show_message(QStringLiteral("Вы ничего не изменили!"), this);
        return;
    }
    // A new order needs money on the account.
    for (int day = 0; day < 2; ++day) {
        QComboBox* st = day == 0 ? ui->todayStatusBox : ui->nextDayStatusBox;
        const QString& planStatus = stored_[day].status;
        if (st->currentText() != planStatus && st->currentText() == kWaiting) {
            if (to_number(s.account().balance) <= 0) {
                show_message(QStringLiteral("Недостаточно средств!"), this);
                return;
            }
        }
    }
    // Today before the next working day; a stop leaves the ledger as it was.
    if (!confirmDay(0))
        return;
    if (!confirmDay(1))
        return;
    reloadWriteOffs();
}
