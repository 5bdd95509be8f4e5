// vamtool: the suite's command-line companion. Shows a stream file as text or JSON,
// writes it as a Standard MIDI File or an SVG piano roll, and converts input files into
// stream files without the screens.
#include <CLI/CLI.hpp>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <new>

#include "batch_convert.h"
#include "commands.h"
#include "dos.h"
#include "musicxml_command.h"
#include "output_file.h"
#include "version.h"

namespace {

constexpr int usage_error = 2;

struct sigaction previous[NSIG];

// The stream file a conversion writes is a temporary file of the DOS layer until it is
// complete: a signal that ends the program removes it first, then ends the program as it
// would have.
void on_signal(int sig) {
    dos_remove_temporaries();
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

// A finite number of beats per minute in the accepted range: "nan" and "inf" are numbers
// to the parser but no tempo.
CLI::Validator tempo_check() {
    return CLI::Validator(
        [](std::string& text) -> std::string {
            const char* start = text.c_str();
            char* end = nullptr;
            const double value = std::strtod(start, &end);
            if (end == start || *end != '\0' || !std::isfinite(value) || value < lowest_tempo ||
                value > highest_tempo)
                return "the tempo is a number of beats per minute from 20 to 500, not " + text;
            return std::string();
        },
        "FLOAT in [20 - 500]");
}

int run(int argc, char** argv) {
    CLI::App app{"Shows, plays and draws stream files, and converts files into them.", "vamtool"};
    app.set_version_flag("--version", std::string("vamtool ") + suite_version);
    app.require_subcommand(1);

    std::string file;
    std::string output;

    bool json = false;
    CLI::App* show =
        app.add_subcommand("show", "Prints the settings, staves and notes of a stream file");
    show->add_option("FILE", file, "stream file (.str)")->required();
    show->add_flag("--json", json, "print JSON for scripts instead of text");

    MidiOptions midi_options;
    CLI::App* midi = app.add_subcommand("midi", "Writes a stream file as a Standard MIDI File");
    midi->add_option("FILE", file, "stream file (.str)")->required();
    midi->add_option("-o,--output", midi_options.output,
                     "MIDI file to write (default: FILE with .mid, where no file is yet)");
    midi->add_option("--tempo", midi_options.tempo,
                     "beats per minute, the beat being the stream file's (default 120)")
        ->check(tempo_check());

    CLI::App* roll = app.add_subcommand("roll", "Draws a stream file as an SVG piano roll");
    roll->add_option("FILE", file, "stream file (.str)")->required();
    roll->add_option("-o,--output", output, "SVG file to write (default: FILE with .svg)");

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

    // A first word that names no command (rather than the parser's "a subcommand is
    // required").
    if (argc > 1 && argv[1][0] != '-') {
        bool known = false;
        for (const CLI::App* command : app.get_subcommands({}))
            known = known || command->get_name() == argv[1];
        if (!known) {
            std::cerr << "vamtool: unknown command \"" << argv[1]
                      << "\"; the commands are show, midi, roll, convert and musicxml\n";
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
        app.exit(e);
        return usage_error;
    }

    if (show->parsed()) return show_stream(file, json, std::cout, std::cerr);
    // Temporary files of the suite whose process was ended by force (kill -9).
    dos_remove_stale_temporaries();
    if (midi->parsed()) return write_midi(file, midi_options, std::cout, std::cerr);
    if (roll->parsed()) return write_roll(file, output, std::cout, std::cerr);
    if (musicxml->parsed()) return write_musicxml_files(musicxml_request, std::cout, std::cerr);
    return convert_files(request, std::cout, std::cerr);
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
    // What did not reach standard output makes the run a failure, whatever else went well.
    std::string error;
    if (!finish_standard_output(error)) {
        std::cerr << "vamtool: standard output: " << error << "\n";
        if (status == 0) status = 1;
    }
    return status;
}
