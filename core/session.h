#pragma once
// The session: the connections to the central directory and to the pupil's school, the account
// read from it and the two days that can be planned. The program owns one and hands it to the
// windows; they read it and ask it to act, and learn of changes from its signals. Nothing
// outside it writes its fields.
#include <QDate>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QThread>
#include <array>
#include <exception>
#include <functional>
#include <memory>
#include <type_traits>

#include "core/mysql.h"

namespace px {

// The pupil's account as the school's database holds it (`ls`, and the class name from `vk`).
// The one place that names the columns is the start-up's read (core/session.cpp).
struct Account {
    QString number;   // nomer_ls
    QString name;   // name
    QString cardNumber;   // nomer_em, as stored
    QString cardText;   // cardNumber as shown ("123,45678"); empty when it cannot be shown
    QString balance;   // summa_ostatka
    QString privileged;   // lgotnik: "1" for a pupil with the meal benefit
    QString defaultMeal;   // def_kompl
    QString settlement, street, house, flat;   // adr_npunkt, adr_street, adr_home, adr_flat
    QString phone;   // mob_phone
    QString smsLevel;   // sms_info: "0" none, "1" basic, "2" paid
    QString classNumber;   // nomer_vk
    QString user;   // user: the school's user the account belongs to
    QString className;   // vk.name of classNumber
};

// The pupil's school as the directory (`serverpx`.`db`) names it.
struct SchoolServer {
    QString database, host, user, password;
    QString id;   // db_id: the school's key in the central journal
};

// How far a start-up got.
enum class ConnectStage {
    None,   // no server took the login
    ServerConnected,   // a server took the login, but its database was not selected
    DatabaseSelected,   // both databases selected: the session works
};

struct StartupOutcome {
    ConnectStage stage = ConnectStage::None;
    bool accountMissing = false;   // the school has no live account with the number
    bool schoolUnknown = false;   // the directory has no school for the account's prefix
    bool directoryRead = false;   // the central server is connected and named the school's server
    bool ok() const { return stage == ConnectStage::DatabaseSelected; }
};

// Where the start-up shows its progress and the account.
class AccountView {
public:
    virtual ~AccountView() = default;
    // The status line: the step under way, the connection reached, or what went wrong.
    virtual void showStatus(const QString& text) = 0;
    virtual QString status() const = 0;
    // The line that says when the school's system last sent its data.
    virtual void showSyncLine(const QString& text) = 0;
    // The account just read (only when its row was found).
    virtual void showAccount(const Account& account) = 0;
    // Called right before a step that may block for a while (connecting, selecting a
    // database), so the status shown so far can be painted first.
    virtual void showProgress() { }
};

// The set meals a school may offer are numbered 1..9.
inline constexpr int kMealCount = 9;

// How a job's failure (an exception) reaches the user: the windows install their error report;
// without one it is written to the log.
using JobFailureReport = void (*)(std::exception_ptr failure);
void set_job_failure_report(JobFailureReport report);
void report_job_failure(const std::exception_ptr& failure);

class Session : public QObject {
    Q_OBJECT
public:
    explicit Session(QObject* parent = nullptr);
    ~Session() override;
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // The session the data layer's statements run on: the one made last and still alive.
    static Session& current();
    static bool exists();
    // Whether any live session still has a job to run or an answer to give.
    static bool anyBusy();

    // Runs `job` on the session's own thread, the only one that uses its connections, and
    // hands what it gives to `answer` on the program's thread once its event loop gets to it.
    // Jobs run one at a time, in the order asked. The answer is dropped when `context` is gone
    // by then. The job must not touch the windows; the answer runs with the session idle.
    template <class Job, class Answer>
    void ask(QObject* context, Job job, Answer answer);
    // A job asked and not answered yet.
    bool busy() const { return pending_ > 0; }

    // Connects both databases (keeping connections that still answer) and loads the account
    // with this number on the session's thread, showing the steps on `view`. `answer` gets
    // the outcome once the session holds the account; accountLoaded is announced before.
    void start(const QString& account, AccountView& view, QObject* context, std::function<void(const StartupOutcome&)> answer);
    const StartupOutcome& lastStart() const { return lastStart_; }
    // Forgets the school of an earlier start, so that a failed directory read for another
    // pupil cannot stand in for its own school.
    void forgetSchool();

    // The days that can be planned: today (the system's date) and the school's next working
    // day after it, looked up on the session's thread. `answer` gets the next working day
    // once the session holds both.
    void findPlanningDays(QObject* context, std::function<void(const QDate&)> answer);
    QDate today() const { return today_; }
    QDate nextWorkDay() const { return nextWorkDay_; }

    const Account& account() const { return account_; }
    const SchoolServer& school() const { return server_; }
    // When the school's own system last sent its data ("Не известно..." until read).
    const QString& lastSync() const { return lastSync_; }
    // Whether the school offers set meal n (1..kMealCount).
    bool offersMeal(int n) const { return n >= 1 && n <= kMealCount && meals_[size_t(n)]; }
    // The central server is the service's own: the change journal is kept there.
    bool hosted() const { return hosted_; }

    // The account's row was saved: the session takes what was stored and tells the windows.
    void recordSaved(const Account& stored);
    // The account's orders may have changed (written, withdrawn, or a write whose outcome is
    // not known): the windows that show them read them again.
    void ordersWritten();

    Connection& centralConnection() { return central_; }
    Connection& schoolConnection() { return school_; }

signals:
    void accountLoaded(const px::Account& account);
    void pupilChanged(const px::Account& account);
    void ordersChanged();
    // A job was asked with none pending (true), or the last pending one was answered (false).
    void busyChanged(bool busy);

private:
    friend struct SessionAccess;   // tests set the clock and the record directly
    struct Loading;   // what a start-up reads, handed to the program's thread at its end
    class StatusRelay;
    bool connectCentral(Loading& l);
    bool connectSchool(Loading& l);
    bool sessionRefused(Loading& l, const Connection& c);
    Result centralRead(Loading& l, const QString& sql, bool kept, bool& failed);
    void load(Loading& l);
    // Queues `work` on the session's thread (started on first use).
    void post(std::function<void()> work);
    // Runs `fn` on the program's thread; dropped when the session is gone by then.
    void answerLater(std::function<void()> fn);
    void jobAsked();
    void jobAnswered();

    QThread thread_;   // the session's own thread: the connections are used there only
    QObject* worker_ = nullptr;   // lives on thread_; runs the jobs
    int pending_ = 0;   // jobs asked and not answered yet
    bool idleSignalled_ = true;   // busyChanged(false) was the last told

    Connection central_;   // central server, database "serverpx"
    Connection school_;   // the school's server and database
    Account account_;
    SchoolServer server_;
    QString lastSync_;
    std::array<bool, kMealCount + 1> meals_{};   // indices 1..9 are used
    bool hosted_ = false;
    QDate today_, nextWorkDay_;
    StartupOutcome lastStart_;
};

template <class Job, class Answer>
void Session::ask(QObject* context, Job job, Answer answer)
{
    using Given = std::invoke_result_t<Job&>;
    jobAsked();
    // Shared: the functors travel between threads by copy.
    auto shared = std::make_shared<std::pair<Job, Answer>>(std::move(job), std::move(answer));
    QPointer<QObject> target(context);
    post([this, shared, target] {
        // What the job throws is reported on the program's thread instead of its answer.
        std::exception_ptr failure;
        std::shared_ptr<std::conditional_t<std::is_void_v<Given>, bool, Given>> given;
        try {
            if constexpr (std::is_void_v<Given>) {
                shared->first();
                given = std::make_shared<bool>(true);
            } else {
                given = std::make_shared<Given>(shared->first());
            }
        } catch (...) {
            failure = std::current_exception();
        }
        answerLater([this, shared, target, given, failure] {
            jobAnswered();
            if (!target)
                return;
            if (failure) {
                report_job_failure(failure);
                return;
            }
            if constexpr (std::is_void_v<Given>)
                shared->second();
            else
                shared->second(std::move(*given));
        });
    });
}

}   // namespace px
