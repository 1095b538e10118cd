#include "windows/main/main_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QTimer>
#include <algorithm>
#include <utility>

#include "core/account_lines.h"
#include "core/calendar.h"
#include "core/platform/platform.h"
#include "core/session.h"
#include "core/settings.h"
#include "core/update.h"
#include "ui_main_window.h"
#include "windows/common/paged_list.h"
#include "windows/common/shell_window.h"
#include "windows/common/ui_support.h"
#include "windows/editor/pupil_editor.h"
#include "windows/menu/menu_window.h"
#include "windows/statement/statement_window.h"

using namespace px;

MainWindow::MainWindow(Session& session, QWidget* parent) : QWidget(parent), session_(session), ui(std::make_unique<Ui::MainWindow>())
{
    ui->setupUi(this);
    setObjectName(QStringLiteral("mainWindow"));
    // Shown only while the planned meals exceed the balance.
    ui->balanceWarning->hide();
    ui->balanceWarning->setStyleSheet(shortfallBalanceStyle());
    // The selector shows with several pupils only.
    ui->pupilBox->hide();
    // Sized by what the style and the style sheets give each control, not by their sizes
    // before the first show.
    ensurePolished();
    window_look(this);
    if (ui->statusLine->growToText())   // one line of its font, whatever the form's size
        refit_window(this, ui->statusLine);

    // The status line is repainted at once before each connection; opaque, it repaints
    // alone instead of the window and the group box behind it.
    ui->statusLine->setAutoFillBackground(true);

    ui->receiptsGrid->setColumns({76, 173, 108, 159, 100});
    receiptsList_ = new PagedList(ui->receiptsGrid, 5, 0);   // ordered by date
    ui->writeOffsGrid->setColumns({76, 140, 65, 83, 159, 18});

    for (QComboBox* box : {ui->todayMealBox, ui->nextDayMealBox, ui->todayStatusBox, ui->nextDayStatusBox}) {
        box->setInsertPolicy(QComboBox::NoInsert);
        box->installEventFilter(this);
        // Entries are picked from the list; nothing is typed, pasted or dropped in.
        box->lineEdit()->setReadOnly(true);
        box->lineEdit()->installEventFilter(this);
    }

    connect_guarded(ui->menuButton, &QPushButton::clicked, this, &MainWindow::onMenuClicked);
    connect_guarded(ui->editPupilButton, &QPushButton::clicked, this, &MainWindow::onEditPupilClicked);
    connect_guarded(ui->statementButton, &QPushButton::clicked, this, &MainWindow::onStatementClicked);
    connect_guarded(ui->confirmButton, &QPushButton::clicked, this, &MainWindow::onConfirmClicked);
    // What the user picks is the planning's choice; the window sets the boxes only with their
    // signals blocked, from the planning.
    for (int day = 0; day < PlanningModel::kDays; ++day) {
        connect(mealBox(day), &QComboBox::editTextChanged, this, [this, day] { forwardChoice(day); });
        connect(statusBox(day), &QComboBox::editTextChanged, this, [this, day] { forwardChoice(day); });
        connect(statusBox(day), &QComboBox::textActivated, this, [this, day] { guard([this, day] { onStatusChosen(day); }); });
    }

    for (QLabel* l : {ui->pupilLabel, ui->accountLabel, ui->cardLabel, ui->defaultMealLabel, ui->benefitLabel, ui->settlementLabel,
                      ui->streetLabel, ui->houseLabel, ui->phoneLabel, ui->smsLabel})
        formTexts_.insert(l, l->text());
    balanceStyle_ = ui->balanceLabel->styleSheet();
    // Placed before the first show, so the window is centred at its real size.
    placeSelector(settings().account_choices().size() > 1);
    connect(ui->pupilBox, &QComboBox::activated, this, [this](int index) { guard([this, index] { choosePupil(ui->pupilBox->itemData(index).toString()); }); });

    // A record saved in the editor shows here at once, and the status line says so once the
    // activation that follows the editor has loaded everything anew.
    connect(&session_, &Session::pupilChanged, this, [this](const Account& account) {
        showAccount(account);
        savedNote_ = QStringLiteral("Данные ученика сохранены.");
        showStatus(savedNote_);
    });
    connect(&session_, &Session::ordersChanged, this, [this] { guard([this] { reloadWriteOffs(); }); });
    // What would start more work or change the planning waits while the session works.
    for (QWidget* w : std::initializer_list<QWidget*>{ui->todayMealBox, ui->todayStatusBox, ui->nextDayMealBox, ui->nextDayStatusBox,
                                                      ui->confirmButton, ui->editPupilButton, ui->statementButton, ui->menuButton, ui->pupilBox}) {
        available_.insert(w, w->isEnabled());
        w->installEventFilter(this);
    }
    lockShown_ = new QTimer(this);
    lockShown_->setSingleShot(true);
    lockShown_->setInterval(kLockShownAfterMs);
    connect(lockShown_, &QTimer::timeout, this, &MainWindow::showLocked);
    connect(&session_, &Session::busyChanged, this, &MainWindow::showBusy);

    ActivationRule::instance().watch(this, [this] { onActivated(); });
}

MainWindow::~MainWindow()
{
    ActivationRule::instance().unwatch(this);
}

void MainWindow::setWindows(StatementWindow* statement, PupilEditor* editor, MenuWindow* menu)
{
    statementWindow_.set(statement);
    editor_.set(editor);
    menuWindow_.set(menu);
}

void MainWindow::makeWindowsWith(px::OnDemand<StatementWindow>::Make statement, px::OnDemand<PupilEditor>::Make editor,
                                 px::OnDemand<MenuWindow>::Make menu)
{
    statementWindow_.setMaker(std::move(statement));
    editor_.setMaker(std::move(editor));
    menuWindow_.setMaker(std::move(menu));
}

void MainWindow::showStatus(const QString& text)
{
    ui->statusLine->setText(text);
    // A text longer than the line wraps: the status box and the window grow to show it whole.
    if (ui->statusLine->growToText())
        refit_window(this, ui->statusLine);
}

QString MainWindow::status() const { return ui->statusLine->text(); }

void MainWindow::showSyncLine(const QString& text) { ui->syncLine->setText(text); }

void MainWindow::showAccount(const Account& account)
{
    const AccountLines l = account_lines(account);
    ui->balanceLabel->setText(l.balance);
    ui->pupilLabel->setText(l.pupil);
    ui->accountLabel->setText(l.account);
    ui->cardLabel->setText(l.card);
    ui->defaultMealLabel->setText(l.defaultMeal);
    ui->benefitLabel->setText(l.benefit);
    ui->settlementLabel->setText(l.settlement);
    ui->streetLabel->setText(l.street);
    ui->houseLabel->setText(l.house);
    ui->phoneLabel->setText(l.phone);
    if (l.sms)
        ui->smsLabel->setText(*l.sms);
}

void MainWindow::showProgress()
{
    // The status line is painted before the call that blocks, so the user sees what is
    // being waited for; everything else is painted once the sequence is done.
    if (ui->statusLine->isVisible())
        ui->statusLine->repaint();
}

void MainWindow::closeEvent(QCloseEvent* e)
{
    // Closing the main window ends the program, whatever other windows are open.
    e->accept();
    end_program(0);
}

void MainWindow::onActivated()
{
    // An activation while the last one is still loading (a message box of its own closing)
    // loads nothing more; neither does one once the program is ending.
    if (loading_ || ending_)
        return;
    loading_ = true;
    // Every activation checks for an update first: a newer program replaces this one before
    // anything is shown from the database. (Amounts are converted with "." whatever the
    // regional settings: to_number and number_text always use the C locale.)
    checkForUpdate([this](const QString& updateNote) { prepareWithNotes(updateNote, {}); });
}

void MainWindow::prepareWithNotes(const QString& note, std::function<void()> done)
{
    connectAndPrepare([this, note, done = std::move(done)] {
        // What the editor saved, a skipped update check, a choice that could not be kept and a
        // settings file open to other users stand before the connection's own status.
        QStringList notes{std::exchange(savedNote_, QString()), note, settings().status_note};
        notes.removeAll(QString());
        if (!notes.isEmpty() && !program_ending())
            showStatus(notes.join(QLatin1Char(' ')) + QStringLiteral("   ") + status());
        if (done)
            done();
    });
}

struct MainWindow::UpdateStep {
    bool reachable = false;
    QString version;
};

void MainWindow::checkForUpdate(std::function<void(const QString&)> then)
{
    session_.ask(
        this,
        [] {
            UpdateStep step;
            step.reachable = probe_update_site();
            step.version = UpdatePlace::running().version;
            return step;
        },
        [this, then = std::move(then)](const UpdateStep& step) mutable {
            if (!step.reachable && !updateSiteAnswered_) {
                show_message(QStringLiteral("Отсутствует соединение с интернетом! Работа невозможна!"), this);
                end_program(1);
                return;
            }
            // Once the session has started, a short outage of the site costs one update check only.
            updateSiteAnswered_ = true;
            setWindowTitle(app_title() + QStringLiteral(" ver.") + step.version);
            if (!step.reachable) {
                guard([&] { then(QStringLiteral("Сайт обновлений не отвечает: проверка обновлений пропущена.")); });
                return;
            }
            struct Checked {
                bool replaced = false;   // a new version takes over: the program has been told to end
                QString note;   // a published release refused, in one sentence
            };
            session_.ask(
                this,
                [] {
                    Checked c;
                    UpdatePlace place = UpdatePlace::running();
                    // The user reads it before the restart: the check goes on once the box is closed.
                    place.announce = [](const QString& text) {
                        QMetaObject::invokeMethod(
                            qApp, [&text] { show_message(text); }, Qt::BlockingQueuedConnection);
                    };
                    c.replaced = check_for_update(QStringLiteral("poldix_user"), place, &c.note);
                    return c;
                },
                [then = std::move(then)](const Checked& c) {
                    if (!c.replaced && !program_ending())
                        guard([&] { then(c.note); });
                });
        });
}

void MainWindow::connectAndPrepare(std::function<void()> done)
{
    syncPupils();
    // The directory is read for this account: the school of a pupil shown before must not
    // stand in for its own when that read fails.
    if (pupils_.size() > 1)
        session_.forgetSchool();
    // Everything is loaded anew, so the window shows what other windows (or other
    // installations) changed meanwhile.
    session_.start(chosen_, *this, this, [this, done = std::move(done)](const StartupOutcome& outcome) mutable {
        guard([&] { started(outcome, std::move(done)); });
    });
}

void MainWindow::started(const StartupOutcome& outcome, std::function<void()> done)
{
    const bool several = pupils_.size() > 1;
    const auto pupil = std::find_if(pupils_.begin(), pupils_.end(), [&](const Pupil& p) { return p.number == chosen_; });
    const Pupil::State before = pupil != pupils_.end() ? pupil->state : Pupil::NotLoaded;
    if (!outcome.ok()) {
        // With several pupils, one whose school is unknown or did not answer is only marked:
        // the directory was read, so the others can still be chosen.
        if (several && pupil != pupils_.end() && (outcome.schoolUnknown || outcome.directoryRead)) {
            pupil->state = outcome.schoolUnknown ? Pupil::NoSchool : Pupil::Unreachable;
            showPupils();
            disablePupil();
            if (done)
                done();
            return;
        }
        show_message(QStringLiteral("Ошибка при подключении к Информационной базе! Дальнейшая работа невозможна!"), this);
        // The status line says what failed for a while before the program ends.
        ending_ = true;
        QTimer::singleShot(3000, Qt::PreciseTimer, this, [] { end_program(1); });
        if (done)
            done();
        return;
    }
    if (pupil != pupils_.end()) {
        pupil->state = outcome.accountMissing ? Pupil::Missing : Pupil::Loaded;
        pupil->name = outcome.accountMissing ? QString() : session_.account().name;
        showPupils();
    }
    // Told once per run (with several pupils, once for each).
    const bool told = several ? before == Pupil::Missing : accountMissingTold_;
    if (outcome.accountMissing && !told) {
        accountMissingTold_ = true;
        show_message(QStringLiteral("Лицевой счет № %1 не найден в базе школы: он удален или не был заведен.\n"
                                    "Проверьте номер лицевого счета (ключ bound_account) в файле настроек %2.")
                         .arg(chosen_, settings().file),
                     this);
    }
    // The two days that can be planned: today and the school's next working day.
    session_.findPlanningDays(this, [this, done = std::move(done)](const QDate&) mutable {
        // Back from a pupil without a school: the menu is that of this pupil's school.
        setAvailable(ui->menuButton, true);
        preparePlanning(std::move(done));
    });
}

void MainWindow::setAvailable(QWidget* w, bool on)
{
    available_[w] = on;
    w->setEnabled(on && !lockedShown_);
}

void MainWindow::showBusy(bool busy)
{
    busy_ = busy;
    // The session idle: whatever the activation asked has been answered (or has failed).
    if (!busy)
        loading_ = false;
    if (busy) {
        // Pressing them does nothing from now on; they look disabled only when the answer
        // takes long enough to be seen, so a quick reload does not flash them grey.
        lockShown_->start();
        return;
    }
    lockShown_->stop();
    if (!lockedShown_)
        return;
    lockedShown_ = false;
    for (auto it = available_.cbegin(); it != available_.cend(); ++it)
        it.key()->setEnabled(it.value());
    // The window keeps its focus: a control disabled meanwhile gets it back. In a window
    // that is not active this only marks it for when the window is active again, so no
    // other window loses the focus.
    if (refocus_ && refocus_->isEnabled())
        refocus_->setFocus(Qt::OtherFocusReason);
}

void MainWindow::showLocked()
{
    if (!busy_)
        return;
    QWidget* focused = QApplication::focusWidget();
    refocus_ = nullptr;
    for (auto it = available_.cbegin(); it != available_.cend(); ++it)
        if (focused && (focused == it.key() || it.key()->isAncestorOf(focused)))
            refocus_ = focused;
    lockedShown_ = true;
    for (auto it = available_.cbegin(); it != available_.cend(); ++it)
        it.key()->setEnabled(false);
}

bool MainWindow::lockedInput(QObject* obj, const QEvent* ev) const
{
    if (!busy_)
        return false;
    switch (ev->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
        break;
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
        // Moving on with Tab stays possible; nothing is picked or pressed.
        const int key = static_cast<const QKeyEvent*>(ev)->key();
        if (key == Qt::Key_Tab || key == Qt::Key_Backtab)
            return false;
        break;
    }
    default:
        return false;
    }
    for (auto it = available_.cbegin(); it != available_.cend(); ++it)
        if (obj == it.key() || (obj->isWidgetType() && it.key()->isAncestorOf(static_cast<QWidget*>(obj))))
            return true;
    return false;
}

void MainWindow::onMenuClicked()
{
    if (MenuWindow* menu = menuWindow_.get())
        menu->bringUp(this);
}

void MainWindow::onEditPupilClicked()
{
    // An editor already open keeps what is typed in it; it is only brought up.
    if (PupilEditor* editor = editor_.get())
        editor->bringUp(this);
}
