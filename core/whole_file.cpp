// Files replaced whole, the temporary files beside them, and their removal on a signal.
#include "whole_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iterator>

namespace norv::files {
namespace {

// SIGALRM among them: a web page ends itself by it (its time limit, its parent's end).
constexpr int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGXFSZ, SIGXCPU, SIGALRM};

// The handler reads only these fixed areas: a slot is in use while its first byte is not zero.
constexpr int kSlots = 4;
char tracked[kSlots][PATH_MAX];
int tracked_count = 0;
struct sigaction previous[std::size(kCleanupSignals)];

// Removes the tracked files, then hands the signal to what handled it before (a page's own
// clean-up, or the default action that ends the process): it is blocked here, so it comes to that
// handler as this one returns.
void remove_tracked_and_stop(int signal_number) {
    for (auto &slot : tracked)
        if (slot[0] != '\0') unlink(slot);
    for (std::size_t k = 0; k < std::size(kCleanupSignals); ++k)
        if (kCleanupSignals[k] == signal_number) sigaction(signal_number, &previous[k], nullptr);
    std::raise(signal_number);
}

void block_signals(bool block) {
    sigset_t set;
    sigemptyset(&set);
    for (int s : kCleanupSignals) sigaddset(&set, s);
    sigprocmask(block ? SIG_BLOCK : SIG_UNBLOCK, &set, nullptr);
}

}  // namespace

void track_temporary(const std::string &path) {
    if (path.empty() || path.size() >= PATH_MAX) return;
    block_signals(true);
    for (auto &slot : tracked) {
        if (slot[0] != '\0') continue;
        std::memcpy(slot, path.c_str(), path.size() + 1);
        if (tracked_count++ == 0) {
            struct sigaction action {};
            action.sa_handler = remove_tracked_and_stop;
            sigemptyset(&action.sa_mask);
            for (std::size_t k = 0; k < std::size(kCleanupSignals); ++k) {
                sigaction(kCleanupSignals[k], nullptr, &previous[k]);
                if (previous[k].sa_handler != SIG_IGN) sigaction(kCleanupSignals[k], &action, nullptr);
            }
        }
        break;
    }
    block_signals(false);
}

void untrack_temporary(const std::string &path) {
    block_signals(true);
    for (auto &slot : tracked) {
        if (slot[0] == '\0' || path != slot) continue;
        slot[0] = '\0';
        if (--tracked_count == 0)
            for (std::size_t k = 0; k < std::size(kCleanupSignals); ++k)
                sigaction(kCleanupSignals[k], &previous[k], nullptr);
        break;
    }
    block_signals(false);
}

namespace {

constexpr int kRandomCharacters = 6;  // the XXXXXX of mkostemp
// What marks a name beside a target as one of our temporary files, to be told from the user's.
constexpr std::string_view kBesideMark = ".norvtmp-";
constexpr int kMostLinksFollowed = 40;  // as the system's own limit (ELOOP)
constexpr const char *kNoFile = "not a regular file, FIFO or character device";

bool failed(std::string &why, int error = errno) {
    why = std::strerror(error);
    return false;
}

bool same_file(const struct stat &a, const struct stat &b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

std::string folder_of(const std::string &path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string name_of(const std::string &path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The start of the temporary name for `path`: its name and the mark, the name shortened (at the
// start of a character) so that the temporary name is no longer than the folder allows a name to
// be: it fits wherever the target's name fits.
std::string beside_name_start(const std::string &path) {
    long most = pathconf(folder_of(path).c_str(), _PC_NAME_MAX);
    if (most <= 0) most = NAME_MAX;
    const std::string name = name_of(path);
    const long room = most - static_cast<long>(kBesideMark.size()) - kRandomCharacters;
    std::size_t keep = std::min(name.size(), static_cast<std::size_t>(std::max(room, 1L)));
    while (keep > 1 && keep < name.size() && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
    return name.substr(0, keep) + std::string(kBesideMark);
}

mode_t new_file_mode() {
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

bool write_all(int fd, std::string_view bytes, std::string &why) {
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return failed(why, n < 0 ? errno : EIO);
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool close_checked(int fd, std::string &why) { return ::close(fd) == 0 || errno == EINTR || failed(why); }

// A temporary file beside the target, removed unless renamed into place; `lock` keeps it locked
// (a process clearing abandoned files passes it by) until then.
struct Temporary {
    std::string path;
    int lock = -1;
    ~Temporary() {
        if (!path.empty()) {
            unlink(path.c_str());
            untrack_temporary(path);
        }
        if (lock >= 0) ::close(lock);
    }
    bool create(const std::string &target) {
        const std::string start = beside_name_start(target);
        remove_abandoned(folder_of(target), start);
        lock = create_temporary(folder_of(target), start, path);
        return lock >= 0;
    }
    // Writes the bytes and closes the file, the reason when that failed.
    bool fill(std::string_view bytes, std::string &why) {
        const int fd = dup(lock);
        if (fd < 0) return failed(why);
        const bool written = write_all(fd, bytes, why);
        return close_checked(fd, why) && written;
    }
    bool rename_to(const std::string &target) {
        if (std::rename(path.c_str(), target.c_str()) != 0) return false;
        untrack_temporary(path);
        path.clear();
        return true;
    }
};

// A file that is not there yet: made beside and renamed in, or made under its own name where the
// folder takes no temporary name (a name near the limit of a path's length).
bool write_new(const std::string &path, std::string_view bytes, std::string &why) {
    Temporary temporary;
    if (temporary.create(path)) {
        fchmod(temporary.lock, new_file_mode());
        return temporary.fill(bytes, why) && (temporary.rename_to(path) || failed(why));
    }
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0) return failed(why);
    const bool written = write_all(fd, bytes, why);
    if (close_checked(fd, why) && written) return true;
    unlink(path.c_str());
    return false;
}

// The extended attributes of `from` (an access control list among them) given to `to`; false
// when one could not be.
bool copy_attributes(int from, int to) {
    const ssize_t size = flistxattr(from, nullptr, 0);
    if (size <= 0) return size == 0 || errno == ENOTSUP;
    std::string names(static_cast<std::size_t>(size), '\0');
    const ssize_t got = flistxattr(from, names.data(), names.size());
    if (got < 0) return false;
    std::string value, present;
    for (std::size_t at = 0; at < static_cast<std::size_t>(got); at += std::strlen(names.c_str() + at) + 1) {
        const char *name = names.c_str() + at;
        const ssize_t n = fgetxattr(from, name, nullptr, 0);
        if (n < 0) return false;
        value.resize(static_cast<std::size_t>(n));
        if (fgetxattr(from, name, value.data(), value.size()) != n) return false;
        present.resize(value.size());
        if (fgetxattr(to, name, present.data(), present.size()) == n && present == value) continue;
        if (fsetxattr(to, name, value.data(), value.size(), 0) != 0) return false;
    }
    return true;
}

// The temporary file made what the old one is: its owner and group (which only a process allowed
// to give them can do), its extended attributes, then its mode, set-id bits included: the owner is
// the old file's, so they stay on the owner's file.
bool made_like(int temporary, int old_fd, const struct stat &old) {
    struct stat made {};
    if (fstat(temporary, &made) != 0) return false;
    if ((made.st_uid != old.st_uid || made.st_gid != old.st_gid) && fchown(temporary, old.st_uid, old.st_gid) != 0)
        return false;
    return copy_attributes(old_fd, temporary) && fchmod(temporary, old.st_mode & 07777) == 0;
}

// The old file's own inode takes the new bytes: the room they need is taken first, so a full disk
// leaves the old bytes as they were; then they are written over it and the rest cut off. A
// file-size limit the new bytes would pass is refused before any is written, as the write would
// stop there even where the old file is longer and no room is taken.
bool write_in_place(int fd, const struct stat &old, std::string_view bytes, std::string &why) {
    const off_t old_size = old.st_size;
    const off_t new_size = static_cast<off_t>(bytes.size());
    struct rlimit limit {};
    if (getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        static_cast<rlim_t>(new_size) > limit.rlim_cur)
        return failed(why, EFBIG);
    // Where the system emulates taking room by writing, or a write fails (an I/O error, most
    // often before its first byte), the file may have grown: it is cut back to its old size.
    const auto cut_back = [&] {
        const bool cut = ftruncate(fd, old_size) == 0;
        static_cast<void>(cut);
        return false;
    };
    if (new_size > old_size) {
        if (const int error = posix_fallocate(fd, old_size, new_size - old_size)) {
            failed(why, error);
            return cut_back();
        }
    }
    if (!write_all(fd, bytes, why)) return cut_back();
    return ftruncate(fd, new_size) == 0 || failed(why);
}

// A regular file that exists, open for writing as `fd`: replaced by a temporary file where that
// keeps all it was, else written in place.
bool replace_regular(const std::string &path, int fd, std::string_view bytes, std::string &why) {
    struct stat old {};
    if (fstat(fd, &old) != 0) return failed(why);
    // Renamed over only where `path` names the file itself (not a link the system resolves).
    struct stat named {};
    if (old.st_nlink == 1 && lstat(path.c_str(), &named) == 0 && same_file(named, old)) {
        Temporary temporary;
        if (temporary.create(path) && made_like(temporary.lock, fd, old)) {
            if (!temporary.fill(bytes, why)) return false;
            if (temporary.rename_to(path)) return true;
        }
    }
    return write_in_place(fd, old, bytes, why);
}

bool write_stream(const std::string &path, std::string_view bytes, std::string &why) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return failed(why);
    const bool written = write_all(fd, bytes, why);
    return close_checked(fd, why) && written;
}

// The path that writing `target` writes: a symbolic link is followed to the name it ends in (a
// link to a missing file ends in that file's name); false with the reason (a link loop, a folder
// that may not be entered).
bool followed_path(const std::string &target, std::string &path, std::string &why) {
    path = target;
    for (int links = 0;; ++links) {
        struct stat info {};
        if (lstat(path.c_str(), &info) != 0) return errno == ENOENT || failed(why);
        if (!S_ISLNK(info.st_mode)) return true;
        if (links == kMostLinksFollowed) return failed(why, ELOOP);
        std::string to(PATH_MAX, '\0');
        const ssize_t n = readlink(path.c_str(), to.data(), to.size());
        if (n < 0) return failed(why);
        to.resize(static_cast<std::size_t>(n));
        const std::size_t slash = path.rfind('/');
        path = to.starts_with('/') || slash == std::string::npos ? to : path.substr(0, slash + 1) + to;
    }
}

enum class Written { refused, new_file, stream, regular_file };

// What writing `target` meets once its links are followed (`path`): a regular file (then open for
// writing as `fd`, a file the process may not write being refused), a FIFO or character device,
// or no file yet. A folder or any other kind of entry is refused.
Written what_is_written(const std::string &target, std::string &path, int &fd, std::string &why) {
    struct stat reached {};
    const bool reachable = stat(target.c_str(), &reached) == 0;
    if (!followed_path(target, path, why)) return Written::refused;
    struct stat info {};
    if (stat(path.c_str(), &info) != 0 || (reachable && !same_file(info, reached))) {
        if (!reachable) return errno == ENOENT ? Written::new_file : (failed(why), Written::refused);
        // A link the system resolves by itself (/dev/stdout, /proc/self/fd/N) may name what no
        // path names (a pipe, a socket, a removed file): that is written through the link.
        path = target;
        info = reached;
    }
    if (S_ISFIFO(info.st_mode) || S_ISCHR(info.st_mode)) return Written::stream;
    if (!S_ISREG(info.st_mode)) {
        why = S_ISDIR(info.st_mode) ? std::strerror(EISDIR) : kNoFile;
        return Written::refused;
    }
    fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    return fd >= 0 ? Written::regular_file : (failed(why), Written::refused);
}

}  // namespace

bool replace_contents(const std::string &target, std::string_view bytes, std::string &why) {
    std::string path;
    int fd = -1;
    switch (what_is_written(target, path, fd, why)) {
    case Written::refused: return false;
    case Written::new_file: return write_new(path, bytes, why);
    case Written::stream: return write_stream(path, bytes, why);
    case Written::regular_file: break;
    }
    const bool replaced = replace_regular(path, fd, bytes, why);
    return close_checked(fd, why) && replaced;
}

int create_temporary(const std::string &folder, const std::string &name_start, std::string &path) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = folder + "/" + name_start + std::string(kRandomCharacters, 'X');
        const int fd = mkostemp(name.data(), O_CLOEXEC);
        if (fd < 0) return -1;
        // A process clearing abandoned files may have locked (and removed) the file before this
        // one could: then another name is made.
        struct stat held {}, named {};
        if (flock(fd, LOCK_EX | LOCK_NB) == 0 && fstat(fd, &held) == 0 && lstat(name.c_str(), &named) == 0 &&
            same_file(held, named)) {
            path = name;
            track_temporary(path);
            return fd;
        }
        ::close(fd);
    }
    errno = EEXIST;
    return -1;
}

void remove_abandoned(const std::string &folder, const std::string &name_start) {
    DIR *dir = opendir(folder.c_str());
    if (dir == nullptr) return;
    const int at = dirfd(dir);
    while (const dirent *entry = readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name.size() != name_start.size() + kRandomCharacters || !name.starts_with(name_start) ||
            !std::all_of(name.begin() + name_start.size(), name.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)); }))
            continue;
        struct stat seen {};
        if (fstatat(at, entry->d_name, &seen, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(seen.st_mode) ||
            seen.st_uid != geteuid() || seen.st_nlink != 1)
            continue;
        int fd = openat(at, entry->d_name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        if (fd < 0) fd = openat(at, entry->d_name, O_WRONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        if (fd < 0) continue;
        // Locked by nobody: the process that made it has ended without removing it.
        struct stat held {}, now {};
        if (flock(fd, LOCK_EX | LOCK_NB) == 0 && fstat(fd, &held) == 0 && same_file(held, seen) &&
            fstatat(at, entry->d_name, &now, AT_SYMLINK_NOFOLLOW) == 0 && same_file(now, seen))
            unlinkat(at, entry->d_name, 0);
        ::close(fd);
    }
    closedir(dir);
}

WholeFile::~WholeFile() { discard(); }

bool WholeFile::open(const std::string &target, std::string &why) {
    discard();
    std::string path;
    int fd = -1;
    switch (what_is_written(target, path, fd, why)) {
    case Written::refused: return false;
    case Written::stream:
        direct_ = true;
        fp_ = std::fopen(path.c_str(), "w");
        return fp_ != nullptr || failed(why);
    case Written::regular_file: ::close(fd); break;
    case Written::new_file: {
        // A new file must be made in its folder, as replace_contents will make it.
        const std::string folder = folder_of(path);
        struct stat info {};
        if (stat(folder.c_str(), &info) != 0) return failed(why);
        if (!S_ISDIR(info.st_mode)) return failed(why, ENOTDIR);
        if (faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0) return failed(why);
        break;
    }
    }
    target_ = target;
    fp_ = open_memstream(&buffer_, &size_);
    return fp_ != nullptr || failed(why);
}

bool WholeFile::commit(std::string &why, int failed_write_errno) {
    const bool failed_before = std::ferror(fp_) != 0 || failed_write_errno != 0;
    errno = 0;
    const bool closed = std::fclose(fp_) == 0;
    const int close_errno = errno;
    fp_ = nullptr;
    bool done = !failed_before && closed;
    if (!done)
        why = std::strerror(failed_write_errno != 0 ? failed_write_errno : close_errno != 0 ? close_errno : EIO);
    else if (!direct_)
        done = replace_contents(target_, std::string_view(buffer_, size_), why);
    discard();
    return done;
}

void WholeFile::discard() {
    if (fp_ != nullptr) std::fclose(fp_);
    fp_ = nullptr;
    std::free(buffer_);
    buffer_ = nullptr;
    size_ = 0;
    direct_ = false;
}

bool readable_file_entry(const char *path, long long &size) {
    struct stat info {};
    if (stat(path, &info) != 0 || S_ISDIR(info.st_mode) || access(path, R_OK) != 0) return false;
    size = S_ISREG(info.st_mode) ? static_cast<long long>(info.st_size) : 0;
    return true;
}

bool read_contents(const char *path, std::string &out) {
    struct stat info {};
    if (stat(path, &info) != 0 || S_ISDIR(info.st_mode)) return false;
    std::FILE *f = std::fopen(path, "r");
    if (f == nullptr) return false;
    // Read straight into the string's own storage: a buffer on the stack would not fit a small one.
    out.clear();
    constexpr std::size_t kPiece = 65536;
    for (;;) {
        const std::size_t had = out.size();
        out.resize(had + kPiece);
        const std::size_t got = std::fread(out.data() + had, 1, kPiece, f);
        out.resize(had + got);
        if (got == 0) break;
    }
    std::fclose(f);
    return true;
}

bool standard_output_written() {
    errno = 0;
    if (std::fflush(stdout) == 0 && std::ferror(stdout) == 0) return true;
    std::fprintf(stderr, "Can't write standard output: %s\n", std::strerror(errno != 0 ? errno : EIO));
    return false;
}

}  // namespace norv::files
