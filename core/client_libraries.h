#pragma once
// The database client's set-up for the whole process. Its own routine (mysql_server_init) is
// not safe from two threads at once, so it runs once, before any connection: the program
// starts it on a thread of its own while the main window is built, and whatever connects first
// waits for it to end (or runs it itself when nothing started it).
#include <QString>

namespace px::client_libraries {

// Starts the set-up on a thread of its own; later calls do nothing.
void set_up_in_background();

// True once the database client is set up (after waiting for the set-up); error() says why not.
bool ready();
// Why the database client cannot be used, in the user's words; empty when it can.
QString error();

}   // namespace px::client_libraries
