// Core routines that need no server: dates, number and label formats, the settings file, the
// literal escaping and the code page.
#include <QDir>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QtTest>
#include <sys/stat.h>
#include <unistd.h>

#include "core/account_lines.h"
#include "core/calendar.h"
#include "core/gateway.h"
#include "core/mysql.h"
#include "core/numbers.h"
#include "core/session.h"
#include "core/settings.h"
#include "core/statement_export.h"
#include "tests/harness/testdb.h"

using namespace px;
using namespace pxtest;

// Calls the core's formatting, parsing, settings and encoding routines directly and compares the
// results with expected values, without a server. The table-driven tests come in pairs: the slot
// ending in _data fills the rows, and the slot of the same name runs once for each of them. The
// settings tests write real files into temporary folders, because Settings::load also looks at
// size, owner and mode, while the template test hands its bytes to Settings::parse. A Session is
// made only where lit() needs one to choose its escaping.
class TstCoreRoutines : public QObject {
    Q_OBJECT

private slots:
    // The first save dialog opens in the documents folder, or in the home folder when there
    // is none: never where the program runs.
    void firstSaveFolder()
    {
        QTemporaryDir home;
        QVERIFY(home.isValid());
        const QByteArray oldHome = qgetenv("HOME"), oldConfig = qgetenv("XDG_CONFIG_HOME");
        // Both variables are moved, since the documents folder is looked up from the home folder
        // and from the user's configuration; the tester's own settings must not decide the result.
        qputenv("HOME", QFile::encodeName(home.path()));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(QStringLiteral(".config"))));
        // Asked while the temporary home has no Documents folder, and again below once it has one.
        // The order of the two calls is the test.
        const QString without = first_save_folder();
        QVERIFY(QDir(home.path()).mkdir(QStringLiteral("Documents")));
        const QString with = first_save_folder();
        // The environment belongs to the whole process, so it is put back before the checks, which
        // leave the function when they fail.
        qputenv("HOME", oldHome);
        qputenv("XDG_CONFIG_HOME", oldConfig);
        // Canonical paths are compared because the temporary folder may be reached through a
        // symbolic link.
        QCOMPARE(QDir(without).canonicalPath(), QDir(home.path()).canonicalPath());
        QCOMPARE(QDir(with).canonicalPath(), QDir(home.filePath(QStringLiteral("Documents"))).canonicalPath());
    }

    void sqlDate_data()
    {
        QTest::addColumn<QDate>("date");
        QTest::addColumn<QString>("text");
        QTest::newRow("leading zeros") << QDate(2011, 9, 3) << "2011-09-03";
        QTest::newRow("two-digit month and day") << QDate(2024, 12, 31) << "2024-12-31";
        // The year is padded to four digits as well: 999 becomes 0999.
        QTest::newRow("small year") << QDate(999, 1, 1) << "0999-01-01";
    }
    void sqlDate()
    {
        QFETCH(QDate, date);
        QFETCH(QString, text);
        QCOMPARE(sql_date(date), text);
    }

    void accountFormats_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("in");
        // An empty input stands for a NULL from the database.
        QTest::addColumn<QString>("out");
        // The last five digits go behind the comma and the rest is padded to three in front:
        // 12345678 gives 123,45678 and 1234567 gives 012,34567.
        QTest::newRow("card 8") << "card"
                                << "12345678"
                                << "123,45678";
        QTest::newRow("card 7") << "card"
                                << "1234567"
                                << "012,34567";
        QTest::newRow("card 6") << "card"
                                << "123456"
                                << "001,23456";
        // Five digits leave nothing for the part before the comma, so the result is empty text
        // instead of a half-filled number.
        QTest::newRow("card 5") << "card"
                                << "12345"
                                << "";
        QTest::newRow("card 0") << "card"
                                << "0"
                                << "";
        QTest::newRow("card NULL") << "card"
                                   << ""
                                   << "";
        // Nine digits would need four before the comma; the number is not cut to fit but gives
        // empty text.
        QTest::newRow("card 9") << "card"
                                << "123456789"
                                << "";
        QTest::newRow("lgotnik 1") << "lgotnik"
                                   << "1"
                                   << "Льготник: ДА";
        QTest::newRow("lgotnik 0") << "lgotnik"
                                   << "0"
                                   << "Льготник: НЕТ";
        // Only "1" means yes; another number or NULL reads as no.
        QTest::newRow("lgotnik 2") << "lgotnik"
                                   << "2"
                                   << "Льготник: НЕТ";
        QTest::newRow("lgotnik NULL") << "lgotnik"
                                      << ""
                                      << "Льготник: НЕТ";
        QTest::newRow("sms 0") << "sms"
                               << "0"
                               << "Оповещение по SMS: Отсутствует";
        QTest::newRow("sms 1") << "sms"
                               << "1"
                               << "Оповещение по SMS: Базовое(бесплатно)";
        QTest::newRow("sms 2") << "sms"
                               << "2"
                               << "Оповещение по SMS: Расширенное(платное)";
        // sms_caption returns no value for a code it does not know, and the test shows that as
        // "<unchanged>". An empty string would be a different answer, a caption to be set.
        QTest::newRow("sms 3") << "sms"
                               << "3"
                               << "<unchanged>";
        QTest::newRow("sms NULL") << "sms"
                                  << ""
                                  << "<unchanged>";
    }
    void accountFormats()
    {
        QFETCH(QString, kind);
        QFETCH(QString, in);
        QFETCH(QString, out);
        if (kind == "card")
            QCOMPARE(format_card(in), out);
        else if (kind == "lgotnik")
            QCOMPARE(privilege_caption(in), out);
        else
            QCOMPARE(sms_caption(in).value_or(QStringLiteral("<unchanged>")), out);
    }

    void numbers_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        // Not looked at when ok is false; those rows hold 0.0 as a filler.
        QTest::addColumn<double>("value");
        QTest::newRow("amount") << "125.50" << true << 125.5;
        QTest::newRow("zero") << "0.00" << true << 0.0;
        QTest::newRow("cent") << "0.01" << true << 0.01;
        QTest::newRow("negative") << "-3.20" << true << -3.2;
        // Only the decimal point is taken. A comma is refused and not read as 1 or 15.
        QTest::newRow("comma") << "1,5" << false << 0.0;
        QTest::newRow("empty") << "" << false << 0.0;
        QTest::newRow("word") << "abc" << false << 0.0;
        // QString's own conversion accepts this word as a number, so to_number has to turn it down
        // itself.
        QTest::newRow("nan") << "nan" << false << 0.0;
        // The largest double in 15 digits rounds past the range: refused, not read as infinity.
        QTest::newRow("largest double, formatted") << "-1.79769313486232e+308" << false << 0.0;
    }
    void numbers()
    {
        QFETCH(QString, text);
        QFETCH(bool, ok);
        QFETCH(double, value);
        if (ok) {
            QCOMPARE(to_number(text), value);
        } else {
            // Bad text must throw: a returned 0 could not be told from a real amount of zero, such
            // as the "0.00" above.
            QVERIFY_THROWS_EXCEPTION(ConversionError, to_number(text));
        }
        // In doubles the sum is 0.30000000000000004; number_text rounds that tail away. The other
        // two show that no zeros are added at the end and that a small negative keeps its sign.
        QCOMPARE(number_text(0.1 + 0.2), QStringLiteral("0.3"));
        QCOMPARE(number_text(1250.5), QStringLiteral("1250.5"));
        QCOMPARE(number_text(-0.01), QStringLiteral("-0.01"));
    }

    // Escaping into a double-quoted literal needs no connection (a lone backslash once
    // crashed inside the client library when no handle had been made).
    void escapeLiteral_data()
    {
        QTest::addColumn<QByteArray>("in");
        QTest::addColumn<bool>("noBackslashEscapes");
        QTest::addColumn<QByteArray>("out");
        QTest::newRow("backslash") << QByteArray("\\") << false << QByteArray("\\\\");
        // With NO_BACKSLASH_ESCAPES a doubled backslash would be stored as two, so it must stay
        // single.
        QTest::newRow("backslash, NBE") << QByteArray("\\") << true << QByteArray("\\");
        // The single quote is escaped too, though the literal stands in double quotes; the
        // backquote is left alone.
        QTest::newRow("quotes") << QByteArray("a'b\"c`") << false << QByteArray("a\\'b\\\"c`");
        // Without backslash escapes the double quote can only be written by doubling it, and the
        // single quote needs nothing.
        QTest::newRow("quotes, NBE") << QByteArray("a'b\"c`") << true << QByteArray("a'b\"\"c`");
        // The length is given because the text begins with a NUL, where a plain C string would
        // end. Octal 032 is byte 0x1A, written as \Z; the tab has no escape and passes as it is.
        QTest::newRow("controls") << QByteArray("\0\n\r\032\t", 5) << false << QByteArray("\\0\\n\\r\\Z\t");
        QTest::newRow("controls, NBE") << QByteArray("\0\n", 2) << true << QByteArray("\0\n", 2);
        // % and _ matter only to LIKE and are not escaped in a literal. The two high bytes are
        // letters of the code page and pass unchanged.
        QTest::newRow("patterns and Cyrillic") << QByteArray("%_\xC0\xFF") << false << QByteArray("%_\xC0\xFF");
    }
    void escapeLiteral()
    {
        QFETCH(QByteArray, in);
        QFETCH(bool, noBackslashEscapes);
        QFETCH(QByteArray, out);
        QCOMPARE(escape_literal(in, noBackslashEscapes), out);
    }

    // The file is read as plain key=value lines: values keep ",", ";" and "=", blanks
    // around them go (not in passwords), comments and sections are skipped.
    void settingsFile_data()
    {
        QTest::addColumn<QString>("content");
        QTest::addColumn<QString>("field");   // the value checked when the file loads
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("error");   // empty: loads
        const QString acc = QStringLiteral("bound_account=170045\n");
        // The port stays part of the host value; loading does not split it off.
        QTest::newRow("good") << acc + "central_host=db.example:3307\nconnect_timeout=3\n"
                              << "central_host"
                              << "db.example:3307"
                              << "";
        QTest::newRow("timeout read") << acc + "connect_timeout=3\n"
                                      << "connect_timeout"
                                      << "3"
                                      << "";
        QTest::newRow("password with , and ;") << acc + "central_password=40,4;17\n"
                                               << "central_password"
                                               << "40,4;17"
                                               << "";
        // A blank may belong to a password, so those values are kept to the last character, while
        // the host and its key below are trimmed.
        QTest::newRow("password keeps blanks") << acc + "central_password= 4 0 \n"
                                               << "central_password"
                                               << " 4 0 "
                                               << "";
        // The line is split at its first "=" only, so the later ones stay in the value.
        QTest::newRow("password with =") << acc + "update_password=a=b==\n"
                                         << "update_password"
                                         << "a=b=="
                                         << "";
        QTest::newRow("host trimmed") << acc + "  central_host =  db.example  \n"
                                      << "central_host"
                                      << "db.example"
                                      << "";
        QTest::newRow("Cyrillic user") << acc + "central_user=Пользователь\n"
                                       << "central_user"
                                       << "Пользователь"
                                       << "";
        // The carriage return must go with the line end, or the user would read "px\r" and the
        // account would not be all digits.
        QTest::newRow("CRLF lines") << "bound_account=170045\r\ncentral_user=px\r\n"
                                    << "central_user"
                                    << "px"
                                    << "";
        // Left in place, the mark would become part of the first key and the account would seem to
        // be missing.
        QTest::newRow("BOM") << QStringLiteral("\uFEFFbound_account=170045\n") << "bound_account"
                             << "170045"
                             << "";
        QTest::newRow("comments") << acc + "#central_user=a\n; central_user=b\ncentral_user=c\n"
                                  << "central_user"
                                  << "c"
                                  << "";
        // Section headers are passed over, and a key counts the same in whichever section it
        // stands.
        QTest::newRow("section ignored") << "[General]\nbound_account=170045\n[x]\ncentral_user=u\n"
                                         << "central_user"
                                         << "u"
                                         << "";
        // One pair of quotes around the whole value is removed and is not part of the password.
        QTest::newRow("quoted value") << acc + "central_password=\"4,0;1\"\n"
                                      << "central_password"
                                      << "4,0;1"
                                      << "";
        QTest::newRow("missing key default") << acc << "central_host" << QString::fromLatin1(kBuiltinCentralHost) << "";
        // A line that is no key=value pair is skipped without an error, and the lines after it are
        // still read.
        QTest::newRow("line without =") << acc + "garbage\ncentral_user=u\n"
                                        << "central_user"
                                        << "u"
                                        << "";
        QTest::newRow("read timeout default") << acc << "read_timeout"
                                              << "30"
                                              << "";
        QTest::newRow("read timeout") << acc + "read_timeout=5\n"
                                      << "read_timeout"
                                      << "5"
                                      << "";
        // The account is the one key without a usable default. In this and the other failing rows
        // the field and the expected value stay empty, because there are no settings to look into.
        QTest::newRow("no key") << "central_host=x\n"
                                << ""
                                << ""
                                << "не задан номер лицевого счета (ключ bound_account)";
        // A key with nothing after the "=" gets the same message as a missing one.
        QTest::newRow("empty key") << "bound_account=\n"
                                   << ""
                                   << ""
                                   << "не задан номер лицевого счета (ключ bound_account)";
        QTest::newRow("not digits") << "bound_account=17A45\n"
                                    << ""
                                    << ""
                                    << "ключ bound_account должен содержать только цифры";
        // A marker and not file content: this row expects that no file is found.
        QTest::newRow("no file") << "<none>"
                                 << ""
                                 << ""
                                 << "Не найден файл настроек";
        // Text goes to the server in cp1251, so a character outside it is refused on loading, with
        // the key named.
        QTest::newRow("host outside cp1251") << acc + "central_host=db\u4e2d.example\n"
                                             << ""
                                             << ""
                                             << "ключ central_host содержит символ";
        QTest::newRow("user outside cp1251") << acc + "central_user=\u00e6x\n"
                                             << ""
                                             << ""
                                             << "ключ central_user содержит символ";
        QTest::newRow("password outside cp1251") << acc + "central_password=\U0001F600\n"
                                                 << ""
                                                 << ""
                                                 << "ключ central_password содержит символ";
        // The accepted range ends at 86400 seconds. This value times 1000 is 4294968000, just past
        // 2^32 (4294967296), so held as milliseconds in 32 bits it would wrap round to 704.
        QTest::newRow("huge connect timeout") << acc + "connect_timeout=4294968\n"
                                              << ""
                                              << ""
                                              << "ключ connect_timeout должен быть целым числом секунд от 1 до 86400";
        // Zero lies just below the range, which begins at 1, so it cannot be used to switch the
        // limit off.
        QTest::newRow("zero read timeout") << acc + "read_timeout=0\n"
                                           << ""
                                           << ""
                                           << "ключ read_timeout должен быть целым числом секунд";
        QTest::newRow("timeout not a number") << acc + "connect_timeout=ten\n"
                                              << ""
                                              << ""
                                              << "ключ connect_timeout должен быть целым числом секунд";
        QTest::newRow("negative update timeout") << acc + "update_timeout=-1\n"
                                                 << ""
                                                 << ""
                                                 << "ключ update_timeout должен быть целым числом секунд";
        // Which of two values was meant cannot be told; a commented-out line is no value.
        QTest::newRow("key given twice") << acc + "central_user=a\ncentral_user=b\n"
                                         << ""
                                         << ""
                                         << "ключ central_user задан несколько раз";
        // Since sections do not separate keys, the same key in two of them is a duplicate like any
        // other.
        QTest::newRow("key twice in two sections") << "[a]\nbound_account=1\n[b]\nbound_account=2\n"
                                                   << ""
                                                   << ""
                                                   << "ключ bound_account задан несколько раз";
        QTest::newRow("key once and once commented") << acc + "#central_user=a\ncentral_user=b\n"
                                                     << "central_user"
                                                     << "b"
                                                     << "";
        // A NUL would cut the value short on its way to the client library.
        QTest::newRow("NUL in a password") << acc + QStringLiteral("central_password=12") + QChar(0) + QStringLiteral("345\n")
                                           << ""
                                           << ""
                                           << "ключ central_password содержит нулевой символ";
        // A key broken by a NUL cannot be named in the message, so the line is given by its
        // number.
        QTest::newRow("NUL before the =") << acc + QStringLiteral("central") + QChar(0) + QStringLiteral("_user=u\n")
                                          << ""
                                          << ""
                                          << "строка 2 содержит нулевой символ";
        // A comment is thrown away before its text matters, so a NUL there does no harm.
        QTest::newRow("NUL in a comment") << acc + QStringLiteral("# a") + QChar(0) + QStringLiteral("b\ncentral_user=u\n")
                                          << "central_user"
                                          << "u"
                                          << "";
        // 1 MiB is read; a byte more is refused unread.
        const QString fill = QStringLiteral("#") + QString(1024 * 1024 - acc.size() - 2, QLatin1Char('x')) + QStringLiteral("\n");
        // The account line has 21 characters, and the filler is "#", 1048576 - 21 - 2 letters and
        // a newline. Together that is exactly 1048576 bytes, as everything is ASCII.
        QTest::newRow("file of 1 MiB") << acc + fill << "bound_account"
                                       << "170045"
                                       << "";
        // One newline more makes 1048577 bytes, the first size that is refused.
        QTest::newRow("file over 1 MiB") << acc + fill + QStringLiteral("\n") << ""
                                         << ""
                                         << "больше 1 МБ";
    }
    void settingsFile()
    {
        QFETCH(QString, content);
        QFETCH(QString, field);
        QFETCH(QString, expected);
        QFETCH(QString, error);
        QTemporaryDir dir;
        const QString path = write_ini(dir, content);
        try {
            const Settings s = Settings::load(path);
            // Getting this far in a row that names an error means the file was accepted when it
            // had to be turned down.
            QVERIFY2(error.isEmpty(), "loaded although it should not");
            const QMap<QString, QString> values{
                {"bound_account", s.bound_account}, {"central_host", s.central_host}, {"central_user", s.central_user}, {"central_password", s.central_password}, {"update_password", s.update_password}, {"connect_timeout", QString::number(s.connect_timeout)}, {"read_timeout", QString::number(s.read_timeout)}};
            // A field name missing from the map would give an empty string below; this check tells
            // a mistyped row from a wrong value.
            QVERIFY(values.contains(field));
            QCOMPARE(values.value(field), expected);
        } catch (const SettingsError& e) {
            const QString msg = QString::fromUtf8(e.what());
            QVERIFY2(!error.isEmpty(), qPrintable(msg));
            // Only a part of the message has to match, so the rows leave out the file's path and
            // any closing words.
            QVERIFY2(msg.contains(error), qPrintable(msg));
            QVERIFY2(msg.contains(QDir::toNativeSeparators(path)), qPrintable(msg));   // names the file
            QVERIFY2(!msg.contains(QStringLiteral("\U0001F600")), "a password is never repeated");
        }
    }

    // A file holding a password that other users can read: made owner-only when this user
    // owns it, otherwise said in the status note. Files without passwords are left as they are.
    void settingsFileOpenToOthers_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("password");
        QTest::addColumn<bool>("mine");
        QTest::addColumn<int>("after");
        QTest::addColumn<bool>("note");
        QTest::newRow("readable by all") << 0644 << true << true << 0600 << false;
        QTest::newRow("readable by the group") << 0640 << true << true << 0600 << false;
        QTest::newRow("readable by others only") << 0604 << true << true << 0600 << false;
        // Only the rights of the group and of others are taken away, and the owner's stay as they
        // were: 0755 becomes 0700, not 0600.
        QTest::newRow("run bits") << 0755 << true << true << 0700 << false;
        QTest::newRow("owner only") << 0600 << true << true << 0600 << false;
        // Without a password there is nothing to hide, so the mode is left alone and nothing is
        // said.
        QTest::newRow("no password") << 0644 << false << true << 0644 << false;
        // This row runs as root, who could change the mode of any file. That it stays 0644 shows
        // that ownership decides, not whether the change would succeed.
        QTest::newRow("another user's file") << 0644 << true << false << 0644 << true;
    }
    void settingsFileOpenToOthers()
    {
        QFETCH(int, mode);
        QFETCH(bool, password);
        QFETCH(bool, mine);
        QFETCH(int, after);
        QFETCH(bool, note);
        QTemporaryDir dir;
        // The password is a text easy to find again, since the status note is searched for it
        // below.
        const QString path = write_ini(dir, QStringLiteral("bound_account=7001\ncentral_user=u\n") + (password ? QStringLiteral("update_password=0123456789\n") : QString()));
        // Set explicitly, so that the umask of the test run has no say in the starting mode.
        QVERIFY(::chmod(QFile::encodeName(path).constData(), mode_t(mode)) == 0);
        if (!mine) {
            // QSKIP leaves out this data row only; the others run for an ordinary user as well.
            if (::geteuid() != 0)
                QSKIP("giving a file to another user needs root");
            QVERIFY(::chown(QFile::encodeName(path).constData(), 65534, 65534) == 0);
        }
        const Settings s = Settings::load(path);
        struct stat st { };
        QVERIFY(::stat(QFile::encodeName(path).constData(), &st) == 0);
        // The mask drops the file type, which stat returns in the same field, and keeps the
        // permission and special bits.
        QCOMPARE(int(st.st_mode & 07777), after);
        if (note) {
            QVERIFY2(s.status_note.contains(QDir::toNativeSeparators(path)), qPrintable(s.status_note));
            QVERIFY(s.status_note.contains(QStringLiteral("другие пользователи")));
            QVERIFY(!s.status_note.contains(QStringLiteral("0123456789")));
        } else {
            QCOMPARE(s.status_note, QString());
        }
    }

    // The settings template shipped beside the program: every key the reader takes, each with
    // the reader's own default, and no secret filled in.
    void settingsTemplate()
    {
        QFile f(QStringLiteral(POLDIX_INI_EXAMPLE));
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray text = f.readAll();
        QStringList listed;
        // On each line this takes the text before the first "=", without the blanks around it. The
        // first character may not be "#", ";" or "[", so comments and section headers give no
        // match.
        const QRegularExpression line(QStringLiteral("^\\s*([^#;\\[\\s][^=]*?)\\s*="), QRegularExpression::MultilineOption);
        for (auto it = line.globalMatch(QString::fromUtf8(text)); it.hasNext();)
            listed << it.next().captured(1);
        QStringList known = Settings::keys();
        listed.sort();
        known.sort();
        // Sorting makes the order in the template free. Comparing whole lists also finds a key
        // that the template holds twice, an unknown one and one left out.
        QCOMPARE(listed, known);

        // Ready once the account is filled in; everything else reads as the defaults.
        QVERIFY(text.contains("\nbound_account=\n"));
        QByteArray filled = text;
        // The newlines on both sides make sure that a whole line with an empty value is replaced,
        // not the tail of another key or a line already filled in.
        filled.replace("\nbound_account=\n", "\nbound_account=7001\n");
        // parse() works on bytes already read, so no file and no file mode are involved here.
        const Settings s = Settings::parse(filled, QStringLiteral("poldix_user.ini"));
        // A default-built Settings holds the reader's own defaults, so the template is checked
        // against the code and not against a second list of values.
        const Settings d;
        QCOMPARE(s.bound_account, QStringLiteral("7001"));
        QCOMPARE(s.central_host, d.central_host);
        QCOMPARE(s.connect_timeout, d.connect_timeout);
        QCOMPARE(s.read_timeout, d.read_timeout);
        QCOMPARE(s.update_timeout, d.update_timeout);
        for (const QString& value : {s.central_user, s.central_password, s.update_site, s.update_password, s.update_public_key})
            QCOMPARE(value, QString());
    }

    void builtinHostIsHosted()
    {
        // Without a file the central host is still the built-in one, and that alone makes the
        // settings hosted; any other host makes them local.
        Settings s;
        QVERIFY(s.hosted());
        s.central_host = QStringLiteral("127.0.0.1");
        QVERIFY(!s.hosted());
    }

    // The code page table: every byte round-trips, agrees with the system's converter,
    // and the characters the program writes have their known bytes.
    void codePage()
    {
        QByteArray all(256, Qt::Uninitialized);
        // Each position holds its own number as a byte, so the index in the loop below is also the
        // byte tested.
        for (int i = 0; i < 256; ++i)
            all[i] = char(i);
        const QString text = from_cp1251(all);
        // Byte 0x98 takes part here too: unassigned or not, it needs a character of its own, or
        // the way back would lose it.
        QCOMPARE(to_cp1251(text), all);
        QStringDecoder icu("windows-1251");
        const QString reference = icu.decode(all);
        // One byte gives one character in this code page, so both texts can be compared position
        // by position.
        for (int i = 0; i < 256; ++i)
            if (i != 0x98)   // unassigned in the code page
                QCOMPARE(text.at(i), reference.at(i));
        QCOMPARE(to_cp1251(QStringLiteral("№Ёё")), QByteArray("\xB9\xA8\xB8"));
        // The capital А and the small я are the two ends of one unbroken run of letters, bytes
        // 0xC0 to 0xFF.
        QCOMPARE(to_cp1251(QStringLiteral("Ая")), QByteArray("\xC0\xFF"));
    }

    void unencodableText()
    {
        const Session session;   // literals are escaped for its school connection, open or not
        // Characters that cp1251 lacks must stop the statement; putting a question mark in their
        // place would store altered text without a word.
        QVERIFY_THROWS_EXCEPTION(EncodingError, lit(QStringLiteral("日本")));
        // lit() adds the enclosing double quotes itself, so callers join its result into a
        // statement without any of their own.
        QCOMPARE(lit(QStringLiteral("Ёж №5")), QStringLiteral("\"Ёж №5\""));
    }
};

QTEST_MAIN(TstCoreRoutines)
#include "tst_core_routines.moc"
