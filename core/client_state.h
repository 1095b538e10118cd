#pragma once
// The session: the one process-wide record of the connections, the account and the dates
// that every window and routine shares. What a single window keeps lives in that window.
#include <QDate>
#include <QString>
#include <array>

#include "core/mysql.h"

namespace px {

// The pupil's account as the school's database holds it (`ls`, and the class name from `vk`).
struct Account {
    QString nomer_ls;
    QString name, card_text, summa_ostatka, lgotnik, def_kompl;
    QString adr_street, adr_home, adr_flat, adr_npunkt;
    QString mob_phone, sms_info, nomer_vk, user, klass_name;
    QString nomer_em;   // the stored card number as read, also when the card field cannot show it
};

// Everything of the session's record but the connections (plain values, reset together).
struct ClientFields : Account {
    int connect_stage = 0;   // 0 none, 1 server connected, 2 database selected
    bool hosted = false;   // central_host is the service's own server

    QString db_name, db_hostname, db_username, db_passwd, db_id;
    QString last_sync;

    std::array<bool, 10> kompl_enabled{};   // indices 1..9 are used

    QString program_version;
    // The update site answered the first activation: from then on an outage of the site skips
    // the update check instead of ending the program.
    bool update_site_answered = false;
    QDate today, next_work_day;

    // The account statement found no live row for nomer_ls in the last run, and whether the
    // user has been told so in this program run.
    bool account_missing = false;
    bool account_missing_told = false;
    // The directory has no school for the account's prefix (the last run stopped there).
    bool school_unknown = false;

    // Set once the program has been told to end; later activations do nothing.
    bool quit_requested = false;
    int exit_code = 0;
};

struct ClientState : ClientFields {
    Connection central;   // central server, database "serverpx"
    Connection school;   // school server, the school's database

    // Back to the empty record of a new process (both connections closed).
    void reset()
    {
        central.close();
        school.close();
        static_cast<ClientFields&>(*this) = ClientFields{};
    }
};

// The one accessor of the record.
ClientState& state();

// Tells the application to leave its message loop with this exit status (0 for a normal end,
// non-zero when the program ends because it cannot work); the caller returns at once.
void end_program(int exitCode);
// Runs the application's message loop until end_program; gives its exit status.
int run_main_loop();

}   // namespace px
