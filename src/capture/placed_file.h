// Files that reach their names only when whole: a regular file (or none yet) is
// written beside its name and put in place at the end, so it keeps its old content
// until then and nothing is left behind if the run is killed; a symlink is followed and
// its target replaced; a FIFO, a device or a socket is written straight into, as a
// stream (a FIFO only while something reads it). Recordings (recording_file.h) and the
// tour file are written so.
#pragma once
#include <climits>
#include <cstddef>
#include <cstdint>

// How the file being written reaches its name.
enum file_kind {
    UNNAMED,   // O_TMPFILE: linked to a temporary name at the end, then renamed to its own
    TEMPORARY, // written under a temporary name, renamed to its own at the end
    NUMBERED,  // created under its own new name: nothing to put in place
    STREAM,    // a FIFO, device or socket: written straight into, frames held back
};

// A file on its way to its name.
struct placed_file {
    file_kind kind;
    char final_path[PATH_MAX]; // put in place under this name
    char temp_path[PATH_MAX];  // the name written to, or linked to first (UNNAMED)
    char link_source[32];      // /proc/self/fd/N of an unnamed file
};

// Opens what is written into for path, deciding by the file the name finally leads
// to, and sets the file's kind and names; tag makes the name of an unnamed file's link
// unlikely to be taken. False with errno (EISDIR for a directory, ENXIO for a FIFO
// nobody reads), nothing left beside the name.
bool open_placed_file(placed_file &file, const char *path, uint64_t tag, int *fd);
// Puts the file in place under its name (the descriptor still open); 0 or the error.
// Async-signal-safe.
int put_in_place(placed_file &file, int fd);
// Writes the bytes as the whole file path, put in place once every byte is written;
// the ending signals are held off meanwhile (but while a stream's reader is waited
// for), so no signal leaves it half-written. False with errno, the old file as it was.
bool save_whole_file(const char *path, const char *data, size_t length);
