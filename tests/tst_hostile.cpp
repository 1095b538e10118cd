// Hostile text in every value the program writes or puts into a statement, against the real
// server in its default mode, in NO_BACKSLASH_ESCAPES and in ANSI_QUOTES. Each case: the
// bytes stored equal the text, or the program refuses with a clear message and nothing
// reaches the server. New places that take text (editor, classifier) add a Target.
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include "core/account_lines.h"
#include "core/gateway.h"
#include "core/main_loop.h"
#include "core/mysql.h"
#include "core/session.h"
#include "core/settings.h"
#include "tests/harness/controls.h"
#include "tests/harness/messages.h"
#include "tests/harness/testdb.h"
#include "windows/main/main_window.h"

using namespace px;
using namespace pxtest;

namespace {

const QDate kDay0(2026, 12, 14);   // a Monday
const QDate kDay1(2026, 12, 15);

// Where the text goes.
enum class Target {
    SetMeal,   // the set meal picked for a day: looked up by name, its item number written
    Status,   // the status of a day's order: written into ds.status
    Account,   // bound_account of the settings: enters every statement on the account
};

enum class Mode { Default,
                  NoBackslashEscapes,
                  AnsiQuotes };

struct Value {
    const char* name;
    QString text;
};

QString longText()
{
    const QString unit = QStringLiteral("Ж'\"\\%_`z");
    QString t;
    while (t.size() < 255)
        t += unit;
    return t.left(255);   // the widest text column (dm.name) holds 255
}

QList<Value> values()
{
    return {
        {"quote", QStringLiteral("O'Brien")},
        {"double quote", QStringLiteral("Обед \"Люкс\"")},
        {"backslash", QStringLiteral("a\\b\\")},
        {"escaped quotes", QStringLiteral("\\\"x\\'")},
        {"percent", QStringLiteral("100%")},
        {"underscore", QStringLiteral("a_b")},
        {"backquote", QStringLiteral("`x`; --")},
        {"NUL", QString(QStringLiteral("a") + QChar(0) + QStringLiteral("b"))},
        {"Cyrillic", QStringLiteral("Щи ёжик №5")},
        {"emoji", QStringLiteral("Суп \U0001F372")},
        {"CJK", QStringLiteral("汤")},
        {"255 characters", longText()},
    };
}

bool encodable(const QString& t)
{
    try {
        to_cp1251(t);
        return true;
    } catch (const EncodingError&) {
        return false;
    }
}

QString hex(const QString& t) { return QString::fromLatin1(to_cp1251(t).toHex().toUpper()); }

}   // namespace

Q_DECLARE_METATYPE(Target)
Q_DECLARE_METATYPE(Mode)

class TstHostile : public QObject {
    Q_OBJECT
    std::unique_ptr<Admin> admin;
    QString savedMode;
    qint64 logOffset = 0;

    // Connects the program as at start, with the server's global mode set for the new
    // sessions; the mode of the server is put back right after.
    bool connectIn(Mode mode, RecordingView& view)
    {
        pxtest::new_session();
        use_test_settings();
        px::SessionAccess::account(pxtest::session()).number = settings().bound_account;
        const char* extra = mode == Mode::NoBackslashEscapes ? ",NO_BACKSLASH_ESCAPES"
            : mode == Mode::AnsiQuotes                       ? ",ANSI_QUOTES"
                                                             : "";
        admin->exec(QStringLiteral("SET GLOBAL sql_mode='%1%2'").arg(savedMode, QLatin1String(extra)));
        pxtest::start_session(view);
        admin->exec(QStringLiteral("SET GLOBAL sql_mode='%1'").arg(savedMode));
        return pxtest::session().lastStart().ok();
    }
    // Statements the program's school connection sent since mark(), byte for byte from the
    // server's general log file.
    QString logFile() const { return server_dir() + QStringLiteral("/hostile-general.log"); }
    void mark() { logOffset = QFileInfo(logFile()).size(); }
    QStringList sent()
    {
        QFile f(logFile());
        if (!f.open(QIODevice::ReadOnly) || !f.seek(logOffset))
            return {QStringLiteral("<general log unreadable>")};
        // An entry starts with "[date time]\t<spaces><thread> <command>\t"; other lines continue it.
        static const QRegularExpression head(QStringLiteral("^(?:\\d{6}\\s+\\d{1,2}:\\d\\d:\\d\\d)?\\t\\s*(\\d+) (\\w+)\\t"));
        QStringList out;
        bool ours = false;
        for (const QByteArray& line : f.readAll().split('\n')) {
            const QString text = from_cp1251(line);
            const QRegularExpressionMatch m = head.match(text);
            if (m.hasMatch()) {
                ours = m.captured(1).toULong() == pxtest::session().schoolConnection().threadId() && m.captured(2) == QLatin1String("Query");
                if (ours)
                    out << text.mid(m.capturedLength());
            } else if (ours && !out.isEmpty()) {
                out.back() += QLatin1Char('\n') + text;
            }
        }
        return out;
    }
    QStringList writesSent()
    {
        QStringList out;
        for (const QString& s : sent())
            if (is_journaled(s))
                out << s;
        return out;
    }
    QStringList journal() { return admin->column(QStringLiteral("SELECT sql_text FROM school_t.ex ORDER BY id_ex")); }
    // Live orders of the account on the first day as "item|status bytes in hex".
    QStringList liveOrders()
    {
        QStringList out;
        for (const QStringList& r : admin->rows(QStringLiteral("SELECT nomer_dm, HEX(status) FROM school_t.ds WHERE NOT del AND nomer_ls='7001' AND date='2026-12-14' ORDER BY id_ds")))
            out << r.join(QLatin1Char('|'));
        return out;
    }

private slots:
    void initTestCase()
    {
        admin = std::make_unique<Admin>();
        savedMode = admin->value(QStringLiteral("SELECT @@GLOBAL.sql_mode"));
        standard_fixture(*admin);
        admin->exec(QStringLiteral("SET GLOBAL general_log_file='%1'; SET GLOBAL log_output='FILE'; SET GLOBAL general_log=ON").arg(logFile()));
    }
    void cleanupTestCase()
    {
        admin->exec(QStringLiteral("SET GLOBAL general_log=OFF; SET GLOBAL sql_mode='%1'").arg(savedMode));
    }
    void init()
    {
        admin->exec(QStringLiteral("DELETE FROM school_t.dm"));
        load_into(*admin, QStringLiteral("school_t"), QStringLiteral("planning_menu.sql"));
        admin->exec(QStringLiteral(
            "USE school_t; DELETE FROM ds; DELETE FROM ex;"
            "INSERT INTO ds SET nomer_ls='7001', nomer_dm=102, date='2026-12-14', summa_ds=95.00, status='Ожидает', comment='заказ'"));
    }

    void hostileText_data()
    {
        QTest::addColumn<Target>("target");
        QTest::addColumn<Mode>("mode");
        QTest::addColumn<QString>("text");
        const std::pair<Mode, const char*> modes[] = {
            {Mode::Default, "default"}, {Mode::NoBackslashEscapes, "NO_BACKSLASH_ESCAPES"}, {Mode::AnsiQuotes, "ANSI_QUOTES"}};
        const std::pair<Target, const char*> targets[] = {{Target::SetMeal, "set meal"}, {Target::Status, "status"}};
        for (const auto& [target, tname] : targets) {
            for (const Value& v : values()) {
                // ds.status holds 16 characters; statuses come from the fixed list.
                if (target == Target::Status && v.text.size() > 16)
                    continue;
                for (const auto& [mode, mname] : modes)
                    QTest::addRow("%s, %s, %s", tname, v.name, mname) << target << mode << v.text;
            }
        }
        // The account never reaches a statement unless it is digits: refused on reading.
        for (const Value& v : values())
            QTest::addRow("account, %s", v.name) << Target::Account << Mode::Default << QString(QStringLiteral("7001") + v.text);
        QTest::addRow("account, Arabic-Indic digits") << Target::Account << Mode::Default << QStringLiteral("٧٠٠١");
    }

    void hostileText()
    {
        QFETCH(Target, target);
        QFETCH(Mode, mode);
        QFETCH(QString, text);

        if (target == Target::Account) {
            QTemporaryDir dir;
            const QString path = write_ini(dir, QStringLiteral("bound_account=") + text + QStringLiteral("\ncentral_host=127.0.0.1\n"));
            try {
                Settings::load(path);
                QFAIL("a bound_account that is not digits was accepted");
            } catch (const SettingsError& e) {
                const QString msg = QString::fromUtf8(e.what());
                QVERIFY2(msg.contains(QStringLiteral("bound_account")) && msg.contains(QDir::toNativeSeparators(path)), qPrintable(msg));
            }
            return;
        }

        const bool fits = encodable(text);
        if (target == Target::SetMeal && fits) {
            // A decoy that a pattern match (LIKE) would find first.
            QString decoy = text;
            decoy.replace(QLatin1Char('%'), QLatin1Char('Z')).replace(QLatin1Char('_'), QLatin1Char('Y'));
            if (decoy != text)
                admin->exec(QStringLiteral("INSERT INTO school_t.dm SET nomer_dm=149, date='2026-12-14', name=_cp1251 X'%1'").arg(hex(decoy)));
            admin->exec(QStringLiteral("INSERT INTO school_t.dm SET nomer_dm=150, date='2026-12-14', name=_cp1251 X'%1'").arg(hex(text)));
        }

        RecordingView view;
        const bool connected = connectIn(mode, view);
        if (mode == Mode::AnsiQuotes) {
            // In this mode a double-quoted literal is a name: the session must run without
            // it, or the program must say that the server's mode is not supported.
            const bool refused = !connected && view.status().contains(QStringLiteral("ANSI_QUOTES"));
            QVERIFY2(connected || refused, qPrintable(view.status()));
            if (refused) {
                QCOMPARE(journal(), QStringList{});
                QCOMPARE(liveOrders(), QStringList{QStringLiteral("102|") + hex(QStringLiteral("Ожидает"))});
                return;
            }
        }
        QVERIFY2(connected, qPrintable(view.status()));
        px::SessionAccess::setToday(pxtest::session(), kDay0);
        px::SessionAccess::setNextWorkDay(pxtest::session(), kDay1);
        MainWindow w(pxtest::session());
        const MainControls ui = controls(w);
        w.preparePlanning();
        QVERIFY(pxtest::wait_idle());
        QCOMPARE(ui.todayMealBox->currentText(), QStringLiteral("Комплекс №2"));
        mark();

        (target == Target::SetMeal ? ui.todayMealBox : ui.todayStatusBox)->setEditText(text);
        QCOMPARE((target == Target::SetMeal ? ui.todayMealBox : ui.todayStatusBox)->currentText(), text);
        MessageCatcher mc;
        QTest::mouseClick(ui.confirmButton, Qt::LeftButton);
        QVERIFY(pxtest::wait_idle());

        if (!fits) {
            // Refused before anything was sent: the day keeps its order.
            QCOMPARE(mc.texts.size(), 1);
            QVERIFY2(mc.texts.front().contains(QStringLiteral("Windows-1251")), qPrintable(mc.texts.front()));
            QCOMPARE(writesSent(), QStringList{});
            QCOMPARE(journal(), QStringList{});
            QCOMPARE(liveOrders(), QStringList{QStringLiteral("102|") + hex(QStringLiteral("Ожидает"))});
            return;
        }
        QCOMPARE(mc.texts, QStringList{});
        const QString expected = target == Target::SetMeal ? QStringLiteral("150|") + hex(QStringLiteral("Ожидает"))
                                                           : QStringLiteral("102|") + hex(text);
        QCOMPARE(liveOrders(), QStringList{expected});
        // Each write reached the server after its journal row (the school's own journal,
        // on the same connection here).
        const QStringList writes = writesSent();
        QCOMPARE(writes.size(), 4);
        QVERIFY2(writes[0].startsWith(QStringLiteral("INSERT INTO ex SET")), qPrintable(writes[0]));
        QVERIFY2(writes[1].startsWith(QStringLiteral("UPDATE ds SET del=TRUE")), qPrintable(writes[1]));
        QVERIFY2(writes[2].startsWith(QStringLiteral("INSERT INTO ex SET")), qPrintable(writes[2]));
        QVERIFY2(writes[3].startsWith(QStringLiteral("INSERT INTO ds SET")), qPrintable(writes[3]));
        QCOMPARE(journal(), (QStringList{journal_text(writes[1]), journal_text(writes[3])}));
        // The ledger shows what was stored.
        const int last = 0;   // newest first
        QCOMPARE(ui.writeOffsGrid->cell(last, 0), QStringLiteral("2026-12-14"));
        QCOMPARE(ui.writeOffsGrid->cell(last, target == Target::SetMeal ? 1 : 3), text);
    }
};

QTEST_MAIN(TstHostile)
#include "tst_hostile.moc"
