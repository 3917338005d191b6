// Files put in place under their names (placed_file.h): the open of a name (a regular
// file through an unnamed file, or a temporary name where the file system cannot make
// one; a FIFO, a device or a socket as a stream), and the link and rename that put the
// file in place when it is whole. Recordings (recording_file.cpp) and the tour file
// (save_whole_file) are written through these.
//
// The named file keeps its old content until the new one is whole: it is written into
// an unnamed file in the same folder (O_TMPFILE), linked into place at the end, so a
// run killed outright leaves nothing behind; where the file system cannot make one,
// into a temporary name beside it, renamed into place. A symlink is followed: its
// target is replaced and the link stays.
#include "capture/placed_file.h"

#include "host/ending_signals.h"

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

namespace {

// Links an unnamed file to its temporary name; a name taken meanwhile gives way to the
// next. Async-signal-safe.
bool link_unnamed(placed_file &file, int fd) {
    char *temp_path = file.temp_path;
    size_t length = std::strlen(temp_path);
    for (int attempt = 0; attempt < 16; attempt++) {
        if (linkat(AT_FDCWD, file.link_source, AT_FDCWD, temp_path, AT_SYMLINK_FOLLOW) == 0 ||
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

// Puts the file in place under its final name (the descriptor still open). Returns 0,
// or the error. Async-signal-safe.
int put_in_place(placed_file &file, int fd) {
    if (file.kind == UNNAMED && !link_unnamed(file, fd)) return errno;
    if (file.kind != UNNAMED && file.kind != TEMPORARY) return 0;
    if (rename(file.temp_path, file.final_path) == 0) return 0;
    int error = errno;
    unlink(file.temp_path); // nothing is left beside the named file
    return error;
}

// Opens what is written into for path, deciding by the file the name finally leads
// to; sets the file's kind and names. False with errno.
bool open_placed_file(placed_file &file, const char *path, uint64_t tag, int *fd) {
    char *final_path = file.final_path;
    char *temp_path = file.temp_path;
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
        file.kind = STREAM;
        *fd = open_stream(path, info);
        return *fd >= 0;
    }
    // A regular file, or none yet: replaced or made under the name the links lead to.
    if (found) {
        char resolved[PATH_MAX];
        if (realpath(path, resolved) == nullptr || !set_path(file.final_path, "%s", resolved))
            return false;
    } else if (!follow_links(path, file.final_path)) {
        return false;
    }
    char folder[PATH_MAX];
    std::memcpy(folder, file.final_path, sizeof folder);
    char *slash = std::strrchr(folder, '/');
    if (slash == nullptr)
        std::strcpy(folder, ".");
    else if (slash == folder)
        folder[1] = '\0';
    else
        *slash = '\0';
    *fd = ::open(folder, O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (*fd >= 0) {
        file.kind = UNNAMED;
        std::snprintf(file.link_source, sizeof file.link_source, "/proc/self/fd/%d", *fd);
        unsigned mark = static_cast<unsigned>(getpid()) * 2654435761u ^ static_cast<unsigned>(tag);
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, ".%08x", mark);
        char name[PATH_MAX + 16];
        std::snprintf(name, sizeof name, "%s%s", final_path, suffix);
        if (set_path(file.temp_path, "%s", name)) return true;
        ::close(*fd);
        return false;
    }
    // The file system cannot make an unnamed file: a named one beside, then.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return false;
    file.kind = TEMPORARY;
    if (!set_path(file.temp_path, "%s.XXXXXX", file.final_path)) return false;
    *fd = mkstemp(temp_path);
    if (*fd < 0) return false;
    // A file made as any other the user writes, not mkstemp's private one.
    mode_t mask = umask(0);
    umask(mask);
    fchmod(*fd, 0666 & ~mask);
    fcntl(*fd, F_SETFD, FD_CLOEXEC);
    return true;
}

bool save_whole_file(const char *path, const char *data, size_t length) {
    static placed_file file;
    sigset_t previous;
    block_ending_signals(&previous);
    int fd = -1;
    static unsigned saves;
    bool saved = open_placed_file(file, path, ++saves, &fd);
    int error = saved ? 0 : errno;
    while (saved && length > 0) {
        ssize_t written = ::write(fd, data, length);
        if (written < 0 && errno == EINTR) continue;
        if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // A stream's reader is slow: the ending signals may end the run meanwhile.
            pollfd ready{fd, POLLOUT, 0};
            ppoll(&ready, 1, nullptr, &previous);
            continue;
        }
        if (written <= 0) {
            error = written == 0 ? ENOSPC : errno;
            saved = false;
            break;
        }
        data += written;
        length -= static_cast<size_t>(written);
    }
    if (saved && file.kind != STREAM && fsync(fd) != 0) {
        error = errno;
        saved = false;
    }
    if (saved) {
        error = put_in_place(file, fd);
        saved = error == 0;
    } else if (fd >= 0 && file.kind == TEMPORARY) {
        ::unlink(file.temp_path);
    }
    if (fd >= 0 && ::close(fd) != 0 && saved) {
        error = errno;
        saved = false;
    }
    sigprocmask(SIG_SETMASK, &previous, nullptr);
    errno = error;
    return saved;
}
