#include "core/client_libraries.h"

#include <QStringList>
#include <mutex>
#include <thread>

#ifndef _WIN32
#include <dlfcn.h>
#include <openssl/ssl.h>
#endif

namespace px::client_libraries {

namespace {

struct Loaded {
    MariaDb db{};
    bool dbReady = false;
    QStringList errors;
};

#ifdef _WIN32

// Linked as usual: the tables hold the linked functions. The names serve the messages only.
#ifndef POLDIX_MARIADB_LIBRARY
#define POLDIX_MARIADB_LIBRARY "libmariadb.dll"
#endif
#define PX_FUNCTION(handle, name) (&::name)

bool open_library(const char*, void*&, QStringList&)
{
    return true;
}

#else

bool open_library(const char* soname, void*& handle, QStringList& errors)
{
    // Local: the library's symbols serve only through the table, and do not lengthen every
    // later symbol search of the process.
    handle = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        errors << QStringLiteral("Не удалось загрузить библиотеку %1: %2").arg(QString::fromLatin1(soname), QString::fromLocal8Bit(dlerror()));
    return handle != nullptr;
}

template <class F>
F function(void* handle, const char* name, bool& all)
{
    void* f = handle ? dlsym(handle, name) : nullptr;
    all = all && f;
    return reinterpret_cast<F>(f);
}

#define PX_FUNCTION(handle, name) function<decltype(&::name)>(handle, #name, all)

// OpenSSL is set up without its error texts (about a megabyte of tables, and most of what its
// start-up costs). Its configuration, the system's policy for TLS, is read as always.
constexpr uint64_t kTlsOptions = OPENSSL_INIT_LOAD_CONFIG | OPENSSL_INIT_NO_LOAD_SSL_STRINGS | OPENSSL_INIT_NO_LOAD_CRYPTO_STRINGS;

// The database client loads OpenSSL and sets it up with the error texts; set up first, it does
// without them. Nothing to do where it does not bring OpenSSL.
void set_up_tls_first()
{
    void* h = dlopen(POLDIX_SSL_LIBRARY, RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
    if (!h)
        return;
    if (auto init = reinterpret_cast<decltype(&::OPENSSL_init_ssl)>(dlsym(h, "OPENSSL_init_ssl")))
        init(kTlsOptions, nullptr);
    dlclose(h);
}

#endif

void load_database_client(Loaded& l)
{
    void* h = nullptr;
    if (!open_library(POLDIX_MARIADB_LIBRARY, h, l.errors))
        return;
    bool all = true;
    MariaDb& d = l.db;
    d.init = PX_FUNCTION(h, mysql_init);
    d.optionsv = PX_FUNCTION(h, mysql_optionsv);
    d.real_connect_start = PX_FUNCTION(h, mysql_real_connect_start);
    d.real_connect_cont = PX_FUNCTION(h, mysql_real_connect_cont);
    d.select_db_start = PX_FUNCTION(h, mysql_select_db_start);
    d.select_db_cont = PX_FUNCTION(h, mysql_select_db_cont);
    d.send_query_start = PX_FUNCTION(h, mysql_send_query_start);
    d.send_query_cont = PX_FUNCTION(h, mysql_send_query_cont);
    d.read_query_result_start = PX_FUNCTION(h, mysql_read_query_result_start);
    d.read_query_result_cont = PX_FUNCTION(h, mysql_read_query_result_cont);
    d.store_result_start = PX_FUNCTION(h, mysql_store_result_start);
    d.store_result_cont = PX_FUNCTION(h, mysql_store_result_cont);
    d.ping_start = PX_FUNCTION(h, mysql_ping_start);
    d.ping_cont = PX_FUNCTION(h, mysql_ping_cont);
    d.get_timeout_value_ms = PX_FUNCTION(h, mysql_get_timeout_value_ms);
    d.get_socket = PX_FUNCTION(h, mysql_get_socket);
    d.errno_ = PX_FUNCTION(h, mysql_errno);
    d.error = PX_FUNCTION(h, mysql_error);
    d.close = PX_FUNCTION(h, mysql_close);
    d.affected_rows = PX_FUNCTION(h, mysql_affected_rows);
    d.insert_id = PX_FUNCTION(h, mysql_insert_id);
    d.warning_count = PX_FUNCTION(h, mysql_warning_count);
    d.thread_id = PX_FUNCTION(h, mysql_thread_id);
    d.num_fields = PX_FUNCTION(h, mysql_num_fields);
    d.num_rows = PX_FUNCTION(h, mysql_num_rows);
    d.fetch_row = PX_FUNCTION(h, mysql_fetch_row);
    d.fetch_lengths = PX_FUNCTION(h, mysql_fetch_lengths);
    d.data_seek = PX_FUNCTION(h, mysql_data_seek);
    d.free_result = PX_FUNCTION(h, mysql_free_result);
    d.get_ssl_cipher = PX_FUNCTION(h, mysql_get_ssl_cipher);
    d.get_infov = PX_FUNCTION(h, mariadb_get_infov);
    auto library_init = PX_FUNCTION(h, mysql_server_init);
    if (!all) {
        l.errors << QStringLiteral("Библиотека %1 не той версии.").arg(QStringLiteral(POLDIX_MARIADB_LIBRARY));
        return;
    }
#ifndef _WIN32
    set_up_tls_first();
#endif
    // The library's own set-up is not safe from two threads at once: it is done here, before
    // the main window or the classifier's thread connect.
    if (library_init(0, nullptr, nullptr) != 0) {
        l.errors << QStringLiteral("Библиотека %1 не запустилась.").arg(QStringLiteral(POLDIX_MARIADB_LIBRARY));
        return;
    }
    l.dbReady = true;
}

#undef PX_FUNCTION

Loaded& loaded()
{
    static Loaded l;
    return l;
}

std::once_flag& loading()
{
    static std::once_flag once;
    return once;
}

void load()
{
    std::call_once(loading(), [] { load_database_client(loaded()); });
}

}   // namespace

void load_in_background()
{
    static std::once_flag started;
    std::call_once(started, [] {
        // The thread ends with the load; whoever needs a library meanwhile waits in call_once.
        std::thread(load).detach();
    });
}

const MariaDb* mariadb()
{
    load();
    return loaded().dbReady ? &loaded().db : nullptr;
}

QString error()
{
    load();
    return loaded().errors.join(QLatin1Char(' '));
}

}   // namespace px::client_libraries
