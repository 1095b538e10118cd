// The statement of movements and the print window: the report's text column by column
// against the test server, the statements it sends, the window, and printing to PDF read
// back as text.
#include <QBackingStore>
#include <QClipboard>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QtTest>

#include "core/main_loop.h"
#include "core/report_format.h"
#include "core/session.h"
#include "core/settings.h"
#include "tests/harness/controls.h"
#include "tests/harness/messages.h"
#include "tests/harness/testdb.h"
#include "windows/common/ui_support.h"
#include "windows/main/main_window.h"
#include "windows/statement/statement_window.h"

using namespace px;
using namespace pxtest;

namespace {

// Ledger fixtures of the account (run inside school_t). Every one also holds rows that must
// stay out of the report: other statuses, deleted rows, deleted kinds and items, another
// account.
const QString kNone;
// Account 7001 comes to 600.00 + 300.00 = 900 received and 250.00 + 150.00 = 400 written off. The
// 10.00 receipt points at deleted kind 3 and the 70.00 write-off at deleted item 12, so they drop
// out through the join and not through their own del flag. There is no closing semicolon: a test
// that appends more SQL has to supply one.
const QString kLedger900 = QStringLiteral(
    "INSERT INTO dp (nomer_ls,nomer_vp,date,summa_dp,del) VALUES"
    " ('7001',1,'2026-11-02',600.00,0),('7001',2,'2026-12-01',300.00,0),"
    " ('7001',3,'2026-12-03',10.00,0),('7001',1,'2026-12-04',20.00,1),('7002',1,'2026-12-05',30.00,0);"
    "INSERT INTO ds (nomer_ls,nomer_dm,date,summa_ds,status,del) VALUES"
    " ('7001',10,'2026-12-10',250.00,'Выполнен',0),('7001',11,'2026-12-11',150.00,'Выполнен',0),"
    " ('7001',11,'2026-12-11',95.00,'Ожидает',0),('7001',10,'2026-12-12',95.00,'Отменен',0),"
    " ('7001',10,'2026-12-13',80.00,NULL,0),('7001',10,'2026-12-14',80.00,'Выполнен',1),"
    " ('7001',12,'2026-12-09',70.00,'Выполнен',0),('7002',10,'2026-12-10',250.00,'Выполнен',0)");
// Write-offs joined to items of other dates (the join is on the item number alone).
const QString kLedger150 = QStringLiteral(
    "INSERT INTO dp (nomer_ls,nomer_vp,date,summa_dp,del) VALUES"
    " ('7001',2,'2026-12-01',50.00,0),('7001',1,'2026-12-02',100.00,0);"
    "INSERT INTO ds (nomer_ls,nomer_dm,date,summa_ds,status,del) VALUES"
    " ('7001',10,'2026-12-08',22.25,'Выполнен',0),('7001',11,'2026-12-09',40.25,'Выполнен',0),"
    " ('7001',11,'2026-12-09',5.00,'Ожидает',0)");
// The server sorts NULL lowest, so with the dates descending the undated row comes last, after
// 2026-12-11. The write-offs come to 150.00 + 30.00 = 180, with no receipts against them.
const QString kNullDate = QStringLiteral(
    "INSERT INTO ds (nomer_ls,nomer_dm,date,summa_ds,status,del) VALUES"
    " ('7001',10,NULL,30.00,'Выполнен',0),('7001',11,'2026-12-11',150.00,'Выполнен',0)");
// An account number of 40 digits and a name of more than 50 characters.
const QString kLong = QStringLiteral(
    "ALTER TABLE ls MODIFY nomer_ls VARCHAR(64) NOT NULL;"
    "INSERT INTO ls SET nomer_ls='7777777777777777777777777777777777777777',"
    " name='Константинопольская-Иванова Александра Вячеславовна-Длинная', nomer_vk=3, user='Ученик'");

// The wording is compared with the server's log character for character, so a change of spacing or
// quoting in the program's statement has to be repeated here. The descending date is why the
// expected tables list the newest movement first.
const QString kReceiptsSql = QStringLiteral(
    "SELECT dp.date,vp.name,dp.summa_dp FROM dp,vp WHERE dp.nomer_ls=\"%1\" AND dp.nomer_vp=vp.nomer_vp"
    " AND NOT dp.del AND NOT vp.del ORDER BY dp.date DESC ");
// A NULL status drops out without a condition of its own, because comparing NULL with the word is
// not true. The Cyrillic word also makes this the statement that needs sentQueries() to turn the
// log's escapes back into Windows-1251 text.
const QString kWriteOffsSql = QStringLiteral(
    "SELECT ds.date,dm.name,ds.summa_ds FROM ds,dm WHERE ds.nomer_ls=\"%1\" AND ds.status=\"Выполнен\""
    " AND ds.nomer_dm=dm.nomer_dm AND NOT ds.del AND NOT dm.del ORDER BY ds.date DESC ");

// The text of a PDF, one entry per page, laid out by pdftotext in columns of the given
// character width (points): a fixed-pitch text comes back with its blanks.
QStringList pdfPages(const QString& path, double pitch)
{
    // A run that times out, does not start or exits with an error gives a single page holding the
    // error text. The comparison in the calling test then fails and shows the reason instead of an
    // empty list.
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-fixed"), QString::number(pitch, 'f', 3), QStringLiteral("-enc"), QStringLiteral("UTF-8"), path, QStringLiteral("-")});
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return {QStringLiteral("<pdftotext failed: %1>").arg(QString::fromUtf8(p.readAllStandardError()))};
    // Each page is closed by a form feed, so "A\fB\f" splits into "A", "B" and an empty piece that
    // is not a page. An empty memo prints one blank page: "\f" gives two empty pieces, and one is
    // left after the last is dropped.
    QStringList pages = QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\f'));
    if (!pages.isEmpty() && pages.last().trimmed().isEmpty())
        pages.removeLast();   // the text ends with a form feed
    return pages;
}

// The printed lines of all pages in order: trailing blanks cut, the indent that all lines
// share (the page's margin) removed, empty lines left out (pdftotext turns vertical space
// into a varying number of them).
QStringList printedLines(const QStringList& pages)
{
    // The lines of all pages go into one list before the indent is measured, so the margin is
    // taken once for the whole document and a page holding nothing but indented lines keeps its
    // columns.
    QStringList out;
    for (const QString& page : pages)
        for (QString line : page.split(QLatin1Char('\n'))) {
            // The blanks are cut before the test for emptiness, so a line made of blanks alone
            // counts as empty and cannot affect the shared indent.
            while (line.endsWith(QLatin1Char(' ')))
                line.chop(1);
            if (!line.isEmpty())
                out << line;
        }
    // -1 stands for "no line seen yet", since 0 is a real indent. It survives the loop only when
    // there are no lines, and then the removing loop below has nothing to do either.
    qsizetype indent = -1;
    for (const QString& line : out) {
        qsizetype n = 0;
        while (n < line.size() && line.at(n) == QLatin1Char(' '))
            ++n;
        // The smallest indent wins. With lines indented by 5, 5 and 67 characters, 5 are removed
        // and the third keeps 62, which is how a right-aligned total keeps its column. At least
        // one line of the memo must therefore start in the first column, or blanks of its own
        // would be taken for margin.
        indent = indent < 0 ? n : std::min(indent, n);
    }
    for (QString& line : out)
        line.remove(0, indent);
    return out;
}

// Brings the memo's lines to the form printedLines() gives the printed ones, so that the two lists
// can be compared directly. No indent is removed here, because the memo has no page margin.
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

// Width of one character of the memo's font on the printer, in points.
double pitch(const StatementWindow& f3, QPrinter& printer)
{
    // The metrics are taken for the printer as the device, so the advance is in printer dots, and
    // 72 / resolution turns dots into points: 80 dots at 1200 per inch are 80 * 72 / 1200 = 4.8
    // points. One digit is enough to measure because the font is fixed-pitch.
    return QFontMetricsF(controls(f3).statementText->font(), &printer).horizontalAdvance(QLatin1Char('0')) * 72.0 / printer.resolution();
}

// The paper size is set explicitly so that page counts and line breaks do not depend on the
// default printer of the machine running the tests.
void setupPdf(QPrinter& printer, const QString& path)
{
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(path);
    printer.setPageSize(QPageSize(QPageSize::A4));
}

// Height of the first word on the first page, in points, from pdftotext's bounding boxes.
double firstWordHeight(const QString& path)
{
    // Each way to fail gives -1, which is below the lower limit the callers check, so a missing
    // tool or a page without words fails the test rather than passing unnoticed.
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), path, QStringLiteral("-")});
    if (!p.waitForFinished(60000))
        return -1;
    const QString html = QString::fromUtf8(p.readAllStandardOutput());
    // The two groups capture the top and the bottom edge of the word's box. match() finds the
    // first occurrence, so the result is for the first word in the document.
    static const QRegularExpression word(QStringLiteral("<word xMin=\"[0-9.]+\" yMin=\"([0-9.]+)\" xMax=\"[0-9.]+\" yMax=\"([0-9.]+)\""));
    const auto m = word.match(html);
    if (!m.hasMatch())
        return -1;
    // With yMin 40.0 and yMax 49.2 the height is 9.2 points. The box covers the font's ascent and
    // descent and not its nominal size, so callers compare it with a range around 8.
    return m.captured(2).toDouble() - m.captured(1).toDouble();
}

// The whole statement: the fixed frame and headings of every statement with the lines that
// vary (the head box, the movements, the totals and the warning) put in their places.
QString statementText(const QStringList& head, const QStringList& receipts, const QString& receiptsTotal,
                      const QStringList& writeOffs, const QString& writeOffsTotal, const QString& warning = QString())
{
    const QString frame = QStringLiteral("+---------------------------------------------------+");
    const QString table = QStringLiteral("+------------+------------------------------------------+------------+");
    // Without movements this gives 17 lines: 9 down to the first table frame, 2 that close the
    // receipts, 4 that open the write-offs and 2 that close them. Each movement adds one line and
    // a warning one more. The line counts checked in badNumber(), closingReactivatesMain() and
    // printStatementTwice() follow from this.
    QStringList lines{frame};
    lines << head << frame << QString() << QStringLiteral("Поступление/списание денежных средств :") << QString() << table;
    lines << receipts << table << receiptsTotal << QString() << QStringLiteral("Списание денежных средств за обеды :") << QString() << table;
    lines << writeOffs << table << writeOffsTotal;
    // The test is for a null string, not an empty one: the default argument adds no line at all,
    // whereas an empty but non-null text would add a blank line at the end.
    if (!warning.isNull())
        lines << warning;
    return lines.join(QLatin1Char('\n'));
}
}   // namespace

// Qt Test calls the private slots: initTestCase() once, init() before each test function and again
// before each of its data rows, cleanupTestCase() at the end. A slot ending in _data fills the
// table its namesake reads with QFETCH. The admin connection prepares and inspects the database
// from outside, while the windows work through the session.
class TstReport : public QObject {
    Q_OBJECT
    std::unique_ptr<Admin> admin;
    // The directory is shared by all tests and removed with the test object, so each PDF needs a
    // file name of its own, or one test could read back another's output.
    QTemporaryDir tmp;

    // Fixtures that change the account's row have to run before this: statement() finds the
    // balance in session().account() as soon as it returns. The fresh session keeps the state of
    // an earlier data row out of this one.
    void connectAs(const QString& account)
    {
        pxtest::new_session();
        use_test_settings(account);
        QVERIFY(connect_client());
    }
    // Statements the client's school connection sent since the log was emptied. The log
    // table writes each byte that is not UTF-8 as "\xHH": those are the Windows-1251 bytes
    // that crossed the wire. The server's log keeps a statement without its trailing blanks.
    QStringList sentQueries()
    {
        QStringList out;
        // The thread number is taken from the session's present connection, which leaves out the
        // admin's own statements. It also means that statements sent before a reconnect would not
        // be found, as a new connection has a new number.
        for (const QString& text : admin->column(QStringLiteral("SELECT argument FROM mysql.general_log WHERE command_type='Query'"
                                                                " AND thread_id=%1 ORDER BY event_time")
                                                     .arg(pxtest::session().schoolConnection().threadId()))) {
            // The bytes of the whole statement are collected first and decoded together at the
            // end, because the log mixes escaped bytes with plain characters.
            QByteArray bytes;
            for (qsizetype i = 0; i < text.size(); ++i) {
                // For the text "a\xC2", of 5 characters, the escape starts at 1 and 1 + 3 = 4 is
                // still inside. A backslash and x too close to the end to have two digits after
                // them are taken as ordinary characters.
                if (text.mid(i, 2) == QLatin1String("\\x") && i + 3 < text.size()) {
                    bytes.append(char(text.mid(i + 2, 2).toUInt(nullptr, 16)));
                    // Three here and one from the loop's own step pass the four characters of the
                    // escape.
                    i += 3;
                } else {
                    // A character the log left unescaped stands for bytes that were valid UTF-8,
                    // so its UTF-8 form gives back the bytes that were sent. For ASCII that is the
                    // one same byte, which Windows-1251 shares.
                    bytes.append(text.mid(i, 1).toUtf8());
                }
            }
            out << from_cp1251(bytes);
        }
        return out;
    }
    // Fills the memo without a report, so the printing tests can choose their text freely and need
    // no ledger. An empty list gives an empty memo.
    void fillMemo(StatementWindow& f3, const QStringList& lines) { controls(f3).statementText->setPlainText(lines.join(QLatin1Char('\n'))); }

private slots:
    void initTestCase()
    {
        QVERIFY(tmp.isValid());
        admin = std::make_unique<Admin>();
        // sentQueries() reads the log with a SELECT, which works only while the server writes it
        // to a table and not to a file. Both settings are server-wide and so cover the client's
        // connection as well as this one.
        admin->exec(QStringLiteral("SET GLOBAL log_output='TABLE'; SET GLOBAL general_log=1"));
    }
    // The log is a setting of the server and not of this connection, so it would go on growing
    // after the tests if it were not turned off here.
    void cleanupTestCase() { admin->exec(QStringLiteral("SET GLOBAL general_log=0")); }
    void init()
    {
        // badNumber() alters columns and failedStatement() renames tables, so the rows that follow
        // them rely on this call to put the schema back before the inserts below.
        standard_fixture(*admin);
        // Kind 3 and item 12 are marked deleted. They are there so that a movement which is itself
        // valid can point at them and be left out by the "NOT vp.del" and "NOT dm.del" conditions.
        admin->exec(QStringLiteral(
            "USE school_t;"
            "INSERT INTO vp VALUES (1,'Наличные',0),(2,'Банковская карта',0),(3,'Списанный вид',1);"
            "INSERT INTO dm (nomer_dm,date,name,cena,del) VALUES (10,'2026-12-10','Комплекс №1',80.00,0),"
            " (11,'2026-12-11','Комплекс №2',95.00,0),(12,'2026-12-09','Снятый',70.00,1)"));
    }

    // The whole statement, line by line with its columns, and the two reads it sends.
    void statement_data()
    {
        QTest::addColumn<QString>("ledger");
        QTest::addColumn<QString>("account");
        // The balance is text because the head box shows it with the digits the server gave, such
        // as 500.50, while the totals and the difference go through a number and lose trailing
        // zeros, as in 62.5.
        QTest::addColumn<QString>("balance");
        QTest::addColumn<QString>("text");
        // What most rows share: the pupil's head box, and the 900/400 ledger's lines and totals.
        const auto head = [](const QString& balanceLine) {
            // The balance line is passed in complete, with its own padding and closing bar, so
            // that a row spells out the column where the bar belongs instead of having it computed
            // the way the program does.
            return QStringList{QStringLiteral("| Лицевой счет  №7001                               |"), QStringLiteral("| Иванов Иван Иванович                              |"), balanceLine};
        };
        const QStringList receipts900 = {QStringLiteral("| 2026-12-01 | Банковская карта                         |     300.00 |"), QStringLiteral("| 2026-11-02 | Наличные                                 |     600.00 |")};
        const QStringList writeOffs400 = {QStringLiteral("| 2026-12-11 | Комплекс №2                              |     150.00 |"), QStringLiteral("| 2026-12-10 | Комплекс №1                              |     250.00 |")};
        // The receipts total ends in column 65, 55 blanks and a field of 10, and the write-offs
        // total in column 68, 58 blanks and a field of 10. The two strings are therefore not
        // interchangeable even for equal amounts.
        const QString total900 = QStringLiteral("                                                              900"), total400 = QStringLiteral("                                                                 400");
        const QString receiptsNone = QStringLiteral("                                                                0"), writeOffsNone = QStringLiteral("                                                                   0");
        // An empty section still prints its opening and closing frame, one directly under the
        // other, and a total of 0.
        QTest::newRow("no movements") << kNone << QStringLiteral("7001") << QStringLiteral("0.00")
                                      << statementText(head(QStringLiteral("| Остаток средств на счете :0.00                    |")),
                                                       {},
                                                       receiptsNone,
                                                       {},
                                                       writeOffsNone);
        // The difference is 0 - 0 - 0.99 = -0.99. It stays within 1 either way, so no warning is
        // expected.
        QTest::newRow("no movements, balance 0.99") << kNone << QStringLiteral("7001") << QStringLiteral("0.99")
                                                    << statementText(head(QStringLiteral("| Остаток средств на счете :0.99                    |")),
                                                                     {},
                                                                     receiptsNone,
                                                                     {},
                                                                     writeOffsNone);
        // 0 - 0 - (-1.50) = 1.5, which is more than 1. The head box keeps "-1.50" as text, while
        // the warning prints the computed number without its last zero.
        QTest::newRow("no movements, balance -1.50") << kNone << QStringLiteral("7001") << QStringLiteral("-1.50")
                                                     << statementText(head(QStringLiteral("| Остаток средств на счете :-1.50                   |")),
                                                                      {},
                                                                      receiptsNone,
                                                                      {},
                                                                      writeOffsNone,
                                                                      QStringLiteral(" ! Обнаружено расхождение на сумму: 1.5 Свяжитесь с администратором системы!"));
        // 900 - 400 - 500.50 = -0.5: movements and balance disagree, but by less than the warning
        // needs.
        QTest::newRow("900-400 vs 500.50: no warning") << kLedger900 << QStringLiteral("7001") << QStringLiteral("500.50")
                                                       << statementText(head(QStringLiteral("| Остаток средств на счете :500.50                  |")),
                                                                        receipts900,
                                                                        total900,
                                                                        writeOffs400,
                                                                        total400);
        // 900 - 400 - 498 = 2. The excluded rows of the ledger would show here too, since counting
        // one of them would change a total and with it the difference.
        QTest::newRow("900-400 vs 498: warning 2") << kLedger900 << QStringLiteral("7001") << QStringLiteral("498.00")
                                                   << statementText(head(QStringLiteral("| Остаток средств на счете :498.00                  |")),
                                                                    receipts900,
                                                                    total900,
                                                                    writeOffs400,
                                                                    total400,
                                                                    QStringLiteral(" ! Обнаружено расхождение на сумму: 2 Свяжитесь с администратором системы!"));
        // 900 - 400 - 499 = 1 gives no warning: the limit itself is still accepted, so the
        // comparison has to be strict.
        QTest::newRow("900-400 vs 499: exactly 1") << kLedger900 << QStringLiteral("7001") << QStringLiteral("499.00")
                                                   << statementText(head(QStringLiteral("| Остаток средств на счете :499.00                  |")),
                                                                    receipts900,
                                                                    total900,
                                                                    writeOffs400,
                                                                    total400);
        // The same limit from the other side: 900 - 400 - 501 = -1, also without a warning.
        QTest::newRow("900-400 vs 501: exactly -1") << kLedger900 << QStringLiteral("7001") << QStringLiteral("501.00")
                                                    << statementText(head(QStringLiteral("| Остаток средств на счете :501.00                  |")),
                                                                     receipts900,
                                                                     total900,
                                                                     writeOffs400,
                                                                     total400);
        // 900 - 400 - 510.25 = -10.25. The size of the difference decides whether to warn, but the
        // text keeps its sign, which tells that the balance is higher than the movements explain.
        QTest::newRow("900-400 vs 510.25: negative warning") << kLedger900 << QStringLiteral("7001") << QStringLiteral("510.25")
                                                             << statementText(head(QStringLiteral("| Остаток средств на счете :510.25                  |")),
                                                                              receipts900,
                                                                              total900,
                                                                              writeOffs400,
                                                                              total400,
                                                                              QStringLiteral(" ! Обнаружено расхождение на сумму: -10.25 Свяжитесь с администратором системы!"));
        // Receipts are 100.00 + 50.00 = 150 and write-offs 40.25 + 22.25 = 62.5, leaving 87.50 as
        // the balance says. The pending 5.00 is not counted; with it the write-offs would be 67.5.
        QTest::newRow("totals 150 and 62.5") << kLedger150 << QStringLiteral("7001") << QStringLiteral("87.50")
                                             << statementText(head(QStringLiteral("| Остаток средств на счете :87.50                   |")),
                                                              {QStringLiteral("| 2026-12-02 | Наличные                                 |     100.00 |"), QStringLiteral("| 2026-12-01 | Банковская карта                         |      50.00 |")},
                                                              QStringLiteral("                                                              150"),
                                                              {QStringLiteral("| 2026-12-09 | Комплекс №2                              |      40.25 |"), QStringLiteral("| 2026-12-08 | Комплекс №1                              |      22.25 |")},
                                                              QStringLiteral("                                                                62.5"));
        // The missing date prints as nothing, without padding to 10 characters, so this row is 10
        // characters shorter than its neighbour and its columns shift left. The amount counts all
        // the same: 0 - 180 - (-180) = 0, hence no warning.
        QTest::newRow("NULL date") << kNullDate << QStringLiteral("7001") << QStringLiteral("-180.00")
                                   << statementText(head(QStringLiteral("| Остаток средств на счете :-180.00                 |")),
                                                    {},
                                                    receiptsNone,
                                                    {QStringLiteral("| 2026-12-11 | Комплекс №2                              |     150.00 |"), QStringLiteral("|  | Комплекс №1                              |      30.00 |")},
                                                    QStringLiteral("                                                                 180"));
        // Text wider than its cell is printed whole and pushes the closing bar outwards, so in
        // these two lines the bar follows directly after the last character. The balance line
        // below keeps its usual width.
        QTest::newRow("long account and name") << kLong << QStringLiteral("7777777777777777777777777777777777777777") << QStringLiteral("0.00")
                                               << statementText({QStringLiteral("| Лицевой счет  №7777777777777777777777777777777777777777|"), QStringLiteral("| Константинопольская-Иванова Александра Вячеславовна-Длинная|"), QStringLiteral("| Остаток средств на счете :0.00                    |")},
                                                                {},
                                                                receiptsNone,
                                                                {},
                                                                writeOffsNone);
    }
    void statement()
    {
        QFETCH(QString, ledger);
        QFETCH(QString, account);
        QFETCH(QString, balance);
        QFETCH(QString, text);
        // kNone is a null string and so counts as empty. Rows without movements then leave dp and
        // ds as init() left them.
        if (!ledger.isEmpty())
            admin->exec(QStringLiteral("USE school_t;") + ledger);
        // The balance goes in unquoted, as a number. This has to come before connectAs(), which
        // brings the value into the session.
        admin->exec(QStringLiteral("UPDATE school_t.ls SET summa_ostatka=%1 WHERE nomer_ls='%2'").arg(balance, account));
        connectAs(account);
        QCOMPARE(pxtest::session().account().balance, balance);

        MainWindow w(pxtest::session());
        StatementWindow f3(pxtest::session());
        // The main window opens the statement through the pointer given here. The two other
        // windows are not needed for this button and stay null.
        w.setWindows(&f3, nullptr, nullptr);
        // Text left from before must be gone afterwards, which shows that the report replaces the
        // memo's content instead of adding to it.
        controls(f3).statementText->setPlainText(QStringLiteral("old text"));
        MessageCatcher mc;
        // Emptied after the connection is made and right before the click, so the log holds what
        // the button caused and none of the statements of the login.
        admin->exec(QStringLiteral("TRUNCATE mysql.general_log"));
        QTest::mouseClick(controls(w).statementButton, Qt::LeftButton);
        // The click may return before the server has answered. The checks below need the finished
        // report, so the test waits for the session's work to end first.
        QVERIFY(pxtest::wait_idle());

        QCOMPARE(mc.texts, QStringList{});
        QCOMPARE(f3.shownLines(), text.split(QLatin1Char('\n')));
        QCOMPARE(controls(f3).titleLabel->text(), QStringLiteral(" Отчет о движении средств по лицевому счету."));
        QVERIFY(f3.isVisible());
        // The list is compared as a whole, so the order counts and a further statement would fail
        // it too. The statement is thus made from these two reads, with the account's number, name
        // and balance already held by the session.
        QCOMPARE(sentQueries(), (QStringList{kReceiptsSql.arg(account).trimmed(), kWriteOffsSql.arg(account).trimmed()}));
        // Nothing was written, so nothing was journaled.
        QCOMPARE(admin->value(QStringLiteral("SELECT COUNT(*) FROM school_t.ex")), QStringLiteral("0"));

        // A second press rebuilds the same text (it does not add to it).
        QTest::mouseClick(controls(w).statementButton, Qt::LeftButton);
        QVERIFY(pxtest::wait_idle());
        QCOMPARE(f3.shownLines(), text.split(QLatin1Char('\n')));
        f3.hide();
    }

    // A number that is not a number stops the report: the error report in Russian, the
    // lines made so far stay in the memo, the window is not shown.
    void badNumber_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("message");
        // The first row stops at 11 lines: 9 down to the table frame and two receipts. The line
        // with 12,50 is already in the memo when its amount is converted for the total and fails,
        // and the 7.00 receipt after it is not reached.
        QTest::addColumn<int>("lineCount");
        QTest::addColumn<QString>("lastLine");
        QTest::newRow("receipt amount with a comma")
            << QStringLiteral("ALTER TABLE dp MODIFY summa_dp VARCHAR(16) NOT NULL;"
                              "INSERT INTO dp (nomer_ls,nomer_vp,date,summa_dp) VALUES ('7001',1,'2026-12-02','100.00'),('7001',2,'2026-12-01','12,50'),"
                              " ('7001',1,'2026-11-30','7.00')")
            << QStringLiteral("'12,50' не является числом.") << 11
            << QStringLiteral("| 2026-12-01 | Банковская карта                         |      12,50 |");
        // An empty receipts section and the headings of the write-offs make 9 + 2 + 4 = 15 lines,
        // and the movement itself is the 16th. Its NULL amount arrives as empty text, which fills
        // the cell with 10 blanks and then fails as a number.
        QTest::newRow("NULL write-off amount")
            << QStringLiteral("ALTER TABLE ds MODIFY summa_ds DECIMAL(12,2) NULL;"
                              "INSERT INTO ds (nomer_ls,nomer_dm,date,summa_ds,status) VALUES ('7001',10,'2026-12-10',NULL,'Выполнен')")
            << QStringLiteral("'' не является числом.") << 16
            << QStringLiteral("| 2026-12-10 | Комплекс №1                              |            |");
        // The balance is turned into a number only for the comparison at the end, so all 17 lines
        // of a statement without movements are there, and the write-offs total is the last of
        // them.
        QTest::newRow("balance not a number")
            << QStringLiteral("ALTER TABLE ls MODIFY summa_ostatka VARCHAR(16) NOT NULL; UPDATE ls SET summa_ostatka='нет данных'")
            << QStringLiteral("'нет данных' не является числом.") << 17
            << QStringLiteral("                                                                   0");
    }
    void badNumber()
    {
        QFETCH(QString, sql);
        QFETCH(QString, message);
        QFETCH(int, lineCount);
        QFETCH(QString, lastLine);
        admin->exec(QStringLiteral("USE school_t;") + sql);
        connectAs(QStringLiteral("7001"));
        MainWindow w(pxtest::session());
        StatementWindow f3(pxtest::session());
        w.setWindows(&f3, nullptr, nullptr);
        MessageCatcher mc;
        QTest::mouseClick(controls(w).statementButton, Qt::LeftButton);
        QVERIFY(pxtest::wait_idle());
        // The message may appear a moment after the work is done, so the comparison is repeated
        // until it holds or the time runs out.
        QTRY_COMPARE(mc.texts, QStringList{message});
        QCOMPARE(mc.titles, QStringList{app_title()});
        const QStringList lines = f3.shownLines();
        QCOMPARE(lines.size(), lineCount);
        QCOMPARE(lines.last(), lastLine);
        QCOMPARE(lines.first(), report::head_frame());
        QVERIFY(!f3.isVisible());
    }

    // A movement statement that fails stops the report as a bad number does: the lines made
    // so far stay in the memo, a message says why, and the window is not shown. No section
    // passes for empty with a total of 0, so no false discrepancy is printed.
    void failedStatement_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("missingTable");
        // Tells whether the receipts were finished before the failure. Their query joins vp and so
        // fails at once in the first row; without dm it is the write-offs that fail, after the
        // receipts and their total of 900 have been listed.
        QTest::addColumn<bool>("receiptsListed");
        QTest::newRow("receipt kinds gone") << QStringLiteral("RENAME TABLE vp TO vp_gone") << QStringLiteral("school_t.vp") << false;
        QTest::newRow("menu items gone") << QStringLiteral("RENAME TABLE dm TO dm_gone") << QStringLiteral("school_t.dm") << true;
    }
    void failedStatement()
    {
        QFETCH(QString, failure);
        QFETCH(QString, missingTable);
        QFETCH(bool, receiptsListed);
        // 900 - 400 - 500.00 = 0, so the complete ledger agrees with the balance. Taking a failed
        // section for empty would give 900 - 0 - 500 = 400, or 0 - 400 - 500 = -900, and print a
        // warning.
        admin->exec(QStringLiteral("USE school_t;") + kLedger900 + QStringLiteral("; UPDATE ls SET summa_ostatka=500.00"));
        connectAs(QStringLiteral("7001"));
        // The table is renamed after the connection is made, so that the failure happens in the
        // report and not in the login.
        admin->exec(QStringLiteral("USE school_t;") + failure);
        MainWindow w(pxtest::session());
        StatementWindow f3(pxtest::session());
        w.setWindows(&f3, nullptr, nullptr);
        MessageCatcher mc;
        QTest::mouseClick(controls(w).statementButton, Qt::LeftButton);
        QVERIFY(pxtest::wait_idle());
        QTRY_COMPARE(mc.texts.size(), 1);
        QVERIFY2(mc.texts[0].startsWith(QStringLiteral("Отчет построен не полностью: сервер школы не ответил (")), qPrintable(mc.texts[0]));
        // The table's name comes from the server's own error text, so this checks that the reason
        // is passed on inside the brackets.
        QVERIFY2(mc.texts[0].contains(missingTable), qPrintable(mc.texts[0]));
        QVERIFY(!f3.isVisible());
        const QStringList lines = f3.shownLines();
        QCOMPARE(lines.first(), report::head_frame());
        // In both rows the opening frame of a table is the last line: it is written before the
        // query's result is used, and neither rows nor a total follow it.
        QCOMPARE(lines.last(), report::table_frame());
        QCOMPARE(lines.contains(QString(55, QLatin1Char(' ')) + QStringLiteral("900").rightJustified(10)), receiptsListed);
        for (const QString& line : lines)
            QVERIFY2(!line.contains(QStringLiteral("расхождение")), qPrintable(line));
    }

    // The text routines under the report: widths that never cut, numbers in the general
    // format with at most 15 significant digits.
    void formatting_data()
    {
        QTest::addColumn<QString>("actual");
        QTest::addColumn<QString>("expected");
        QTest::newRow("pad_right fills") << pad_right(QStringLiteral("Борщ"), 6) << QStringLiteral("Борщ  ");
        QTest::newRow("pad_right never cuts") << pad_right(QStringLiteral("Компот"), 3) << QStringLiteral("Компот");
        QTest::newRow("pad_left fills") << pad_left(QStringLiteral("62.5"), 6) << QStringLiteral("  62.5");
        QTest::newRow("pad_left never cuts") << pad_left(QStringLiteral("123456789012"), 10) << QStringLiteral("123456789012");
        QTest::newRow("pad of empty text") << pad_left(QString(), 3) << QStringLiteral("   ");
        QTest::newRow("whole number") << general_number(150.0) << QStringLiteral("150");
        QTest::newRow("no trailing zeros") << general_number(62.50) << QStringLiteral("62.5");
        // In binary the sum is 0.30000000000000004. Rounding to 15 significant digits removes the
        // tail, which keeps such noise out of totals added up from cents.
        QTest::newRow("sum of cents") << general_number(0.1 + 0.2) << QStringLiteral("0.3");
        QTest::newRow("negative") << general_number(-10.25) << QStringLiteral("-10.25");
        // Zero can carry a sign in floating point, and printed as it stands it would read "-0".
        QTest::newRow("negative zero") << general_number(-0.0) << QStringLiteral("0");
        // The number has 7 digits before the point and 9 after it, 16 in all. The last is rounded
        // away, so ...234567 becomes ...23457.
        QTest::newRow("15 significant digits") << general_number(1234567.891234567) << QStringLiteral("1234567.89123457");
        QTest::newRow("large amount") << general_number(123456789012.5) << QStringLiteral("123456789012.5");
        // The number is 14 characters long in a field of 10, so it sticks out by 4 on the right.
        // The 58 blanks before the field stay as they are.
        QTest::newRow("wide total keeps its digits") << report::write_offs_total(123456789012.5)
                                                     << QString(58, QLatin1Char(' ')) + QStringLiteral("123456789012.5");
    }
    void formatting()
    {
        QFETCH(QString, actual);
        QFETCH(QString, expected);
        QCOMPARE(actual, expected);
    }

    // The memo: a read-only text with both scroll bars in a fixed-pitch face at 8 points,
    // whose text can be selected and copied with the keyboard.
    void memoSelectAndCopy()
    {
        admin->exec(QStringLiteral("USE school_t;") + kLedger900);
        connectAs(QStringLiteral("7001"));
        MainWindow w(pxtest::session());
        StatementWindow f3(pxtest::session());
        w.setWindows(&f3, nullptr, nullptr);
        QTest::mouseClick(controls(w).statementButton, Qt::LeftButton);
        QVERIFY(pxtest::wait_idle());
        // Key presses and the clipboard depend on the window having the focus, so the test waits
        // until the window system has made it active.
        QVERIFY(QTest::qWaitForWindowActive(&f3));
        QPlainTextEdit* memo = controls(f3).statementText;
        QVERIFY(memo->isReadOnly());
        // QFontInfo describes the font that is really used, whereas the font object describes the
        // one asked for. If the face were missing and a proportional one took its place, the
        // columns would no longer line up.
        QVERIFY(QFontInfo(memo->font()).fixedPitch());
        QCOMPARE(memo->font().pointSizeF(), 8.0);
        // Wrapping would break the frames of the tables. Lines wider than the window are reached
        // by scrolling instead.
        QCOMPARE(memo->lineWrapMode(), QPlainTextEdit::NoWrap);
        QVERIFY(memo->horizontalScrollBar()->isVisible());
        QVERIFY(memo->verticalScrollBar()->isVisible());

        const QString before = memo->toPlainText();
        // Cleared first, so that a match below can come only from the copy made here.
        QGuiApplication::clipboard()->clear();
        memo->setFocus();
        QTest::keyClick(memo, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(memo, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), f3.shownLines().join(QLatin1Char('\n')));
        // Typing changes nothing.
        QTest::keyClicks(memo, QStringLiteral("xyz"));
        // The whole text is still selected from Ctrl+A, so a memo that accepted edits would be
        // emptied by a single key.
        QTest::keyClick(memo, Qt::Key_Delete);
        QCOMPARE(memo->toPlainText(), before);
        f3.hide();
    }

    // Leaving the print window by its button, by Escape or by its close box brings the main
    // window back, which runs its start-up sequence and shows what changed meanwhile.
    void closingReactivatesMain_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("Закрыть") << QStringLiteral("button");
        QTest::newRow("Escape") << QStringLiteral("escape");
        QTest::newRow("close box") << QStringLiteral("close");
    }
    void closingReactivatesMain()
    {
        QFETCH(QString, how);
        // Only the settings are prepared here. Activating the main window below sets off the
        // start-up that loads the pupil's name, and the test waits for that name to appear.
        use_test_settings();
        MainWindow w(pxtest::session());
        StatementWindow f3(pxtest::session());
        w.setWindows(&f3, nullptr, nullptr);
        MessageCatcher mc;
        activate(&w);
        QTRY_VERIFY_WITH_TIMEOUT(controls(w).pupilLabel->text().contains(QStringLiteral("Иванов")), 10000);
        QVERIFY(pxtest::wait_idle());   // the rest of the start-up has been answered too

        QTest::mouseClick(controls(w).statementButton, Qt::LeftButton);
        QVERIFY(pxtest::wait_idle());
        QVERIFY(QTest::qWaitForWindowActive(&f3));
        const QStringList report = f3.shownLines();
        QCOMPARE(report.size(), 18);   // 125.50 against empty ledgers: with the warning
        // Changed directly in the database, without the program knowing. The new name on the label
        // later is the proof that the main window has loaded the account again.
        admin->exec(QStringLiteral("UPDATE school_t.ls SET name='Петров Пётр' WHERE nomer_ls='7001'"));
        // A short wait shows that the label does not follow the database by itself, so the change
        // seen after closing is due to the return to the main window.
        QTest::qWait(50);
        QCOMPARE(controls(w).pupilLabel->text(), QStringLiteral("Ученик: Иванов Иван Иванович"));

        // Escape is sent to the memo and not to the window, because the text is where a user's
        // focus would be. The key has to get past a text widget that handles keys itself.
        if (how == QStringLiteral("button"))
            QTest::mouseClick(controls(f3).closeButton, Qt::LeftButton);
        else if (how == QStringLiteral("escape"))
            QTest::keyClick(controls(f3).statementText, Qt::Key_Escape);
        else
            QVERIFY(f3.close());
        QVERIFY(!f3.isVisible());
        // Activation is up to the window system and arrives later as an event, so it is awaited
        // rather than checked once.
        QTRY_VERIFY(w.isActiveWindow());
        QTRY_COMPARE_WITH_TIMEOUT(controls(w).pupilLabel->text(), QStringLiteral("Ученик: Петров Пётр"), 10000);
        QVERIFY(pxtest::wait_idle());   // the rest of the start-up has been answered too
        // Closed, the window has let go of the statement and of its picture.
        QCOMPARE(f3.shownLines(), QStringList{});
        // The backing store is the buffer holding the window's painted pixels. After closing it is
        // down to a single pixel, and after reopening it must have the window's full size again,
        // which is checked further down.
        QCOMPARE(f3.backingStore()->size(), QSize(1, 1));

        // Opened again, it shows the statement made anew, painted whole on the screen.
        QApplication::setCursorFlashTime(0);
        // With a flash time of 0 the text cursor does not blink, so it cannot differ between the
        // two pictures compared below. The guard sets the time back even when a failing check
        // leaves the function early.
        const auto blink = qScopeGuard([] { QApplication::setCursorFlashTime(1000); });
        QVERIFY(pxtest::wait_idle());   // the return to the main window loads it anew first
        QTest::mouseClick(controls(w).statementButton, Qt::LeftButton);
        QVERIFY(pxtest::wait_idle());
        QVERIFY(QTest::qWaitForWindowActive(&f3));
        QCOMPARE(f3.shownLines().size(), report.size());
        QVERIFY(f3.shownLines().join(QLatin1Char('\n')).contains(QStringLiteral("Петров Пётр")));
        QCOMPARE(f3.backingStore()->size(), f3.size());
        // grabWindow() reads what is on the screen, grab() has the widget paint itself anew. They
        // agree only once the window has been painted completely, hence the retry. Both are
        // converted to one pixel format so that only the colours are compared.
        QTRY_COMPARE(f3.screen()->grabWindow(f3.winId()).toImage().convertToFormat(QImage::Format_RGB32),
                     f3.grab().toImage().convertToFormat(QImage::Format_RGB32));
        QCOMPARE(mc.texts, QStringList{});
    }

    // The memo printed to PDF comes back as text: every line once and in order, long
    // reports over several pages, over-wide lines continued on the next printed line.
    void printToPdf_data()
    {
        QTest::addColumn<QStringList>("memo");
        QTest::addColumn<int>("minPages");
        QStringList longReport;
        // The running number makes each line unique, so a lost, doubled or swapped line at a page
        // break shows. 200 lines of 8 points need 1600 points, and an A4 page is 842 high, so one
        // page cannot hold them.
        for (int i = 1; i <= 200; ++i)
            longReport << QStringLiteral("| Строка %1 | Комплекс №%2 |").arg(i, 3, 10, QLatin1Char('0')).arg(i % 9 + 1);
        QStringList wide = {QStringLiteral("до")};
        QString w;
        // 40 pieces of 12 characters make a line of 480. Even at 4 points each that is 1920 points
        // against an A4 width of 595, so it must break several times. It contains no blanks,
        // because printedLines() cuts them at line ends and a blank at a break would be missing
        // when the pieces are joined again.
        for (int i = 0; i < 40; ++i)
            w += QStringLiteral("%1:abcdefgh").arg(i, 2, 10, QLatin1Char('0')) + QLatin1Char('|');
        wide << w << QStringLiteral("после");
        QTest::newRow("longer than one page") << longReport << 2;
        QTest::newRow("over-wide line") << wide << 1;
        QTest::newRow("empty memo") << QStringList{} << 1;
        // Blank lines are dropped on both sides of the comparison, so this row checks that the
        // text around them survives in order, not how much space they take.
        QTest::newRow("blank lines between") << QStringList{QStringLiteral("первая"), QString(), QString(), QStringLiteral("последняя")} << 1;
    }
    void printToPdf()
    {
        QFETCH(QStringList, memo);
        QFETCH(int, minPages);
        StatementWindow f3(pxtest::session());
        fillMemo(f3, memo);
        QCOMPARE(f3.shownLines(), memo);
        // The row's name goes into the file name, so each row reads back a file of its own.
        const QString path = tmp.filePath(QStringLiteral("%1.pdf").arg(QTest::currentDataTag()));
        QPrinter printer(QPrinter::HighResolution);
        setupPdf(printer, path);
        f3.printText(printer);
        const QStringList pages = pdfPages(path, pitch(f3, printer));
        QVERIFY2(pages.size() >= minPages, qPrintable(QString::number(pages.size())));
        const QStringList printed = printedLines(pages);
        const QStringList expected = nonEmptyTrimmedRight(memo);
        // QByteArray compares the characters of the tag, where two plain char pointers would
        // compare addresses.
        if (QTest::currentDataTag() == QByteArray("over-wide line")) {
            // Broken, not cut: the pieces follow each other and add up to the line.
            QVERIFY(printed.size() > expected.size());
            QCOMPARE(printed.first(), expected.first());
            QCOMPARE(printed.last(), expected.last());
            // The first and the last printed line are the short lines around the wide one, and all
            // between are its pieces: with 6 printed lines, positions 1 to 4.
            const QStringList pieces = printed.mid(1, printed.size() - 2);
            QVERIFY(pieces.first().size() < expected.at(1).size());
            QCOMPARE(pieces.join(QString()), expected.at(1));
        } else {
            QCOMPARE(printed, expected);
        }
        // The condition picks out the 200-line memo. More than 40 lines on its first page rule out
        // a page break that comes far too early, which the minimum page count alone would not
        // notice.
        if (memo.size() > 100)   // every page but the last one is full
            QVERIFY(printedLines({pages.first()}).size() > 40);
        // The memo is left as it was.
        QCOMPARE(f3.shownLines(), memo);
    }

    // The real statement on paper: the same lines with their columns, at 8 points, and the
    // same text when printed a second time.
    void printStatementTwice()
    {
        admin->exec(QStringLiteral("USE school_t;") + kLedger900);
        admin->exec(QStringLiteral("UPDATE school_t.ls SET summa_ostatka=498.00"));
        connectAs(QStringLiteral("7001"));
        MainWindow w(pxtest::session());
        StatementWindow f3(pxtest::session());
        w.setWindows(&f3, nullptr, nullptr);
        QTest::mouseClick(controls(w).statementButton, Qt::LeftButton);
        QVERIFY(pxtest::wait_idle());
        const QStringList memo = f3.shownLines();
        // 17 fixed lines, 2 receipts, 2 write-offs and the warning, since 900 - 400 - 498 = 2.
        QCOMPARE(memo.size(), 22);

        QStringList texts;
        // Each pass gets a new printer, so the window is the one thing the two jobs share. A
        // position or font left behind by the first would show up as a difference in the second.
        for (const char* name : {"first.pdf", "second.pdf"}) {
            QPrinter printer(QPrinter::HighResolution);
            setupPdf(printer, tmp.filePath(QString::fromLatin1(name)));
            f3.printText(printer);
            texts << pdfPages(printer.outputFileName(), pitch(f3, printer)).join(QLatin1Char('\f'));
        }
        QCOMPARE(texts.at(1), texts.at(0));
        // The joined text is passed as a single page. That works because 22 lines fit on one
        // sheet, so there is no form feed inside to stick to a line.
        QCOMPARE(printedLines({texts.at(0)}), nonEmptyTrimmedRight(memo));
        const double h = firstWordHeight(tmp.filePath(QStringLiteral("first.pdf")));
        QVERIFY2(h > 6 && h < 11, qPrintable(QString::number(h)));
        f3.hide();
    }

    // A larger text on screen leaves the paper as it is: the memo's font grows with the
    // program's text size, the printed statement stays at 8 points.
    void printedSizeKeptWithLargerText()
    {
        const QFont before = QApplication::font();
        QFont larger = before;
        // Set before the window is made, since the memo is expected to have its enlarged font as
        // soon as it is constructed.
        larger.setPointSizeF(18);
        QApplication::setFont(larger);
        // The font belongs to the whole application and would change the later tests. The guard
        // puts it back even when a check fails and returns early.
        const auto restore = qScopeGuard([&] { QApplication::setFont(before); });
        StatementWindow f3(pxtest::session());
        QCOMPARE(controls(f3).statementText->font().pointSizeF(), 16.0);
        fillMemo(f3, {QStringLiteral("Отчет о движении средств")});
        const QString path = tmp.filePath(QStringLiteral("larger-text.pdf"));
        QPrinter printer(QPrinter::HighResolution);
        setupPdf(printer, path);
        f3.printText(printer);
        const double h = firstWordHeight(path);
        // The memo is at 16 points here. Printed at that size, the word would be taller than the
        // upper limit of 11, so the range tells the paper's 8 points from the screen's font.
        QVERIFY2(h > 6 && h < 11, qPrintable(QString::number(h)));
    }

    // "Печать" through the print dialog: cancelled, nothing is printed; accepted with a PDF
    // file as the printer, the file holds the memo.
    void printDialog_data()
    {
        QTest::addColumn<bool>("accept");
        QTest::newRow("cancel") << false;
        QTest::newRow("print to PDF") << true;
    }
    void printDialog()
    {
        QFETCH(bool, accept);
        StatementWindow f3(pxtest::session());
        const QStringList memo = {QStringLiteral("+----+"), QStringLiteral("| Печать из окна |"), QStringLiteral("+----+")};
        fillMemo(f3, memo);
        activate(&f3);
        const QString path = tmp.filePath(QStringLiteral("dialog-%1.pdf").arg(accept));
        // A file left over would make the cancelled case look as if something had been printed.
        QFile::remove(path);
        // The dialog works on the window's own printer. Set up beforehand for a PDF, it can be
        // accepted as it opens, with no choices to make in it.
        setupPdf(f3.printer(), path);

        bool seen = false;
        QTimer poll;
        // The dialog is modal, so the click on the button does not return until it is closed. The
        // timer is started before the click and runs inside the dialog's event loop, looking for
        // it every 10 ms.
        QObject::connect(&poll, &QTimer::timeout, [&] {
            // The cast gives null when no modal window is open or when it is one of another kind,
            // and the search goes on with the next tick.
            auto* dlg = qobject_cast<QPrintDialog*>(QApplication::activeModalWidget());
            if (!dlg || seen)
                return;
            seen = true;
            // The answer is put off until the timer's handler has returned, so the dialog does not
            // close from within it. With the dialog as context the call is dropped if the dialog
            // is gone by then.
            QTimer::singleShot(0, dlg, [dlg, accept] { accept ? dlg->accept() : dlg->reject(); });
        });
        poll.start(10);
        MessageCatcher mc;
        QTest::mouseClick(controls(f3).printButton, Qt::LeftButton);
        // Without this the cancelled case would also pass if the button did nothing at all.
        QVERIFY(seen);
        QCOMPARE(mc.texts, QStringList{});
        QCOMPARE(QFile::exists(path), accept);
        if (accept)
            QCOMPARE(printedLines(pdfPages(path, pitch(f3, f3.printer()))), memo);
        QCOMPARE(f3.shownLines(), memo);
        QVERIFY(f3.isVisible());
    }

    // A printer that cannot start the job: the error report, the window stays with its text.
    void printFailureReported()
    {
        StatementWindow f3(pxtest::session());
        fillMemo(f3, {QStringLiteral("строка")});
        QPrinter printer(QPrinter::HighResolution);
        // The directory does not exist, so the output file cannot be created and the job fails at
        // its start.
        setupPdf(printer, tmp.filePath(QStringLiteral("no-such-dir/out.pdf")));
        MessageCatcher mc;
        // printText() is called directly here, without the button's handler around it, so guard()
        // is what turns its failure into the one message checked below.
        guard([&] { f3.printText(printer); });
        QCOMPARE(mc.texts.size(), 1);
        QVERIFY2(mc.texts.first().startsWith(QStringLiteral("Не удалось начать печать")), qPrintable(mc.texts.first()));
        QCOMPARE(f3.shownLines(), QStringList{QStringLiteral("строка")});
    }
};

QTEST_MAIN(TstReport)
#include "tst_report.moc"
