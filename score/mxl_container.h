// The compressed MusicXML container (.mxl): a zip archive with the score and the
// container file naming it.
#pragma once
#include <string>

// The container of the whole score `xml` into `bytes`. False, with `error` set, when it
// cannot be made.
bool compress_score(const std::string& xml, std::string& bytes, std::string& error);
