// Libraries that one command alone needs, loaded when that command first uses them, so
// that every other run starts without them: libsmf (and with it glib) reads the tempo map
// of midi --from's file, libzip packs the compressed score. The functions of theirs that
// the tool calls are defined under their own names and go on to the loaded library's.
#pragma once
#include <string>

// True once libsmf (with glib) is loaded; false, with `error` naming the library and the
// loader's reason, when it cannot be.
bool smf_library_loaded(std::string& error);
// The same for libzip.
bool zip_library_loaded(std::string& error);
