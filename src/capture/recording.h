// Recordings of graphics mode: an animated GIF of the 640 x 350 screen in the EGA
// palette, one frame each time a changed screen is presented (and at the end of every
// attempt's display work), each frame only the rectangle that changed, held for the
// real time to the next one. QUORVANE_RECORD names a file for the whole run; the
// window's Shift+F12 starts and stops one into the next free quorvane-NNNN.gif.
//
// A file on disk is a whole GIF after every frame (its trailer written with it); a
// stream (a FIFO, a character device, a socket) gets each frame once its delay is
// known, and the trailer at the end. Either is closed on every way the run ends, a
// signal included.
#pragma once
#include <cstdint>

// Whether a recording is being made.
bool recording_active();
// The same as a plain flag, for the search's check on every attempt.
extern bool recording_on;

// Starts recording into path. A regular file (or none yet) is replaced when the
// recording is closed, and keeps its old content until then; a symlink is followed
// and its target replaced. A FIFO, a device or a socket is written into as a stream;
// a FIFO only while something reads it. False, with errno, on failure (EISDIR for a
// directory, ENXIO for a FIFO nobody reads), and nothing is left beside the name.
bool recording_start_file(const char *path);
// Starts recording into the directory as quorvane-0001.gif, quorvane-0002.gif, ...:
// the first name not yet taken, never replacing a file. Returns the number used, or 0
// (with errno set).
int recording_start_numbered(const char *directory);
// Takes the last frame if the screen changed, and closes the recording.
void recording_stop();
// Shift+F12: stops the recording being made, or starts a numbered one in the current
// directory. A failure is one line on standard error.
void recording_toggle();

// Graphics mode entered: starts the recording QUORVANE_RECORD asks for (a failure is
// one line on standard error, and the run goes on).
void recording_setup();
// The end of an attempt of the search: a frame if the screen changed; at full speed it
// is held at least HOLD_CS centiseconds, so a fast run still shows each step.
void recording_attempt(bool full_speed);
// A device presents the screen: a frame if the screen changed, at most one each
// FRAME_GAP_MS (machine/frame_pacing.h) unless urgent (the program is about to wait for a key).
void recording_present(bool urgent);
// The replay leaves out so many milliseconds of real time from now back (a long
// pause of the search is shown shorter), never more than has passed since the last frame.
void recording_leave_out(uint64_t milliseconds);
// Closes the recording from a signal handler that ends the process: only
// async-signal-safe calls.
void recording_close_from_signal();

// Frames written since the recording started (tests).
unsigned recording_frames();
