#pragma once
// The database client library. Its loading, with the TLS and name-service libraries it brings,
// is most of what the program's start spends in the dynamic loader, and the main window does
// not need it until it is shown: the program loads it on a thread of its own while the window
// is built. Whatever asks for it first waits for that load to end (or loads it itself when
// nothing started it).
//
// Windows builds link the library as usual; there the table holds the linked functions.
#include <QString>
#include <mysql.h>

namespace px::client_libraries {

struct MariaDb {
    decltype(&::mysql_init) init;
    decltype(&::mysql_optionsv) optionsv;
    decltype(&::mysql_real_connect_start) real_connect_start;
    decltype(&::mysql_real_connect_cont) real_connect_cont;
    decltype(&::mysql_select_db_start) select_db_start;
    decltype(&::mysql_select_db_cont) select_db_cont;
    decltype(&::mysql_send_query_start) send_query_start;
    decltype(&::mysql_send_query_cont) send_query_cont;
    decltype(&::mysql_read_query_result_start) read_query_result_start;
    decltype(&::mysql_read_query_result_cont) read_query_result_cont;
    decltype(&::mysql_store_result_start) store_result_start;
    decltype(&::mysql_store_result_cont) store_result_cont;
    decltype(&::mysql_ping_start) ping_start;
    decltype(&::mysql_ping_cont) ping_cont;
    decltype(&::mysql_get_timeout_value_ms) get_timeout_value_ms;
    decltype(&::mysql_get_socket) get_socket;
    decltype(&::mysql_errno) errno_;
    decltype(&::mysql_error) error;
    decltype(&::mysql_close) close;
    decltype(&::mysql_affected_rows) affected_rows;
    decltype(&::mysql_insert_id) insert_id;
    decltype(&::mysql_warning_count) warning_count;
    decltype(&::mysql_thread_id) thread_id;
    decltype(&::mysql_num_fields) num_fields;
    decltype(&::mysql_num_rows) num_rows;
    decltype(&::mysql_fetch_row) fetch_row;
    decltype(&::mysql_fetch_lengths) fetch_lengths;
    decltype(&::mysql_data_seek) data_seek;
    decltype(&::mysql_free_result) free_result;
    decltype(&::mysql_get_ssl_cipher) get_ssl_cipher;
    decltype(&::mariadb_get_infov) get_infov;
};

// Starts loading the database client on a thread of its own; later calls do nothing.
void load_in_background();

// The database client's functions, its library set up for use from any thread; null when it
// could not be loaded (error() says why).
const MariaDb* mariadb();
// Why the database client is missing, in the user's words; empty when it is there.
QString error();

}   // namespace px::client_libraries
