#include "core/client_libraries.h"

#include <QThreadPool>
#include <mutex>
#include <mysql.h>

#ifndef _WIN32
#include <openssl/ssl.h>
#endif

namespace px::client_libraries {

namespace {

struct SetUp {
    bool ready = false;
    QString error;
};

SetUp& set_up_state()
{
    static SetUp s;
    return s;
}

std::once_flag& setting_up()
{
    static std::once_flag once;
    return once;
}

void set_up()
{
    std::call_once(setting_up(), [] {
#ifndef _WIN32
        // OpenSSL without its error texts (about a megabyte of tables, and most of what its
        // start-up costs); its configuration, the system's policy for TLS, is read as always.
        // Set up first, before the database client would set it up with the texts.
        OPENSSL_init_ssl(OPENSSL_INIT_LOAD_CONFIG | OPENSSL_INIT_NO_LOAD_SSL_STRINGS | OPENSSL_INIT_NO_LOAD_CRYPTO_STRINGS, nullptr);
#endif
        SetUp& s = set_up_state();
        if (mysql_server_init(0, nullptr, nullptr) != 0)
            s.error = QStringLiteral("Библиотека клиента базы данных не запустилась.");
        else
            s.ready = true;
    });
}

}   // namespace

void set_up_in_background()
{
    static std::once_flag started;
    std::call_once(started, [] {
        // On one of Qt's pooled threads; whoever connects meanwhile waits in call_once.
        QThreadPool::globalInstance()->start(&set_up);
    });
}

bool ready()
{
    set_up();
    return set_up_state().ready;
}

QString error()
{
    set_up();
    return set_up_state().error;
}

}   // namespace px::client_libraries
