#include "core/web_access.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QSslError>
#include <QSslSocket>
#include <QStringList>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace px::web {

namespace {

using Clock = std::chrono::steady_clock;

// How much of a body Qt reads ahead of what has been taken: the rest waits in the socket, so
// that a site sending faster than the body is written costs no memory.
constexpr qint64 kReadAhead = 256 * 1024;
// The page of an answer that is not 2xx (a page saying "not found", as a rule) is read past, so
// that the connection serves the next request; a longer one ends the request and the connection.
constexpr qint64 kMaxSkipped = 64 * 1024;
// Should the manager's thread be held up past a request's deadline (a proxy configuration that
// does not answer), the caller stops waiting this much later.
constexpr auto kGrace = std::chrono::seconds(1);

QString timeout_text() { return QStringLiteral("Истекло время ожидания ответа"); }

// One request between the caller and the manager's thread; it outlives a caller that stopped
// waiting.
struct Transfer {
    Request request;   // read-only once handed over
    Clock::time_point deadline = Clock::time_point::max();
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    bool abandoned = false;   // the caller has returned: its body callback is not called again
    Answer answer;
};

// The manager's thread and the manager, made at the first request and kept for the run. The
// application's end ends them (a post routine); a process that ends otherwise ends the thread
// with it, which is why the object is never deleted.
class Network {
public:
    Network()
    {
        QNetworkProxyFactory::setUseSystemConfiguration(true);
        thread_.setObjectName(QStringLiteral("poldix network"));
        context_.moveToThread(&thread_);
        qAddPostRoutine([] { network().stop(); });
    }

    // Runs `fn` on the manager's thread, waiting for it to end when `wait` is set; false once
    // the application has ended.
    bool run(std::function<void()> fn, bool wait = false)
    {
        if (stopped_)
            return false;
        std::call_once(started_, [this] {
            thread_.start();
            QMetaObject::invokeMethod(
                &context_, [this] { manager_ = new QNetworkAccessManager(&context_); }, Qt::BlockingQueuedConnection);
        });
        return QMetaObject::invokeMethod(&context_, std::move(fn), wait ? Qt::BlockingQueuedConnection : Qt::QueuedConnection);
    }
    QNetworkAccessManager& manager() const { return *manager_; }   // on the manager's thread only

    static Network& network()
    {
        static Network* const n = new Network;
        return *n;
    }

private:
    void stop()
    {
        stopped_ = true;
        if (!thread_.isRunning())
            return;
        QMetaObject::invokeMethod(
            &context_, [this] {
                delete manager_;
                manager_ = nullptr;
            },
            Qt::BlockingQueuedConnection);
        thread_.quit();
        thread_.wait();
    }

    QThread thread_;
    QObject context_;
    QNetworkAccessManager* manager_ = nullptr;
    std::once_flag started_;
    std::atomic<bool> stopped_{false};
};

Network& network() { return Network::network(); }

// What the manager's thread knows of one reply besides the reply itself.
struct Progress {
    QString error;   // the program's own reason to end the request (deadline, size, the receiver)
    QStringList certificateErrors;
    qint64 delivered = 0;
    qint64 skipped = 0;
    bool passedOver = false;   // the page of an answer that is not 2xx was too long to read past
};

int status_of(const QNetworkReply* reply) { return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(); }

bool success(int status) { return status >= 200 && status < 300; }

// Ends the reply for the program's own reason (once: the first reason stands).
void stop(QNetworkReply* reply, Progress& p, const QString& why)
{
    if (p.error.isEmpty())
        p.error = why;
    reply->abort();
}

// An error that only tells the status of an answer that came whole (404, 500, …).
bool status_error(QNetworkReply::NetworkError e)
{
    return (e >= QNetworkReply::ContentAccessDenied && e <= QNetworkReply::UnknownContentError)
        || e == QNetworkReply::ProtocolInvalidOperationError
        || (e >= QNetworkReply::InternalServerError && e <= QNetworkReply::UnknownServerError)
        || e == QNetworkReply::ProxyAuthenticationRequiredError;
}

QString reason(const QNetworkReply* reply, const Progress& p, int status)
{
    switch (reply->error()) {
    case QNetworkReply::TimeoutError:
        return timeout_text();
    case QNetworkReply::SslHandshakeFailedError:
        if (!p.certificateErrors.isEmpty())
            return QStringLiteral("TLS: сертификат сайта не принят: ") + p.certificateErrors.join(QStringLiteral("; "));
        return QStringLiteral("TLS: ") + reply->errorString();
    case QNetworkReply::RemoteHostClosedError:
        return status == 0 ? QStringLiteral("Сайт закрыл соединение, не ответив") : QStringLiteral("Ответ сайта оборван");
    case QNetworkReply::HostNotFoundError:
        return QStringLiteral("Не найден адрес %1").arg(reply->url().host());
    case QNetworkReply::ConnectionRefusedError:
        return QStringLiteral("Не удалось соединиться с %1").arg(reply->url().host());
    default:
        return reply->errorString();
    }
}

void finish(const std::shared_ptr<Transfer>& t, Answer a)
{
    std::lock_guard<std::mutex> lock(t->mutex);
    t->answer = std::move(a);
    t->finished = true;
    t->done.notify_all();
}

// Takes what has come of the body: a 2xx answer's to the receiver, any other's read past.
void take(const std::shared_ptr<Transfer>& t, QNetworkReply* reply, Progress& p)
{
    if (p.passedOver || !p.error.isEmpty())
        return;
    const Request& r = t->request;
    if (!success(status_of(reply))) {
        p.skipped += reply->skip(reply->bytesAvailable());
        if (p.skipped > kMaxSkipped) {
            p.passedOver = true;   // the status is the answer: the page is not read to its end
            reply->abort();
        }
        return;
    }
    while (reply->bytesAvailable() > 0) {
        const QByteArray chunk = reply->read(reply->bytesAvailable());
        if (chunk.isEmpty())
            return;
        p.delivered += chunk.size();
        if (r.maxBody >= 0 && p.delivered > r.maxBody)
            return stop(reply, p, QStringLiteral("Файл больше допустимого"));
        bool taken = true, gone = false;
        {
            std::lock_guard<std::mutex> lock(t->mutex);
            gone = t->abandoned;
            if (!gone && r.body)
                taken = r.body(chunk.constData(), chunk.size());
        }
        if (gone)
            return stop(reply, p, timeout_text());
        if (!taken)
            return stop(reply, p, QStringLiteral("Получение файла прервано"));
    }
}

// Sends the request on the manager's thread; its reply ends it with finish().
void start(const std::shared_ptr<Transfer>& t)
{
    const Request& r = t->request;
    long long left = -1;
    if (t->deadline != Clock::time_point::max()) {
        left = std::chrono::ceil<std::chrono::milliseconds>(t->deadline - Clock::now()).count();
        if (left <= 0)
            return finish(t, Answer{0, timeout_text()});
    }
    QNetworkRequest q{QUrl(r.url)};
    // A 3xx is an answer like any other (not a 2xx: a failure), never followed.
    q.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // HTTP/1.1 only: the protocol the tests hold the site to; two requests an activation gain
    // nothing from HTTP/2.
    q.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    q.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    q.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    // The body as the site has it: the size limit and the hash see the bytes that arrive.
    q.setRawHeader("Accept-Encoding", "identity");
    if (!r.userAgent.isEmpty())
        q.setHeader(QNetworkRequest::UserAgentHeader, r.userAgent);
    if (q.url().scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0) {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setProtocol(QSsl::TlsV1_2OrLater);
        q.setSslConfiguration(tls);
    }

    QNetworkAccessManager& m = network().manager();
    QNetworkReply* reply = r.method == Method::Head ? m.head(q) : m.get(q);
    reply->setReadBufferSize(kReadAhead);
    auto p = std::make_shared<Progress>();
    if (left >= 0) {
        // The whole request, however the site sends (a byte now and then, interim answers
        // without end): the reply is aborted when the time is up.
        auto* timer = new QTimer(reply);
        timer->setSingleShot(true);
        timer->setTimerType(Qt::PreciseTimer);
        QObject::connect(timer, &QTimer::timeout, reply, [reply, p] { stop(reply, *p, timeout_text()); });
        timer->start(int(std::min<long long>(left, INT_MAX)));
    }
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [t, reply, p] {
        // A body longer than allowed by its announced length is refused before any of it.
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (t->request.method == Method::Get && t->request.maxBody >= 0 && success(status_of(reply)) && length.isValid()
            && length.toLongLong() > t->request.maxBody)
            stop(reply, *p, QStringLiteral("Файл больше допустимого"));
    });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [t, reply, p] { take(t, reply, *p); });
    QObject::connect(reply, &QNetworkReply::sslErrors, reply, [p](const QList<QSslError>& errors) {
        for (const QSslError& e : errors)
            p->certificateErrors << e.errorString();
    });
    QObject::connect(reply, &QNetworkReply::finished, reply, [t, reply, p] {
        take(t, reply, *p);
        Answer a;
        a.status = status_of(reply);
        if (!p->error.isEmpty())
            a.error = p->error;
        else if (reply->error() != QNetworkReply::NoError && !(p->passedOver || (a.status >= 400 && status_error(reply->error()))))
            a.error = reason(reply, *p, a.status);
        reply->deleteLater();
        finish(t, std::move(a));
    });
}

}   // namespace

Answer perform(const Request& r)
{
    const QUrl url(r.url, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) || url.host().isEmpty())
        return Answer{0, QStringLiteral("Адрес %1 не годится для HTTP").arg(r.url)};
    auto t = std::make_shared<Transfer>();
    t->request = r;
    if (r.timeoutSeconds > 0)
        t->deadline = Clock::now() + std::chrono::seconds(r.timeoutSeconds);
    if (!network().run([t] { start(t); }))
        return Answer{0, QStringLiteral("Программа завершается")};

    const auto finished = [&t] { return t->finished; };
    std::unique_lock<std::mutex> lock(t->mutex);
    if (t->deadline == Clock::time_point::max()) {
        t->done.wait(lock, finished);
    } else if (!t->done.wait_until(lock, t->deadline + kGrace, finished)) {
        t->abandoned = true;
        return Answer{0, timeout_text()};
    }
    return t->answer;
}

QString tls_unavailable()
{
    if (QSslSocket::supportsSsl())
        return QString();
    const QString library = QSslSocket::sslLibraryBuildVersionString();
    return QStringLiteral("Не удалось загрузить библиотеку TLS%1: сайт обновлений по https недоступен.")
        .arg(library.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(library));
}

void close_connections()
{
    network().run([] { network().manager().clearConnectionCache(); }, true);
}

}   // namespace px::web
