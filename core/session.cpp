#include "core/session.h"

#include "core/account_lines.h"
#include "core/calendar.h"
#include "core/gateway.h"
#include "core/settings.h"

#include <algorithm>
#include <atomic>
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

// The start-up's view as its job sees it: what it shows is handed to the view on the program's
// thread; the status line's text is kept here, so the job can add to it.
class Session::StatusRelay {
public:
    StatusRelay(AccountView& view, QObject* context) : view_(&view), context_(context), status_(view.status()) { }
    void showStatus(const QString& text)
    {
        status_ = text;
        show([text](AccountView& v) { v.showStatus(text); });
    }
    QString status() const { return status_; }
    void showSyncLine(const QString& text)
    {
        show([text](AccountView& v) { v.showSyncLine(text); });
    }
    void showAccount(const Account& account)
    {
        show([account](AccountView& v) { v.showAccount(account); });
    }

private:
    void show(const std::function<void(AccountView&)>& fn)
    {
        AccountView* view = view_;
        QPointer<QObject> context = context_;
        if (QObject* target = context_.data())
            QMetaObject::invokeMethod(
                target, [view, context, fn] {
                    if (context)
                        fn(*view);
                },
                Qt::QueuedConnection);
    }
    AccountView* view_;
    QPointer<QObject> context_;
    QString status_;
};

struct Session::Loading {
    Loading(AccountView& v, QObject* context) : view(v, context) { }
    StatusRelay view;
    QString number;
    Account account;
    SchoolServer server;
    QString lastSync;
    std::array<bool, kMealCount + 1> meals{};
    bool hosted = false;
    StartupOutcome outcome;
};

namespace {
std::atomic<JobFailureReport> failureReport{nullptr};
}   // namespace

void set_job_failure_report(JobFailureReport report) { failureReport.store(report); }

void report_job_failure(const std::exception_ptr& failure)
{
    if (const JobFailureReport report = failureReport.load()) {
        report(failure);
        return;
    }
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        qWarning("%s", e.what());
    } catch (...) {
        qWarning("a job failed");
    }
}

Session::Session(QObject* parent) : QObject(parent)
{
    live_sessions().push_back(this);
}

Session::~Session()
{
    std::erase(live_sessions(), this);
    // A job under way ends within the read time-out; those still queued are dropped.
    if (thread_.isRunning()) {
        thread_.quit();
        thread_.wait();
    }
    delete worker_;
}

void Session::post(std::function<void()> work)
{
    if (!worker_) {
        worker_ = new QObject;
        worker_->moveToThread(&thread_);
        thread_.setObjectName(QStringLiteral("session"));
        thread_.start();
    }
    // Each job is one action: a link lost to a silent server in an earlier one may be opened
    // anew.
    QMetaObject::invokeMethod(
        worker_, [this, work = std::move(work)] {
            central_.releaseReopen();
            school_.releaseReopen();
            work();
        },
        Qt::QueuedConnection);
}

void Session::answerLater(std::function<void()> fn)
{
    QMetaObject::invokeMethod(this, std::move(fn), Qt::QueuedConnection);
}

void Session::jobAsked()
{
    if (pending_++ == 0 && idleSignalled_)
        emit busyChanged(true);
    idleSignalled_ = false;
}

void Session::jobAnswered()
{
    if (--pending_ > 0)
        return;
    // Told once the program is back in its loop with nothing asked meanwhile: the answer
    // often asks the next job at once, and the cursor should not flicker between the two.
    QMetaObject::invokeMethod(
        this, [this] {
            if (pending_ == 0 && !idleSignalled_) {
                idleSignalled_ = true;
                emit busyChanged(false);
            }
        },
        Qt::QueuedConnection);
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

bool Session::anyBusy()
{
    const auto& live = live_sessions();
    return std::any_of(live.cbegin(), live.cend(), [](const Session* s) { return s->busy(); });
}

void Session::forgetSchool()
{
    server_ = SchoolServer{};
}

void Session::findPlanningDays(QObject* context, std::function<void(const QDate&)> answer)
{
    const QDate today = QDate::currentDate();
    ask(
        context, [today] { return next_work_day(today); },
        [this, today, answer = std::move(answer)](const QDate& next) {
            today_ = today;
            nextWorkDay_ = next;
            answer(next);
        });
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
bool Session::connectCentral(Loading& l)
{
    const Settings& cfg = settings();
    l.view.showStatus(QStringLiteral("Попытка подключения к серверу:  ") + cfg.central_host);
    central_.setTls(cfg.db_tls);
    const bool connected = central_.connect(cfg.central_host, cfg.central_user, cfg.central_password, QStringLiteral("serverpx"),
                                            cfg.connect_timeout, cfg.read_timeout);
    // The database is selected by the connect itself: a refused database is a server that
    // took the login.
    if (!connected && !central_.databaseRefused()) {
        l.view.showStatus(QStringLiteral("Ошибка! ") + trim_controls(central_.lastError()));
        l.outcome.stage = ConnectStage::None;
        return false;
    }
    l.view.showStatus(QStringLiteral("Подключение выполнено. Сервер:  ") + cfg.central_host);
    l.outcome.stage = connected ? ConnectStage::DatabaseSelected : ConnectStage::ServerConnected;
    if (!connected) {
        l.view.showStatus(QStringLiteral("Ошибка. Что с сервером?"));
        return false;
    }
    return true;
}

// Opens the school connection with the school's database selected, showing the steps in the status line.
bool Session::connectSchool(Loading& l)
{
    const Settings& cfg = settings();
    l.view.showStatus(QStringLiteral("Попытка подключения к серверу:  ") + l.server.host);
    // The connect names the database. A directory row without one connects without a
    // database, which is then selected apart and fails as the selection of nothing does.
    // The school's server is encrypted as the central one is.
    school_.setTls(cfg.db_tls);
    const bool connected = school_.connect(l.server.host, l.server.user, l.server.password, l.server.database, cfg.connect_timeout, cfg.read_timeout);
    if (!connected && !school_.databaseRefused()) {
        l.view.showStatus(QStringLiteral("Ошибка! ") + trim_controls(school_.lastError()));
        l.outcome.stage = ConnectStage::None;
        return false;
    }
    l.view.showStatus(QStringLiteral("Подключение выполнено. Сервер:  ") + l.server.host);
    l.outcome.stage = ConnectStage::ServerConnected;

    l.view.showStatus(QStringLiteral("Подключаюсь к БД..."));
    if (connected && (!l.server.database.isEmpty() || school_.selectDb(l.server.database)))
        l.outcome.stage = ConnectStage::DatabaseSelected;
    if (!l.outcome.ok()) {
        l.view.showStatus(QStringLiteral("Ошибка. Где база?"));
        return false;
    }
    return true;
}

// A server that refused a session's set-up ends the run as a refused login does.
bool Session::sessionRefused(Loading& l, const Connection& c)
{
    if (!c.sessionRefused())
        return false;
    l.view.showStatus(QStringLiteral("Ошибка! ") + trim_controls(c.lastError()));
    l.outcome.stage = ConnectStage::None;
    return true;
}

// The first read on a connection kept from an earlier run is where a link that went
// meanwhile shows: then the connection is opened anew and the read sent once more.
Result Session::centralRead(Loading& l, const QString& sql, bool kept, bool& failed)
{
    failed = false;
    central_.exec(sql);
    Result r = central_.storeResult();
    if (!r.valid() && kept && central_.broken()) {
        if (!connectCentral(l)) {
            failed = true;
            return Result();
        }
        central_.exec(sql);
        r = central_.storeResult();
    }
    failed = sessionRefused(l, central_);
    return r;
}

void Session::start(const QString& account, AccountView& view, QObject* context, std::function<void(const StartupOutcome&)> answer)
{
    auto l = std::make_shared<Loading>(view, context);
    // A fresh start: nothing of an earlier run counts until it is loaded again.
    l->number = account;
    l->account = account == account_.number ? account_ : Account{};
    l->account.number = account;
    l->server = server_;
    l->meals = meals_;
    l->lastSync = QStringLiteral("Не известно...");
    l->hosted = settings().hosted();
    view.showStatus(QString());
    ask(
        this,
        [this, l] {
            load(*l);
            l->outcome.directoryRead = central_.isOpen() && !l->server.host.isEmpty();
        },
        [this, l, target = QPointer<QObject>(context), answer = std::move(answer)] {
            account_ = l->account;
            server_ = l->server;
            lastSync_ = l->lastSync;
            meals_ = l->meals;
            hosted_ = l->hosted;
            lastStart_ = l->outcome;
            if (lastStart_.ok() && !lastStart_.accountMissing)
                emit accountLoaded(account_);
            // The session holds what was read whoever asked; the asker hears of it if still there.
            if (answer && target)
                answer(lastStart_);
        });
}

void Session::load(Loading& l)
{
    const QString& number = l.number;
    const Settings& cfg = settings();

    // Both connections of the last run are kept while they answer: a connection is opened
    // anew when its link went, when the settings or the directory name another server,
    // login or database, or ask for other encryption, and after a long idle spell.
    const bool centralKept = central_.tls() == cfg.db_tls && central_.reusableFor(cfg.central_host, cfg.central_user, cfg.central_password, QStringLiteral("serverpx"));
    if (centralKept) {
        l.view.showStatus(QStringLiteral("Подключение выполнено. Сервер:  ") + cfg.central_host);
        l.outcome.stage = ConnectStage::DatabaseSelected;
    } else {
        central_.close();
        if (!connectCentral(l))
            return;
    }

    // The school's server, database and login, by the account's first digit.
    {
        bool failed = false;
        Result r = centralRead(l,
                               QStringLiteral("SELECT db_name,db_text_name,db_hostname,db_username,db_passwd,db_id FROM db WHERE db_prefix=")
                                   + central_.quote(number.left(1)),
                               centralKept, failed);
        if (failed)
            return;
        if (r.next()) {
            l.server.database = r.value(0);
            l.server.host = r.value(2);
            l.server.user = r.value(3);
            l.server.password = r.value(4);
            l.server.id = r.value(5);
        } else if (r.valid()) {
            // Without its directory row the school's server is unknown: an empty host would
            // reach whatever server listens on this machine's socket.
            l.view.showStatus(QStringLiteral("Ошибка! В справочнике нет школы с префиксом \"%1\" (первая цифра лицевого счета %2).").arg(number.left(1), number));
            l.outcome.stage = ConnectStage::ServerConnected;
            l.outcome.schoolUnknown = true;
            return;
        }
    }
    if (l.server.host.isEmpty()) {
        l.view.showStatus(QStringLiteral("Ошибка! Справочник школ не прочитан: ") + trim_controls(central_.lastError()));
        l.outcome.stage = ConnectStage::ServerConnected;
        return;
    }

    // When the school's own system last sent its orders: shown so the user can judge how
    // current the ledgers are.
    {
        central_.exec(QStringLiteral("SELECT dt FROM db_tables WHERE db_id=") + central_.quote(l.server.id) + QStringLiteral(" AND table_name=\"ds\""));
        Result r = central_.storeResult();
        if (r.next()) {
            l.lastSync = r.value(0);
            l.view.showSyncLine(QStringLiteral("Дата и время последней синхронизации со школьной БД:  ") + l.lastSync);
        }
    }

    const bool schoolKept = school_.tls() == cfg.db_tls && school_.reusableFor(l.server.host, l.server.user, l.server.password, l.server.database);
    if (!schoolKept) {
        school_.close();
        if (!connectSchool(l))
            return;
    }
    l.outcome.stage = ConnectStage::DatabaseSelected;
    const QString connectedLine = QStringLiteral("Подключение выполнено.   Сервер:  ") + l.server.host + QStringLiteral(",     База данных: ") + l.server.database;
    l.view.showStatus(connectedLine);

    // The school's name and the set meals it offers. The first statement on a kept
    // connection: a link that went meanwhile is opened anew and the statement sent once more.
    {
        const QString sql = QStringLiteral("select name_predpr,suff_predpr,kompl1,kompl2,kompl3,kompl4,kompl5,kompl6,kompl7,kompl8,kompl9 from param limit 1");
        Result r = select(sql);
        if (!r.valid() && schoolKept && school_.broken()) {
            school_.close();
            if (!connectSchool(l))
                return;
            l.view.showStatus(connectedLine);
            r = select(sql);
        }
        if (sessionRefused(l, school_))
            return;
        if (r.next()) {
            l.view.showStatus(l.view.status() + QStringLiteral(",      ") + trim_controls(r.value(0)));
            for (int n = 1; n <= kMealCount; ++n)
                l.meals[size_t(n)] = !r.isNull(n + 1) && r.value(n + 1) == QLatin1String("1");
        }
    }

    {
        Result r = select(QStringLiteral("select ") + kAccountColumns + QStringLiteral(" from ls") + QStringLiteral(" WHERE  NOT del AND nomer_ls=") + lit(number));
        if (r.next()) {
            read_account_row(r, l.account);
            l.view.showAccount(l.account);
        } else if (r.valid()) {
            l.outcome.accountMissing = true;
        }
    }

    // The class name, also when the account was not found (its number is then empty).
    {
        Result r = select(QStringLiteral("select name from vk where NOT del AND nomer_vk=") + lit(l.account.classNumber));
        if (r.next()) {
            l.account.className = r.value(0);
            l.view.showStatus(l.view.status() + QStringLiteral(",      Класс: ") + l.account.className);
        }
    }

    // A connection without the account is no working account: the status says so.
    if (l.outcome.accountMissing)
        l.view.showStatus(QStringLiteral("Лицевой счет № %1 не найден (удален или не заведен). Проверьте файл настроек.").arg(number));
}

}   // namespace px
