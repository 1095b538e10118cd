// The pupils of one installation: the selector above the balance and the personal data, the
// choice kept for the next start, and what the window shows of a pupil it cannot load.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QStandardItemModel>
#include <algorithm>

#include "core/pupil_state.h"
#include "core/session.h"
#include "core/settings.h"
#include "ui_main_window.h"
#include "windows/common/paged_list.h"
#include "windows/common/shell_window.h"
#include "windows/common/text_grid.h"
#include "windows/editor/pupil_editor.h"
#include "windows/main/main_window.h"
#include "windows/menu/menu_window.h"
#include "windows/statement/statement_window.h"

using namespace px;

namespace {

// A pupil not yet loaded in this run is shown by its number alone: its name is only known
// once its school has been read.
QString entry_text(const MainWindow::Pupil& p)
{
    switch (p.state) {
    case MainWindow::Pupil::Loaded: return QStringLiteral("%1, № %2").arg(p.name, p.number);
    case MainWindow::Pupil::Missing: return QStringLiteral("№ %1: счет не найден").arg(p.number);
    case MainWindow::Pupil::NoSchool: return QStringLiteral("№ %1: нет школы с префиксом %2").arg(p.number, p.number.left(1));
    case MainWindow::Pupil::Unreachable: return QStringLiteral("№ %1: сервер школы не ответил").arg(p.number);
    case MainWindow::Pupil::NotNumber: return QStringLiteral("%1: не номер лицевого счета").arg(p.number);
    case MainWindow::Pupil::NotLoaded: break;
    }
    return QStringLiteral("№ %1").arg(p.number);
}

}   // namespace

void MainWindow::syncPupils()
{
    const QList<AccountEntry> choices = settings().account_choices();
    QStringList numbers, known;
    for (const AccountEntry& e : choices)
        numbers << e.number;
    for (const Pupil& p : pupils_)
        known << p.number;
    if (numbers != known) {
        QList<Pupil> pupils;
        for (const AccountEntry& e : choices) {
            Pupil p;
            p.number = e.number;
            p.state = e.good() ? Pupil::NotLoaded : Pupil::NotNumber;
            for (const Pupil& old : pupils_)
                if (old.number == e.number && e.good())
                    p = old;
            pupils << p;
        }
        pupils_ = pupils;
        if (pupils_.size() > 1) {
            // The file beside the settings is read once: later choices are this window's own.
            const bool listed = std::any_of(choices.begin(), choices.end(), [&](const AccountEntry& e) { return e.good() && e.number == chosen_; });
            if (!listed)
                chosen_ = first_pupil(choices, read_last_pupil(pupil_state_path(settings())));
        }
    }
    // One pupil: exactly the account of the settings, as it always was.
    if (pupils_.size() <= 1)
        chosen_ = settings().bound_account;
    placeSelector(pupils_.size() > 1);
    showPupils();
}

void MainWindow::showPupils()
{
    if (pupils_.size() <= 1)
        return;
    QComboBox* box = ui->pupilBox;
    const QSignalBlocker block(box);
    // Refilled only when an entry changed: a refill repaints the box.
    bool same = box->count() == pupils_.size();
    for (int i = 0; same && i < pupils_.size(); ++i)
        same = box->itemData(i).toString() == pupils_[i].number
            && box->itemText(i) == entry_text(pupils_[i]);
    if (!same) {
        box->clear();
        auto* model = qobject_cast<QStandardItemModel*>(box->model());
        for (const Pupil& p : pupils_) {
            box->addItem(entry_text(p), p.number);
            // A text that is no account number cannot be chosen.
            if (p.state == Pupil::NotNumber && model)
                model->item(box->count() - 1)->setEnabled(false);
        }
    }
    const int at = box->findData(chosen_);
    if (box->currentIndex() != at)
        box->setCurrentIndex(at);
}

void MainWindow::placeSelector(bool shown)
{
    if (shown == selectorShown_)
        return;
    selectorShown_ = shown;
    // Its row above the balance opens or closes; the write-offs take up the new bottom.
    ui->pupilBox->setVisible(shown);
    refit_window(this, ui->pupilBox);
}

void MainWindow::clearPupil()
{
    ui->balanceLabel->clear();
    for (auto it = formTexts_.cbegin(); it != formTexts_.cend(); ++it)
        it.key()->setText(it.value());
    ui->syncLine->clear();
    receiptsList_->drop();
    ui->receiptsGrid->setRows(std::vector<QStringList>{});
    ui->writeOffsGrid->setRows(std::vector<QStringList>{});
    // A choice not confirmed for the previous pupil is not carried over to this one.
    planning_.clear();
    showChoices();
    showShortfall(QString());
    savedNote_.clear();   // said of the previous pupil
}

void MainWindow::disablePupil()
{
    clearPupil();
    for (QWidget* c : std::initializer_list<QWidget*>{ui->todayMealBox, ui->todayStatusBox, ui->nextDayMealBox, ui->nextDayStatusBox,
                                                      ui->confirmButton, ui->editPupilButton, ui->statementButton, ui->menuButton})
        setAvailable(c, false);
}

void MainWindow::choosePupil(const QString& account)
{
    const auto p = std::find_if(pupils_.cbegin(), pupils_.cend(), [&](const Pupil& q) { return q.number == account; });
    if (account == chosen_ || p == pupils_.cend() || p->state == Pupil::NotNumber) {
        showPupils();   // the selector back on the pupil shown
        return;
    }
    chosen_ = account;
    const QString note = write_last_pupil(pupil_state_path(settings()), account);
    // The other windows showed the previous pupil: they open again for this one.
    for (QWidget* w : std::initializer_list<QWidget*>{editor_.made(), menuWindow_.made(), statementWindow_.made()})
        if (w && w->isVisible())
            w->hide();
    clearPupil();
    showPupils();
    prepareWithNotes(note, {});
}
