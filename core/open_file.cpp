// Opening paths where a file is expected.
#include "open_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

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

std::FILE *open_regular_file(const char *path) {
    // Without O_NONBLOCK, opening a FIFO would wait for a writer before it could be judged.
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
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
