// The next free numbered file name (numbered_file.h).
#include "capture/numbered_file.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>

int create_numbered_file(const char *directory, const char *extension, char *path, size_t path_size,
                         int *number) {
    for (int candidate = 1; candidate <= MAX_NUMBERED_FILE; candidate++) {
        int length =
            std::snprintf(path, path_size, "%s/quorvane-%04d.%s", directory, candidate, extension);
        if (length < 0 || static_cast<size_t>(length) >= path_size) {
            errno = ENAMETOOLONG;
            return -1;
        }
        // O_EXCL: a name taken meanwhile is skipped, never written over.
        int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) {
            *number = candidate;
            return fd;
        }
        if (errno != EEXIST) return -1;
    }
    errno = EEXIST;
    return -1;
}
