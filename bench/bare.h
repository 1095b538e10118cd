#pragma once
// The bare C API side of the benchmarks: the same work as the program with nothing around it.
#include <mysql.h>
#include <string>

namespace bench {

// Connects with the program's code page and selects the database.
inline MYSQL* bare_connect(const std::string& host, unsigned port, const char* user, const char* password, const char* db)
{
    MYSQL* m = mysql_init(nullptr);
    mysql_optionsv(m, MYSQL_SET_CHARSET_NAME, "cp1251");
    mysql_real_connect(m, host.c_str(), user, password, nullptr, port, nullptr, 0);
    mysql_select_db(m, db);
    return m;
}

// Sends one statement and fetches its whole result.
inline void bare_query(MYSQL* m, const std::string& q)
{
    mysql_real_query(m, q.data(), q.size());
    if (MYSQL_RES* r = mysql_store_result(m)) {
        while (mysql_fetch_row(r)) {
        }
        mysql_free_result(r);
    }
}

}   // namespace bench
