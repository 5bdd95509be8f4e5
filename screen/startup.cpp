#include "startup.h"

#include <errno.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bios_terminal.h"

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

namespace {

// The room a program of the suite needs: its stack (the field and screen routines recurse
// nowhere, but ncurses and the C library want some) and its data.
constexpr rlim_t stack_needed = 256 * 1024;
constexpr rlim_t data_needed = 16 * 1024 * 1024;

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

// Signals after which the terminal must be given back. The fatal ones come back by
// themselves once the handler returns; the others are raised again.
const int restore_signals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGSEGV,
                               SIGBUS,  SIGFPE, SIGILL, SIGABRT};
struct sigaction previous[NSIG];
alignas(16) char signal_stack[64 * 1024];

bool faults(int sig) {
    return sig == SIGSEGV || sig == SIGBUS || sig == SIGFPE || sig == SIGILL;
}

void on_signal(int sig) {
    int saved_errno = errno;
    terminal_emergency_restore();
    sigaction(sig, &previous[sig], nullptr);
    if (!faults(sig)) raise(sig);
    errno = saved_errno;
}

void restore_at_exit() {
    if (terminal_active()) terminal.close();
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
    for (int sig : restore_signals) {
        struct sigaction old {};
        sigaction(sig, nullptr, &old);
        // A signal that was ignored when we started stays ignored (nohup and the like).
        if (old.sa_handler == SIG_IGN && !(old.sa_flags & SA_SIGINFO)) continue;
        previous[sig] = old;
        struct sigaction sa {};
        sa.sa_handler = on_signal;
        sigfillset(&sa.sa_mask);
        sa.sa_flags = SA_ONSTACK;
        sigaction(sig, &sa, nullptr);
    }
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
    // The terminal counts as ours only once open() returns: hold the signals that restore
    // it until then, so that none arrives while it is half set up.
    sigset_t held, before;
    sigemptyset(&held);
    const int held_signals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};
    for (int sig : held_signals) sigaddset(&held, sig);
    sigprocmask(SIG_BLOCK, &held, &before);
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
