// The signals that end the program, written once: their handler (terminal.cpp) gives
// the terminal back, writes the held lines (warnings.cpp) and closes the recording
// (capture/recording.cpp), so whoever changes what those read blocks these first.
#pragma once
#include <csignal>

// Ctrl+C, kill, the terminal hung up, Ctrl+\.
inline constexpr int ENDING_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// Adds the ending signals to a set.
inline void add_ending_signals(sigset_t *set) {
    for (int signal_number : ENDING_SIGNALS) sigaddset(set, signal_number);
}

// Blocks the ending signals (SIG_BLOCK) or lets them in again (SIG_UNBLOCK); the mask
// before in previous, when given. Async-signal-safe.
inline void block_ending_signals(sigset_t *previous, int how = SIG_BLOCK) {
    sigset_t set;
    sigemptyset(&set);
    add_ending_signals(&set);
    sigprocmask(how, &set, previous);
}
