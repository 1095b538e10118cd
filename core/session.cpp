#include "core/session.h"

#include "core/account_lines.h"
#include "core/calendar.h"
#include "core/gateway.h"
#include "core/settings.h"

#include <vector>

namespace px {

namespace {

// The live sessions, oldest first: the last one is the current one.
std::vector<Session*>& live_sessions()
{
    static std::vector<Session*> live;
    return live;
}

// Leading and trailing blanks and control characters removed.
QString trim_controls(const QString& s)
{
    qsizetype b = 0, e = s.size();
    while (b < e && s.at(b).unicode() <= 0x20)
        ++b;
    while (e > b && s.at(e - 1).unicode() <= 0x20)
        --e;
    return s.mid(b, e - b);
}

const QString kAccountColumns = QStringLiteral(
    "name, nomer_em, summa_ostatka,lgotnik,def_kompl,adr_street,adr_home,adr_flat,adr_npunkt,mob_phone,sms_info,nomer_vk,user");

// The one place where the account's columns become fields; the order is kAccountColumns'.
void read_account_row(const Result& r, Account& a)
{
    a.name = r.value(0);
    a.cardNumber = r.value(1);
    a.cardText = format_card(a.cardNumber);
    a.balance = r.value(2);
    a.privileged = r.value(3);
    a.defaultMeal = r.value(4);
    a.street = r.value(5);
    a.house = r.value(6);
    a.flat = r.value(7);
    a.settlement = r.value(8);
    a.phone = r.value(9);
    a.smsLevel = r.value(10);
    a.classNumber = r.value(11);
    a.user = r.value(12);
}

}   // namespace

Session::Session(QObject* parent) : QObject(parent)
{
    live_sessions().push_back(this);
}

Session::~Session()
{
    std::erase(live_sessions(), this);
}

Session& Session::current()
{
    if (live_sessions().empty())
        qFatal("no session");
    return *live_sessions().back();
}

bool Session::exists()
{
    return !live_sessions().empty();
}

void Session::forgetSchool()
{
    server_ = SchoolServer{};
}

QDate Session::findPlanningDays()
{
    today_ = QDate::currentDate();
    nextWorkDay_ = next_work_day(today_);
    return nextWorkDay_;
}

void Session::recordSaved(const Account& stored)
{
    account_ = stored;
    account_.cardText = format_card(account_.cardNumber);
    emit pupilChanged(account_);
}

void Session::ordersWritten()
{
    emit ordersChanged();
}

// Opens the central connection with the directory database selected, showing the steps in the status line.
bool Session::connectCentral(AccountView& view)
{
    const Settings& cfg = settings();
    view.showStatus(QStringLiteral("Попытка подключения к серверу:  ") + cfg.central_host);
    view.showProgress();
    central_.setTls(cfg.db_tls);
    const bool connected = central_.connect(cfg.central_host, cfg.central_user, cfg.central_password, QStringLiteral("serverpx"),
                                            cfg.connect_timeout, cfg.read_timeout);
    // The database is selected by the connect itself: a refused database is a server that
    // took the login.
    if (!connected && !central_.databaseRefused()) {
        view.showStatus(QStringLiteral("Ошибка! ") + trim_controls(central_.lastError()));
        lastStart_.stage = ConnectStage::None;
        return false;
    }
    view.showStatus(QStringLiteral("Подключение выполнено. Сервер:  ") + cfg.central_host);
    lastStart_.stage = connected ? ConnectStage::DatabaseSelected : ConnectStage::ServerConnected;
    if (!connected) {
        view.showStatus(QStringLiteral("Ошибка. Что с сервером?"));
        return false;
    }
    return true;
}

// Opens the school connection with the school's database selected, showing the steps in the status line.
bool Session::connectSchool(AccountView& view)
{
    const Settings& cfg = settings();
    view.showStatus(QStringLiteral("Попытка подключения к серверу:  ") + server_.host);
    view.showProgress();
    // The connect names the database. A directory row without one connects without a
    // database, which is then selected apart and fails as the selection of nothing does.
    // The school's server is encrypted as the central one is.
    school_.setTls(cfg.db_tls);
    const bool connected = school_.connect(server_.host, server_.user, server_.password, server_.database, cfg.connect_timeout, cfg.read_timeout);
    if (!connected && !school_.databaseRefused()) {
        view.showStatus(QStringLiteral("Ошибка! ") + trim_controls(school_.lastError()));
        lastStart_.stage = ConnectStage::None;
        return false;
    }
    view.showStatus(QStringLiteral("Подключение выполнено. Сервер:  ") + server_.host);
    lastStart_.stage = ConnectStage::ServerConnected;

    view.showStatus(QStringLiteral("Подключаюсь к БД..."));
    if (connected && (!server_.database.isEmpty() || school_.selectDb(server_.database)))
        lastStart_.stage = ConnectStage::DatabaseSelected;
    if (!lastStart_.ok()) {
        view.showStatus(QStringLiteral("Ошибка. Где база?"));
        return false;
    }
    return true;
}

// A server that refused a session's set-up ends the run as a refused login does.
bool Session::sessionRefused(AccountView& view, const Connection& c)
{
    if (!c.sessionRefused())
        return false;
    view.showStatus(QStringLiteral("Ошибка! ") + trim_controls(c.lastError()));
    lastStart_.stage = ConnectStage::None;
    return true;
}

// The first read on a connection kept from an earlier run is where a link that went
// meanwhile shows: then the connection is opened anew and the read sent once more.
Result Session::centralRead(AccountView& view, const QString& sql, bool kept, bool& failed)
{
    failed = false;
    central_.exec(sql);
    Result r = central_.storeResult();
    if (!r.valid() && kept && central_.broken()) {
        if (!connectCentral(view)) {
            failed = true;
            return Result();
        }
        central_.exec(sql);
        r = central_.storeResult();
    }
    failed = sessionRefused(view, central_);
    return r;
}

StartupOutcome Session::start(const QString& account, AccountView& view)
{
    // A copy: `account` may be the record's own number, which is replaced below.
    const QString number = account;   // NOLINT(performance-unnecessary-copy-initialization)
    const Settings& cfg = settings();

    // A fresh start: nothing of an earlier run counts until it is loaded again.
    lastStart_ = StartupOutcome{};
    if (number != account_.number)
        account_ = Account{};
    account_.number = number;
    lastSync_ = QStringLiteral("Не известно...");
    view.showStatus(QString());
    hosted_ = cfg.hosted();

    // Both connections of the last run are kept while they answer: a connection is opened
    // anew when its link went, when the settings or the directory name another server,
    // login or database, or ask for other encryption, and after a long idle spell.
    const bool centralKept = central_.tls() == cfg.db_tls && central_.reusableFor(cfg.central_host, cfg.central_user, cfg.central_password, QStringLiteral("serverpx"));
    if (centralKept) {
        view.showStatus(QStringLiteral("Подключение выполнено. Сервер:  ") + cfg.central_host);
        lastStart_.stage = ConnectStage::DatabaseSelected;
    } else {
        central_.close();
        if (!connectCentral(view))
            return lastStart_;
    }

    // The school's server, database and login, by the account's first digit.
    {
        bool failed = false;
        Result r = centralRead(view,
                               QStringLiteral("SELECT db_name,db_text_name,db_hostname,db_username,db_passwd,db_id FROM db WHERE db_prefix=")
                                   + central_.quote(number.left(1)),
                               centralKept, failed);
        if (failed)
            return lastStart_;
        if (r.next()) {
            server_.database = r.value(0);
            server_.host = r.value(2);
            server_.user = r.value(3);
            server_.password = r.value(4);
            server_.id = r.value(5);
        } else if (r.valid()) {
            // Without its directory row the school's server is unknown: an empty host would
            // reach whatever server listens on this machine's socket.
            view.showStatus(QStringLiteral("Ошибка! В справочнике нет школы с префиксом \"%1\" (первая цифра лицевого счета %2).").arg(number.left(1), number));
            lastStart_.stage = ConnectStage::ServerConnected;
            lastStart_.schoolUnknown = true;
            return lastStart_;
        }
    }
    if (server_.host.isEmpty()) {
        view.showStatus(QStringLiteral("Ошибка! Справочник школ не прочитан: ") + trim_controls(central_.lastError()));
        lastStart_.stage = ConnectStage::ServerConnected;
        return lastStart_;
    }

    // When the school's own system last sent its orders: shown so the user can judge how
    // current the ledgers are.
    {
        central_.exec(QStringLiteral("SELECT dt FROM db_tables WHERE db_id=") + central_.quote(server_.id) + QStringLiteral(" AND table_name=\"ds\""));
        Result r = central_.storeResult();
        if (r.next()) {
            lastSync_ = r.value(0);
            view.showSyncLine(QStringLiteral("Дата и время последней синхронизации со школьной БД:  ") + lastSync_);
        }
    }

    const bool schoolKept = school_.tls() == cfg.db_tls && school_.reusableFor(server_.host, server_.user, server_.password, server_.database);
    if (!schoolKept) {
        school_.close();
        if (!connectSchool(view))
            return lastStart_;
    }
    lastStart_.stage = ConnectStage::DatabaseSelected;
    const QString connectedLine = QStringLiteral("Подключение выполнено.   Сервер:  ") + server_.host + QStringLiteral(",     База данных: ") + server_.database;
    view.showStatus(connectedLine);

    // The school's name and the set meals it offers. The first statement on a kept
    // connection: a link that went meanwhile is opened anew and the statement sent once more.
    {
        const QString sql = QStringLiteral("select name_predpr,suff_predpr,kompl1,kompl2,kompl3,kompl4,kompl5,kompl6,kompl7,kompl8,kompl9 from param limit 1");
        Result r = select(sql);
        if (!r.valid() && schoolKept && school_.broken()) {
            school_.close();
            if (!connectSchool(view))
                return lastStart_;
            view.showStatus(connectedLine);
            r = select(sql);
        }
        if (sessionRefused(view, school_))
            return lastStart_;
        if (r.next()) {
            view.showStatus(view.status() + QStringLiteral(",      ") + trim_controls(r.value(0)));
            for (int n = 1; n <= kMealCount; ++n)
                meals_[size_t(n)] = !r.isNull(n + 1) && r.value(n + 1) == QLatin1String("1");
        }
    }

    {
        Result r = select(QStringLiteral("select ") + kAccountColumns + QStringLiteral(" from ls") + QStringLiteral(" WHERE  NOT del AND nomer_ls=") + lit(number));
        if (r.next()) {
            read_account_row(r, account_);
            view.showAccount(account_);
        } else if (r.valid()) {
            lastStart_.accountMissing = true;
        }
    }

    // The class name, also when the account was not found (its number is then empty).
    {
        Result r = select(QStringLiteral("select name from vk where NOT del AND nomer_vk=") + lit(account_.classNumber));
        if (r.next()) {
            account_.className = r.value(0);
            view.showStatus(view.status() + QStringLiteral(",      Класс: ") + account_.className);
        }
    }

    // A connection without the account is no working account: the status says so.
    if (lastStart_.accountMissing)
        view.showStatus(QStringLiteral("Лицевой счет № %1 не найден (удален или не заведен). Проверьте файл настроек.").arg(number));
    else
        emit accountLoaded(account_);
    return lastStart_;
}

}   // namespace px
