#pragma once
// The program's message loop and its end.
namespace px {

// Tells the application to leave its message loop with this exit status (0 for a normal end,
// non-zero when the program ends because it cannot work); the caller returns at once.
void end_program(int exitCode);
// Runs the application's message loop until end_program; gives its exit status.
int run_main_loop();
// The program has been told to end: later activations do nothing.
bool program_ending();
// The status end_program was given.
int program_exit_code();
// Forgets an end asked for, as in a new process (tests that run the program again).
void reset_program_end();

}   // namespace px
