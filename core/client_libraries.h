#pragma once
// The database client and the web client libraries. Together with the TLS and name-service
// libraries they bring, their loading is most of what the program's start spends in the
// dynamic loader, and the main window needs neither until it is shown: the program loads
// them on a thread of their own while the window is built. Whatever asks for one first waits
// for that load to end (or loads it itself when nothing started it).
//
// Windows builds link both libraries as usual; there the tables hold the linked functions.
#include <QString>
#include <curl/curl.h>
#include <mysql.h>

namespace px::client_libraries {

struct MariaDb {
    decltype(&::mysql_init) init;
    decltype(&::mysql_optionsv) optionsv;
    decltype(&::mysql_real_connect_start) real_connect_start;
    decltype(&::mysql_real_connect_cont) real_connect_cont;
    decltype(&::mysql_select_db_start) select_db_start;
    decltype(&::mysql_select_db_cont) select_db_cont;
    decltype(&::mysql_real_query_start) real_query_start;
    decltype(&::mysql_real_query_cont) real_query_cont;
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
};

struct Curl {
    decltype(&::curl_easy_init) easy_init;
    decltype(&::curl_easy_setopt) easy_setopt;
    decltype(&::curl_easy_getinfo) easy_getinfo;
    decltype(&::curl_easy_cleanup) easy_cleanup;
    decltype(&::curl_multi_init) multi_init;
    decltype(&::curl_multi_add_handle) multi_add_handle;
    decltype(&::curl_multi_perform) multi_perform;
    decltype(&::curl_multi_poll) multi_poll;
    decltype(&::curl_multi_info_read) multi_info_read;
    decltype(&::curl_multi_remove_handle) multi_remove_handle;
    decltype(&::curl_multi_cleanup) multi_cleanup;
    decltype(&::curl_share_init) share_init;
    decltype(&::curl_share_setopt) share_setopt;
};

// Starts loading both libraries on a thread of their own; later calls do nothing.
void load_in_background();

// The database client's functions, its library set up for use from any thread; null when it
// could not be loaded (error() says why).
const MariaDb* mariadb();
// The web client's functions, the library globally initialised; null when it could not be
// loaded or initialised (error() says why).
const Curl* curl();
// Why a library is missing, in the user's words; empty when both are there.
QString error();

}   // namespace px::client_libraries
