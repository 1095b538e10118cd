#pragma once
// The update site's requests, through Qt's network stack. One QNetworkAccessManager serves the
// program: made at the first request, on a thread of its own, with the system's proxy settings
// (on Linux Qt reads http_proxy, https_proxy and no_proxy). Qt keeps the site's connections
// alive, sends a request once more when a kept connection turns out closed, tries a name's IPv6
// and IPv4 addresses side by side, and checks an https site's certificate against the system's
// authorities (Schannel's store on Windows) and the host name.
//
// perform() waits for its answer: the program calls it on the session's thread (the update
// check is a job of the session), never on the windows' thread. The manager's thread carries
// the request to its end, deadline included: it needs nothing of the waiting thread.
#include <QByteArray>
#include <QString>
#include <functional>

namespace px::web {

enum class Method { Head,
                    Get };

struct Request {
    Method method = Method::Get;
    QString url;   // http:// or https://
    // Bounds the whole request (proxy and name look-up, connect, answer, the body to its last
    // byte): the reply is aborted when it is up; 0: no bound.
    int timeoutSeconds = 0;
    QByteArray userAgent;
    qint64 maxBody = -1;   // the request fails as soon as more of the body has come; -1: no limit
    // Receives the body of a 2xx answer as it arrives; false stops the request, which fails.
    // Called on the manager's thread while the caller waits, never after perform() returned.
    std::function<bool(const char* data, qsizetype size)> body;
};

struct Answer {
    int status = 0;   // 0: no complete answer came
    QString error;   // why not, when status is 0 or the body was cut short
    bool complete() const { return status != 0 && error.isEmpty(); }
};

// Performs the request. Redirects are not followed (a 3xx is the answer); nothing older than
// TLS 1.2 is spoken; no cookies are kept or sent and the body comes as the site has it
// (no compression asked for), so that the size limit counts the bytes that arrive.
Answer perform(const Request& r);

// Why https cannot be spoken (Qt found no TLS library); empty when it can. Loads Qt's TLS
// backend at the first call.
QString tls_unavailable();

// Closes the connections the manager keeps.
void close_connections();

}   // namespace px::web
