// Where a recording's bytes go: the file or stream a recording is written into, how it
// is opened and how it is put in place under its name (recording_file.cpp). For the
// recorder's frames (recording.cpp) only; the program starts and stops recordings
// through recording.h.
#pragma once
#include "capture/placed_file.h"

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <sys/types.h>

// The descriptor a recording is written into, -1 when none; and how it reaches its
// name (a file_kind). Read by the signal handler; changed only with the ending signals
// blocked.
extern volatile sig_atomic_t recording_fd;
extern volatile sig_atomic_t recording_kind;

// The signals whose handler closes the recording are blocked with
// block_ending_signals (host/ending_signals.h).
// Opens what a recording into path is written into, deciding by the file the name
// finally leads to, and sets recording_kind; now_ms, the recorder's clock, makes the
// name of an unnamed file's link unlikely to be taken. False with errno, nothing left
// beside it.
bool open_recording_file(const char *path, uint64_t now_ms, int *fd);
// Writes all the bytes into recording_fd at the offset (-1: a stream's next bytes);
// false with errno. Called with the ending signals blocked; `progress`, if given,
// counts what a stream has taken.
bool write_recording(const unsigned char *data, size_t length, off_t offset,
                     volatile sig_atomic_t *progress = nullptr);
// Writes what a stream takes within a moment. Async-signal-safe.
void write_recording_from_signal(int fd, const unsigned char *data, size_t length);
// Puts the file in place under its name (the descriptor still open); 0 or the error.
// Async-signal-safe.
int put_recording_in_place(int fd);
// Lets go of recording_fd: put in place and closed, a failure one line on standard
// error naming the file as the user knows it. With the ending signals blocked.
void close_recording_file(const char *name);
// A recording that could not begin leaves no temporary name behind.
void remove_temporary_file();
