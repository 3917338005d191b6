// Where a recording's bytes go (recording_file.h): the open of a name (a regular file
// through an unnamed file, or a temporary name where the file system cannot make one;
// a FIFO, a device or a socket as a stream), the writes, and the link and rename that
// put the file in place under its name when the recording closes.
//
// The named file keeps its old content until the recording is closed: the recording is
// written into an unnamed file in the same folder (O_TMPFILE), linked into place at the
// end, so a run killed outright leaves nothing behind; where the file system cannot
// make one, into a temporary name beside it, renamed into place. A symlink is followed:
// its target is replaced and the link stays.
#include "capture/recording_file.h"

#include "host/ending_signals.h"
#include "host/warnings.h"
#include "machine/sources.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

volatile sig_atomic_t recording_fd = -1;
volatile sig_atomic_t recording_kind;

namespace {

char final_path[PATH_MAX]; // put in place under this name on close
char temp_path[PATH_MAX];  // the name written to, or linked to first (UNNAMED)
char link_source[32];      // /proc/self/fd/N of an unnamed file

// Links an unnamed file to temp_path; a name taken meanwhile gives way to the next.
// Async-signal-safe.
bool link_unnamed(int fd) {
    size_t length = std::strlen(temp_path);
    for (int attempt = 0; attempt < 16; attempt++) {
        if (linkat(AT_FDCWD, link_source, AT_FDCWD, temp_path, AT_SYMLINK_FOLLOW) == 0 ||
            linkat(fd, "", AT_FDCWD, temp_path, AT_EMPTY_PATH) == 0)
            return true;
        if (errno != EEXIST) return false;
        temp_path[length - 1] = "0123456789abcdef"[attempt];
    }
    return false;
}

bool set_path(char *buffer, const char *format, const char *text) {
    int length = std::snprintf(buffer, PATH_MAX, format, text);
    if (length < 0 || length >= PATH_MAX) {
        errno = ENAMETOOLONG;
        return false;
    }
    return true;
}

// The file a name finally leads to when it does not exist (yet): each symlink of the
// chain followed by hand, a relative target from the link's own folder. False with
// errno when a link cannot be read.
bool follow_links(const char *path, char (&target)[PATH_MAX]) {
    if (!set_path(target, "%s", path)) return false;
    for (int links = 0; links < 40; links++) {
        struct stat info;
        if (lstat(target, &info) != 0) return errno == ENOENT;
        if (!S_ISLNK(info.st_mode)) return true;
        char link[PATH_MAX];
        ssize_t length = readlink(target, link, sizeof link - 1);
        if (length < 0) return false;
        link[length] = '\0';
        char *slash = std::strrchr(target, '/');
        if (link[0] == '/' || slash == nullptr) {
            std::memcpy(target, link, static_cast<size_t>(length) + 1);
        } else {
            slash[1] = '\0';
            char joined[PATH_MAX];
            int written = std::snprintf(joined, sizeof joined, "%s%s", target, link);
            if (written < 0 || written >= PATH_MAX) {
                errno = ENAMETOOLONG;
                return false;
            }
            std::memcpy(target, joined, static_cast<size_t>(written) + 1);
        }
    }
    errno = ELOOP;
    return false;
}

// Opens a stream: a FIFO only when something reads from it (never waiting for a
// reader), a socket by connecting to it; one of the program's own descriptors by
// itself (/dev/stdout). Non-blocking, so a reader that stops cannot hold the end.
int open_stream(const char *path, const struct stat &info) {
    int fd = -1;
    for (int own = STDIN_FILENO; own <= STDERR_FILENO && fd < 0; own++) {
        struct stat open_one;
        if (fstat(own, &open_one) == 0 && open_one.st_dev == info.st_dev &&
            open_one.st_ino == info.st_ino && open_one.st_rdev == info.st_rdev)
            fd = fcntl(own, F_DUPFD_CLOEXEC, 3);
    }
    if (fd < 0 && S_ISSOCK(info.st_mode)) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (std::strlen(path) >= sizeof address.sun_path) {
            errno = ENAMETOOLONG;
            return -1;
        }
        std::strcpy(address.sun_path, path);
        fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return -1;
        if (connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
            int error = errno;
            ::close(fd);
            errno = error;
            return -1;
        }
    } else if (fd < 0) {
        fd = ::open(path, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) return -1;
    }
    int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    return fd;
}

} // namespace

// Writes all the bytes at the offset (-1: a stream's next bytes), through partial
// writes and a stream that is full for now. Called with the ending signals blocked;
// while it waits for a stream's reader they are let through (a reader that has
// stopped must not keep Ctrl+C from ending the run), and `progress` counts what the
// stream has taken, for the handler to go on from there.
bool write_recording(const unsigned char *data, size_t length, off_t offset,
                     volatile sig_atomic_t *progress) {
    while (length > 0) {
        ssize_t written = sources.recording_write(recording_fd, data, length, offset);
        if (written < 0 && errno == EINTR) continue;
        if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            sigset_t waiting;
            sigprocmask(SIG_SETMASK, nullptr, &waiting);
            for (int s : ENDING_SIGNALS) sigdelset(&waiting, s);
            pollfd ready{recording_fd, POLLOUT, 0};
            ppoll(&ready, 1, nullptr, &waiting);
            continue;
        }
        if (written <= 0) {
            if (written == 0) errno = ENOSPC;
            return false;
        }
        data += written;
        length -= static_cast<size_t>(written);
        if (offset >= 0) offset += written;
        if (progress != nullptr) *progress = *progress + static_cast<sig_atomic_t>(written);
    }
    return true;
}

// Puts the file in place under its final name (the descriptor still open). Returns 0,
// or the error. Async-signal-safe.
int put_recording_in_place(int fd) {
    if (recording_kind == UNNAMED && !link_unnamed(fd)) return errno;
    if (recording_kind != UNNAMED && recording_kind != TEMPORARY) return 0;
    if (rename(temp_path, final_path) == 0) return 0;
    int error = errno;
    unlink(temp_path); // nothing is left beside the named file
    return error;
}

void close_recording_file(const char *name) {
    int fd = recording_fd;
    recording_fd = -1;
    if (fd < 0) return;
    int error = put_recording_in_place(fd);
    if (error != 0) warn("recording not saved as %s: %s", name, std::strerror(error));
    if (::close(fd) != 0 && error == 0)
        warn("recording %s not closed: %s", name, std::strerror(errno));
}

void remove_temporary_file() {
    if (recording_kind == TEMPORARY) ::unlink(temp_path);
}

// Writes what a stream takes within a moment, from a signal handler: a reader that has
// stopped must not hold the end of the run. Async-signal-safe.
void write_recording_from_signal(int fd, const unsigned char *data, size_t length) {
    int waits = 0;
    while (length > 0) {
        ssize_t written = ::write(fd, data, length);
        if (written > 0) {
            data += written;
            length -= static_cast<size_t>(written);
            continue;
        }
        if (written < 0 && errno == EINTR) continue;
        if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && ++waits <= 10) {
            pollfd ready{fd, POLLOUT, 0};
            poll(&ready, 1, 100);
            continue;
        }
        return;
    }
}

// Opens what the recording is written into, deciding by the file the name finally
// leads to; sets recording_kind, final_path and temp_path. False with errno.
bool open_recording_file(const char *path, uint64_t now_ms, int *fd) {
    size_t length = std::strlen(path);
    if (length > 0 && path[length - 1] == '/') {
        errno = EISDIR;
        return false;
    }
    struct stat info;
    bool found = stat(path, &info) == 0;
    if (!found && errno != ENOENT) return false;
    if (found && S_ISDIR(info.st_mode)) {
        errno = EISDIR;
        return false;
    }
    if (found && !S_ISREG(info.st_mode)) {
        recording_kind = STREAM;
        *fd = open_stream(path, info);
        return *fd >= 0;
    }
    // A regular file, or none yet: replaced or made under the name the links lead to.
    if (found) {
        char resolved[PATH_MAX];
        if (realpath(path, resolved) == nullptr || !set_path(final_path, "%s", resolved))
            return false;
    } else if (!follow_links(path, final_path)) {
        return false;
    }
    char folder[PATH_MAX];
    std::memcpy(folder, final_path, sizeof folder);
    char *slash = std::strrchr(folder, '/');
    if (slash == nullptr)
        std::strcpy(folder, ".");
    else if (slash == folder)
        folder[1] = '\0';
    else
        *slash = '\0';
    *fd = ::open(folder, O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (*fd >= 0) {
        recording_kind = UNNAMED;
        std::snprintf(link_source, sizeof link_source, "/proc/self/fd/%d", *fd);
        unsigned tag =
            static_cast<unsigned>(getpid()) * 2654435761u ^ static_cast<unsigned>(now_ms);
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, ".%08x", tag);
        char name[PATH_MAX + 16];
        std::snprintf(name, sizeof name, "%s%s", final_path, suffix);
        if (set_path(temp_path, "%s", name)) return true;
        ::close(*fd);
        return false;
    }
    // The file system cannot make an unnamed file: a named one beside, then.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return false;
    recording_kind = TEMPORARY;
    if (!set_path(temp_path, "%s.XXXXXX", final_path)) return false;
    *fd = mkstemp(temp_path);
    if (*fd < 0) return false;
    // A file made as any other the user writes, not mkstemp's private one.
    mode_t mask = umask(0);
    umask(mask);
    fchmod(*fd, 0666 & ~mask);
    fcntl(*fd, F_SETFD, FD_CLOEXEC);
    return true;
}
