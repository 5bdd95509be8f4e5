// The compressed MusicXML container (.mxl): a zip archive with the score and the
// container file naming it.
#pragma once
#include <string>

// The container of the score held in the file open as `xml_fd` (read from its start) into
// the file open as `zip_fd`, which is emptied first; both are left open. Either may be
// large: the score is read and the archive written in blocks, not held whole. False, with
// `error` set, when it cannot be made.
bool compress_score(int xml_fd, int zip_fd, std::string& error);
