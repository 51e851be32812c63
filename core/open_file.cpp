// Opening paths where a file is expected.
#include "open_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace norv::files {

std::FILE *open_file(const char *path, const char *mode) {
    std::FILE *f = std::fopen(path, mode);
    if (f == nullptr) return nullptr;
    struct stat info {};
    if (fstat(fileno(f), &info) == 0 && S_ISDIR(info.st_mode)) {
        std::fclose(f);
        errno = ENOENT;
        return nullptr;
    }
    return f;
}

namespace {

// A regular file under another process's lease (the one file such an open is refused for at
// once): opened again through the very file found, waiting for the lease to be given up as any
// open waits, so that nothing put under its name meanwhile (a FIFO) is waited on.
int open_under_lease(const char *path) {
    const int found = open(path, O_PATH | O_CLOEXEC);
    if (found < 0) return -1;
    struct stat info {};
    int fd = -1;
    if (fstat(found, &info) == 0 && S_ISREG(info.st_mode))
        fd = open(("/proc/self/fd/" + std::to_string(found)).c_str(), O_RDONLY | O_CLOEXEC);
    else
        errno = EWOULDBLOCK;
    const int error = errno;
    close(found);
    errno = error;
    return fd;
}

}  // namespace

std::FILE *open_regular_file(const char *path) {
    // Without O_NONBLOCK, opening a FIFO would wait for a writer before it could be judged.
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0 && errno == EWOULDBLOCK) fd = open_under_lease(path);
    if (fd < 0) return nullptr;
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        const int why = S_ISDIR(info.st_mode) ? EISDIR : kNotRegularFile;
        close(fd);
        errno = why;
        return nullptr;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    std::FILE *f = fdopen(fd, "rb");
    if (f == nullptr) close(fd);
    return f;
}

bool exists_but_not_regular(const char *path) {
    struct stat info {};
    return stat(path, &info) == 0 && !S_ISREG(info.st_mode);
}

std::string open_failure_reason(int error_number) {
    return error_number == kNotRegularFile ? "not a regular file" : std::strerror(error_number);
}

}  // namespace norv::files
