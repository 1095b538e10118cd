#pragma once
// The update site's HTTP client: HEAD and GET of HTTP/1.1 over one kept connection, plain or
// TLS. It is small on purpose: a general web client library brings a dozen further libraries
// (other TLS stacks, directory and Kerberos clients, SSH) into every start of the program, for
// two or three requests per activation. TLS uses the OpenSSL the database client already has.
//
// A request is made from the program's thread, and waits as every wait on the network does
// (see NetworkWait): the windows repaint under the busy cursor and nothing else runs.
#include <QByteArray>
#include <QString>
#include <functional>

namespace px::web {

enum class Method { Head,
                    Get };

struct Request {
    Method method = Method::Get;
    QString url;   // http:// or https://
    int timeoutSeconds = 0;   // bounds the whole request: look-up, connect, answer; 0: none
    QByteArray userAgent;
    qint64 maxBody = -1;   // a longer body fails the request; -1: no limit
    // Receives the body of a 2xx answer as it arrives; false stops the request, which fails.
    std::function<bool(const char* data, qsizetype size)> body;
};

struct Answer {
    int status = 0;   // 0: no complete answer came
    QString error;   // why not, when status is 0 or the body was cut short
    bool complete() const { return status != 0 && error.isEmpty(); }
};

// Performs the request. Redirects are not followed. The connection stays open for the next
// request to the same scheme, host and port when the answer allows it; a kept connection
// that the site has closed meanwhile is replaced without a failure.
Answer perform(const Request& r);

// Closes the kept connection, if any.
void close_connection();

}   // namespace px::web
