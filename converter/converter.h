// Everything of a converter program for its main and the tests: the program-wide state
// and the operations of its screens.
#pragma once
#include "converter_state.h"
#include "input_file_list.h"
#include "main_flow.h"
#include "settings_screen.h"
#include "status_lines.h"
#include "track_table.h"
