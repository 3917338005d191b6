// Recordings in the web page: there are none. A page has no file to write a GIF
// into and no giflib; its screen is saved as a PNG by the page's own button or F12.
// The pace and the devices ask the recorder as they do natively and are told that
// nothing is being recorded; and no whole file (the tour) is saved either.
#include "capture/placed_file.h"
#include "capture/recording.h"

#include <cerrno>

bool recording_on;

bool recording_active() {
    return false;
}
void recording_stop() {}
void recording_toggle() {}
void recording_setup() {}
void recording_attempt(bool) {}
void recording_present(bool) {}
void recording_leave_out(uint64_t) {}
bool save_whole_file(const char *, const char *, size_t) {
    errno = ENOSYS;
    return false;
}
