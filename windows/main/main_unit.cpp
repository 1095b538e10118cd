#include "windows/main/main_unit.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>

#include "core/calendar.h"
#include "core/client_state.h"
#include "core/platform/platform.h"
#include "core/settings.h"
#include "core/update.h"
#include "ui_main_unit.h"
#include "windows/common/shell_window.h"
#include "windows/common/ui_support.h"
#include "windows/edit/edit_unit.h"
#include "windows/menu/menu.h"
#include "windows/print/print_unit.h"

using namespace px;

TF1::TF1(QWidget* parent) : QWidget(parent), ui(new Ui::TF1)
{
    ui->setupUi(this);
    setObjectName(QStringLiteral("F1"));
    window_look(this, size());

    // The status line is repainted at once before each connection; opaque, it repaints
    // alone instead of the window and the group box behind it.
    ui->L1->setAutoFillBackground(true);

    ui->strGrid->setColumns({76, 173, 108, 159, 100});
    ui->strGrid1->setColumns({76, 140, 65, 83, 159, 18});

    for (QComboBox* box : {ui->edt_kompl0, ui->edt_kompl1, ui->st0, ui->st1}) {
        box->setInsertPolicy(QComboBox::NoInsert);
        box->installEventFilter(this);
        // Entries are picked from the list; nothing is typed, pasted or dropped in.
        box->lineEdit()->setReadOnly(true);
        box->lineEdit()->installEventFilter(this);
    }

    connect_guarded(ui->Button1, &QPushButton::clicked, this, &TF1::Button1Click);
    connect_guarded(ui->Button10, &QPushButton::clicked, this, &TF1::Button10Click);
    connect_guarded(ui->Button11, &QPushButton::clicked, this, &TF1::Button11Click);
    connect_guarded(ui->Button2, &QPushButton::clicked, this, &TF1::Button2Click);
    connect_guarded(ui->st0, &QComboBox::textActivated, this, &TF1::st0Change);
    connect_guarded(ui->st1, &QComboBox::textActivated, this, &TF1::st1Change);

    ActivationRule::instance().watch(this, [this] { FormActivate(); });
}

TF1::~TF1()
{
    ActivationRule::instance().unwatch(this);
    delete ui;
}

void TF1::setWindows(Tf3* f3, TF2* f2, TF4* f4)
{
    f3_ = f3;
    f2_ = f2;
    f4_ = f4;
}

void TF1::setLabel(const QString& objectName, const QString& text)
{
    if (auto* l = findChild<QLabel*>(objectName))
        l->setText(text);
}

void TF1::showProgress()
{
    // The status line is painted before the call that blocks, so the user sees what is
    // being waited for; everything else is painted once the sequence is done.
    if (ui->L1->isVisible())
        ui->L1->repaint();
}

QString TF1::label(const QString& objectName) const
{
    const auto* l = findChild<QLabel*>(objectName);
    return l ? l->text() : QString();
}

void TF1::closeEvent(QCloseEvent* e)
{
    // Closing the main window ends the program, whatever other windows are open.
    e->accept();
    end_program(0);
}

void TF1::hideEvent(QHideEvent* e)
{
    QWidget::hideEvent(e);
    FormHide();
}

void TF1::FormActivate()
{
    guard([this] {
        // Every activation checks for an update first: a newer program replaces this one
        // before anything is shown from the database. (Amounts are converted with "." whatever
        // the regional settings: to_number and number_text always use the C locale.)
        QString updateNote;
        if (!updateSteps(updateNote))
            return;
        connectAndPrepare();
        // A skipped update check and a settings file open to other users stand before the
        // connection's own status.
        QStringList notes{updateNote, settings().status_note};
        notes.removeAll(QString());
        if (!notes.isEmpty() && !state().quit_requested)
            setLabel(QStringLiteral("L1"), notes.join(QLatin1Char(' ')) + QStringLiteral("   ") + label(QStringLiteral("L1")));
    });
}

bool TF1::updateSteps(QString& statusNote)
{
    ClientState& s = state();
    statusNote.clear();
    const bool reachable = probe_update_site();
    if (!reachable && !s.update_site_answered) {
        show_message(QStringLiteral("Отсутствует соединение с интернетом! Работа невозможна!"), this);
        end_program(1);
        return false;
    }
    // Once the session has started, a short outage of the site costs one update check only.
    s.update_site_answered = true;
    s.program_version = read_file_version(QString::fromStdString(platform::program_file_name()));
    setWindowTitle(app_title() + QStringLiteral(" ver.") + s.program_version);
    if (!reachable) {
        statusNote = QStringLiteral("Сайт обновлений не отвечает: проверка обновлений пропущена.");
        return true;
    }
    UpdatePlace place = UpdatePlace::running();
    place.announce = [](const QString& text) { show_message(text); };
    return !check_for_update(QStringLiteral("poldix_user"), place);
}

void TF1::connectAndPrepare()
{
    ClientState& s = state();
    s.nomer_ls = settings().bound_account;
    // Everything is loaded anew, so the window shows what other windows (or other
    // installations) changed meanwhile.
    connect_and_load(*this);
    if (s.connect_stage != 2) {
        show_message(QStringLiteral("Ошибка при подключении к Информационной базе! Дальнейшая работа невозможна!"), this);
        pumping_delay(3000);
        end_program(1);
        return;
    }
    if (s.account_missing && !s.account_missing_told) {
        s.account_missing_told = true;
        show_message(QStringLiteral("Лицевой счет № %1 не найден в базе школы: он удален или не был заведен.\n"
                                    "Проверьте номер лицевого счета (ключ bound_account) в файле настроек %2.")
                         .arg(s.nomer_ls, settings().file),
                     this);
    }
    // The two days that can be planned: today and the school's next working day.
    s.today = QDate::currentDate();
    find_next_work_day();
    prepare_planning();
}

void TF1::Button1Click()
{
    if (!f4_)
        return;
    f4_->showOnce(this);
}

void TF1::Button10Click()
{
    // An editor already open keeps what is typed in it; it is only brought up.
    if (f2_ && !f2_->isVisible())
        state().editor_filled = false;
    if (f2_) {
        f2_->show();
        f2_->raise();
        f2_->activateWindow();
    }
}
