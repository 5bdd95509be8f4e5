// Files for tests: a scratch folder per test, whole files read and written as bytes, and
// paths quoted for a shell command line.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

using Bytes = std::vector<uint8_t>;

// A fresh folder under the system's temporary folder, removed with all it holds (read-only
// entries included) when the object goes. With `enter`, it is the current directory for
// the object's lifetime and the previous one is restored afterwards.
class ScratchDir {
  public:
    enum Mode { stay, enter };
    explicit ScratchDir(std::string_view prefix = "suite_test", Mode mode = stay);
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

  private:
    std::filesystem::path path_;
    std::filesystem::path previous_;  // empty unless entered
};

// The whole file; empty when it cannot be read.
Bytes read_bytes(const std::filesystem::path& path);
std::string read_text(const std::filesystem::path& path);
// Replaces the file with the bytes; false when it cannot be written in full.
bool write_bytes(const std::filesystem::path& path, const Bytes& bytes);
bool write_text(const std::filesystem::path& path, std::string_view text);
// `text` as one word of a shell command line, whatever it holds (spaces, quotes, letters
// beyond ASCII): in single quotes, each of its own single quotes as '\''.
std::string shell_quoted(std::string_view text);
