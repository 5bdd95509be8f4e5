// Start-up shared by every program of the suite.
#pragma once
#include "bios.h"

// Run first in main(). Checks that the process has room for its data and stack; if not,
// writes "not enough memory" and CR LF on standard output and ends with exit code 2.
// Without a terminal on standard input and output, says so in one line on standard error
// and ends with exit code 1. Otherwise opens the terminal back end, arranges for the
// terminal to be restored on every way out, and returns it.
Bios& start_program();
