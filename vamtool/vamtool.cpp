// vamtool: the suite's command-line companion. Shows a stream file as text or JSON,
// writes it as a Standard MIDI File or an SVG piano roll, and converts input files into
// stream files without the screens.
#include <CLI/CLI.hpp>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <new>
#include <sstream>
#include <vector>

#include "batch_convert.h"
#include "commands.h"
#include "dos.h"
#include "musicxml_command.h"
#include "output_file.h"
#include "scratch_copy.h"
#include "version.h"

namespace {

constexpr int usage_error = 2;

struct sigaction previous[NSIG];

// The stream file a conversion writes is a temporary file of the DOS layer until it is
// complete, and every other file is written to a temporary file beside it: a signal that
// ends the program removes them first, then ends the program as it would have.
void on_signal(int sig) {
    dos_remove_temporaries();
    remove_scratch_files();
    remove_output_temporary();
    sigaction(sig, &previous[sig], nullptr);
    raise(sig);
}

void install_handlers() {
    for (int sig = 1; sig < NSIG; ++sig) {
        bool ending = sig >= SIGRTMIN && sig <= SIGRTMAX;
        for (int listed : {SIGHUP, SIGINT, SIGQUIT, SIGABRT, SIGUSR1, SIGUSR2, SIGPIPE, SIGALRM,
                           SIGTERM, SIGSTKFLT, SIGXCPU, SIGVTALRM, SIGPROF, SIGIO, SIGPWR})
            ending = ending || sig == listed;
        struct sigaction old {};
        if (!ending || sigaction(sig, nullptr, &old) != 0) continue;
        // A signal ignored by whoever started the tool stays ignored.
        if (old.sa_handler == SIG_IGN && !(old.sa_flags & SA_SIGINFO)) continue;
        previous[sig] = old;
        struct sigaction sa {};
        sa.sa_handler = on_signal;
        sigfillset(&sa.sa_mask);
        sigaction(sig, &sa, nullptr);
    }
    // A write past the file size limit fails and is reported like any failed write.
    signal(SIGXFSZ, SIG_IGN);
}

// The word after the text `after` up to the next space ("" when absent).
std::string word_after(const std::string& text, const std::string& after) {
    const size_t at = text.find(after);
    if (at == std::string::npos) return "";
    const size_t start = at + after.size();
    return text.substr(start, text.find(' ', start) - start);
}

// A parse error in the form of the tool's other messages: "vamtool: --tempo: 600 is not
// between 20 and 500". `command` is the command's name, or "" before one.
std::string usage_text(const CLI::ParseError& e, const std::string& command) {
    const std::string what = e.what();
    const std::string where = command.empty() ? "" : command + ": ";
    if (dynamic_cast<const CLI::ValidationError*>(&e)) return what;
    if (dynamic_cast<const CLI::ConversionError*>(&e)) {
        // "Could not convert: --tempo = fast"
        const size_t colon = what.find(": "), equals = what.find(" = ");
        if (colon != std::string::npos && equals != std::string::npos)
            return what.substr(colon + 2, equals - colon - 2) + ": " + what.substr(equals + 3) +
                   " is not a number";
        return what;
    }
    if (dynamic_cast<const CLI::ArgumentMismatch*>(&e)) {
        // "--tempo: 1 required FLOAT missing"
        return what.substr(0, what.find(':')) + ": no value given";
    }
    if (dynamic_cast<const CLI::RequiredError*>(&e)) {
        if (what.find("subcommand") != std::string::npos)
            return "no command given; the commands are show, midi, roll, convert and musicxml";
        return where + "no " + what.substr(0, what.find(' ')) + " given";
    }
    if (dynamic_cast<const CLI::ExtrasError*>(&e)) {
        // "The following arguments were not expected: b.str --colour", the words last
        // first. An unknown option is named before any file too many.
        std::vector<std::string> extras;
        std::istringstream words(what.substr(what.find(": ") + 2));
        for (std::string word; words >> word;) extras.insert(extras.begin(), word);
        for (const std::string& word : extras)
            if (word.size() > 1 && word[0] == '-') return where + "unknown option " + word;
        std::string files;
        for (const std::string& word : extras) files += (files.empty() ? "" : " ") + word;
        return where + "one file only, not also " + files;
    }
    if (dynamic_cast<const CLI::ExcludesError*>(&e)) {
        // "--tempo excludes --from"
        return where + what.substr(0, what.find(' ')) + " and " + word_after(what, "excludes ") +
               " cannot be given together";
    }
    return where + what;
}

// The line after a usage error.
std::string try_help(const std::string& command) {
    return "Try 'vamtool " + (command.empty() ? "" : command + " ") +
           "--help' for more information.\n";
}

int run(int argc, char** argv) {
    CLI::App app{"Shows, plays and draws stream files, and converts files into them.", "vamtool"};
    app.set_version_flag("--version", std::string("vamtool ") + suite_version);
    app.require_subcommand(1);
    // -q and -v may stand anywhere, before or after the command.
    app.fallthrough();
    bool quiet = false, verbose = false;
    app.add_flag("-q,--quiet", quiet, "no line for each file written");
    app.add_flag("-v,--verbose", verbose, "convert: the settings used for each file as well");

    std::string file;
    std::string output;

    bool json = false;
    CLI::App* show =
        app.add_subcommand("show", "Prints the settings, staves and notes of a stream file");
    show->add_option("FILE", file, "stream file (.str); - for standard input")->required();
    show->add_flag("--json", json, "print JSON for scripts instead of text");
    show->add_option("-o,--output", output, "file to print into (default and -: standard output)")
        ->type_name("FILE");
    show->footer("Example: vamtool show --json song.str | jq '.staves[].notes | length'");

    MidiOptions midi_options;
    CLI::App* midi = app.add_subcommand("midi", "Writes a stream file as a Standard MIDI File");
    midi->add_option("FILE", file, "stream file (.str); - for standard input")->required();
    midi->add_option("-o,--output", midi_options.output,
                     "MIDI file to write; - for standard output (default: FILE with .mid, "
                     "where no file is yet)")
        ->type_name("FILE");
    CLI::Option* tempo =
        midi->add_option("--tempo", midi_options.tempo,
                         "beats per minute, 20 to 500, the beat being the stream file's "
                         "(default 120)")
            ->check(tempo_check())
            ->type_name("BPM");
    midi->add_option("--from", midi_options.from,
                     "the MIDI file the stream file was converted from: its tempo map and the "
                     "programs of its channels")
        ->type_name("FILE.mid")
        ->excludes(tempo);
    midi->footer("Example: vamtool midi song.str --from song.mid -o audition.mid");

    CLI::App* roll = app.add_subcommand("roll", "Draws a stream file as an SVG piano roll");
    roll->add_option("FILE", file, "stream file (.str); - for standard input")->required();
    roll->add_option("-o,--output", output,
                     "SVG file to write; - for standard output (default: FILE with .svg)")
        ->type_name("FILE");
    roll->footer("Example: vamtool roll song.str -o - | rsvg-convert -o song.png");

    ConvertRequest request;
    CLI::App* convert = app.add_subcommand(
        "convert", "Converts Texture songs and patterns and MIDI files into stream files");
    add_convert_options(*convert, request);

    MusicxmlRequest musicxml_request;
    CLI::App* musicxml = app.add_subcommand(
        "musicxml", "Writes stream files as MusicXML scores for notation programs");
    add_musicxml_options(*musicxml, musicxml_request);
    // Set after the commands, which would take it over.
    app.footer("Run 'vamtool COMMAND --help' for the options of a command.");

    // The command named: the first word that is no option.
    std::string named;
    for (int i = 1; i < argc && named.empty(); ++i)
        if (argv[i][0] != '-' || std::string(argv[i]) == "-") named = argv[i];
    if (!named.empty()) {
        bool known = false;
        for (const CLI::App* command : app.get_subcommands({}))
            known = known || command->get_name() == named;
        if (!known) {
            std::cerr << "vamtool: unknown command \"" << named
                      << "\"; the commands are show, midi, roll, convert and musicxml\n"
                      << try_help("");
            return usage_error;
        }
    }

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        std::cerr << "vamtool: " << usage_text(e, named) << "\n" << try_help(named);
        return usage_error;
    }

    // Lines about the files written: none with -q, on standard error when the data itself
    // goes to standard output.
    std::ostringstream discarded;
    auto report = [&](const std::string& target) -> std::ostream& {
        if (quiet) return discarded;
        return target == "-" ? std::cerr : std::cout;
    };

    if (show->parsed()) return write_show(file, output, json, std::cerr);
    // Temporary files of the suite whose process was ended by force (kill -9), and the
    // scratch folders of such runs.
    dos_remove_stale_temporaries();
    remove_dead_scratch_folders();
    request.verbose = verbose && !quiet;
    request.progress = !quiet && isatty(STDERR_FILENO);
    int status = 0;
    if (midi->parsed())
        status = write_midi(file, midi_options, report(midi_options.output), std::cerr);
    else if (roll->parsed())
        status = write_roll(file, output, report(output), std::cerr);
    else if (musicxml->parsed())
        status = write_musicxml_files(musicxml_request, report(musicxml_request.output), std::cerr);
    else
        status = convert_files(request, report(request.output), std::cerr);
    // A command line that the command itself found wrong (before reading anything), with
    // the same pointer to the help as the errors of the parse.
    if (status == usage_error) std::cerr << try_help(named);
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    install_handlers();
    take_over_standard_output();
    // Out of memory or a failed output stream: a message, not an abort.
    int status = 1;
    try {
        status = run(argc, argv);
    } catch (const std::bad_alloc&) {
        std::cerr << "vamtool: out of memory\n";
    } catch (const std::exception& e) {
        std::cerr << "vamtool: " << e.what() << "\n";
    } catch (...) {
        std::cerr << "vamtool: failed\n";
    }
    remove_scratch_files();
    // What did not reach standard output makes the run a failure, whatever else went well.
    std::string error;
    if (!finish_standard_output(error)) {
        std::cerr << "vamtool: standard output: " << error << "\n";
        if (status == 0) status = 1;
    }
    return status;
}
