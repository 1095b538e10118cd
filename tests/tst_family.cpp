// Several pupils in one installation and statements kept as files, below the windows: the
// account list of the settings, the remembered choice, the statement of a period, its PDF and
// CSV files read back by independent readers, and the warning when the balance does not
// cover the meals ordered.
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPdfWriter>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include "core/calendar.h"
#include "core/main_loop.h"
#include "core/pupil_state.h"
#include "core/report_format.h"
#include "core/school/balance_warning.h"
#include "core/school/school.h"
#include "core/session.h"
#include "core/settings.h"
#include "core/statement_export.h"
#include "tests/harness/files.h"
#include "tests/harness/testdb.h"
#include "windows/statement/statement_pdf.h"

using namespace px;
using namespace pxtest;

namespace {

// Receipts and orders of the account 7001 (run inside school_t), with the rows that stay out:
// a deleted receipt, a receipt of a deleted kind, an order of a deleted menu item, a deleted
// order, another account's rows. Receipts 900, served write-offs 400. Comments hold what a
// CSV must quote, and texts a spreadsheet would take for formulas.
const QString kLedger = QStringLiteral(
    "INSERT INTO vp VALUES (1,'Наличные',0),(2,'Банковская карта',0),(3,'Списанный вид',1);"
    "INSERT INTO dm (nomer_dm,date,name,cena,del) VALUES (10,'2026-12-10','Комплекс №1',80.00,0),"
    " (11,'2026-12-11','Комплекс №2',95.00,0),(12,'2026-12-09','Снятый',70.00,1);"
    "INSERT INTO dp (nomer_ls,nomer_vp,date,summa_dp,comment,del) VALUES"
    " ('7001',1,'2026-11-02',600.00,'Касса; смена 2',0),('7001',2,'2026-12-01',300.00,'Перевод \"Сбер\"',0),"
    " ('7001',3,'2026-12-03',10.00,NULL,0),('7001',1,'2026-12-04',20.00,NULL,1),('7002',1,'2026-12-05',30.00,NULL,0);"
    "INSERT INTO ds (nomer_ls,nomer_dm,date,summa_ds,status,comment,del) VALUES"
    " ('7001',10,'2026-12-10',250.00,'Выполнен','строка 1\\nстрока 2',0),('7001',11,'2026-12-11',150.00,'Выполнен',NULL,0),"
    " ('7001',11,'2026-12-11',95.00,'Ожидает','=1+1',0),('7001',10,'2026-12-12',95.00,'Отменен','-',0),"
    " ('7001',10,'2026-12-13',80.00,NULL,NULL,0),('7001',10,'2026-12-14',80.00,'Выполнен',NULL,1),"
    " ('7001',12,'2026-12-09',70.00,'Выполнен',NULL,0),('7002',10,'2026-12-10',250.00,'Выполнен',NULL,0)");

const QString kFrame = QStringLiteral("+---------------------------------------------------+");
const QString kTable = QStringLiteral("+------------+------------------------------------------+------------+");

// The statement's whole text: the fixed frame and headings around the lines that vary.
QStringList statementLines(const QString& balance, const QString& periodLine, const QStringList& receipts, const QString& receiptsTotal,
                           const QStringList& writeOffs, const QString& writeOffsTotal, const QString& warning = QString())
{
    QStringList lines{kFrame, QStringLiteral("| Лицевой счет  №7001                               |"),
                      QStringLiteral("| Иванов Иван Иванович                              |"),
                      QStringLiteral("| Остаток средств на счете :") + balance.leftJustified(24) + QLatin1Char('|')};
    if (!periodLine.isEmpty())
        lines << periodLine;
    lines << kFrame << QString() << QStringLiteral("Поступление/списание денежных средств :") << QString() << kTable;
    lines << receipts << kTable << QString(55, QLatin1Char(' ')) + receiptsTotal.rightJustified(10) << QString()
          << QStringLiteral("Списание денежных средств за обеды :") << QString() << kTable;
    lines << writeOffs << kTable << QString(58, QLatin1Char(' ')) + writeOffsTotal.rightJustified(10);
    if (!warning.isEmpty())
        lines << warning;
    return lines;
}

QString movement(const char* date, const char* name, const char* amount)
{
    return QStringLiteral("| %1 | %2 | %3 |").arg(QLatin1String(date), QString::fromUtf8(name).leftJustified(40), QString::fromLatin1(amount).rightJustified(10));
}

// Entries as "number:verdict" texts, for comparing whole lists in one go.
QStringList described(const QList<AccountEntry>& entries)
{
    static const char* names[] = {"good", "blank", "duplicate", "bad"};
    QStringList out;
    for (const AccountEntry& e : entries)
        out << e.number + QLatin1Char(':') + QLatin1String(names[e.verdict]);
    return out;
}

QList<AccountEntry> accountsOf(const QString& value)
{
    QList<AccountEntry> kept;
    for (const AccountEntry& e : Settings::split_accounts(value))
        if (e.kept())
            kept << e;
    return kept;
}

// Width of one character of the statement's face in a PDF, in points: pdftotext -fixed lays
// the text out in columns of that width, so a fixed-pitch text comes back with its blanks.
double pdfPitch()
{
    QBuffer sink;
    sink.open(QIODevice::WriteOnly);
    QPdfWriter pdf(&sink);
    return QFontMetricsF(statement_font(), &pdf).horizontalAdvance(QLatin1Char('0')) * 72.0 / pdf.resolution();
}

// Each page of a PDF as its lines: trailing blanks cut, empty lines left out (pdftotext turns
// vertical space into a varying number of them), the indent all lines of the page share
// removed.
QList<QStringList> pdfPages(const QString& path)
{
    const QString text = run(QStringLiteral("pdftotext"), {QStringLiteral("-fixed"), QString::number(pdfPitch(), 'f', 3), QStringLiteral("-enc"), QStringLiteral("UTF-8"), path, QStringLiteral("-")});
    QList<QStringList> pages;
    for (const QString& page : text.split(QLatin1Char('\f'))) {
        QStringList lines;
        for (QString line : page.split(QLatin1Char('\n'))) {
            while (line.endsWith(QLatin1Char(' ')))
                line.chop(1);
            if (!line.isEmpty())
                lines << line;
        }
        if (lines.isEmpty())
            continue;   // after the last form feed
        qsizetype indent = lines.first().size();
        for (const QString& line : lines) {
            qsizetype n = 0;
            while (n < line.size() && line.at(n) == QLatin1Char(' '))
                ++n;
            indent = std::min(indent, n);
        }
        for (QString& line : lines)
            line.remove(0, indent);
        pages << lines;
    }
    return pages;
}

QStringList nonEmptyTrimmedRight(const QStringList& lines)
{
    QStringList out;
    for (QString line : lines) {
        while (line.endsWith(QLatin1Char(' ')))
            line.chop(1);
        if (!line.isEmpty())
            out << line;
    }
    return out;
}

// A CSV file read back by Python's csv module (the reader a spreadsheet's import follows):
// the rows with their fields.
QList<QStringList> csvRead(const QString& path)
{
    const QString script = QStringLiteral(
        "import csv, json, sys\n"
        "with open(sys.argv[1], encoding='utf-8-sig', newline='') as f:\n"
        "    json.dump(list(csv.reader(f, delimiter=';', strict=True)), sys.stdout)\n");
    const QString out = run(QStringLiteral("python3"), {QStringLiteral("-c"), script, path});
    QList<QStringList> rows;
    const QJsonArray all = QJsonDocument::fromJson(out.toUtf8()).array();
    for (const auto& row : all) {
        QStringList fields;
        const QJsonArray values = row.toArray();
        for (const auto& f : values)
            fields << f.toString();
        rows << fields;
    }
    return rows;
}

}   // namespace

class TstFamily : public QObject {
    Q_OBJECT
    std::unique_ptr<Admin> admin;
    QTemporaryDir tmp;

    void connectAs(const QString& account)
    {
        pxtest::new_session();
        use_test_settings(account);
        QVERIFY(connect_client());
    }
    QStringList statementOf(const QString& account, const Period& period = {})
    {
        const Account& a = pxtest::session().account();
        const school::Read<school::StatementText> made = school::build_statement({account, a.name, a.balance}, period);
        if (!made.ok())
            qWarning() << made.reason;
        return made.ok() ? made->lines : QStringList();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(tmp.isValid());
        admin = std::make_unique<Admin>();
    }
    void init() { standard_fixture(*admin); }

    // bound_account with one number reads as it always did; with several, each entry gets
    // its verdict and the first good number is the one the program starts with.
    void accountList_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QStringList>("entries");   // every entry of the value with its verdict
        QTest::addColumn<QStringList>("kept");   // what the settings keep, in order
        QTest::addColumn<QString>("first");   // bound_account
        QTest::addColumn<QString>("error");   // a part of the refusal; empty: read
        QTest::newRow("one") << "7001" << QStringList{"7001:good"} << QStringList{"7001:good"} << "7001"
                             << "";
        QTest::newRow("one in blanks") << "  7001 " << QStringList{"7001:good"} << QStringList{"7001:good"} << "7001"
                                       << "";
        QTest::newRow("several") << "7001,8001,7002" << QStringList{"7001:good", "8001:good", "7002:good"}
                                 << QStringList{"7001:good", "8001:good", "7002:good"} << "7001"
                                 << "";
        QTest::newRow("blanks around and between") << ",7001, ,,8001 ,"
                                                   << QStringList{":blank", "7001:good", ":blank", ":blank", "8001:good", ":blank"}
                                                   << QStringList{"7001:good", "8001:good"} << "7001"
                                                   << "";
        QTest::newRow("a duplicate") << "8001,7001,8001" << QStringList{"8001:good", "7001:good", "8001:duplicate"}
                                     << QStringList{"8001:good", "7001:good"} << "8001"
                                     << "";
        QTest::newRow("one number twice") << "7001, 7001" << QStringList{"7001:good", "7001:duplicate"} << QStringList{"7001:good"} << "7001"
                                          << "";
        QTest::newRow("a bad number among good ones") << "7001,70A2,8001" << QStringList{"7001:good", "70A2:bad", "8001:good"}
                                                      << QStringList{"7001:good", "70A2:bad", "8001:good"} << "7001"
                                                      << "";
        QTest::newRow("a bad number first") << "7-001,8001" << QStringList{"7-001:bad", "8001:good"}
                                            << QStringList{"7-001:bad", "8001:good"} << "8001"
                                            << "";
        QTest::newRow("a bad number twice") << "x 1,7001,x 1" << QStringList{"x 1:bad", "7001:good", "x 1:duplicate"}
                                            << QStringList{"x 1:bad", "7001:good"} << "7001"
                                            << "";
        QTest::newRow("leading zero is another number") << "07001,7001" << QStringList{"07001:good", "7001:good"}
                                                        << QStringList{"07001:good", "7001:good"} << "07001"
                                                        << "";
        // One number: refused as before, with the same message.
        QTest::newRow("one bad number") << "17A45" << QStringList{"17A45:bad"} << QStringList{} << ""
                                        << "ключ bound_account должен содержать только цифры номера лицевого счета, а содержит \"17A45\"";
        QTest::newRow("one bad number and blanks") << "17A45, ," << QStringList{"17A45:bad", ":blank", ":blank"} << QStringList{} << ""
                                                   << "ключ bound_account должен содержать только цифры номера лицевого счета";
        QTest::newRow("commas only") << " , ," << QStringList{":blank", ":blank", ":blank"} << QStringList{} << ""
                                     << "не задан номер лицевого счета (ключ bound_account)";
        QTest::newRow("no good number") << "abc,7 001" << QStringList{"abc:bad", "7 001:bad"} << QStringList{} << ""
                                        << "ни один номер в \"abc,7 001\" не состоит только из цифр";
    }
    void accountList()
    {
        QFETCH(QString, value);
        QFETCH(QStringList, entries);
        QFETCH(QStringList, kept);
        QFETCH(QString, first);
        QFETCH(QString, error);
        QCOMPARE(described(Settings::split_accounts(value)), entries);
        QTemporaryDir dir;
        const QString path = write_ini(dir, QStringLiteral("bound_account=") + value + QStringLiteral("\ncentral_user=u\n"));
        try {
            const Settings s = Settings::load(path);
            QVERIFY2(error.isEmpty(), "read although it should have been refused");
            QCOMPARE(described(s.accounts), kept);
            QCOMPARE(described(s.account_choices()), kept);
            QCOMPARE(s.bound_account, first);
            QCOMPARE(s.central_user, QStringLiteral("u"));
        } catch (const SettingsError& e) {
            const QString msg = QString::fromUtf8(e.what());
            QVERIFY2(!error.isEmpty(), qPrintable(msg));
            QVERIFY2(msg.contains(error), qPrintable(msg));
            QVERIFY2(msg.contains(QDir::toNativeSeparators(path)), qPrintable(msg));
        }
    }

    // Settings filled in without the list (as the tests and the program's single-number
    // path do) still give one pupil to choose.
    void choicesWithoutList()
    {
        Settings s;
        s.bound_account = QStringLiteral("7001");
        QCOMPARE(described(s.account_choices()), QStringList{"7001:good"});
        QCOMPARE(first_pupil(s.account_choices(), QString()), QStringLiteral("7001"));
        QCOMPARE(described(Settings().account_choices()), QStringList{});
    }

    // The state file: what it holds is read back as the remembered pupil, who is shown first
    // when the list still has that good number; anything else falls back to the first good
    // number of the list.
    void lastPupil_data()
    {
        QTest::addColumn<QByteArray>("content");   // "<none>": no file; "<dir>": a folder in its place
        QTest::addColumn<QString>("remembered");
        QTest::addColumn<QString>("accounts");
        QTest::addColumn<QString>("shown");
        const QString list = QStringLiteral("7001,70A2,8001,8002");
        QTest::newRow("no file") << QByteArray("<none>") << "" << list << "7001";
        QTest::newRow("a good number") << QByteArray("last_account=8002\n") << "8002" << list << "8002";
        QTest::newRow("blanks, comments and CRLF") << QByteArray("# chosen\r\nother=1\r\n  last_account = 8001 \r\n") << "8001" << list << "8001";
        QTest::newRow("a number no longer listed") << QByteArray("last_account=9001\n") << "9001" << list << "7001";
        QTest::newRow("a bad entry of the list") << QByteArray("last_account=70A2\n") << "70A2" << list << "7001";
        QTest::newRow("empty file") << QByteArray() << "" << list << "7001";
        QTest::newRow("no such key") << QByteArray("8001\n") << "" << list << "7001";
        QTest::newRow("binary garbage") << QByteArray("\x00\xff\xfe\x80last_account=8001\n", 21) << "" << list << "7001";
        QTest::newRow("larger than a state file") << QByteArray("last_account=8001\n") + QByteArray(5000, '#') << "" << list << "7001";
        QTest::newRow("a folder in its place") << QByteArray("<dir>") << "" << list << "7001";
        QTest::newRow("first entry bad") << QByteArray("<none>") << "" << QStringLiteral("70A2,8001") << "8001";
        QTest::newRow("remembered, list of one") << QByteArray("last_account=7001\n") << "7001" << QStringLiteral("7001") << "7001";
    }
    void lastPupil()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, remembered);
        QFETCH(QString, accounts);
        QFETCH(QString, shown);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("poldix_user.state"));
        if (content == "<dir>")
            QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("poldix_user.state")));
        else if (content != "<none>")
            writeAll(path, content);
        QCOMPARE(read_last_pupil(path), remembered);
        QCOMPARE(first_pupil(accountsOf(accounts), read_last_pupil(path)), shown);
    }

    // Beside the settings file; each choice replaces the last one whole, the settings file
    // stays as it was and nothing else is left in the folder.
    void lastPupilRoundTrip()
    {
        QTemporaryDir dir;
        const QByteArray ini = "bound_account=7001,8001,8002\ncentral_user=u\n";
        const QString iniPath = dir.filePath(QStringLiteral("poldix_user.ini"));
        writeAll(iniPath, ini);
        const Settings s = Settings::load(iniPath);
        const QString path = pupil_state_path(s);
        QCOMPARE(path, QDir(dir.path()).filePath(QStringLiteral("poldix_user.state")));
        QCOMPARE(first_pupil(s.accounts, read_last_pupil(path)), QStringLiteral("7001"));
        for (const QString& account : {QStringLiteral("8002"), QStringLiteral("8001")}) {
            QCOMPARE(write_last_pupil(path, account), QString());
            QCOMPARE(read_last_pupil(path), account);
            QCOMPARE(first_pupil(s.accounts, read_last_pupil(path)), account);
        }
        QCOMPARE(readAll(path), QByteArray("last_account=8001\n"));
        QCOMPARE(readAll(iniPath), ini);
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 (QStringList{"poldix_user.ini", "poldix_user.state"}));
        // Settings that came from no file: beside the program.
        QCOMPARE(QFileInfo(pupil_state_path(Settings())).absolutePath(), QFileInfo(Settings::defaultPath()).absolutePath());
    }

    // A state file that cannot be written: the error names it; a file already there stays.
    void lastPupilNotWritten()
    {
        QTemporaryDir dir;
        const QString missing = dir.filePath(QStringLiteral("no-such-folder/poldix_user.state"));
        QString error = write_last_pupil(missing, QStringLiteral("8001"));
        QVERIFY2(error.contains(QDir::toNativeSeparators(missing)), qPrintable(error));
        QVERIFY(!QFile::exists(missing));

        const QString folder = dir.filePath(QStringLiteral("poldix_user.state"));
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("poldix_user.state")));
        error = write_last_pupil(folder, QStringLiteral("8001"));
        QVERIFY2(error.contains(QDir::toNativeSeparators(folder)), qPrintable(error));
        QVERIFY(QFileInfo(folder).isDir());
    }

    // The statement of a period: the movements dated in it with their totals, the period
    // named in the head box, and no discrepancy warning (the balance belongs to the whole
    // history). The whole history is the statement as it always was, warning included.
    void periodStatement_data()
    {
        QTest::addColumn<QDate>("from");
        QTest::addColumn<QDate>("to");
        QTest::addColumn<QStringList>("lines");
        const QString warning = QStringLiteral(" ! Обнаружено расхождение на сумму: 2 Свяжитесь с администратором системы!");
        const QString r1201 = movement("2026-12-01", "Банковская карта", "300.00"), r1102 = movement("2026-11-02", "Наличные", "600.00");
        const QString w1211 = movement("2026-12-11", "Комплекс №2", "150.00"), w1210 = movement("2026-12-10", "Комплекс №1", "250.00");
        const auto period = [](const char* text) { return QStringLiteral("| Период: %1|").arg(QString::fromUtf8(text).leftJustified(42)); };
        QTest::newRow("whole history") << QDate() << QDate()
                                       << statementLines("498.00", {}, {r1201, r1102}, "900", {w1211, w1210}, "400", warning);
        QTest::newRow("inside") << QDate(2026, 12, 1) << QDate(2026, 12, 10)
                                << statementLines("498.00", period("с 01.12.2026 по 10.12.2026"), {r1201}, "300", {w1210}, "250");
        QTest::newRow("one day") << QDate(2026, 12, 11) << QDate(2026, 12, 11)
                                 << statementLines("498.00", period("с 11.12.2026 по 11.12.2026"), {}, "0", {w1211}, "150");
        QTest::newRow("across the start") << QDate(2026, 10, 1) << QDate(2026, 11, 30)
                                          << statementLines("498.00", period("с 01.10.2026 по 30.11.2026"), {r1102}, "600", {}, "0");
        QTest::newRow("across the end") << QDate(2026, 12, 5) << QDate(2027, 1, 31)
                                        << statementLines("498.00", period("с 05.12.2026 по 31.01.2027"), {}, "0", {w1211, w1210}, "400");
        QTest::newRow("around all of it") << QDate(2026, 1, 1) << QDate(2027, 12, 31)
                                          << statementLines("498.00", period("с 01.01.2026 по 31.12.2027"), {r1201, r1102}, "900", {w1211, w1210}, "400");
        QTest::newRow("outside") << QDate(2027, 1, 1) << QDate(2027, 1, 31)
                                 << statementLines("498.00", period("с 01.01.2027 по 31.01.2027"), {}, "0", {}, "0");
        QTest::newRow("open start") << QDate() << QDate(2026, 12, 1)
                                    << statementLines("498.00", period("по 01.12.2026"), {r1201, r1102}, "900", {}, "0");
        QTest::newRow("open end") << QDate(2026, 12, 11) << QDate()
                                  << statementLines("498.00", period("с 11.12.2026"), {}, "0", {w1211}, "150");
    }
    void periodStatement()
    {
        QFETCH(QDate, from);
        QFETCH(QDate, to);
        QFETCH(QStringList, lines);
        admin->exec(QStringLiteral("USE school_t;") + kLedger + QStringLiteral("; UPDATE ls SET summa_ostatka=498.00"));
        connectAs(QStringLiteral("7001"));
        const QStringList made = statementOf(QStringLiteral("7001"), Period{from, to});
        QCOMPARE(made, lines);
        for (const QString& line : made.mid(1, 4))
            QCOMPARE(line.size(), kFrame.size());   // the period line fits the head box
        if (from.isNull() && to.isNull()) {
            const school::Read<school::StatementText> byDefault =
                school::build_statement({QStringLiteral("7001"), pxtest::session().account().name, pxtest::session().account().balance});
            QVERIFY(byDefault.ok());
            QCOMPARE(byDefault->lines, lines);
        }
    }

    // The dates the period controls can start from.
    void movementDates()
    {
        connectAs(QStringLiteral("7001"));
        const school::Read<std::optional<Period>> none = school::movement_dates(QStringLiteral("7001"));
        QVERIFY(none.ok());
        QVERIFY(!none->has_value());
        admin->exec(QStringLiteral("USE school_t;") + kLedger);
        const std::optional<Period> p = *school::movement_dates(QStringLiteral("7001"));
        QVERIFY(p.has_value());
        QCOMPARE(p->from, QDate(2026, 11, 2));
        QCOMPARE(p->to, QDate(2026, 12, 13));   // the deleted order of 14.12 is no movement
        admin->exec(QStringLiteral("UPDATE school_t.ds SET del=1 WHERE date='2026-12-13'; UPDATE school_t.dp SET del=1 WHERE date='2026-11-02'"));
        const std::optional<Period> q = *school::movement_dates(QStringLiteral("7001"));
        QVERIFY(q.has_value());
        QCOMPARE(q->from, QDate(2026, 12, 1));
        QCOMPARE(q->to, QDate(2026, 12, 12));
    }

    // The CSV as a spreadsheet's import reads it: both ledgers of the period with every
    // status, amounts with a decimal comma, dates in the Russian form, quoted fields intact,
    // formulas kept as text.
    void csvReadBack_data()
    {
        QTest::addColumn<QDate>("from");
        QTest::addColumn<QDate>("to");
        QTest::addColumn<QList<QStringList>>("rows");
        const QStringList header{"Дата", "Вид", "Наименование", "Сумма", "Статус", "Комментарий"};
        const QStringList r1201{"01.12.2026", "Поступление", "Банковская карта", "300,00", "", "Перевод \"Сбер\""};
        const QStringList r1102{"02.11.2026", "Поступление", "Наличные", "600,00", "", "Касса; смена 2"};
        const QStringList w1213{"13.12.2026", "Списание", "Комплекс №1", "80,00", "", ""};
        const QStringList w1212{"12.12.2026", "Списание", "Комплекс №1", "95,00", "Отменен", "'-"};
        const QStringList w1211b{"11.12.2026", "Списание", "Комплекс №2", "95,00", "Ожидает", "'=1+1"};
        const QStringList w1211a{"11.12.2026", "Списание", "Комплекс №2", "150,00", "Выполнен", ""};
        const QStringList w1210{"10.12.2026", "Списание", "Комплекс №1", "250,00", "Выполнен", "строка 1\nстрока 2"};
        QTest::newRow("whole history") << QDate() << QDate() << QList<QStringList>{header, r1201, r1102, w1213, w1212, w1211b, w1211a, w1210};
        QTest::newRow("inside") << QDate(2026, 12, 1) << QDate(2026, 12, 11) << QList<QStringList>{header, r1201, w1211b, w1211a, w1210};
        QTest::newRow("outside") << QDate(2027, 1, 1) << QDate(2027, 1, 31) << QList<QStringList>{header};
    }
    void csvReadBack()
    {
        QFETCH(QDate, from);
        QFETCH(QDate, to);
        QFETCH(QList<QStringList>, rows);
        admin->exec(QStringLiteral("USE school_t;") + kLedger);
        connectAs(QStringLiteral("7001"));
        const school::Read<QList<school::LedgerRow>> ledger = school::ledger_rows(QStringLiteral("7001"), Period{from, to});
        QVERIFY(ledger.ok());
        const QString path = tmp.filePath(QStringLiteral("%1.csv").arg(QTest::currentDataTag()));
        QCOMPARE(write_statement_csv(path, *ledger), QString());
        QCOMPARE(csvRead(path), rows);

        const QByteArray bytes = readAll(path);
        QVERIFY(bytes.startsWith("\xEF\xBB\xBF\xD0\x94"));   // the byte order mark, then "Д"
        QVERIFY(bytes.endsWith("\r\n"));
        QCOMPARE(bytes.count("\r\n"), rows.size());   // a newline inside a comment is no row end
        QCOMPARE(bytes, statement_csv(*ledger));
    }

    // A ledger statement that fails gives no table at all, not a short one.
    void csvNotFromFailedRead()
    {
        admin->exec(QStringLiteral("USE school_t;") + kLedger);
        connectAs(QStringLiteral("7001"));
        admin->exec(QStringLiteral("RENAME TABLE school_t.dm TO school_t.dm_gone"));
        const school::Read<QList<school::LedgerRow>> failed = school::ledger_rows(QStringLiteral("7001"));
        QVERIFY(!failed.ok());
        QVERIFY(failed->isEmpty());
        QVERIFY2(failed.reason.contains(QStringLiteral("school_t.dm")), qPrintable(failed.reason));
        admin->exec(QStringLiteral("RENAME TABLE school_t.dm_gone TO school_t.dm"));
        QVERIFY(school::ledger_rows(QStringLiteral("7001")).ok());
    }

    // The PDF read back as text: on every page the head with the pupil and the period, the
    // page's number of all, and between them the statement's lines in order, each once.
    void pdfReadBack_data()
    {
        QTest::addColumn<int>("receipts");   // receipts added to the ledger
        QTest::addColumn<QDate>("from");
        QTest::addColumn<QDate>("to");
        QTest::addColumn<QString>("periodWords");
        QTest::addColumn<int>("pages");
        QTest::newRow("one page, whole history") << 0 << QDate() << QDate() << "вся история счета" << 1;
        QTest::newRow("three pages, a period") << 200 << QDate(2025, 1, 1) << QDate(2026, 12, 31) << "с 01.01.2025 по 31.12.2026" << 3;
        QTest::newRow("empty period") << 0 << QDate(2030, 1, 1) << QDate(2030, 1, 2) << "с 01.01.2030 по 02.01.2030" << 1;
    }
    void pdfReadBack()
    {
        QFETCH(int, receipts);
        QFETCH(QDate, from);
        QFETCH(QDate, to);
        QFETCH(QString, periodWords);
        QFETCH(int, pages);
        admin->exec(QStringLiteral("USE school_t;") + kLedger);
        QStringList values;
        for (int i = 0; i < receipts; ++i)
            values << QStringLiteral("('7001',1,'%1',%2.50)").arg(sql_date(QDate(2025, 1, 1).addDays(i))).arg(i + 1);
        if (!values.isEmpty())
            admin->exec(QStringLiteral("INSERT INTO school_t.dp (nomer_ls,nomer_vp,date,summa_dp) VALUES ") + values.join(QLatin1Char(',')));
        connectAs(QStringLiteral("7001"));
        const Period period{from, to};
        const QStringList lines = statementOf(QStringLiteral("7001"), period);
        const QString path = tmp.filePath(QStringLiteral("%1.pdf").arg(QTest::currentDataTag()));
        QCOMPARE(write_statement_pdf(path, lines, {QStringLiteral("7001"), pxtest::session().account().name, period}), QString());

        const QList<QStringList> read = pdfPages(path);
        QCOMPARE(read.size(), pages);
        QStringList body;
        for (int i = 0; i < read.size(); ++i) {
            const QStringList& page = read.at(i);
            QVERIFY2(page.size() > 3, qPrintable(page.join(QLatin1Char('\n'))));
            QCOMPARE(page.at(0), QStringLiteral("Иванов Иван Иванович, лицевой счет № 7001"));
            QCOMPARE(page.at(1), QStringLiteral("Отчет о движении средств, период: ") + periodWords);
            QCOMPARE(page.last().trimmed(), QStringLiteral("Страница %1 из %2").arg(i + 1).arg(pages));
            body << page.mid(2, page.size() - 3);
        }
        QCOMPARE(body, nonEmptyTrimmedRight(lines));
    }

    // A line wider than the page continues on the next line: nothing is cut.
    void pdfWideLine()
    {
        const QString wide = QStringLiteral("| начало ") + QString(150, QLatin1Char('=')) + QStringLiteral(" конец |");
        const QString path = tmp.filePath(QStringLiteral("wide.pdf"));
        QCOMPARE(write_statement_pdf(path, {QStringLiteral("до"), wide, QStringLiteral("после")}, {QStringLiteral("7001"), QStringLiteral("Иванов"), Period{}}), QString());
        const QList<QStringList> read = pdfPages(path);
        QCOMPARE(read.size(), 1);
        const QStringList body = read.first().mid(2, read.first().size() - 3);
        QVERIFY2(body.size() > 3, qPrintable(body.join(QLatin1Char('\n'))));
        QCOMPARE(body.first(), QStringLiteral("до"));
        QCOMPARE(body.last(), QStringLiteral("после"));
        QCOMPARE(body.mid(1, body.size() - 2).join(QString()), wide);
    }

    // A file that cannot be written: the error names it and nothing is left behind.
    void exportNotWritten_data()
    {
        QTest::addColumn<QString>("where");
        QTest::newRow("missing folder") << "no-such-folder/statement";
        QTest::newRow("a folder in its place") << "folder";
    }
    void exportNotWritten()
    {
        QFETCH(QString, where);
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("folder")));
        const QString path = dir.filePath(where);
        const QString shown = QDir::toNativeSeparators(path);
        const QString pdfError = write_statement_pdf(path, {QStringLiteral("строка")}, {QStringLiteral("7001"), QStringLiteral("Иванов"), Period{}});
        QVERIFY2(pdfError.startsWith(QStringLiteral("Не удалось записать файл ") + shown), qPrintable(pdfError));
        const QString csvError = write_statement_csv(path, {});
        QVERIFY2(csvError.startsWith(QStringLiteral("Не удалось записать файл ") + shown), qPrintable(csvError));
        QCOMPARE(QFileInfo(path).isDir(), where == QLatin1String("folder"));
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList{"folder"});
    }

    // The amount the balance lacks for the orders of today and the next working day that
    // wait to be served; served and cancelled orders, orders of other days, other accounts
    // and deleted rows cost nothing. An order costs its charge when one is set, otherwise
    // its menu item's price.
    void shortfall_data()
    {
        QTest::addColumn<QString>("orders");   // VALUES of ds (nomer_ls,nomer_dm,date,summa_ds,status,del)
        QTest::addColumn<QString>("balance");
        QTest::addColumn<qint64>("kopecks");   // -1: nothing can be said
        QTest::addColumn<QString>("sentence");
        const QString nothing;
        QTest::newRow("nothing ordered") << ""
                                         << "0.00" << qint64(0) << nothing;
        QTest::newRow("waiting, covered exactly") << "('7001',101,'2026-12-14',0,'Ожидает',0),('7001',202,'2026-12-15',0,'Ожидает',0)"
                                                  << "175.00" << qint64(0) << nothing;
        QTest::newRow("waiting, not covered") << "('7001',101,'2026-12-14',0,'Ожидает',0),('7001',202,'2026-12-15',0,'Ожидает',0)"
                                              << "125.50" << qint64(4950)
                                              << "Недостаточно средств на счете для заказанного питания: не хватает 49.50 руб.";
        QTest::newRow("served and cancelled do not count") << "('7001',101,'2026-12-14',80.00,'Выполнен',0),('7001',201,'2026-12-15',0,'Отменен',0),"
                                                              "('7001',102,'2026-12-14',0,'Ожидает',0)"
                                                           << "50.00" << qint64(4500)
                                                           << "Недостаточно средств на счете для заказанного питания: не хватает 45.00 руб.";
        QTest::newRow("served and cancelled only") << "('7001',101,'2026-12-14',80.00,'Выполнен',0),('7001',202,'2026-12-15',0,'Отменен',0)"
                                                   << "0.00" << qint64(0) << nothing;
        QTest::newRow("no status is no order waiting") << "('7001',103,'2026-12-14',0,NULL,0)"
                                                       << "0.00" << qint64(0) << nothing;
        QTest::newRow("a charge set counts instead of the price") << "('7001',103,'2026-12-14',60.00,'Ожидает',0)"
                                                                  << "50.00" << qint64(1000)
                                                                  << "Недостаточно средств на счете для заказанного питания: не хватает 10.00 руб.";
        QTest::newRow("other days, other account, deleted") << "('7001',301,'2026-12-01',0,'Ожидает',0),('7002',101,'2026-12-14',0,'Ожидает',0),"
                                                               "('7001',103,'2026-12-14',0,'Ожидает',1)"
                                                            << "0.00" << qint64(0) << nothing;
        QTest::newRow("negative balance") << "('7001',104,'2026-12-14',0,'Ожидает',0)"
                                          << "-20.35" << qint64(2535)
                                          << "Недостаточно средств на счете для заказанного питания: не хватает 25.35 руб.";
        QTest::newRow("one kopeck short") << "('7001',101,'2026-12-14',0,'Ожидает',0)"
                                          << "79.99" << qint64(1)
                                          << "Недостаточно средств на счете для заказанного питания: не хватает 0.01 руб.";
        QTest::newRow("balance not a number") << "('7001',101,'2026-12-14',0,'Ожидает',0)"
                                              << "нет" << qint64(-1) << nothing;
    }
    void shortfall()
    {
        QFETCH(QString, orders);
        QFETCH(QString, balance);
        QFETCH(qint64, kopecks);
        QFETCH(QString, sentence);
        load_into(*admin, QString::fromLatin1(Fixture::school), QStringLiteral("planning_menu.sql"));
        if (!orders.isEmpty())
            admin->exec(QStringLiteral("INSERT INTO school_t.ds (nomer_ls,nomer_dm,date,summa_ds,status,del) VALUES ") + orders);
        connectAs(QStringLiteral("7001"));
        const school::Read<QList<school::DayOrder>> day = school::day_orders(QStringLiteral("7001"), {QDate(2026, 12, 14), QDate(2026, 12, 15)});
        QVERIFY(day.ok());
        const std::optional<qint64> missing = school::shortfall(balance, *day);
        QCOMPARE(missing.value_or(-1), kopecks);
        if (!sentence.isEmpty())
            QCOMPARE(school::shortfall_sentence(*missing), sentence);
    }

    // Two schools of the service: each pupil's statement comes from that pupil's school.
    void twoSchools()
    {
        add_second_school(*admin);
        admin->exec(QStringLiteral("USE school_t;") + kLedger);
        admin->exec(QStringLiteral("USE school_u; INSERT INTO vp VALUES (1,'Наличные',0);"
                                   "INSERT INTO dp (nomer_ls,nomer_vp,date,summa_dp) VALUES ('8001',1,'2026-12-02',40.00)"));
        connectAs(QStringLiteral("8001"));
        QCOMPARE(pxtest::session().school().database, QStringLiteral("school_u"));
        QStringList lines = statementOf(QStringLiteral("8001"));
        QCOMPARE(lines.at(2), QStringLiteral("| Петрова Анна Сергеевна                            |"));
        QCOMPARE(lines.mid(9, 2), (QStringList{movement("2026-12-02", "Наличные", "40.00"), kTable}));
        QCOMPARE(lines.size(), 18);   // 40 received, 40 on the balance: no warning

        connectAs(QStringLiteral("7001"));
        QCOMPARE(pxtest::session().school().database, QStringLiteral("school_t"));
        lines = statementOf(QStringLiteral("7001"));
        QCOMPARE(lines.at(2), QStringLiteral("| Иванов Иван Иванович                              |"));
        QCOMPARE(lines.at(9), movement("2026-12-01", "Банковская карта", "300.00"));
    }
};

QTEST_MAIN(TstFamily)
#include "tst_family.moc"
