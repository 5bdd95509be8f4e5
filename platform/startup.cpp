#include "startup.h"

#include <errno.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bios_terminal.h"
#include "dos.h"
#include "version.h"

#if defined(__SANITIZE_ADDRESS__)
#define SUITE_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SUITE_ASAN 1
#endif
#endif
#ifdef SUITE_ASAN
#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>
#endif

// The version, readable in the program file itself (e.g. with `strings`).
[[gnu::used]] constexpr char version_mark[] = "suite version " SUITE_VERSION;

namespace {

// The room a program of the suite needs: its stack (the field and screen routines recurse
// nowhere, but ncurses and the C library want some) and its data.
constexpr rlim_t stack_needed = rlim_t{256} * 1024;
constexpr rlim_t data_needed = rlim_t{16} * 1024 * 1024;

TerminalBios terminal;

bool limit_below(int resource, rlim_t needed) {
    rlimit lim{};
    if (getrlimit(resource, &lim) != 0) return false;
    return lim.rlim_cur != RLIM_INFINITY && lim.rlim_cur < needed;
}

bool enough_memory() {
    return !limit_below(RLIMIT_STACK, stack_needed) && !limit_below(RLIMIT_DATA, data_needed) &&
           !limit_below(RLIMIT_AS, data_needed);
}

void write_all(int fd, const char* text) {
    size_t left = std::strlen(text);
    while (left > 0) {
        ssize_t n = write(fd, text, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        text += n;
        left -= static_cast<size_t>(n);
    }
}

// Every signal whose default action ends the program: the handler gives the terminal back
// and removes the temporary files, then the signal ends the program as it would have.
// The real-time signals are added at start.
const int ending_signals[] = {SIGHUP,    SIGINT,  SIGQUIT,   SIGILL,  SIGTRAP, SIGABRT, SIGBUS,
                              SIGFPE,    SIGUSR1, SIGSEGV,   SIGUSR2, SIGPIPE, SIGALRM, SIGTERM,
                              SIGSTKFLT, SIGXCPU, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSYS};
struct sigaction previous[NSIG];
sigset_t held_while_opening;
alignas(16) char signal_stack[64 * 1024];

// Signals the kernel sends for the instruction that runs: they cannot wait.
bool synchronous(int sig) {
    return sig == SIGSEGV || sig == SIGBUS || sig == SIGFPE || sig == SIGILL || sig == SIGTRAP ||
           sig == SIGSYS;
}

void on_signal(int sig) {
    const int saved_errno = errno;
    terminal_emergency_restore();
    dos_remove_temporaries();
    // The disposition from before the start (the default action, or a sanitizer's), and
    // the signal again: it is delivered as soon as the handler returns, whoever sent it.
    sigaction(sig, &previous[sig], nullptr);
    raise(sig);
    errno = saved_errno;
}

void restore_at_exit() {
    if (terminal_active()) terminal.close();
    dos_remove_temporaries();
}

#ifdef SUITE_ASAN
// The sanitizer keeps the fault signals to itself and ends the program on its own: give the
// terminal back first and repeat the report where it can be read.
void on_sanitizer_report(const char* report) {
    if (!terminal_active()) return;
    terminal_emergency_restore();
    write_all(STDERR_FILENO, report);
}
void on_sanitizer_death() {
    terminal_emergency_restore();
    dos_remove_temporaries();
}
#endif

void install_handlers() {
#ifdef SUITE_ASAN
    __asan_set_error_report_callback(on_sanitizer_report);
    __sanitizer_set_death_callback(on_sanitizer_death);
#endif
    stack_t st{};
    st.ss_sp = signal_stack;
    st.ss_size = sizeof signal_stack;
    sigaltstack(&st, nullptr);
    sigemptyset(&held_while_opening);
    for (int sig = 1; sig < NSIG; ++sig) {
        bool ending = sig >= SIGRTMIN && sig <= SIGRTMAX;
        for (int listed : ending_signals) ending = ending || sig == listed;
        if (!ending) continue;
        struct sigaction old {};
        if (sigaction(sig, nullptr, &old) != 0) continue;
        // A signal that was ignored when we started stays ignored (nohup and the like).
        if (old.sa_handler == SIG_IGN && !(old.sa_flags & SA_SIGINFO)) continue;
        previous[sig] = old;
        struct sigaction sa {};
        sa.sa_handler = on_signal;
        sigfillset(&sa.sa_mask);
        sa.sa_flags = SA_ONSTACK;
        sigaction(sig, &sa, nullptr);
        if (!synchronous(sig)) sigaddset(&held_while_opening, sig);
    }
    // A write past the file size limit fails like any other failed write.
    signal(SIGXFSZ, SIG_IGN);
    std::atexit(restore_at_exit);
}

}  // namespace

Bios& start_program() {
    if (!enough_memory()) {
        write_all(STDOUT_FILENO, "not enough memory\r\n");
        _exit(2);
    }
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
        std::fprintf(stderr, "%s: needs a terminal on standard input and output\n",
                     program_invocation_short_name);
        std::exit(1);
    }
    install_handlers();
    // Temporary files that programs ended by force (kill -9, a power cut) left here.
    dos_remove_stale_temporaries();
    // The terminal counts as ours only once open() returns: hold the signals that restore
    // it until then, so that none arrives while it is half set up.
    sigset_t before;
    sigprocmask(SIG_BLOCK, &held_while_opening, &before);
    const bool opened = terminal.open();
    sigprocmask(SIG_SETMASK, &before, nullptr);
    if (!opened) {
        const char* term = std::getenv("TERM");
        std::fprintf(stderr, "%s: cannot use the terminal (TERM=%s)\n",
                     program_invocation_short_name, term ? term : "");
        // Nothing of ours to tidy up; ncurses keeps part of the failed set-up allocated.
        _exit(1);
    }
    return terminal;
}
