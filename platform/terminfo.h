// The few terminfo look-ups the terminal back end needs, kept apart because the terminfo
// header defines a macro for every capability name.
#pragma once

// Loads the description of $TERM for the terminal on `fd`; false when there is none.
bool terminfo_load(int fd);
// A string capability without its padding marks, copied into `out` (at most size - 1
// bytes); returns its length, 0 when the terminal lacks it.
int terminfo_string(const char* name, char* out, int size);
// A string capability with up to two parameters filled in, as terminfo_string.
int terminfo_format(const char* name, int p1, int p2, char* out, int size);
// A numeric capability, -1 when absent; a flag.
int terminfo_number(const char* name);
bool terminfo_flag(const char* name);
