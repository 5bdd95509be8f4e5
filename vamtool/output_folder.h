// The output folder of a run (--output-dir) and the names its outputs take, each once.
#pragma once
#include <iosfwd>
#include <string>
#include <utility>
#include <vector>

// The folder of --output-dir, made when missing together with its missing parent folders
// (as mkdir -p makes them); false (told on `err`) when it cannot be.
bool make_output_folder(const std::string& folder, std::ostream& err);
// Where an output named `name` (its last component) goes in `folder`.
std::string in_folder(const std::string& folder, const std::string& name);

// The outputs of one run, each name once (without regard to case, as the DOS services
// match names), so that no input's output replaces another's.
class RunOutputs {
  public:
    // Empty when `name` is not yet written, else who wrote it.
    std::string writer_of(const std::string& name) const;
    void add(const std::string& name, const std::string& writer);

  private:
    std::vector<std::pair<std::string, std::string>> written_;
};
