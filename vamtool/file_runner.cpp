// The runner of files: the command line's checks, each input's output named and guarded,
// written and told.
#include "file_runner.h"

#include <sys/stat.h>

#include <chrono>
#include <ostream>
#include <streambuf>

#include "file_names.h"
#include "output_file.h"
#include "output_folder.h"
#include "scratch_copy.h"

namespace {

// A line that stands on standard error until the next is written over it.
class Progress {
  public:
    Progress(bool wanted, size_t total, std::ostream& err)
        : wanted_(wanted && total > 1), total_(total), err_(err) {}
    ~Progress() { clear(); }
    void at(size_t done, const std::string& name) {
        using namespace std::chrono;
        if (!wanted_ || steady_clock::now() - start_ < seconds(2)) return;
        err_ << "\r\033[K" << done << " of " << total_ << " files: " << name << std::flush;
        shown_ = true;
    }
    // Before any other line.
    void clear() {
        if (!shown_) return;
        err_ << "\r\033[K" << std::flush;
        shown_ = false;
    }

  private:
    bool wanted_;
    size_t total_;
    std::ostream& err_;
    bool shown_ = false;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

// The messages of a run: to `err`, the progress line cleared before each.
class Messages : public std::streambuf {
  public:
    Messages(Progress& progress, std::ostream& err) : progress_(progress), err_(err) {}

  protected:
    int_type overflow(int_type ch) override {
        if (traits_type::eq_int_type(ch, traits_type::eof())) return traits_type::not_eof(ch);
        progress_.clear();
        err_.put(traits_type::to_char_type(ch));
        return ch;
    }
    std::streamsize xsputn(const char* text, std::streamsize count) override {
        progress_.clear();
        err_.write(text, count);
        return count;
    }
    int sync() override { return err_.flush() ? 0 : -1; }

  private:
    Progress& progress_;
    std::ostream& err_;
};

// The output of `input`: standard output ("-") or -o as given, else named after the input,
// in --output-dir when given.
std::string target_of(const FileRun& run, const OutputRules& rules, const std::string& input) {
    if (!run.output.empty()) return run.output;
    if (rules.standard_output_default) return "-";
    const std::string beside_input = beside(input, rules.extension);
    return run.output_dir.empty() ? beside_input : in_folder(run.output_dir, beside_input);
}

// False (told) when the file's output must not be written: taken by an earlier input of
// the run, kept where it exists, or the input itself.
bool may_write(const FileRun& run, const OutputRules& rules, const OneFile& file,
               const RunOutputs& outputs, std::ostream& err) {
    if (file.to_standard_output()) return true;
    if (const std::string by = outputs.writer_of(file.target); !by.empty()) {
        err << "vamtool: " << file.shown << ": " << file.target << " is " << rules.output_noun
            << " of " << by << " already\n";
        return false;
    }
    struct stat existing;
    if (rules.keeps_existing != nullptr && run.output.empty() && run.output_dir.empty() &&
        lstat(file.target.c_str(), &existing) == 0) {
        err << "vamtool: " << file.target << ": exists" << rules.keeps_existing
            << "; not replaced: name the output with -o\n";
        return false;
    }
    if (rules.input_noun != nullptr && same_file(file.target, file.input)) {
        err << "vamtool: " << file.target << ": is " << rules.input_noun
            << " being read; not replaced\n";
        return false;
    }
    return true;
}

// What the command made, to the file's output; false (told) when it did not all go.
bool write_made(const OneFile& file, const Made& made, std::ostream& err) {
    std::string error;
    const PartsWriter whole = [&made](const std::function<bool(std::string_view)>& write) {
        return write(made.bytes);
    };
    const PartsWriter& produce = made.parts ? made.parts : whole;
    if (file.to_standard_output()) {
        if (produce([&error](std::string_view part) { return write_standard_output(part, error); }))
            return true;
        err << "vamtool: standard output: cannot write: " << error << "\n";
        return false;
    }
    if (write_output_file_in_parts(file.target, produce, error)) return true;
    err << "vamtool: " << file.target << ": cannot write: " << error << "\n";
    return false;
}

}  // namespace

int run_files(const FileRun& run, const OutputRules& rules, const MakeOutput& make,
              std::ostream& out, std::ostream& err) {
    const std::string usage = std::string("vamtool: ") + rules.command + ": ";
    if (!run.output.empty() && run.inputs.size() != 1) {
        err << usage << "-o names " << rules.output_noun << " of a single input\n";
        return 2;
    }
    size_t from_input = 0;
    for (const std::string& input : run.inputs) from_input += input == "-";
    if (from_input > 1) {
        err << usage << "standard input can be read once only\n";
        return 2;
    }
    if (from_input > 0 && run.output.empty() && !rules.standard_output_default) {
        err << usage << "standard input: name " << rules.output_noun
            << " with -o (\"-o -\" for standard output)\n";
        return 2;
    }
    if (!run.output_dir.empty() && !make_output_folder(run.output_dir, err)) return 1;

    Progress progress(run.progress, run.inputs.size(), err);
    Messages messages(progress, err);
    std::ostream told(&messages);
    // Each output once (as the DOS services match names, without regard to case), so that
    // no input's output replaces another's of the same run.
    RunOutputs outputs;
    bool all_done = true;
    for (size_t index = 0; index < run.inputs.size(); ++index) {
        OneFile file;
        file.input = file.source = run.inputs[index];
        file.shown = shown_name(file.input);
        file.target = target_of(run, rules, file.input);
        progress.at(index, file.shown);
        if (!rules.reads_before_refusing && !may_write(run, rules, file, outputs, told)) {
            all_done = false;
            continue;
        }
        std::string error;
        if (rules.seeks_in_input && !seekable_source(file.input, file.source, error)) {
            told << "vamtool: " << file.shown << ": cannot read: " << error << "\n";
            all_done = false;
            continue;
        }
        Made made = make(file, told);
        if (made.ok && rules.reads_before_refusing)
            made.ok = may_write(run, rules, file, outputs, told);
        if (made.ok && !made.written) made.ok = write_made(file, made, told);
        progress.clear();
        if (!made.ok) {
            all_done = false;
            continue;
        }
        // Written to standard output under a file's name: the data alone there.
        if (file.to_standard_output() || !is_standard_output(file.target)) {
            out << made.summary << std::flush;  // each line as its file is done
        }
        if (!file.to_standard_output()) outputs.add(file.target, file.shown);
        if (made.damaged) {
            if (!made.damage.empty())
                told << "vamtool: " << file.shown << ": " << made.damage << "\n";
            all_done = false;
        }
    }
    return all_done ? 0 : 1;
}
