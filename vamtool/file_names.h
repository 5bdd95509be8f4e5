// Names of files as the tool compares and passes them: folded for a comparison without
// regard to case, an extension tested, and the form the DOS file services take.
#pragma once
#include <string>

// Lower case, with '-' and '_' read as spaces, so that "dotted-quarter" and
// "Dotted Quarter" are alike.
std::string folded(const std::string& text);

// The name of a file in messages: "standard input" for "-".
std::string shown_name(const std::string& path);

// True when `name` is longer than `extension` (".mxl", lower case) and ends with it in
// any case.
bool ends_with_folded(const std::string& name, const char* extension);

// The name as the DOS file services take it: CP437 bytes, which they turn back into the
// host's UTF-8. False for a name they cannot reach: not UTF-8, a character CP437 lacks, a
// control character, or one that DOS refuses or reads otherwise (a backslash separates
// directories there).
bool dos_name_of(const std::string& host, std::string& dos);
