/*
 * Edits one pupil's account: fills a form from the shared client state, checks what was entered
 * and saves it through the school functions. FormActivate copies state() into the fields. Button1
 * starts save_record, which lets validate_record look up the class, name, card and address before
 * a PupilRecord is built and sent. The editor_filled flag in the client state decides whether an
 * activation refills the form; it is cleared at creation and whenever the program hides the
 * window. Saving, cancelling, the close box and Escape all end in leave(), which hides the form
 * and brings the main window forward.
 */
#include "windows/edit/edit_unit.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QGuiApplication>
#include <QHash>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QScreen>

#include "core/client_state.h"
#include "core/gateway.h"
#include "core/school/school.h"
#include "ui_edit_unit.h"
#include "windows/common/shell_window.h"
#include "windows/common/ui_support.h"
#include "windows/kladr/kladr_unit.h"

using namespace px;

namespace {

// Offered last in the meal list, whichever numbered meals are enabled.
const QString kFreeChoice = QStringLiteral("Свободный выбор");
// Must read exactly like the items FormActivate builds from "Комплекс №%1", here with n = 3.
const QString kPrivilegedMeal = QStringLiteral("Комплекс №3");
// The order is the stored code: position 0, 1 or 2 is what save_record writes as the SMS level, so
// reordering the texts would change the meaning of saved records.
const QStringList kSmsLevels = {QStringLiteral("Отсутствует"), QStringLiteral("Базовое"), QStringLiteral("Расширенное")};

}   // namespace

TF2::TF2(QWidget* parent) : QWidget(parent), ui(new Ui::TF2)
{
    ui->setupUi(this);
    setObjectName(QStringLiteral("F2"));
    window_look(this, size());

    for (QComboBox* box : {ui->edt_klass, ui->edt_kompl, ui->edt_sms}) {
        box->setInsertPolicy(QComboBox::NoInsert);
        // Values are picked from the list; nothing is typed, pasted or dropped in.
        box->lineEdit()->setReadOnly(true);
        // The filter sits on both the box and its line edit, because a key can arrive at either
        // one; the click that opens the list is recognised on the line edit.
        box->installEventFilter(this);
        box->lineEdit()->installEventFilter(this);
    }

    connect_guarded(ui->Button1, &QPushButton::clicked, this, &TF2::Button1Click);
    connect_guarded(ui->Button2, &QPushButton::clicked, this, &TF2::Button2Click);
    connect_guarded(ui->Button15, &QPushButton::clicked, this, &TF2::Button15Click);
    // toggled comes only with a real change of state, as the rule wants.
    connect_guarded(ui->CheckBox1, &QCheckBox::toggled, this, &TF2::CheckBox1Click);

    // The rule queues this handler, so it runs after the activation has been delivered. It comes
    // on the first show and when activation passes from another watched window, not after a
    // message box closes.
    ActivationRule::instance().watch(this, [this] { FormActivate(); });
    FormCreate();
}

TF2::~TF2()
{
    // The rule lives as long as the process and its handler captures this, so the entry has to go
    // before the form does.
    ActivationRule::instance().unwatch(this);
    delete ui;
}

// Both pointers are borrowed and may be null: leave() and Button15Click test them before use.
void TF2::setWindows(QWidget* mainWindow, TSpr_kladr* kladr)
{
    main_ = mainWindow;
    kladr_ = kladr;
}

void TF2::FormCreate() { state().editor_filled = false; }

void TF2::FormHide() { state().editor_filled = false; }

void TF2::FormActivate()
{
    // This handler is not connected through connect_guarded, so it brings its own guard. An
    // exception skips the rest, including the line that sets editor_filled, and the next
    // activation that runs the handler fills the form again.
    guard([this] {
        ClientState& s = state();
        if (s.editor_filled)
            return;   // back from the classifier or another window: keep what is typed
        ui->Button1->setText(QStringLiteral("Сохранить"));
        ui->Edit3->setText(s.nomer_ls);
        ui->Edit1->setText(s.name);
        ui->Edit2->setText(s.card_text);

        ui->edt_klass->clear();
        ui->edt_klass->setEditText(QString());
        // Without a class list the box stays empty of items, but the stored class is still shown
        // as text. Adding items to an empty box selects the first one, so the stored text must be
        // set after them.
        if (const std::optional<QStringList> classes = school::class_names())
            ui->edt_klass->addItems(*classes);
        ui->edt_klass->setEditText(s.klass_name);

        ui->edt_kompl->clear();
        // kompl_enabled is indexed by the meal number itself, so element 0 is not used here. With
        // only 1 and 4 enabled the list is №1, №4 and the free choice.
        for (int n = 1; n <= 9; ++n)
            if (s.kompl_enabled[size_t(n)])
                ui->edt_kompl->addItem(QStringLiteral("Комплекс №%1").arg(n));
        ui->edt_kompl->addItem(kFreeChoice);
        // Edit text is independent of the list, so a default meal that is no longer enabled still
        // shows and is saved back unless changed.
        ui->edt_kompl->setEditText(s.def_kompl);

        // Ticking runs the privilege rule through the box's change of state.
        ui->CheckBox1->setChecked(s.lgotnik != QLatin1String("0"));

        ui->Edit5->setText(s.adr_street);
        ui->Edit8->setText(s.adr_home);
        ui->Edit9->setText(s.adr_flat);
        ui->Edit10->setText(s.adr_npunkt);
        ui->Edit11->setText(s.mob_phone);

        ui->edt_sms->clear();
        ui->edt_sms->addItems(kSmsLevels);
        if (s.sms_info.isEmpty() || s.sms_info == QLatin1String("0"))
            ui->edt_sms->setCurrentIndex(0);
        else if (s.sms_info == QLatin1String("1"))
            ui->edt_sms->setCurrentIndex(1);
        else if (s.sms_info == QLatin1String("2"))
            ui->edt_sms->setCurrentIndex(2);
        else {
            // An unknown stored level is shown as blank. save_record then finds no matching text
            // and keeps the stored value.
            ui->edt_sms->setCurrentIndex(-1);
            ui->edt_sms->setEditText(QString());
        }

        // A long text opens at its start, as the user reads it.
        for (QLineEdit* e : {ui->Edit3, ui->Edit1, ui->Edit5, ui->Edit8, ui->Edit9, ui->Edit10, ui->Edit11})
            e->setCursorPosition(0);
        ui->Edit1->setFocus();
        // Set last, once all fields hold this pupil's data.
        s.editor_filled = true;
    });
}

// Also runs during filling when setChecked turns the box on, after the stored meal was entered, so
// №3 replaces that meal. Unticking leaves the meal as it is.
void TF2::CheckBox1Click()
{
    if (ui->CheckBox1->isChecked())
        ui->edt_kompl->setEditText(kPrivilegedMeal);
}

QString TF2::card_digits() const
{
    // displayText keeps the mask's blanks in place: positions 1-3 and 5-9.
    QString t = ui->Edit2->displayText();
    // Index 3 is the mask's separator. Nine shown characters with 123 before it and 456 and two
    // blanks after it become "123456"; a field with nothing typed becomes empty.
    if (t.size() > 3)
        t.remove(3, 1);
    return t.trimmed();
}

namespace {

// The caption of the editor's field that writes a column of `ls`, or empty when no field does.
QString field_caption(const QString& column)
{
    static const QHash<QString, QString> captions = {
        {QStringLiteral("name"), QStringLiteral("Ф.И.О.")},
        {QStringLiteral("nomer_em"), QStringLiteral("№ Бесконтактной карты")},
        {QStringLiteral("nomer_vk"), QStringLiteral("Класс")},
        {QStringLiteral("def_kompl"), QStringLiteral("Комплекс по умолчанию")},
        {QStringLiteral("lgotnik"), QStringLiteral("Льготник")},
        {QStringLiteral("adr_npunkt"), QStringLiteral("Насел.п.")},
        {QStringLiteral("adr_street"), QStringLiteral("Ул.")},
        {QStringLiteral("adr_home"), QStringLiteral("Дом")},
        {QStringLiteral("adr_flat"), QStringLiteral("Кв.")},
        {QStringLiteral("mob_phone"), QStringLiteral("Моб. телефон")},
        {QStringLiteral("sms_info"), QStringLiteral("SMS оповещение")},
    };
    // An unknown or empty column gives an empty string, which refusal_text takes as "no field to
    // name".
    return captions.value(column);
}

const QString kCheckFailed = QStringLiteral("Не удалось проверить %1: сервер школы не ответил. "
                                            "Проверьте подключение и нажмите \"Сохранить\" ещё раз.");

}   // namespace

// Stops at the first problem, after telling or asking the user, and returns false. On true,
// nomerVk holds a non-empty class number. A lookup has three outcomes, failed, found and not
// found; a failed one blocks the save, since nothing was learned from it.
bool TF2::validate_record(QString& nomerVk)
{
    ClientState& s = state();
    // The journal turns every double quote of a statement into a backquote: a backquote typed
    // by the user could not be told from one of those on replay.
    const std::initializer_list<std::pair<const char*, QString>> typed = {
        {"name", ui->Edit1->text()},
        {"nomer_vk", ui->edt_klass->currentText()},
        {"def_kompl", ui->edt_kompl->currentText()},
        {"adr_npunkt", ui->Edit10->text()},
        {"adr_street", ui->Edit5->text()},
        {"adr_home", ui->Edit8->text()},
        {"adr_flat", ui->Edit9->text()},
        {"mob_phone", ui->Edit11->text()},
    };
    for (const auto& [column, text] : typed) {
        if (text.contains(QLatin1Char('`'))) {
            show_message(QStringLiteral("Символ ` (обратная кавычка) нельзя сохранить в поле «%1». Уберите его и нажмите \"Сохранить\" ещё раз.")
                             .arg(field_caption(QLatin1String(column))),
                         this);
            return false;
        }
    }
    // Class. A pupil whose class has left the directory keeps the stored one.
    nomerVk.clear();
    {
        const school::Lookup klass = school::class_number(ui->edt_klass->currentText());
        if (klass.failed()) {
            show_message(kCheckFailed.arg(QStringLiteral("класс")), this);
            return false;
        }
        // The directory's number wins. The stored number is used only while the class text is
        // unchanged, so another class missing from the directory is refused below.
        if (klass.found())
            nomerVk = klass.value;
        else if (ui->edt_klass->currentText() == s.klass_name && !s.nomer_vk.isEmpty())
            nomerVk = s.nomer_vk;
    }
    if (nomerVk.isEmpty()) {
        show_message(QStringLiteral("Такой класс отсутствует в справочнике! Выберите из списка! "), this);
        return false;
    }
    // Duplicate name.
    {
        const school::Lookup other = school::other_account_named(ui->Edit1->text(), ui->Edit3->text());
        if (other.failed()) {
            show_message(kCheckFailed.arg(QStringLiteral("Ф.И.О.")), this);
            return false;
        }
        // Namesakes are possible, so this is a question and OK carries on with the checks. A card
        // number in use, further down, is refused outright.
        if (other.found()) {
            if (!ask(QStringLiteral("В базе уже присутствует лицевой счет с таким Ф.И.О.! №: ") + other.value
                         + QStringLiteral(", Это другой человек ?"),
                     QMessageBox::Warning, this))
                return false;
        }
    }
    // Card.
    const QString card = card_digits();
    // "0" is what save_record stores for no card, so many accounts may share it and it is not
    // looked up.
    if (!card.isEmpty() && card != QLatin1String("0")) {
        const school::Lookup other = school::other_account_with_card(card, ui->Edit3->text());
        if (other.failed()) {
            show_message(kCheckFailed.arg(QStringLiteral("№ карты")), this);
            return false;
        }
        if (other.found()) {
            show_message(QStringLiteral("Такой № карты уже зарегистрирован! Используйте другую карту! "), this);
            return false;
        }
    }
    // Address.
    if (!ui->Edit10->text().trimmed().isEmpty() || !ui->Edit5->text().trimmed().isEmpty()) {
        // Settlement and street are checked as a pair as soon as either is filled; a house or flat
        // alone starts no lookup.
        const school::Lookup known = school::address_known(ui->Edit10->text(), ui->Edit5->text());
        if (known.failed()) {
            show_message(kCheckFailed.arg(QStringLiteral("адрес")), this);
            return false;
        }
        if (!known.found()) {
            show_message(QStringLiteral("Адрес отсутствует в классификаторе адресов! Выберите корректный адрес!"), this);
            // Opens the classifier right after the message. The form stays filled meanwhile, so
            // the other entries are still there when the user returns.
            Button15Click();
            return false;
        }
    }
    // Phone.
    const qsizetype len = ui->Edit11->text().trimmed().size();
    // Empty means no phone. The count is taken on the trimmed text, the same text save_record
    // stores.
    if (len != 0 && len != 10) {
        show_message(QStringLiteral("Неверный номер телефона! Для СМС уведомлений нужен номер мобильного состоящий из 10 символов!"), this);
        return false;
    }
    return true;
}

// Turns the outcome of a save into the message for the user. Done gives an empty string; the other
// outcomes end with whatever journal_left_note adds.
QString TF2::refusal_text(const StatementOutcome& o)
{
    QString text;
    switch (o.status) {
    case StatementOutcome::Done:
        return QString();
    case StatementOutcome::HeldBack:
        // Not sent: the school's system would never have received the change.
        text = QStringLiteral("Данные не сохранены: не удалось записать изменение в журнал изменений. "
                              "Проверьте подключение и нажмите \"Сохранить\" ещё раз.");
        break;
    case StatementOutcome::Lost:
        text = QStringLiteral("Данные не сохранены: пропала связь с сервером школы. "
                              "Проверьте подключение и нажмите \"Сохранить\" ещё раз.");
        break;
    case StatementOutcome::NoMatch:
        text = QStringLiteral("Данные не сохранены: лицевой счет № %1 не найден в базе школы (возможно, он удален). "
                              "Свяжитесь с администратором системы!")
                   .arg(ui->Edit3->text());
        break;
    case StatementOutcome::Refused: {
        const QString column = refused_column(o.reason);
        const QString caption = field_caption(column);
        // Either the reason names no column, or it names one that no field of the form writes; the
        // server's own words are shown instead.
        if (caption.isEmpty()) {
            text = QStringLiteral("Данные не сохранены: сервер базы данных отказал в записи (%1). "
                                  "Исправьте данные или повторите попытку позже.")
                       .arg(o.reason);
        } else if (o.error == 1406) {   // data too long
            QString limit;
            // A second query, only to name the limit. If it finds nothing, limit stays empty and
            // the sentence simply ends without a number.
            const school::Lookup length = school::account_column_length(column);
            if (length.found())
                limit = QStringLiteral(" (не более %1 символов)").arg(length.value);
            text = QStringLiteral("Данные не сохранены! Поле «%1» слишком длинное для базы данных%2.").arg(caption, limit);
        } else {
            // Both texts go in with one arg call, so a "%1" inside the server's reason is not
            // taken for a placeholder.
            text = QStringLiteral("Данные не сохранены! Поле «%1» не принято базой данных: %2").arg(caption, o.reason);
        }
        break;
    }
    }
    return text + journal_left_note(o);
}

QString TF2::refused_column(const QString& reason)
{
    // "Data too long for column 'adr_flat' at row 1", "... for column `db`.`ls`.`nomer_vk` at row 1"
    static const QRegularExpression re(QStringLiteral("column\\s+([`'\"]?[^\\s]+?[`'\"]?)(?:\\s+at row|$)"));
    const QRegularExpressionMatch m = re.match(reason);
    // The null string leads refusal_text to its general message.
    if (!m.hasMatch())
        return QString();
    // For `db`.`ls`.`nomer_vk` the part after the last dot is `nomer_vk`, and without its quotes
    // nomer_vk, a key of field_caption. A plain 'adr_flat' has no dot and passes through whole.
    QString name = m.captured(1).section(QLatin1Char('.'), -1);
    name.remove(QLatin1Char('`')).remove(QLatin1Char('\'')).remove(QLatin1Char('"'));
    return name;
}

// Checks first, then the class question, then the write; the client state is touched only after
// the write succeeded. Each early return leaves the form open with its entries.
void TF2::save_record()
{
    ClientState& s = state();
    QString nomerVk;
    if (!validate_record(nomerVk))
        return;
    // Asked after validation, so the user confirms a class change only for data that passed the
    // checks.
    if (ui->edt_klass->currentText() != s.klass_name
        && !ask(QStringLiteral("При смене класса этот ученик не будет отображаться в Вашем списке!  Согласны?"),
                QMessageBox::Question, this))
        return;
    const QString privilege = ui->CheckBox1->isChecked() ? QStringLiteral("1") : QStringLiteral("0");
    // The level is taken only once the save went through: a refused save keeps the stored one.
    QString sms = s.sms_info;
    const qsizetype level = kSmsLevels.indexOf(ui->edt_sms->currentText());
    // The position is the code: "Базовое" gives "1". A blank box gives -1 and leaves the stored
    // value in sms.
    if (level >= 0)
        sms = QString::number(level);
    // A notice only, it cannot stop the save. It also appears when level 2 was already stored.
    if (sms == QLatin1String("2"))
        show_message(QStringLiteral("Внимание! У данного ученика активировано ПЛАТНОЕ SMS информирование!"), this);
    QString card = card_digits();
    // Two cases look alike here. If card_text was shown and the user cleared it, "0" removes the
    // card; if card_text was empty from the start, the stored nomer_em is kept.
    if (card.isEmpty()) {
        // A stored number the field could not show (not six to eight digits) stays as it is.
        card = s.card_text.isEmpty() && !s.nomer_em.isEmpty() ? s.nomer_em : QStringLiteral("0");
    }
    school::PupilRecord record;
    record.account = ui->Edit3->text();
    record.name = ui->Edit1->text();
    record.card = card;
    record.user = s.user;
    // The number from validate_record, not the class text on the form.
    record.classNumber = nomerVk;
    record.defaultMeal = ui->edt_kompl->currentText();
    record.privileged = privilege;
    record.street = ui->Edit5->text();
    record.house = ui->Edit8->text();
    record.flat = ui->Edit9->text();
    record.settlement = ui->Edit10->text();
    // The phone is the ten characters after +7; blanks around them are not part of it.
    record.phone = ui->Edit11->text().trimmed();
    record.smsLevel = sms;
    const StatementOutcome o = school::save_pupil(record);
    if (!o.ok()) {
        // The editor stays open with everything typed, so the user can correct and save again.
        show_message(refusal_text(o), this);
        return;
    }
    // Both values are fallbacks for a later save, the level for a blank box and the number for a
    // class missing from the directory, so they must match what was really stored.
    s.sms_info = sms;
    s.nomer_vk = nomerVk;
    leave();
}

// Fills in a settlement and street from outside the form. setText leaves the cursor at the end, so
// it is moved back to show the start of a long name.
void TF2::setAddress(const QString& settlement, const QString& street)
{
    ui->Edit10->setText(settlement);
    ui->Edit5->setText(street);
    ui->Edit10->setCursorPosition(0);
    ui->Edit5->setCursorPosition(0);
}

void TF2::Button1Click() { save_record(); }

// Nothing was written to the client state, so leaving is enough to drop the entries; the next fill
// overwrites them.
void TF2::Button2Click() { leave(); }

void TF2::Button15Click()
{
    if (!kladr_)
        return;
    // show() alone would not bring forward a classifier that is already open behind other windows.
    kladr_->show();
    kladr_->raise();
    kladr_->activateWindow();
}

void TF2::leave()
{
    // Hiding sends a non-spontaneous hideEvent, which clears editor_filled through FormHide, so
    // the next opening loads fresh data.
    hide();
    if (main_ && main_->isVisible()) {
        main_->raise();
        main_->activateWindow();
    }
}

void TF2::showEvent(QShowEvent* e)
{
    // Centred on the desktop the first time it shows; afterwards where the user left it.
    if (!placed_ && !e->spontaneous()) {
        // The corner is the centre less half the window: on a 1920 by 1040 area the centre is
        // (959, 519), so an 800 by 600 window goes to (559, 219).
        if (QScreen* screen = QGuiApplication::primaryScreen())
            move(screen->availableGeometry().center() - QPoint(frameGeometry().width() / 2, frameGeometry().height() / 2));
        placed_ = true;
    }
    QWidget::showEvent(e);
}

void TF2::closeEvent(QCloseEvent* e)
{
    // The close box cancels.
    e->ignore();
    leave();
}

void TF2::hideEvent(QHideEvent* e)
{
    QWidget::hideEvent(e);
    // A spontaneous hide comes from the window system, for example on minimising, and must not
    // make the next activation overwrite what was typed.
    if (!e->spontaneous())
        FormHide();
}

void TF2::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Escape && e->modifiers() == Qt::NoModifier) {
        // Goes through closeEvent, so Escape does the same as the cancel button.
        close();
        return;
    }
    QWidget::keyPressEvent(e);
}

bool TF2::eventFilter(QObject* obj, QEvent* ev)
{
    if (ev->type() == QEvent::MouseButtonPress && static_cast<QMouseEvent*>(ev)->button() == Qt::LeftButton) {
        // The edit part takes no typing: a click anywhere on the box opens its list.
        for (QComboBox* box : {ui->edt_klass, ui->edt_kompl, ui->edt_sms})
            if (obj == box->lineEdit() && box->isEnabled()) {
                // Returning true keeps the press from the line edit, which would otherwise handle
                // it as a click in its text.
                box->showPopup();
                return true;
            }
    }
    if (ev->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(ev);
        // Paste and cut need their own tests because Ctrl+V and Ctrl+X carry control characters,
        // which are not printable. Arrows, Tab and Enter match none of the tests, so the list
        // still works from the keyboard.
        const bool edits = (!k->text().isEmpty() && k->text().at(0).isPrint()) || k->key() == Qt::Key_Delete
            || k->key() == Qt::Key_Backspace || k->matches(QKeySequence::Paste) || k->matches(QKeySequence::Cut);
        if (edits)
            return true;   // the character is discarded
    }
    return QWidget::eventFilter(obj, ev);
}
