#include "core/client_libraries.h"

#include <QStringList>
#include <mutex>
#include <thread>

#ifndef _WIN32
#include <dlfcn.h>
#endif

namespace px::client_libraries {

namespace {

struct Loaded {
    MariaDb db{};
    Curl web{};
    bool dbReady = false;
    bool webReady = false;
    QStringList errors;
};

#ifdef _WIN32

// Linked as usual: the tables hold the linked functions.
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
    d.real_query_start = PX_FUNCTION(h, mysql_real_query_start);
    d.real_query_cont = PX_FUNCTION(h, mysql_real_query_cont);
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
    auto library_init = PX_FUNCTION(h, mysql_server_init);
    if (!all) {
        l.errors << QStringLiteral("Библиотека %1 не той версии.").arg(QStringLiteral(POLDIX_MARIADB_LIBRARY));
        return;
    }
    // The library's own set-up is not safe from two threads at once: it is done here, before
    // the main window or the classifier's thread connect.
    if (library_init(0, nullptr, nullptr) != 0) {
        l.errors << QStringLiteral("Библиотека %1 не запустилась.").arg(QStringLiteral(POLDIX_MARIADB_LIBRARY));
        return;
    }
    l.dbReady = true;
}

void load_web_client(Loaded& l)
{
    void* h = nullptr;
    if (!open_library(POLDIX_CURL_LIBRARY, h, l.errors))
        return;
    bool all = true;
    Curl& c = l.web;
    c.easy_init = PX_FUNCTION(h, curl_easy_init);
    c.easy_setopt = PX_FUNCTION(h, curl_easy_setopt);
    c.easy_getinfo = PX_FUNCTION(h, curl_easy_getinfo);
    c.easy_cleanup = PX_FUNCTION(h, curl_easy_cleanup);
    c.multi_init = PX_FUNCTION(h, curl_multi_init);
    c.multi_add_handle = PX_FUNCTION(h, curl_multi_add_handle);
    c.multi_perform = PX_FUNCTION(h, curl_multi_perform);
    c.multi_poll = PX_FUNCTION(h, curl_multi_poll);
    c.multi_info_read = PX_FUNCTION(h, curl_multi_info_read);
    c.multi_remove_handle = PX_FUNCTION(h, curl_multi_remove_handle);
    c.multi_cleanup = PX_FUNCTION(h, curl_multi_cleanup);
    c.share_init = PX_FUNCTION(h, curl_share_init);
    c.share_setopt = PX_FUNCTION(h, curl_share_setopt);
    auto global_init = PX_FUNCTION(h, curl_global_init);
    if (!all) {
        l.errors << QStringLiteral("Библиотека %1 не той версии.").arg(QStringLiteral(POLDIX_CURL_LIBRARY));
        return;
    }
    // Not safe while another thread uses the library: done here, before any request.
    if (global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
        l.errors << QStringLiteral("Библиотека %1 не запустилась.").arg(QStringLiteral(POLDIX_CURL_LIBRARY));
        return;
    }
    l.webReady = true;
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
    std::call_once(loading(), [] {
        load_database_client(loaded());
        load_web_client(loaded());
    });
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

const Curl* curl()
{
    load();
    return loaded().webReady ? &loaded().web : nullptr;
}

QString error()
{
    load();
    return loaded().errors.join(QLatin1Char(' '));
}

}   // namespace px::client_libraries
