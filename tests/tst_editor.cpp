// The pupil record editor: filling, checks, the save and its journal row, and the way back to
// the main window, through the real widgets against the test server.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QWindow>
#include <QtTest>

#include "app/program.h"
#include "core/gateway.h"
#include "core/main_loop.h"
#include "core/session.h"
#include "core/settings.h"
#include "tests/harness/controls.h"
#include "tests/harness/keys.h"
#include "tests/harness/messages.h"
#include "tests/harness/tcp_proxy.h"
#include "tests/harness/testdb.h"
#include "windows/common/text_grid.h"
#include "windows/common/ui_support.h"

using namespace px;
using namespace pxtest;

namespace {

// The message texts from here on are compared as whole strings, so blanks at the end and doubled
// blanks inside count. "Такой класс отсутствует..." ends in a blank and a copy without it would
// fail the test.
const QString kNoClass = QStringLiteral("Такой класс отсутствует в справочнике! Выберите из списка! ");
const QString kSameCard = QStringLiteral("Такой № карты уже зарегистрирован! Используйте другую карту! ");
const QString kNoAddress = QStringLiteral("Адрес отсутствует в классификаторе адресов! Выберите корректный адрес!");
const QString kBadPhone = QStringLiteral("Неверный номер телефона! Для СМС уведомлений нужен номер мобильного состоящий из 10 символов!");
const QString kPaidSms = QStringLiteral("Внимание! У данного ученика активировано ПЛАТНОЕ SMS информирование!");
const QString kClassChange = QStringLiteral("При смене класса этот ученик не будет отображаться в Вашем списке!  Согласны?");
// Builds the message for one field, named by its caption without the colon, as in "Ф.И.О." or
// "Кв.". The backquote is refused because the journal keeps the statement with backquotes where
// the sent one has double quotes, so a typed one could not be told from the end of a value.
QString backquote(const QString& field)
{
    return QStringLiteral("Символ ` (обратная кавычка) нельзя сохранить в поле «%1». Уберите его и нажмите \"Сохранить\" ещё раз.").arg(field);
}
// The question about a namesake, with the other account's number in the middle. The check test
// also uses it as a key: a message list that holds sameName("7002") must have come with a warning
// icon.
QString sameName(const QString& other)
{
    return QStringLiteral("В базе уже присутствует лицевой счет с таким Ф.И.О.! №: ") + other + QStringLiteral(", Это другой человек ?");
}

// The server counts every connection attempt since it started, and the number never falls when one
// closes. Two equal readings therefore prove that nothing connected in between, even for a moment.
// The row is name and value, hence at(1). Asking goes over the connection the Admin already has
// and adds nothing to the count.
int connections(Admin& a)
{
    return a.rows(QStringLiteral("SHOW GLOBAL STATUS LIKE 'Connections'")).front().at(1).toInt();
}

QStringList items(const QComboBox* b)
{
    QStringList out;
    for (int i = 0; i < b->count(); ++i)
        out << b->itemText(i);
    return out;
}

}   // namespace

// Each slot starts from a freshly filled database, session and settings made by init(), and
// cleanup() takes the widgets down again. Tests of the editor alone call open(), which builds the
// editor, the classifier and a plain widget as main window. Tests of the way back build a whole
// Program and leave these members null. A slot named with _data gives the rows for the slot of the
// same name, which runs once for each row with init() and cleanup() around it.
class TstEditor : public QObject {
    Q_OBJECT
    std::unique_ptr<Admin> admin;
    // Created by the first open() of a test and kept for the later ones in that test.
    // privilegeRuleOnLaterOpenings() depends on this, as it needs the state the widgets had when
    // the editor was closed.
    std::unique_ptr<PupilEditor> ed;
    std::unique_ptr<AddressPicker> kladr;
    std::unique_ptr<QWidget> mainw;   // stands in for the main window the editor returns to
    // Pointers to the widgets inside ed, valid only as long as ed lives. They are fetched when ed
    // is built and emptied in cleanup().
    EditorControls ui;

    // Loads the account as the main window would, then opens the editor and waits for its filling.
    void open()
    {
        QVERIFY(connect_client());
        if (!ed) {
            mainw = std::make_unique<QWidget>();
            // The plain widget is registered with an empty action, so returning to it from the
            // editor runs no reload. What these tests find in the session afterwards was therefore
            // put there by the editor's save.
            ActivationRule::instance().watch(mainw.get(), [] {});
            ed = std::make_unique<PupilEditor>(pxtest::session());
            kladr = std::make_unique<AddressPicker>();
            // The editor is only lent the classifier: ownership stays with the unique_ptr here.
            ed->setAddressPicker(kladr.get());
            ui = controls(*ed);
        }
        activate(mainw.get());
        ed->bringUp(mainw.get());   // as the main window's button does
        activate(ed.get());
        // The filling is finished from the event loop, so the wait has to keep processing events.
        // Tests type only after this point, when no late filling can replace their text.
        QTRY_VERIFY(ed->isFilled());
    }
    // The newest journal row by its id. Tests that save once can read it without knowing the id,
    // since the rows of earlier tests are gone.
    QString journal() { return admin->value(QStringLiteral("SELECT sql_text FROM school_t.ex ORDER BY id_ex DESC LIMIT 1")); }
    int journalRows() { return admin->value(QStringLiteral("SELECT COUNT(*) FROM school_t.ex")).toInt(); }
    // One stored row in a fixed column order that the tests address by position: 0 name, 1 card, 2
    // user, 3 class number, 4 meal, 5 privilege, 6 street, 7 house, 8 flat, 9 settlement, 10
    // phone, 11 SMS level. A new column belongs at the end, or every at() shifts. The del mark is
    // not looked at, so a deleted account is still read. The account has to exist, as front() is
    // taken without a test.
    QStringList lsRow(const QString& account = QStringLiteral("7001"))
    {
        return admin->rows(QStringLiteral("SELECT name,nomer_em,user,nomer_vk,def_kompl,lgotnik,adr_street,adr_home,adr_flat,adr_npunkt,"
                                          "mob_phone,sms_info FROM school_t.ls WHERE nomer_ls='%1'")
                               .arg(account))
            .front();
    }

private slots:
    void initTestCase()
    {
        setup_application();   // the program's style and fonts: the forms are laid out for them
        admin = std::make_unique<Admin>();
    }
    void init()
    {
        // The fixture comes first and the rows of this class are added on top. Class 5А, number 3,
        // and account 7001 are already in it.
        standard_fixture(*admin);
        // The rows are picked for what the tests expect of them. The classes go in as 1Б, 11А but
        // must be listed as 11А, 1Б, 5А, by name and not by number; 9Г is marked deleted and must
        // not be listed. Of the three addresses the filter "Иван" leaves one and "Тверь" leaves
        // two.
        admin->exec(QStringLiteral("USE school_t;"
                                   "INSERT INTO vk SET nomer_vk=1, name='1Б'; INSERT INTO vk SET nomer_vk=2, name='11А';"
                                   "INSERT INTO vk SET nomer_vk=9, name='9Г', del=1;"
                                   "INSERT INTO kladr_g (npunkt, street, sokr, pindex) VALUES ('г. Тверь','Ленина','ул','170000'),"
                                   " ('г. Тверь','Мира','ул','170001'), ('с. Ивановка','Школьная','ул','171000')"));
        // Some tests change the session's account or the settings, such as the timeouts and
        // central_host_default, and do not put them back themselves. Setting both up again here
        // keeps one test from changing the next.
        pxtest::new_session();
        use_test_settings();
    }
    void cleanup()
    {
        // Runs after failed tests too, whatever state they stopped in. The pointers are null after
        // tests that never called open(), hence the conditions. Both windows are hidden before
        // either is destroyed.
        if (kladr)
            kladr->hide();
        if (ed)
            ed->hide();
        kladr.reset();
        ed.reset();
        if (mainw) {
            // The widget is taken off the rule's list while it still exists, so the rule is not
            // left with a pointer to a destroyed window.
            ActivationRule::instance().unwatch(mainw.get());
            mainw.reset();
        }
        ui = {};
    }

    // The form: caption, size and every label text, blanks included.
    void form()
    {
        // An editor of its own, shown with show() and never through bringUp(). It stays unfilled,
        // which the last check of this test confirms, and the card field shows its empty pattern.
        PupilEditor f(pxtest::session());
        QCOMPARE(f.windowTitle(), QStringLiteral("Редактирование данных ученика"));
        QCOMPARE(f.size(), QSize(539, 203));
        QStringList labels;
        // Captions are looked up by object name and gathered into one list, so a failure names the
        // first text that differs. The names must stay in the order of the texts compared below.
        for (const char* caption : {"accountCaption", "nameCaption", "cardCaption", "classCaption", "defaultMealCaption", "settlementCaption",
                                    "streetCaption", "houseCaption", "flatCaption", "phoneCaption", "smsCaption"})
            labels << control<QLabel>(f, caption)->text();
        QCOMPARE(labels, (QStringList{"Лицевой счет №:", "Ф.И.О. :", "№ Бесконтактной карты:", "Класс:", "Комплекс по умолчанию:", "Насел.п.:", "Адрес:  ул:", "Дом:", "кв.:", "Моб. телефон     +7", "SMS оповещение:"}));
        const EditorControls u = controls(f);
        QCOMPARE((QStringList{u.benefitCheck->text(), u.pickAddressButton->text(), u.saveButton->text(), u.cancelButton->text()}),
                 (QStringList{"Льготник", "...", "&Сохранить", "&Отмена"}));
        // A long full name shows whole in its field.
        const QString longName = QStringLiteral("Константинопольская Александра Владимировна");
        u.nameEdit->setText(longName);
        f.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f));
        // QLineEdit prepares this style option in a protected method, so it is rebuilt here from
        // the same parts: the widget's state and the style's frame width. The style then says how
        // much of the field is left for the contents.
        QStyleOptionFrame frame;
        frame.initFrom(u.nameEdit);
        frame.lineWidth = u.nameEdit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &frame, u.nameEdit);
        // Inside its frame a line edit keeps 2 px on each side of the text.
        const int room = u.nameEdit->style()->subElementRect(QStyle::SE_LineEditContents, &frame, u.nameEdit).width() - 4;
        // Measured in the field's own font, after the form has been shown, when the layout has
        // given the field its final width.
        const int needed = u.nameEdit->fontMetrics().horizontalAdvance(longName);
        QVERIFY2(needed <= room, qPrintable(QStringLiteral("%1 px of text in %2 px").arg(needed).arg(room)));
        // The empty pattern is three blanks, the comma and five blanks, matching a filled one such
        // as 123,45678. displayText() gives the field as the user sees it, blank positions
        // included.
        QCOMPARE(u.cardEdit->displayText(), QStringLiteral("   ,     "));
        QVERIFY(!f.isFilled());
    }

    // With twice the font every field is at least twice as wide, as its caption is; the name
    // still reaches across to the form's right edge.
    void grownWithTheText()
    {
        // The yardstick, built while the default font is still in force. The second editor has to
        // be built after the change of font, since it is the one expected to lay itself out for
        // the larger text.
        PupilEditor normal(pxtest::session());
        const QFont font = QApplication::font();
        // The font belongs to the whole application. The guard puts it back even when a failed
        // check leaves the function early; otherwise later tests would measure forms at twice the
        // size.
        const auto restore = qScopeGuard([&] { QApplication::setFont(font); });
        QFont twice = font;
        twice.setPointSizeF(font.pointSizeF() * 2);
        QApplication::setFont(twice);
        PupilEditor big(pxtest::session());
        big.show();
        QVERIFY(QTest::qWaitForWindowExposed(&big));
        for (const char* name : {"accountEdit", "cardEdit", "classBox", "defaultMealBox", "settlementEdit", "streetEdit",
                                 "pickAddressButton", "houseEdit", "flatEdit", "phoneEdit", "smsBox"}) {
            // A field of 60 px at the default font has to be 120 px or more here; a form that only
            // moved its fields apart would fail.
            const int before = control<QWidget>(normal, name)->width(), after = control<QWidget>(big, name)->width();
            QVERIFY2(after >= 2 * before, qPrintable(QStringLiteral("%1: %2 px, %3 px at the default font").arg(QLatin1String(name)).arg(after).arg(before)));
        }
        const EditorControls u = controls(big);
        // Both sides name the last pixel column that belongs to the widget: right() is x + width -
        // 1, and width - 1 is mapped from the SMS box. The mapping to the form keeps the
        // comparison right if the box sits inside another widget.
        QCOMPARE(u.nameEdit->geometry().right(), u.smsBox->mapTo(&big, QPoint(u.smsBox->width() - 1, 0)).x());
        QVERIFY(big.screen()->availableGeometry().contains(big.frameGeometry()));
    }

    // The filling: fields, the three lists and the privilege rule, from what the account load read.
    void filling_data()
    {
        // Pasted after SET in an UPDATE, so it must not be empty. What a row leaves out keeps the
        // fixture's value: card 12345678, meal №2, privilege on, SMS level 1.
        QTest::addColumn<QString>("set");   // assignments on the pupil's ls row
        QTest::addColumn<QString>("card");   // the card field as shown
        QTest::addColumn<QString>("meal");
        QTest::addColumn<bool>("privileged");
        QTest::addColumn<QString>("sms");
        // The stored meal is №2, but the privilege tick puts №3 in its place. №3 is not among the
        // offered meals and is shown all the same.
        QTest::newRow("8-digit card, privileged") << "nomer_em=12345678"
                                                  << "123,45678"
                                                  << "Комплекс №3" << true << "Базовое";
        // The column is a number and has lost its leading zero: 1234567 is filled up to 01234567
        // and shown as 012,34567. With the privilege off, the stored meal №2 stays.
        QTest::newRow("7-digit card gains a zero") << "nomer_em=1234567, lgotnik='0'"
                                                   << "012,34567"
                                                   << "Комплекс №2" << false << "Базовое";
        QTest::newRow("card 0 is blank") << "nomer_em=0, lgotnik='0', sms_info='2'"
                                         << "   ,     "
                                         << "Комплекс №2" << false << "Расширенное";
        // 12345 is neither seven nor eight digits and shows as blank. The stored number is not
        // lost by that: the save tests expect it to be written back. A NULL SMS level reads as the
        // first entry, the same as 0.
        QTest::newRow("five digits not shown") << "nomer_em=12345, lgotnik='0', sms_info=NULL"
                                               << "   ,     "
                                               << "Комплекс №2" << false << "Отсутствует";
        // The level is a position in the list: 0, 1 and 2 are its three entries. 7 has none, so
        // the box shows no text and does not fall back to some other level.
        QTest::newRow("sms outside the list") << "lgotnik='0', sms_info='7'"
                                              << "123,45678"
                                              << "Комплекс №2" << false << "";
        QTest::newRow("meal not offered") << "lgotnik='0', def_kompl='Комплекс №4'"
                                          << "123,45678"
                                          << "Комплекс №4" << false << "Базовое";
        // NULL counts as privileged, only '0' in these rows does not. The tick then replaces the
        // stored "Свободный выбор" with №3.
        QTest::newRow("empty privilege ticks") << "lgotnik=NULL, def_kompl='Свободный выбор'"
                                               << "123,45678"
                                               << "Комплекс №3" << true << "Базовое";
    }
    void filling()
    {
        QFETCH(QString, set);
        QFETCH(QString, card);
        QFETCH(QString, meal);
        QFETCH(bool, privileged);
        QFETCH(QString, sms);
        // Has to come before open(), which loads the account; a later change would not reach the
        // editor.
        admin->exec(QStringLiteral("UPDATE school_t.ls SET %1 WHERE nomer_ls='7001'").arg(set));
        open();
        QCOMPARE(ui.accountEdit->text(), QStringLiteral("7001"));
        // These four can be read but not changed by the user. Other tests still set the class
        // through code, which a disabled widget accepts.
        QVERIFY(!ui.accountEdit->isEnabled() && !ui.cardEdit->isEnabled() && !ui.classBox->isEnabled() && !ui.benefitCheck->isEnabled());
        QCOMPARE(ui.nameEdit->text(), QStringLiteral("Иванов Иван Иванович"));
        QCOMPARE(ui.cardEdit->displayText(), card);
        QCOMPARE(items(ui.classBox), (QStringList{"11А", "1Б", "5А"}));
        QCOMPARE(ui.classBox->currentText(), QStringLiteral("5А"));
        QCOMPARE(items(ui.defaultMealBox), (QStringList{"Комплекс №1", "Комплекс №2", "Комплекс №5", "Свободный выбор"}));
        QCOMPARE(ui.defaultMealBox->currentText(), meal);
        QCOMPARE(ui.benefitCheck->isChecked(), privileged);
        QCOMPARE(items(ui.smsBox), (QStringList{"Отсутствует", "Базовое", "Расширенное"}));
        QCOMPARE(ui.smsBox->currentText(), sms);
        QCOMPARE((QStringList{ui.settlementEdit->text(), ui.streetEdit->text(), ui.houseEdit->text(), ui.flatEdit->text(), ui.phoneEdit->text()}),
                 (QStringList{"г. Тверь", "Ленина", "12", "34", "9161234567"}));
        QCOMPARE(ui.saveButton->text(), QStringLiteral("&Сохранить"));
        QCOMPARE(QApplication::focusWidget(), ui.nameEdit);
    }

    // The rule runs when the box turns ticked: on the first opening, not after a cancel.
    void privilegeRuleOnLaterOpenings()
    {
        // The fixture's privilege is on. At the first opening the box goes from clear to ticked
        // and №1 becomes №3. Cancel hides the editor with the box still ticked, so the second
        // filling changes nothing there, the rule does not run and the stored №1 stays. This holds
        // only because open() uses the same editor again.
        admin->exec(QStringLiteral("UPDATE school_t.ls SET def_kompl='Комплекс №1' WHERE nomer_ls='7001'"));
        open();
        QCOMPARE(ui.defaultMealBox->currentText(), QStringLiteral("Комплекс №3"));
        QTest::mouseClick(ui.cancelButton, Qt::LeftButton);
        QVERIFY(!ed->isVisible());
        QVERIFY(!ed->isFilled());
        open();
        QCOMPARE(ui.defaultMealBox->currentText(), QStringLiteral("Комплекс №1"));
        // The №3 of the first opening was only on the screen: a cancel writes neither the row nor
        // a journal entry.
        QCOMPARE(journalRows(), 0);
    }

    // Typing into the three lists is discarded; picking works.
    void listsTakeNoTyping()
    {
        // Without the privilege the meal shown is the stored one, which is in the list.
        admin->exec(QStringLiteral("UPDATE school_t.ls SET lgotnik='0' WHERE nomer_ls='7001'"));
        open();
        // The class box is left out as it is disabled and gets no keys at all. Backspace is tried
        // as well as letters, since deleting would change the text just as typing does.
        for (QComboBox* box : {ui.defaultMealBox, ui.smsBox}) {
            const QString before = box->currentText();
            box->setFocus();
            QTest::keyClicks(box, QStringLiteral("xyz"));
            QTest::keyClick(box, Qt::Key_Backspace);
            QCOMPARE(box->currentText(), before);
        }
        ui.defaultMealBox->setCurrentIndex(3);
        QCOMPARE(ui.defaultMealBox->currentText(), QStringLiteral("Свободный выбор"));
    }

    // Every check in its order, its message, and nothing written when it fails.
    void checks_data()
    {
        QTest::addColumn<QString>("setup");   // SQL in school_t before the account load
        // Each pair is split at its first "=", so the text itself may hold more of them. An empty
        // text after "=" clears the field.
        QTest::addColumn<QStringList>("fields");   // objectName=text pairs typed into the editor
        QTest::addColumn<QList<QMessageBox::StandardButton>>("answers");
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<bool>("saved");
        using B = QList<QMessageBox::StandardButton>;
        // The pupil's own class left the directory: the stored class is kept, the save goes on.
        QTest::newRow("own class deleted") << "UPDATE vk SET del=1 WHERE nomer_vk=3" << QStringList{} << B{} << QStringList{} << true;
        // The class box is disabled, so this text cannot be typed by a user; the test puts it
        // there through code to reach the check.
        QTest::newRow("class not in the directory") << "" << QStringList{"classBox=7Я"} << B{} << QStringList{kNoClass} << false;
        // Shows what a typed backquote could do. In the journal the value would read
        // name=`x`,lgotnik=`1` and look like two columns, although only a name was typed.
        QTest::newRow("backquote in the name") << "" << QStringList{"nameEdit=x`,lgotnik=`1"} << B{} << QStringList{backquote("Ф.И.О.")} << false;
        QTest::newRow("backquote in the flat") << "" << QStringList{"flatEdit=3`"} << B{} << QStringList{backquote("Кв.")} << false;
        // The second account differs in number and has the same name. Cancel stops the save, Ok
        // lets it go on, and a namesake marked deleted raises no question.
        QTest::newRow("duplicate name, cancel") << "INSERT INTO ls SET nomer_ls='7002', name='Иванов Иван Иванович'" << QStringList{} << B{QMessageBox::Cancel}
                                                << QStringList{sameName("7002")} << false;
        QTest::newRow("duplicate name, ok") << "INSERT INTO ls SET nomer_ls='7002', name='Иванов Иван Иванович'" << QStringList{} << B{QMessageBox::Ok}
                                            << QStringList{sameName("7002")} << true;
        QTest::newRow("duplicate name, deleted account") << "INSERT INTO ls SET nomer_ls='7002', name='Иванов Иван Иванович', del=1" << QStringList{} << B{}
                                                         << QStringList{} << true;
        // 12345678 is the card of account 7001 itself. The refusal comes from the second holder;
        // the rows that save show that the pupil's own record does not count as a duplicate.
        QTest::newRow("duplicate card") << "INSERT INTO ls SET nomer_ls='7003', name='Другой', nomer_em=12345678" << QStringList{} << B{}
                                        << QStringList{kSameCard} << false;
        // Both checks would fail here. The name is asked about first, and only after Ok does the
        // card stop the save, so the order of the two messages is fixed by this row.
        QTest::newRow("name before card") << "INSERT INTO ls SET nomer_ls='7003', name='Иванов Иван Иванович', nomer_em=12345678" << QStringList{}
                                          << B{QMessageBox::Ok} << QStringList{sameName("7003"), kSameCard} << false;
        // The classifier is asked for the settlement and street as a pair. "Ленина" is known in г.
        // Тверь, "Ленина 2" is not, and a street without a settlement matches nothing. When both
        // are blank the address is accepted as not given.
        QTest::newRow("unknown address") << "" << QStringList{"streetEdit=Ленина 2"} << B{} << QStringList{kNoAddress} << false;
        QTest::newRow("street alone") << "" << QStringList{"settlementEdit="} << B{} << QStringList{kNoAddress} << false;
        QTest::newRow("address of blanks") << "" << QStringList{"settlementEdit=  ", "streetEdit= "} << B{} << QStringList{} << true;
        QTest::newRow("other known address") << "" << QStringList{"settlementEdit=с. Ивановка", "streetEdit=Школьная"} << B{} << QStringList{} << true;
        QTest::newRow("phone empty") << "" << QStringList{"phoneEdit="} << B{} << QStringList{} << true;
        // Only the length after trimming counts: 0 or 10 characters pass, 9 and 11 do not, and
        // letters pass like digits. " 9161234567 " has 12 characters as typed, 10 after trimming,
        // and is accepted.
        QTest::newRow("phone 9") << "" << QStringList{"phoneEdit=916123456"} << B{} << QStringList{kBadPhone} << false;
        QTest::newRow("phone 10 of any characters") << "" << QStringList{"phoneEdit=abcdefghij"} << B{} << QStringList{} << true;
        QTest::newRow("phone 11") << "" << QStringList{"phoneEdit=79161234567"} << B{} << QStringList{kBadPhone} << false;
        QTest::newRow("phone 0 after trimming") << "" << QStringList{"phoneEdit=   "} << B{} << QStringList{} << true;
        QTest::newRow("phone leading blank") << "" << QStringList{"phoneEdit= 9161234567 "} << B{} << QStringList{} << true;
    }
    void checks()
    {
        QFETCH(QString, setup);
        QFETCH(QStringList, fields);
        QFETCH(QList<QMessageBox::StandardButton>, answers);
        QFETCH(QStringList, messages);
        QFETCH(bool, saved);
        // With the privilege off the meal rule stays out of these cases. It runs before the row's
        // own setup, which may then change the data further.
        admin->exec(QStringLiteral("UPDATE school_t.ls SET lgotnik='0' WHERE nomer_ls='7001'"));
        if (!setup.isEmpty())
            admin->exec(QStringLiteral("USE school_t; ") + setup);
        open();
        for (const QString& f : fields) {
            const QString name = f.section(QLatin1Char('='), 0, 0), text = f.section(QLatin1Char('='), 1);
            // The object name decides which kind of field is set. A name that fits neither kind
            // fails the test, so a misspelt row cannot pass by changing nothing.
            if (auto* box = ed->findChild<QComboBox*>(name))
                box->setEditText(text);
            else if (auto* e = ed->findChild<QLineEdit*>(name))
                e->setText(text);
            else
                QFAIL(qPrintable(name));
        }
        // Taken right before the press, so a failed check can be shown to have left the stored row
        // as it was.
        const QStringList before = lsRow();
        const QString typedName = ui.nameEdit->text();
        // In place before the press, because the save may bring up its boxes at once. The answers
        // are used for the questions in their order; plain messages need none, as in "name before
        // card", which has one answer for two boxes.
        MessageCatcher mc(answers);
        QTest::mouseClick(ui.saveButton, Qt::LeftButton);
        QVERIFY(pxtest::wait_idle());
        QTRY_COMPARE(mc.texts, messages);
        QCOMPARE(ed->isVisible(), !saved);
        QCOMPARE(journalRows(), saved ? 1 : 0);
        if (!saved) {
            QCOMPARE(lsRow(), before);
            QCOMPARE(ui.nameEdit->text(), typedName);
            QVERIFY(ed->isFilled());
        }
        if (saved)
            QCOMPARE(lsRow().at(10), ui.phoneEdit->text().trimmed());   // the phone without blanks
        // Only the failed address test opens the classifier.
        QTRY_COMPARE(kladr->isVisible(), messages.contains(kNoAddress));
        if (messages.contains(sameName("7002")))
            QCOMPARE(mc.icons.front(), QMessageBox::Warning);
    }

    // A save sends one UPDATE that writes the typed texts exactly; the journal holds its text.
    void saveWritesTypedTexts_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("settlement");
        QTest::addColumn<QString>("street");
        QTest::addColumn<QString>("home");
        QTest::addColumn<QString>("flat");
        QTest::newRow("plain") << "Петров Пётр"
                               << "г. Тверь"
                               << "Мира"
                               << "1"
                               << "2";
        // Quotes and the backslash have a meaning inside an SQL string, % and _ only in a LIKE
        // pattern. All of them must arrive in the row as typed.
        QTest::newRow("quotes and backslash") << "O'Brien \"Бобби\" \\ 50% _x"
                                              << "г. \"Тверь\""
                                              << "ул'ица\\"
                                              << "1\""
                                              << "%_";
        // Names and addresses keep their outer blanks, unlike the phone, which is trimmed. The
        // classifier row is given the same blanks, so the address check finds the pair.
        QTest::newRow("blanks kept") << "  Петров  "
                                     << " с. Ивановка "
                                     << "Школьная "
                                     << " 7 "
                                     << "";
        // 255 characters but 510 bytes in UTF-8, as each Ж takes two. The row would fail if a
        // length were counted in bytes.
        QTest::newRow("255 characters") << QString(255, QChar(0x0416)) << "г. Тверь"
                                        << "Ленина"
                                        << ""
                                        << "";
    }
    void saveWritesTypedTexts()
    {
        QFETCH(QString, name);
        QFETCH(QString, settlement);
        QFETCH(QString, street);
        QFETCH(QString, home);
        QFETCH(QString, flat);
        // The classifier holds the exact pair.
        const auto q = [](QString t) { return QLatin1Char('\'') + t.replace(QLatin1Char('\\'), QLatin1String("\\\\")).replace(QLatin1Char('\''), QLatin1String("''")) + QLatin1Char('\''); };
        admin->exec(QStringLiteral("DELETE FROM school_t.kladr_g; INSERT INTO school_t.kladr_g SET npunkt=%1, street=%2, sokr='ул', pindex='1'")
                        .arg(q(settlement), q(street)));
        // Confirms that the test's own quoting stored the pair exactly; otherwise a failed address
        // check later would point at the editor.
        QCOMPARE(admin->value(QStringLiteral("SELECT CONCAT(npunkt,'|',street) FROM school_t.kladr_g")), settlement + "|" + street);
        open();
        ui.nameEdit->setText(name);
        ui.settlementEdit->setText(settlement);
        ui.streetEdit->setText(street);
        ui.houseEdit->setText(home);
        ui.flatEdit->setText(flat);
        // Started after the filling, so the log holds the statements of the save and not those of
        // the opening.
        QueryLog log(*admin);
        MessageCatcher mc;
        QTest::mouseClick(ui.saveButton, Qt::LeftButton);
        QVERIFY(pxtest::wait_idle());
        QTRY_VERIFY(!ed->isVisible());
        QCOMPARE(mc.texts, QStringList{});
        // The untouched values are written too. The meal is №3 although №2 was stored, as the
        // privilege rule changed it during the filling.
        QCOMPARE(lsRow(), (QStringList{name, "12345678", "Ученик", "3", "Комплекс №3", "1", street, home, flat, settlement, "9161234567", "1"}));
        // All five texts go into one arg() call, which replaces the markers in a single pass. With
        // a chain of calls, a % typed by the user could be taken for the marker of a later one.
        const QString update = QStringLiteral("UPDATE ls SET name=%1,nomer_em=\"12345678\",user=\"Ученик\",nomer_vk=\"3\",def_kompl=\"Комплекс №3\","
                                              "lgotnik=\"1\",adr_street=%2,adr_home=%3,adr_flat=%4,adr_npunkt=%5,mob_phone=\"9161234567\","
                                              "sms_info=\"1\" WHERE nomer_ls=\"7001\" AND NOT del")
                                   .arg(lit(name), lit(street), lit(home), lit(flat), lit(settlement));
        QCOMPARE(journal(), journal_text(update));
        QCOMPARE(journalRows(), 1);
        // Only the editor's own connection to the school is searched, found by its thread id, so
        // the statements of the test's Admin are not counted. A second UPDATE of any kind would
        // fail the comparison.
        QStringList updates;
        for (const QString& s : log.of(pxtest::session().schoolConnection().threadId()))
            if (s.startsWith(QLatin1String("UPDATE")))
                updates << s;
        QCOMPARE(updates, QStringList{update});
    }

    // The class question, the paid SMS warning and the card value of the save.
    void saveQuestionsAndValues_data()
    {
        QTest::addColumn<QString>("set");
        QTest::addColumn<bool>("classChanged");
        QTest::addColumn<QList<QMessageBox::StandardButton>>("answers");
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<QString>("cardNumber");   // as written into the statement; empty: not saved
        QTest::addColumn<QString>("sms");
        using B = QList<QMessageBox::StandardButton>;
        QTest::newRow("class changed, cancel") << "" << true << B{QMessageBox::Cancel} << QStringList{kClassChange} << ""
                                               << "1";
        // The same start as the row above with the other answer: Cancel leaves the editor open and
        // announces nothing, Ok saves.
        QTest::newRow("class changed, ok") << "" << true << B{QMessageBox::Ok} << QStringList{kClassChange} << "12345678"
                                           << "1";
        QTest::newRow("paid level warns") << "sms_info='2'" << false << B{} << QStringList{kPaidSms} << "12345678"
                                          << "2";
        // Stored as 1234567, filled up to 01234567 on loading and written back in that form. The
        // column is a number, so the stored value does not change.
        QTest::newRow("7-digit card back as 8") << "nomer_em=1234567" << false << B{} << QStringList{} << "01234567"
                                                << "1";
        QTest::newRow("card 0") << "nomer_em=0" << false << B{} << QStringList{} << "0"
                                << "1";
        QTest::newRow("no card") << "nomer_em=NULL" << false << B{} << QStringList{} << "0"
                                 << "1";
        // The field shows blank for this card, see filling(). The save has to write the loaded
        // 12345 and not 0, or opening and saving a record would wipe the card. A missing card, by
        // contrast, becomes 0.
        QTest::newRow("five-digit card survives") << "nomer_em=12345" << false << B{} << QStringList{} << "12345"
                                                  << "1";
        // 7 has no entry in the list and the box is empty, yet the loaded level is written back
        // unchanged as long as nobody picks another.
        QTest::newRow("unknown sms kept") << "sms_info='7'" << false << B{} << QStringList{} << "12345678"
                                          << "7";
    }
    void saveQuestionsAndValues()
    {
        QFETCH(QString, set);
        QFETCH(bool, classChanged);
        QFETCH(QList<QMessageBox::StandardButton>, answers);
        QFETCH(QStringList, messages);
        QFETCH(QString, cardNumber);
        QFETCH(QString, sms);
        if (!set.isEmpty())
            admin->exec(QStringLiteral("UPDATE school_t.ls SET %1 WHERE nomer_ls='7001'").arg(set));
        open();
        // The editor was filled with 5А. Changing the account behind it makes the two classes
        // differ, which is what raises the question.
        if (classChanged)
            px::SessionAccess::account(pxtest::session()).className = QStringLiteral("6Б");   // the main window reloaded meanwhile
        MessageCatcher mc(answers);
        // Has to listen before the press, as a spy only counts signals sent after it was made.
        QSignalSpy told(&pxtest::session(), &px::Session::pupilChanged);
        QTest::mouseClick(ui.saveButton, Qt::LeftButton);
        QVERIFY(pxtest::wait_idle());
        QTRY_COMPARE(mc.texts, messages);
        if (cardNumber.isEmpty()) {
            QCOMPARE(journalRows(), 0);
            QVERIFY(ed->isVisible());
            QCOMPARE(told.count(), 0);   // nothing saved, nothing announced
            return;
        }
        QTRY_VERIFY(!ed->isVisible());
        const QString j = journal();
        // The commas and both backquotes are part of the search, so the whole value has to match:
        // 12345 would not be found inside 12345678, nor 0 inside 01234567.
        QVERIFY2(j.contains(QStringLiteral(",nomer_em=`%1`,").arg(cardNumber)), qPrintable(j));
        QVERIFY2(j.contains(QStringLiteral(",sms_info=`%1` WHERE").arg(sms)), qPrintable(j));
        // The session's copy of the account is brought up to date by the save itself; no reload
        // takes place here.
        QCOMPARE(pxtest::session().account().smsLevel, sms);
        // The windows are told what was stored.
        QCOMPARE(told.count(), 1);
        // The first argument of the first signal, unpacked as an account.
        const auto saved = told.front().front().value<px::Account>();
        QCOMPARE(saved.cardNumber, cardNumber);
        QCOMPARE(saved.smsLevel, sms);
        QCOMPARE(saved.number, QStringLiteral("7001"));
    }

    // The journal cannot take the row: the change is not sent and the user is told.
    void saveHeldBackIsReported()
    {
        open();
        ui.nameEdit->setText(QStringLiteral("Петров Пётр"));
        // Done after the opening, so only the save meets the missing table.
        admin->exec(QStringLiteral("RENAME TABLE school_t.ex TO school_t.ex_off"));
        MessageCatcher mc;
        QTest::mouseClick(ui.saveButton, Qt::LeftButton);
        QVERIFY(pxtest::wait_idle());
        QTRY_COMPARE(mc.texts.size(), 1);
        // Put back before the remaining checks, since a failed one leaves the function at once and
        // the journal would stay renamed.
        admin->exec(QStringLiteral("RENAME TABLE school_t.ex_off TO school_t.ex"));
        QVERIFY(mc.texts.front().startsWith(QStringLiteral("Данные не сохранены")));
        QVERIFY(ed->isVisible());
        QCOMPARE(ui.nameEdit->text(), QStringLiteral("Петров Пётр"));
        QCOMPARE(lsRow().front(), QStringLiteral("Иванов Иван Иванович"));
    }

    // A save the server refuses, or that is cut off, is told; the editor stays open with
    // everything typed, the stored row is unchanged and no journal row is left, in either
    // journal. Run against the server's default strict mode.
    void refusedSave_data()
    {
        QTest::addColumn<bool>("hosted");
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("message");
        const QString tooLong = QStringLiteral("Данные не сохранены! Поле «%1» слишком длинное для базы данных (не более %2 символов).");
        // Every fault runs twice, ten rows in all: once with the journal in the school's own
        // database and once with the central one.
        for (bool hosted : {false, true}) {
            const char* kind = hosted ? "central journal" : "school journal";
            QTest::addRow("%s: flat longer than its column", kind) << hosted << "flat" << tooLong.arg(QStringLiteral("Кв."), QStringLiteral("16"));
            QTest::addRow("%s: phone longer than its column", kind) << hosted << "phone column" << tooLong.arg(QStringLiteral("Моб. телефон"), QStringLiteral("8"));
            QTest::addRow("%s: row locked by another session", kind)
                << hosted << "lock"
                << QStringLiteral("Данные не сохранены: сервер базы данных отказал в записи (Lock wait timeout exceeded; try restarting transaction). "
                                  "Исправьте данные или повторите попытку позже.");
            QTest::addRow("%s: link cut between journal row and write", kind)
                << hosted << "cut"
                << QStringLiteral("Данные не сохранены: пропала связь с сервером школы. Проверьте подключение и нажмите \"Сохранить\" ещё раз.");
            QTest::addRow("%s: account deleted meanwhile", kind)
                << hosted << "deleted"
                << QStringLiteral("Данные не сохранены: лицевой счет № 7001 не найден в базе школы (возможно, он удален). Свяжитесь с администратором системы!");
        }
    }
    void refusedSave()
    {
        QFETCH(bool, hosted);
        QFETCH(QString, fault);
        QFETCH(QString, message);
        // The school server through a proxy the test can cut.
        TcpProxy proxy(server_port());
        // The client reads the school server's address from this table when it connects, so it
        // must point to the proxy before open().
        admin->exec(QStringLiteral("UPDATE serverpx.db SET db_hostname='%1'").arg(proxy.host()));
        // The stored number is cut to eight digits first: in strict mode the server refuses to
        // narrow a column that still holds ten. The ten digits typed later are then two too many.
        if (fault == QLatin1String("phone column"))
            admin->exec(QStringLiteral("UPDATE school_t.ls SET mob_phone='91612345'; ALTER TABLE school_t.ls MODIFY mob_phone VARCHAR(8) NULL"));
        // A global value applies only to sessions that start after it. The client connects while
        // it is 1 and gives up on the lock after a second; the value is put back right after the
        // opening.
        if (fault == QLatin1String("lock"))
            admin->exec(QStringLiteral("SET GLOBAL innodb_lock_wait_timeout=1"));
        // When both settings name the same host the session counts as hosted, which is checked
        // after the opening.
        if (hosted)
            settings().central_host_default = settings().central_host;
        open();
        QCOMPARE(pxtest::session().hosted(), hosted);
        if (fault == QLatin1String("lock"))
            admin->exec(QStringLiteral("SET GLOBAL innodb_lock_wait_timeout=50"));   // the client's session keeps 1

        ui.nameEdit->setText(QStringLiteral("Петров Пётр"));
        // A second change, from level 1 to 0. It lets the test see that a failed save leaves the
        // session's account at 1.
        ui.smsBox->setCurrentIndex(0);
        if (fault == QLatin1String("flat"))
            ui.flatEdit->setText(QStringLiteral("34 (подъезд 2, этаж 5)"));
        if (fault == QLatin1String("phone column"))
            ui.phoneEdit->setText(QStringLiteral("9161234567"));
        // Taken after all typing and compared after the failure, to show that nothing was lost
        // from the form. The phone and flat typed here are the ones too long for their columns: 10
        // characters against 8, and 22 against 16.
        const QStringList typed{ui.nameEdit->text(), ui.flatEdit->text(), ui.phoneEdit->text(), ui.smsBox->currentText()};
        const QStringList before = lsRow();

        // Needs a connection and a transaction of its own: the row stays locked until the
        // ROLLBACK. Plain reads, such as lsRow(), are not held up by it.
        Admin holder;   // a second session that holds the pupil's row
        if (fault == QLatin1String("lock"))
            holder.exec(QStringLiteral("START TRANSACTION; SELECT name FROM school_t.ls WHERE nomer_ls='7001' FOR UPDATE"));
        // Deleted only after the editor has loaded it. The save's condition "AND NOT del" then
        // matches no row, which must be reported and not pass as a save.
        if (fault == QLatin1String("deleted"))
            admin->exec(QStringLiteral("UPDATE school_t.ls SET del=1 WHERE nomer_ls='7001'"));
        // The byte 3 marks a query in the MySQL protocol and stands right before its text. The
        // journal row contains the words of the same UPDATE, but not directly after that byte, so
        // the cut falls on the write itself, when the journal row has already been sent.
        if (fault == QLatin1String("cut"))
            proxy.armOnClientData(QByteArray("\x03UPDATE ls SET"), TcpProxy::Mode::Cut);

        MessageCatcher mc;
        QTest::mouseClick(ui.saveButton, Qt::LeftButton);
        QVERIFY(pxtest::wait_idle());
        QTRY_COMPARE(mc.texts, QStringList{message});
        if (fault == QLatin1String("lock"))
            holder.exec(QStringLiteral("ROLLBACK"));
        QVERIFY(ed->isVisible());
        QCOMPARE((QStringList{ui.nameEdit->text(), ui.flatEdit->text(), ui.phoneEdit->text(), ui.smsBox->currentText()}), typed);
        QTRY_COMPARE(lsRow(), before);
        // Both journals are checked for both kinds of session, so a row left in the wrong one is
        // found as well.
        QCOMPARE(journalRows(), 0);
        QCOMPARE(admin->value(QStringLiteral("SELECT COUNT(*) FROM serverpx.db_changes")), QStringLiteral("0"));
        QCOMPARE(pxtest::session().account().smsLevel, QStringLiteral("1"));

        // Once the cause is gone, the same editor saves: a cut link is opened again.
        if (fault == QLatin1String("cut")) {
            // Lets data through again. The old connection is gone, so the second press succeeds
            // only if the editor connects anew, with the text typed before.
            proxy.setMode(TcpProxy::Mode::Forward);
            MessageCatcher again;
            QTest::mouseClick(ui.saveButton, Qt::LeftButton);
            QVERIFY(pxtest::wait_idle());
            QTRY_VERIFY(!ed->isVisible());
            QCOMPARE(again.texts, QStringList{});
            QCOMPARE(lsRow().front(), QStringLiteral("Петров Пётр"));
            // A hosted session writes its journal row to the central table, the other kind to the
            // school's. One row means that the first, failed attempt added nothing.
            QCOMPARE(hosted ? admin->value(QStringLiteral("SELECT COUNT(*) FROM serverpx.db_changes")).toInt() : journalRows(), 1);
        }
    }

    // A look-up that fails (the server stalls past read_timeout) is told as a failed check,
    // not as "not found"; the next press, with the server back, saves what was typed.
    void stalledCheckThenSave()
    {
        TcpProxy proxy(server_port());
        admin->exec(QStringLiteral("UPDATE serverpx.db SET db_hostname='%1'").arg(proxy.host()));
        // Short limits so that the stall is noticed quickly. They are set before open(), ahead of
        // the client's connection.
        settings().read_timeout = 1;
        settings().connect_timeout = 2;
        open();
        ui.nameEdit->setText(QStringLiteral("Петров Пётр"));
        // Armed after the filling, so that the class look-up of the save is what runs into it.
        // Stall keeps the link open without an answer, unlike Cut.
        proxy.armOnClientData(QByteArray("from vk WHERE"), TcpProxy::Mode::Stall);
        MessageCatcher mc;
        QTest::mouseClick(ui.saveButton, Qt::LeftButton);
        QVERIFY(pxtest::wait_idle());
        // The usual limit of five seconds could be too short, since the client's own timeouts have
        // to run out before the message can appear.
        QTRY_COMPARE_WITH_TIMEOUT(mc.texts.size(), 1, 20000);
        QCOMPARE(mc.texts.front(), QStringLiteral("Не удалось проверить класс: сервер школы не ответил. Проверьте подключение и нажмите \"Сохранить\" ещё раз."));
        QVERIFY(ed->isVisible());
        QCOMPARE(ui.nameEdit->text(), QStringLiteral("Петров Пётр"));
        // The checks come before the journal, so a check that could not be made leaves no row.
        QCOMPARE(journalRows(), 0);

        proxy.setMode(TcpProxy::Mode::Forward);
        MessageCatcher again;
        QTest::mouseClick(ui.saveButton, Qt::LeftButton);
        QVERIFY(pxtest::wait_idle());
        QTRY_VERIFY_WITH_TIMEOUT(!ed->isVisible(), 10000);
        QCOMPARE(again.texts, QStringList{});
        QCOMPARE(lsRow().front(), QStringLiteral("Петров Пётр"));
        QCOMPARE(journalRows(), 1);
    }

    // Text fields open at the start of their text; a click on a list's text opens the list.
    void fieldsOpenAtStartAndListsOpenOnClick()
    {
        // 120 wide letters do not fit the field. With the cursor at the end the field would scroll
        // and show the tail of the name.
        admin->exec(QStringLiteral("UPDATE school_t.ls SET name='%1' WHERE nomer_ls='7001'").arg(QString(120, QChar(0x0416))));
        open();
        for (QLineEdit* e : {ui.nameEdit, ui.settlementEdit, ui.streetEdit, ui.phoneEdit})
            QCOMPARE(e->cursorPosition(), 0);
        QVERIFY(!ui.defaultMealBox->view()->isVisible());
        // The click goes to the text part and not to the arrow: an editable combo box normally
        // opens its list from the arrow only.
        QTest::mouseClick(ui.defaultMealBox->lineEdit(), Qt::LeftButton);
        QTRY_VERIFY(ui.defaultMealBox->view()->isVisible());
        // Closed again so that no open popup is left over when cleanup() takes the editor down.
        ui.defaultMealBox->hidePopup();
    }

    // The classifier fills the address and the editor keeps everything else typed.
    void addressFromClassifier()
    {
        open();
        ui.nameEdit->setText(QStringLiteral("Набрано"));
        ui.houseEdit->setText(QStringLiteral("5"));
        ui.phoneEdit->setText(QStringLiteral("9990001122"));
        QTest::mouseClick(ui.pickAddressButton, Qt::LeftButton);
        QVERIFY(QTest::qWaitForWindowActive(kladr.get()));
        TextGrid* g = controls(*kladr).addressGrid;
        // The list is filled by a search that ends later, so row counts are waited for. Three is
        // the whole classifier made in init().
        QTRY_COMPARE(g->dataRowCount(), 3);
        controls(*kladr).settlementFilter->setText(QStringLiteral("Иван"));
        QTRY_COMPARE(g->dataRowCount(), 1);
        QTest::mouseClick(controls(*kladr).chooseButton, Qt::LeftButton);
        QVERIFY(!kladr->isVisible());
        QVERIFY(QTest::qWaitForWindowActive(ed.get()));
        // Gives a refill, if one were wrongly started by the return, time to overwrite the typed
        // texts before they are compared.
        QTest::qWait(30);
        // Settlement and street come from the chosen row, the flat 34 from the filling, the rest
        // from the typing above.
        QCOMPARE((QStringList{ui.nameEdit->text(), ui.settlementEdit->text(), ui.streetEdit->text(), ui.houseEdit->text(), ui.flatEdit->text(), ui.phoneEdit->text()}),
                 (QStringList{"Набрано", "с. Ивановка", "Школьная", "5", "34", "9990001122"}));
        MessageCatcher mc;
        QTest::mouseClick(ui.saveButton, Qt::LeftButton);
        QVERIFY(pxtest::wait_idle());
        QTRY_VERIFY(!ed->isVisible());
        QCOMPARE(mc.texts, QStringList{});
        QCOMPARE(lsRow().at(9), QStringLiteral("с. Ивановка"));
    }

    // The whole path by keys alone: the name typed, the classifier opened by Space and left by
    // Escape, opened again, filtered by typing, a row picked with Down and chosen, the record
    // saved. Choosing and saving by the buttons' letters, or by Tab to the button and Space.
    void editByKeysOnly_data()
    {
        QTest::addColumn<bool>("mnemonics");
        QTest::newRow("Alt and the underlined letter") << true;
        QTest::newRow("Tab to the button, Space") << false;
    }
    void editByKeysOnly()
    {
        QFETCH(bool, mnemonics);
        open();
        QCOMPARE(QApplication::focusWidget(), ui.nameEdit);   // where the editor puts it
        press(Qt::Key_Backtab);
        QVERIFY(tab_to(ui.nameEdit));   // come to by Tab, the name is selected whole: typing replaces it
        type_text(ui.nameEdit, QStringLiteral("Петров Пётр"));
        QCOMPARE(ui.nameEdit->text(), QStringLiteral("Петров Пётр"));

        QVERIFY(tab_to(ui.pickAddressButton));
        press(Qt::Key_Space);
        QVERIFY(QTest::qWaitForWindowActive(kladr.get()));
        // These pointers stay good for both visits, because closing the classifier only hides it.
        const PickerControls k = controls(*kladr);
        QTRY_COMPARE(QApplication::focusWidget(), k.settlementFilter);
        press(Qt::Key_Escape);   // from the filter: the classifier closes, nothing is chosen
        QVERIFY(!kladr->isVisible());
        QVERIFY(QTest::qWaitForWindowActive(ed.get()));
        QCOMPARE(QApplication::focusWidget(), ui.pickAddressButton);
        QCOMPARE((QStringList{ui.settlementEdit->text(), ui.streetEdit->text()}), (QStringList{"г. Тверь", "Ленина"}));

        // Focus came back to the button that opened the classifier, so Space opens it again
        // without another Tab.
        press(Qt::Key_Space);
        QVERIFY(QTest::qWaitForWindowActive(kladr.get()));
        QTRY_COMPARE(QApplication::focusWidget(), k.settlementFilter);
        type_text(k.settlementFilter, QStringLiteral("Тверь"));
        // The first two columns of each row, joined by "|". Waiting for the exact two rows makes
        // sure the filtered search is done before the selection is moved.
        QTRY_COMPARE(rowsOf(k.addressGrid, 2), (QStringList{"г. Тверь|Ленина", "г. Тверь|Мира"}));
        QVERIFY(tab_to(k.addressGrid));
        // The first row is selected on entering the grid, so one Down reaches the second, г. Тверь
        // with Мира.
        QCOMPARE(k.addressGrid->selectedRow(), 0);
        press(Qt::Key_Down);
        QCOMPARE(k.addressGrid->selectedRow(), 1);
        if (mnemonics) {
            press_mnemonic(QStringLiteral("в"));   // "Выбрать запись"
        } else {
            QVERIFY(tab_to(k.chooseButton));
            press(Qt::Key_Space);
        }
        QTRY_VERIFY(!kladr->isVisible());
        QVERIFY(QTest::qWaitForWindowActive(ed.get()));
        QCOMPARE((QStringList{ui.nameEdit->text(), ui.settlementEdit->text(), ui.streetEdit->text()}),
                 (QStringList{"Петров Пётр", "г. Тверь", "Мира"}));

        MessageCatcher mc;
        if (mnemonics) {
            press_mnemonic(QStringLiteral("с"));   // "Сохранить"
        } else {
            QVERIFY(tab_to(ui.saveButton));
            press(Qt::Key_Space);
        }
        QVERIFY(pxtest::wait_idle());
        QTRY_VERIFY(!ed->isVisible());
        QCOMPARE(mc.texts, QStringList{});
        const QStringList row = lsRow();
        // Picked by position into the order name, settlement, street, house, flat. House 12 and
        // flat 34 were not touched and must survive.
        QCOMPARE((QStringList{row.at(0), row.at(9), row.at(6), row.at(7), row.at(8)}), (QStringList{"Петров Пётр", "г. Тверь", "Мира", "12", "34"}));
        QCOMPARE(journalRows(), 1);
    }

    // The secondary windows stay above the main window; pressing the main window's
    // "Корректировать данные" while the editor is open brings the editor up with what is typed.
    void editorKeptWhenAskedAgain()
    {
        // The real program with its own windows; the editor and classifier of this class are not
        // used.
        Program p;
        p.start();
        QVERIFY(QTest::qWaitForWindowActive(&p.mainWindow));
        QTRY_VERIFY_WITH_TIMEOUT(controls(p.mainWindow).pupilLabel->text().contains(QStringLiteral("Иванов")), 10000);
        QVERIFY(pxtest::wait_idle());   // the rest of the start-up has been answered too
        auto* editButton = p.mainWindow.findChild<QPushButton*>(QStringLiteral("editPupilButton"));
        QVERIFY(editButton);
        QTest::mouseClick(editButton, Qt::LeftButton);
        QVERIFY(QTest::qWaitForWindowActive(&p.editor()));
        QTRY_VERIFY(p.editor().isFilled());
        for (QWidget* w : std::initializer_list<QWidget*>{&p.editor(), &p.addressPicker(), &p.menuWindow(), &p.statementWindow()}) {
            // Asking for the id creates the native window. Without it, windows that were never
            // shown have no windowHandle() to ask for the parent.
            w->winId();
            QVERIFY(w->windowHandle());
            QCOMPARE(w->windowHandle()->transientParent(), p.mainWindow.windowHandle());
        }
        const EditorControls f = controls(p.editor());
        f.nameEdit->setText(QStringLiteral("Петров Пётр"));
        f.flatEdit->setText(QStringLiteral("77"));

        // The user clicks the main window, then its button again.
        activate(&p.mainWindow);
        // Activating the main window reloads the account, and the reload must be over before the
        // button is pressed again. The stored name is still Иванов, as nothing was saved.
        QTRY_VERIFY_WITH_TIMEOUT(controls(p.mainWindow).pupilLabel->text().contains(QStringLiteral("Иванов")), 10000);
        QVERIFY(pxtest::wait_idle());   // the rest of the start-up has been answered too
        QTest::mouseClick(editButton, Qt::LeftButton);
        QVERIFY(QTest::qWaitForWindowActive(&p.editor()));
        // A second filling would have brought back the stored name and flat 34.
        QCOMPARE(f.nameEdit->text(), QStringLiteral("Петров Пётр"));
        QCOMPARE(f.flatEdit->text(), QStringLiteral("77"));
        MessageCatcher mc;
        QTest::mouseClick(f.saveButton, Qt::LeftButton);
        QVERIFY(pxtest::wait_idle());
        QTRY_VERIFY(!p.editor().isVisible());
        QCOMPARE(mc.texts, QStringList{});
        QCOMPARE(lsRow().at(8), QStringLiteral("77"));
        p.mainWindow.hide();
    }

    // However the editor goes, the main window becomes active and reloads the account; the
    // classifier returns to the editor without a reload or a refill.
    void returnRunsMainSequence_data()
    {
        // The way out that the test takes. The texts must match those it compares with: one it
        // does not know ends in the last branch and presses Escape.
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("saved");
        QTest::newRow("save") << "save" << true;
        QTest::newRow("cancel") << "cancel" << false;
        QTest::newRow("close box") << "close" << false;
        QTest::newRow("escape") << "escape" << false;
        QTest::newRow("cancel by its letter") << "Alt+О" << false;
    }
    void returnRunsMainSequence()
    {
        QFETCH(QString, how);
        QFETCH(bool, saved);
        Program p;
        p.start();
        QVERIFY(QTest::qWaitForWindowActive(&p.mainWindow));
        QTRY_VERIFY_WITH_TIMEOUT(controls(p.mainWindow).pupilLabel->text().contains(QStringLiteral("Иванов")), 10000);
        QVERIFY(pxtest::wait_idle());   // the rest of the start-up has been answered too
        p.mainWindow.onEditPupilClicked();
        QVERIFY(QTest::qWaitForWindowActive(&p.editor()));
        QTRY_VERIFY(p.editor().isFilled());
        const EditorControls f = controls(p.editor());
        f.nameEdit->setText(QStringLiteral("Петров Пётр"));

        // To the classifier and back: the editor opens no connection and keeps what is typed
        // (the classifier searches on a connection of its own, opened once).
        QTest::mouseClick(f.pickAddressButton, Qt::LeftButton);
        QVERIFY(QTest::qWaitForWindowActive(&p.addressPicker()));
        // Once the rows are there, the classifier's own connection has been opened, so the count
        // taken next already includes it.
        QTRY_COMPARE(controls(p.addressPicker()).addressGrid->dataRowCount(), 3);
        int before = connections(*admin);
        QTest::keyClick(&p.addressPicker(), Qt::Key_Escape);
        QVERIFY(!p.addressPicker().isVisible());
        QVERIFY(QTest::qWaitForWindowActive(&p.editor()));
        // Time for an unwanted reload to show itself as a new connection before the count is
        // compared.
        QTest::qWait(50);
        QCOMPARE(connections(*admin), before);
        QCOMPARE(f.nameEdit->text(), QStringLiteral("Петров Пётр"));

        MessageCatcher mc;
        // Started before the editor is left, so it catches the reload that the return sets off.
        QueryLog log(*admin);
        if (how == QLatin1String("save"))
            QTest::mouseClick(f.saveButton, Qt::LeftButton);
        else if (how == QLatin1String("cancel"))
            QTest::mouseClick(f.cancelButton, Qt::LeftButton);
        else if (how == QLatin1String("close"))
            p.editor().close();
        else if (how == QLatin1String("Alt+О"))
            press_mnemonic(QStringLiteral("о"));
        else
            QTest::keyClick(f.nameEdit, Qt::Key_Escape);
        QTRY_VERIFY(!p.editor().isVisible());
        QVERIFY(QTest::qWaitForWindowActive(&p.mainWindow));
        // After a cancel the label already holds this text, so the comparison alone proves nothing
        // about a reload. That is shown by the logged query below.
        const QString shown = saved ? QStringLiteral("Ученик: Петров Пётр") : QStringLiteral("Ученик: Иванов Иван Иванович");
        QTRY_COMPARE_WITH_TIMEOUT(controls(p.mainWindow).pupilLabel->text(), shown, 10000);
        QVERIFY(pxtest::wait_idle());   // the rest of the start-up has been answered too
        // The start-up sequence ran again, on the connections it keeps.
        QTRY_COMPARE(log.queries(0, QStringLiteral("SELECT db_name,")).size(), 1);
        QCOMPARE(connections(*admin), before);
        QVERIFY(!p.editor().isFilled());
        QCOMPARE(mc.texts, QStringList{});
        QCOMPARE(journalRows(), saved ? 1 : 0);
        // The main window's status line says first what was saved, and only after the editor.
        const QString status = controls(p.mainWindow).statusLine->text();
        // Compared with saved, so it works both ways: the note must be there after a save and must
        // be missing after each other way out.
        QVERIFY2(status.startsWith(QStringLiteral("Данные ученика сохранены.   Подключение выполнено.")) == saved, qPrintable(status));
        QVERIFY2(status.endsWith(QStringLiteral("Класс: 5А")), qPrintable(status));
        if (saved) {   // said once
            // A second activation without the editor in between. The note about the save must be
            // gone and the line starts with the connection again.
            p.mainWindow.onActivated();
            QVERIFY(pxtest::wait_idle());
            QVERIFY2(controls(p.mainWindow).statusLine->text().startsWith(QStringLiteral("Подключение выполнено.")), qPrintable(controls(p.mainWindow).statusLine->text()));
        }
        p.mainWindow.hide();
    }
};

// Creates the application object and runs the slots. The moc output is included below because the
// class is declared in this source file and not in a header.
QTEST_MAIN(TstEditor)
#include "tst_editor.moc"
