#include "windows/editor/pupil_editor.h"

#include <QComboBox>
#include <QHash>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QRegularExpression>

#include "core/gateway.h"
#include "core/school/school.h"
#include "core/session.h"
#include "ui_pupil_editor.h"
#include "windows/address/address_picker.h"
#include "windows/common/shell_window.h"
#include "windows/common/ui_support.h"

using namespace px;

namespace {

const QString kFreeChoice = QStringLiteral("Свободный выбор");
const QString kPrivilegedMeal = QStringLiteral("Комплекс №3");
const QStringList kSmsLevels = {QStringLiteral("Отсутствует"), QStringLiteral("Базовое"), QStringLiteral("Расширенное")};

}   // namespace

PupilEditor::PupilEditor(Session& session, QWidget* parent) : SecondaryWindow(Placement::ScreenCentre, parent), session_(session), ui(std::make_unique<Ui::PupilEditor>())
{
    ui->setupUi(this);
    setObjectName(QStringLiteral("pupilEditor"));
    // The fields grow with the text as their captions do; the form's widths are those of the
    // default font.
    const double scale = form_text_scale();
    for (QWidget* field : std::initializer_list<QWidget*>{ui->accountEdit, ui->nameEdit, ui->cardEdit, ui->classBox, ui->defaultMealBox,
                                                          ui->settlementEdit, ui->streetEdit, ui->pickAddressButton, ui->houseEdit,
                                                          ui->flatEdit, ui->phoneEdit, ui->smsBox})
        field->setMinimumWidth(qRound(field->minimumWidth() * scale));
    window_look(this);

    for (QComboBox* box : {ui->classBox, ui->defaultMealBox, ui->smsBox}) {
        box->setInsertPolicy(QComboBox::NoInsert);
        // Values are picked from the list; nothing is typed, pasted or dropped in.
        box->lineEdit()->setReadOnly(true);
        box->installEventFilter(this);
        box->lineEdit()->installEventFilter(this);
    }

    connect_guarded(ui->saveButton, &QPushButton::clicked, this, &PupilEditor::onSaveClicked);
    connect_guarded(ui->cancelButton, &QPushButton::clicked, this, &PupilEditor::onCancelClicked);
    connect_guarded(ui->pickAddressButton, &QPushButton::clicked, this, &PupilEditor::onPickAddressClicked);
    // toggled comes only with a real change of state, as the rule wants.
    connect_guarded(ui->benefitCheck, &QCheckBox::toggled, this, &PupilEditor::onBenefitClicked);

    ActivationRule::instance().watch(this, [this] { onActivated(); });
    // A check or save that failed with an error report gives no answer: the save is possible
    // again once the session is idle.
    connect(&session_, &Session::busyChanged, this, [this](bool busy) {
        if (!busy)
            stopChecking();
    });
}

PupilEditor::~PupilEditor()
{
    ActivationRule::instance().unwatch(this);
}

void PupilEditor::setAddressPicker(AddressPicker* picker)
{
    if (AddressPicker* old = addressPicker_.made())
        disconnect(old, nullptr, this, nullptr);
    addressPicker_.set(picker);
    takeAddressesFrom(picker);
}

void PupilEditor::makeAddressPickerWith(px::OnDemand<AddressPicker>::Make make)
{
    if (AddressPicker* old = addressPicker_.made())
        disconnect(old, nullptr, this, nullptr);
    addressPicker_.setMaker([this, make = std::move(make)] {
        AddressPicker* picker = make();
        takeAddressesFrom(picker);
        return picker;
    });
}

void PupilEditor::takeAddressesFrom(AddressPicker* picker)
{
    if (picker)
        connect(picker, &AddressPicker::addressChosen, this, &PupilEditor::setAddress);
}

void PupilEditor::onActivated()
{
    guard([this] {
        const Session& s = session_;
        if (filled_)
            return;   // back from the classifier or another window: keep what is typed
        ui->saveButton->setText(QStringLiteral("&Сохранить"));
        ui->accountEdit->setText(s.account().number);
        ui->nameEdit->setText(s.account().name);
        ui->cardEdit->setText(s.account().cardText);

        ui->classBox->clear();
        ui->classBox->setEditText(s.account().className);
        // The list comes from the school; what is shown meanwhile is the stored class.
        session_.ask(
            this, [] { return school::class_names(); },
            [this](const school::Read<QStringList>& classes) {
                if (!classes.ok())
                    return;
                const QString shown = ui->classBox->currentText();
                ui->classBox->addItems(*classes);
                ui->classBox->setEditText(shown);
            });

        ui->defaultMealBox->clear();
        for (int n = 1; n <= 9; ++n)
            if (s.offersMeal(n))
                ui->defaultMealBox->addItem(QStringLiteral("Комплекс №%1").arg(n));
        ui->defaultMealBox->addItem(kFreeChoice);
        ui->defaultMealBox->setEditText(s.account().defaultMeal);

        // Ticking runs the privilege rule through the box's change of state.
        ui->benefitCheck->setChecked(s.account().privileged != QLatin1String("0"));

        ui->streetEdit->setText(s.account().street);
        ui->houseEdit->setText(s.account().house);
        ui->flatEdit->setText(s.account().flat);
        ui->settlementEdit->setText(s.account().settlement);
        ui->phoneEdit->setText(s.account().phone);

        ui->smsBox->clear();
        ui->smsBox->addItems(kSmsLevels);
        if (s.account().smsLevel.isEmpty() || s.account().smsLevel == QLatin1String("0"))
            ui->smsBox->setCurrentIndex(0);
        else if (s.account().smsLevel == QLatin1String("1"))
            ui->smsBox->setCurrentIndex(1);
        else if (s.account().smsLevel == QLatin1String("2"))
            ui->smsBox->setCurrentIndex(2);
        else {
            ui->smsBox->setCurrentIndex(-1);
            ui->smsBox->setEditText(QString());
        }

        // A long text opens at its start, as the user reads it.
        for (QLineEdit* e : {ui->accountEdit, ui->nameEdit, ui->streetEdit, ui->houseEdit, ui->flatEdit, ui->settlementEdit, ui->phoneEdit})
            e->setCursorPosition(0);
        ui->nameEdit->setFocus();
        filled_ = true;
    });
}

void PupilEditor::onBenefitClicked()
{
    if (ui->benefitCheck->isChecked())
        ui->defaultMealBox->setEditText(kPrivilegedMeal);
}

QString PupilEditor::cardDigits() const
{
    // displayText keeps the mask's blanks in place: positions 1-3 and 5-9.
    QString t = ui->cardEdit->displayText();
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
    return captions.value(column);
}

const QString kCheckFailed = QStringLiteral("Не удалось проверить %1: сервер школы не ответил. "
                                            "Проверьте подключение и нажмите \"Сохранить\" ещё раз.");

}   // namespace

// What the fields held when "Сохранить" was pressed: every check and the save use it, also
// when the user types on while the school answers.
struct PupilEditor::Typed {
    QString account, name, className, card, settlement, street, phone;
    QString classNumber;   // found by the first check
};

bool PupilEditor::typedSavable()
{
    // The journal turns every double quote of a statement into a backquote: a backquote typed
    // by the user could not be told from one of those on replay.
    const std::initializer_list<std::pair<const char*, QString>> typed = {
        {"name", ui->nameEdit->text()},
        {"nomer_vk", ui->classBox->currentText()},
        {"def_kompl", ui->defaultMealBox->currentText()},
        {"adr_npunkt", ui->settlementEdit->text()},
        {"adr_street", ui->streetEdit->text()},
        {"adr_home", ui->houseEdit->text()},
        {"adr_flat", ui->flatEdit->text()},
        {"mob_phone", ui->phoneEdit->text()},
    };
    for (const auto& [column, text] : typed) {
        if (text.contains(QLatin1Char('`'))) {
            show_message(QStringLiteral("Символ ` (обратная кавычка) нельзя сохранить в поле «%1». Уберите его и нажмите \"Сохранить\" ещё раз.")
                             .arg(field_caption(QLatin1String(column))),
                         this);
            return false;
        }
    }
    return true;
}

void PupilEditor::stopChecking()
{
    checking_ = false;
    ui->saveButton->setEnabled(true);
}

void PupilEditor::lookUp(std::function<school::Lookup()> job, std::function<void(const school::Lookup&)> then)
{
    session_.ask(this, std::move(job), [this, then = std::move(then)](const school::Lookup& l) {
        bool handled = false;
        guard([&] {
            then(l);
            handled = true;
        });
        if (!handled)
            stopChecking();
    });
}

void PupilEditor::validateRecord(const std::function<void(const QString& classNumber)>& valid)
{
    if (checking_ || !typedSavable())
        return;
    auto t = std::make_shared<Typed>();
    t->account = ui->accountEdit->text();
    t->name = ui->nameEdit->text();
    t->className = ui->classBox->currentText();
    t->card = cardDigits();
    t->settlement = ui->settlementEdit->text();
    t->street = ui->streetEdit->text();
    t->phone = ui->phoneEdit->text();
    checking_ = true;
    ui->saveButton->setEnabled(false);   // one save at a time
    // Each check asks the school once the one before it has passed, in this order.
    const auto stop = [this] { stopChecking(); };
    lookUp([name = t->className] { return school::class_number(name); }, [this, t, stop, valid](const school::Lookup& found) {
        const Session& s = session_;
        // Class. A pupil whose class has left the directory keeps the stored one.
        if (!found.ok()) {
            stop();
            show_message(kCheckFailed.arg(QStringLiteral("класс")), this);
            return;
        }
        if (found.value)
            t->classNumber = *found.value;
        else if (t->className == s.account().className && !s.account().classNumber.isEmpty())
            t->classNumber = s.account().classNumber;
        if (t->classNumber.isEmpty()) {
            stop();
            show_message(QStringLiteral("Такой класс отсутствует в справочнике! Выберите из списка! "), this);
            return;
        }
        // Duplicate name.
        lookUp([name = t->name, account = t->account] { return school::other_account_named(name, account); },
               [this, t, stop, valid](const school::Lookup& other) {
                   if (!other.ok()) {
                       stop();
                       show_message(kCheckFailed.arg(QStringLiteral("Ф.И.О.")), this);
                       return;
                   }
                   if (other.value
                       && !ask(QStringLiteral("В базе уже присутствует лицевой счет с таким Ф.И.О.! №: ") + *other.value
                                   + QStringLiteral(", Это другой человек ?"),
                               QMessageBox::Warning, this)) {
                       stop();
                       return;
                   }
                   checkCard(t, valid);
               }); });
}

void PupilEditor::checkCard(const std::shared_ptr<Typed>& t, const std::function<void(const QString&)>& valid)
{
    const auto stop = [this] { stopChecking(); };
    if (t->card.isEmpty() || t->card == QLatin1String("0")) {
        checkAddress(t, valid);
        return;
    }
    lookUp([card = t->card, account = t->account] { return school::other_account_with_card(card, account); },
           [this, t, stop, valid](const school::Lookup& other) {
               if (!other.ok()) {
                   stop();
                   show_message(kCheckFailed.arg(QStringLiteral("№ карты")), this);
                   return;
               }
               if (other.value) {
                   stop();
                   show_message(QStringLiteral("Такой № карты уже зарегистрирован! Используйте другую карту! "), this);
                   return;
               }
               checkAddress(t, valid);
           });
}

void PupilEditor::checkAddress(const std::shared_ptr<Typed>& t, const std::function<void(const QString&)>& valid)
{
    const auto stop = [this] { stopChecking(); };
    const auto phone = [this, t, stop, valid] {
        stop();
        const qsizetype len = t->phone.trimmed().size();
        if (len != 0 && len != 10) {
            show_message(QStringLiteral("Неверный номер телефона! Для СМС уведомлений нужен номер мобильного состоящий из 10 символов!"), this);
            return;
        }
        valid(t->classNumber);
    };
    if (t->settlement.trimmed().isEmpty() && t->street.trimmed().isEmpty()) {
        phone();
        return;
    }
    lookUp([settlement = t->settlement, street = t->street] { return school::address_known(settlement, street); },
           [this, stop, phone](const school::Lookup& known) {
               if (!known.ok()) {
                   stop();
                   show_message(kCheckFailed.arg(QStringLiteral("адрес")), this);
                   return;
               }
               if (!known.value) {
                   stop();
                   show_message(QStringLiteral("Адрес отсутствует в классификаторе адресов! Выберите корректный адрес!"), this);
                   onPickAddressClicked();
                   return;
               }
               phone();
           });
}

QString PupilEditor::refusalText(const QueryOutcome& o, const school::Lookup& length)
{
    QString text;
    switch (o.status) {
    case QueryOutcome::Done:
        return QString();
    case QueryOutcome::HeldBack:
        // Not sent: the school's system would never have received the change.
        text = QStringLiteral("Данные не сохранены: не удалось записать изменение в журнал изменений. "
                              "Проверьте подключение и нажмите \"Сохранить\" ещё раз.");
        break;
    case QueryOutcome::Lost:
        text = QStringLiteral("Данные не сохранены: пропала связь с сервером школы. "
                              "Проверьте подключение и нажмите \"Сохранить\" ещё раз.");
        break;
    case QueryOutcome::NoMatch:
        text = QStringLiteral("Данные не сохранены: лицевой счет № %1 не найден в базе школы (возможно, он удален). "
                              "Свяжитесь с администратором системы!")
                   .arg(ui->accountEdit->text());
        break;
    case QueryOutcome::Refused: {
        const QString column = refusedColumn(o.reason);
        const QString caption = field_caption(column);
        if (caption.isEmpty()) {
            text = QStringLiteral("Данные не сохранены: сервер базы данных отказал в записи (%1). "
                                  "Исправьте данные или повторите попытку позже.")
                       .arg(o.reason);
        } else if (o.error == 1406) {   // data too long
            QString limit;
            if (length.value)
                limit = QStringLiteral(" (не более %1 символов)").arg(*length.value);
            text = QStringLiteral("Данные не сохранены! Поле «%1» слишком длинное для базы данных%2.").arg(caption, limit);
        } else {
            text = QStringLiteral("Данные не сохранены! Поле «%1» не принято базой данных: %2").arg(caption, o.reason);
        }
        break;
    }
    }
    return text + journal_left_note(o);
}

QString PupilEditor::refusedColumn(const QString& reason)
{
    // "Data too long for column 'adr_flat' at row 1", "... for column `db`.`ls`.`nomer_vk` at row 1"
    static const QRegularExpression re(QStringLiteral("column\\s+([`'\"]?[^\\s]+?[`'\"]?)(?:\\s+at row|$)"));
    const QRegularExpressionMatch m = re.match(reason);
    if (!m.hasMatch())
        return QString();
    QString name = m.captured(1).section(QLatin1Char('.'), -1);
    name.remove(QLatin1Char('`')).remove(QLatin1Char('\'')).remove(QLatin1Char('"'));
    return name;
}

void PupilEditor::saveRecord()
{
    validateRecord([this](const QString& classNumber) { guard([&] { saveChecked(classNumber); }); });
}

void PupilEditor::saveChecked(const QString& classNumber)
{
    Session& s = session_;
    if (ui->classBox->currentText() != s.account().className
        && !ask(QStringLiteral("При смене класса этот ученик не будет отображаться в Вашем списке!  Согласны?"),
                QMessageBox::Question, this))
        return;
    const QString privilege = ui->benefitCheck->isChecked() ? QStringLiteral("1") : QStringLiteral("0");
    // The level is taken only once the save went through: a refused save keeps the stored one.
    QString sms = s.account().smsLevel;
    const qsizetype level = kSmsLevels.indexOf(ui->smsBox->currentText());
    if (level >= 0)
        sms = QString::number(level);
    if (sms == QLatin1String("2"))
        show_message(QStringLiteral("Внимание! У данного ученика активировано ПЛАТНОЕ SMS информирование!"), this);
    QString card = cardDigits();
    if (card.isEmpty()) {
        // A stored number the field could not show (not six to eight digits) stays as it is.
        card = s.account().cardText.isEmpty() && !s.account().cardNumber.isEmpty() ? s.account().cardNumber : QStringLiteral("0");
    }
    Account record = s.account();
    record.number = ui->accountEdit->text();
    record.name = ui->nameEdit->text();
    record.cardNumber = card;
    record.classNumber = classNumber;
    record.className = ui->classBox->currentText();
    record.defaultMeal = ui->defaultMealBox->currentText();
    record.privileged = privilege;
    record.street = ui->streetEdit->text();
    record.house = ui->houseEdit->text();
    record.flat = ui->flatEdit->text();
    record.settlement = ui->settlementEdit->text();
    // The phone is the ten characters after +7; blanks around them are not part of it.
    record.phone = ui->phoneEdit->text().trimmed();
    record.smsLevel = sms;
    ui->saveButton->setEnabled(false);   // one save at a time
    session_.ask(
        this,
        [record] {
            std::pair<QueryOutcome, school::Lookup> done{school::save_pupil(record), school::Lookup{}};
            // A value too long for its column: how long it may be, to say so.
            const QString column = refusedColumn(done.first.reason);
            if (done.first.status == QueryOutcome::Refused && done.first.error == 1406 && !field_caption(column).isEmpty())
                done.second = school::account_column_length(column);
            return done;
        },
        [this, record](const std::pair<QueryOutcome, school::Lookup>& done) {
            ui->saveButton->setEnabled(true);
            if (!done.first.ok()) {
                // The editor stays open with everything typed, so the user can correct and save again.
                show_message(refusalText(done.first, done.second), this);
                return;
            }
            session_.recordSaved(record);
            close();
        });
}

void PupilEditor::setAddress(const QString& settlement, const QString& street)
{
    ui->settlementEdit->setText(settlement);
    ui->streetEdit->setText(street);
    ui->settlementEdit->setCursorPosition(0);
    ui->streetEdit->setCursorPosition(0);
}

void PupilEditor::onSaveClicked() { saveRecord(); }

void PupilEditor::onCancelClicked() { close(); }

void PupilEditor::onPickAddressClicked()
{
    if (AddressPicker* picker = addressPicker_.get())
        picker->bringUp(this);
}

void PupilEditor::hideEvent(QHideEvent* e)
{
    QWidget::hideEvent(e);
    // Closed (saved or cancelled): the next opening shows the record again.
    if (!e->spontaneous())
        filled_ = false;
}

bool PupilEditor::eventFilter(QObject* obj, QEvent* ev)
{
    if (ev->type() == QEvent::MouseButtonPress && static_cast<QMouseEvent*>(ev)->button() == Qt::LeftButton) {
        // The edit part takes no typing: a click anywhere on the box opens its list.
        for (QComboBox* box : {ui->classBox, ui->defaultMealBox, ui->smsBox})
            if (obj == box->lineEdit() && box->isEnabled()) {
                box->showPopup();
                return true;
            }
    }
    if (ev->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(ev);
        const bool edits = (!k->text().isEmpty() && k->text().at(0).isPrint()) || k->key() == Qt::Key_Delete
            || k->key() == Qt::Key_Backspace || k->matches(QKeySequence::Paste) || k->matches(QKeySequence::Cut);
        if (edits)
            return true;   // the character is discarded
    }
    return QWidget::eventFilter(obj, ev);
}
