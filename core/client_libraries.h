#pragma once
// The database client library and the TLS library. The database client's loading, with the
// TLS and name-service libraries it brings, is most of what the program's start spends in the
// dynamic loader, and the main window does not need it until it is shown: the program loads it
// on a thread of their own while the window is built. Whatever asks for it first waits for that
// load to end (or loads it itself when nothing started it). The TLS functions are looked up
// only when an https address is first asked for; the database client has loaded their library
// by then as a rule.
//
// Windows builds link the libraries as usual; there the tables hold the linked functions.
#include <QString>
#include <array>
#include <mysql.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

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

// OpenSSL's client side, for the update site's https addresses (core/web_client.*).
struct Tls {
    decltype(&::OPENSSL_init_ssl) init_ssl;
    decltype(&::TLS_client_method) client_method;
    decltype(&::SSL_CTX_new) ctx_new;
    decltype(&::SSL_CTX_set_default_verify_paths) ctx_set_default_verify_paths;
    decltype(&::SSL_CTX_set_verify) ctx_set_verify;
    decltype(&::SSL_CTX_ctrl) ctx_ctrl;
    decltype(&::SSL_CTX_set_options) ctx_set_options;
    decltype(&::SSL_new) new_;
    decltype(&::SSL_free) free;
    decltype(&::SSL_set_fd) set_fd;
    decltype(&::SSL_ctrl) ctrl;
    decltype(&::SSL_set1_host) set1_host;
    decltype(&::SSL_get0_param) get0_param;
    decltype(&::X509_VERIFY_PARAM_set1_ip_asc) param_set1_ip_asc;
    decltype(&::SSL_connect) connect;
    decltype(&::SSL_read) read;
    decltype(&::SSL_peek) peek;
    decltype(&::SSL_write) write;
    decltype(&::SSL_get_error) get_error;
    decltype(&::SSL_shutdown) shutdown;
    decltype(&::SSL_get_verify_result) get_verify_result;
    decltype(&::X509_verify_cert_error_string) verify_error_string;
    decltype(&::ERR_get_error) err_get_error;
    decltype(&::ERR_clear_error) err_clear_error;
    decltype(&::ERR_error_string_n) err_error_string_n;
    // OpenSSL's error texts, by library: loaded at the first failure to be told (see
    // load_tls_error_texts), not at start, where their tables would hold a megabyte for good.
    std::array<int (*)(), 10> load_error_texts;
};

// Starts loading the database client on a thread of its own; later calls do nothing.
void load_in_background();

// The database client's functions, its library set up for use from any thread; null when it
// could not be loaded (error() says why).
const MariaDb* mariadb();
// Why the database client is missing, in the user's words; empty when it is there.
QString error();

// OpenSSL's functions, the library initialised; null when it could not be loaded (tls_error()
// says why). Loaded at the first call.
const Tls* tls();
QString tls_error();
// Makes OpenSSL's error texts ready for ERR_error_string_n; later calls do nothing.
void load_tls_error_texts(const Tls& t);

}   // namespace px::client_libraries
