// Where a write of a path lands: each folder opened in turn and each link judged on the folder that
// holds it, with the two rules of sticky folders.
#include "output_path.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string_view>
#include <utility>

namespace norv::files {
namespace {

constexpr int kMostLinksFollowed = 40;  // as the system's own limit (ELOOP)

class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    Descriptor &operator=(Descriptor &&other) noexcept {
        reset(std::exchange(other.fd_, -1));
        return *this;
    }
    ~Descriptor() { reset(); }
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }
    void reset(int fd = -1) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_;
};

int open_path(int at, const char *path, int flags) { return openat(at, path, O_PATH | O_CLOEXEC | flags); }

// The text of the link `link` is open as (O_PATH | O_NOFOLLOW): the very link that was judged.
bool read_link(int link, std::string &text) {
    text.assign(PATH_MAX, '\0');
    const ssize_t n = readlinkat(link, "", text.data(), text.size());
    if (n < 0) return false;
    text.resize(static_cast<std::size_t>(n));
    return true;
}

// The system's protected-links, protected-regular and protected-FIFO rules, applied whatever it
// is set to and to every kind of entry but a folder: in a sticky folder others may write (its group
// or everyone), an entry of a user other than this one and the folder's owner is neither followed
// (a link) nor written (a file, FIFO, socket or device), so that no one else's entry there can
// send a write elsewhere or receive it.
bool may_use(int folder, const struct stat &entry) {
    struct stat held {};
    if (fstat(folder, &held) != 0) return false;
    if ((held.st_mode & S_ISVTX) == 0 || (held.st_mode & (S_IWGRP | S_IWOTH)) == 0) return true;
    return entry.st_uid == geteuid() || entry.st_uid == held.st_uid;
}

// One entry of `folder`, opened as itself (a link is not followed): what is judged is what is then
// used, whatever is renamed meanwhile.
int open_entry(int folder, const std::string &name, struct stat &info) {
    Descriptor entry(open_path(folder, name.c_str(), O_NOFOLLOW));
    if (entry.get() < 0 || fstat(entry.get(), &info) != 0) return -1;
    return entry.release();
}

int walk_folders(int at, std::string_view path, int &budget);

// The descriptors open when the process started and not closed by it since, one bit each, as
// many as there were: a link of /proc to one of this process's own descriptors names the user's
// file only when the user gave it (as a shell's redirect did); one the tool opened itself (its
// working file, a folder it walks) is no file of the user's, whatever its number. Where the list
// cannot be had, no descriptor is told apart.
unsigned char *gopen_at_start = nullptr;
std::size_t gbytes_noted = 0;
bool gdescriptors_known = false;

void note_open_at_start(int fd) {
    const std::size_t byte = static_cast<std::size_t>(fd) / 8;
    if (byte >= gbytes_noted) {
        const std::size_t bytes = std::max(byte + 1, 2 * gbytes_noted);
        auto *grown = static_cast<unsigned char *>(std::realloc(gopen_at_start, bytes));
        if (grown == nullptr) return;
        std::memset(grown + gbytes_noted, 0, bytes - gbytes_noted);
        gopen_at_start = grown;
        gbytes_noted = bytes;
    }
    gopen_at_start[byte] |= static_cast<unsigned char>(1U << (fd % 8));
}

// Asked of the process's own table of descriptors only: no call here reaches an open file or its
// file system (a poll, a read or a stat of one would wait on a FUSE file's server). The count of
// open descriptors is the size the system gives /proc/self/fd; a descriptor of the process's own
// duplicated at a number (F_DUPFD) lands on the lowest free number from there, so each run of open
// numbers takes two calls, and each free number after a run one F_GETFD. Where the open numbers
// are scattered so that this would take more calls than a quarter of the open descriptors (a
// listing costs less than one call a descriptor, so the walk given up adds at most about a third to
// it), or the count is not given, false: the listing is read instead.
bool note_by_table() {
    struct stat listed {};
    if (stat("/proc/self/fd", &listed) != 0 || listed.st_size <= 0) return false;
    const off_t count = listed.st_size;
    // Made after the count: it is no descriptor of the start. Closing it, or a duplicate of it,
    // reaches no file system (a path-only descriptor has no flush).
    const int own = ::open("/", O_PATH | O_CLOEXEC);
    if (own < 0) return false;
    off_t found = 0;
    long calls_left = static_cast<long>(count) / 4 + 64;
    int at = 0;
    while (found < count && (calls_left -= 2) > 0) {
        const int free_number = fcntl(own, F_DUPFD_CLOEXEC, at);
        if (free_number < 0) break;
        ::close(free_number);
        for (int fd = at; fd < free_number; ++fd) {
            if (fd == own) continue;
            note_open_at_start(fd);
            ++found;
        }
        at = free_number + 1;
        while (found < count && --calls_left > 0 && fcntl(at, F_GETFD) == -1 && at < INT_MAX) ++at;
    }
    ::close(own);
    if (found == count) return true;
    std::free(gopen_at_start);
    gopen_at_start = nullptr;
    gbytes_noted = 0;
    return false;
}

// The system's own list of the descriptors, read whole.
bool note_by_list() {
    const int list = ::open("/proc/self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (list < 0) return false;
    // Not on the stack: it runs before the check that the stack is big enough.
    alignas(8) static char entries[4096];
    for (;;) {
        const long got = syscall(SYS_getdents64, list, entries, sizeof entries);
        if (got <= 0) {
            ::close(list);
            return got == 0;
        }
        for (long at = 0; at < got;) {
            const auto *entry = reinterpret_cast<const struct dirent64 *>(entries + at);
            at += entry->d_reclen;
            char *end = nullptr;
            const long fd = std::strtol(entry->d_name, &end, 10);
            if (*end == '\0' && end != entry->d_name && fd != list) note_open_at_start(static_cast<int>(fd));
        }
    }
}

// A standard stream closed when the process starts stays closed: its number is held by a
// descriptor that can be neither read nor written (O_PATH), so that no file the process opens
// takes the number and receives what is printed (a message in the generated C); a write to it
// fails as a write to a closed descriptor does ("Bad file descriptor").
void hold_closed_standard_streams() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1) continue;
        const int held = ::open("/", O_PATH | O_CLOEXEC);
        if (held > 2) ::close(held);
    }
}

// Noted before anything of the process's own is opened: before main and before the constructors
// of the program's other objects.
__attribute__((constructor(101))) void note_descriptors_open_at_start() {
    gdescriptors_known = note_by_table() || note_by_list();
    hold_closed_standard_streams();
}

// Whether `name` in the folder of /proc `folder` is one of this process's own descriptors that
// was not open when it started: as a redirect finds a closed descriptor, there is no such file.
bool opened_by_this_process(int folder, const std::string &name) {
    // A descriptor's number has at most 10 digits (the system's limit is below 2^31).
    if (name.empty() || name.size() > 10 || name.find_first_not_of("0123456789") != std::string::npos) return false;
    const auto fd = static_cast<std::size_t>(std::stoull(name));
    if (!gdescriptors_known || (fd / 8 < gbytes_noted && (gopen_at_start[fd / 8] & (1U << (fd % 8))) != 0))
        return false;
    struct stat held {};
    if (fstat(folder, &held) != 0) return false;
    for (const char *own : {"/proc/self/fd", "/proc/thread-self/fd"}) {
        Descriptor listed(open_path(AT_FDCWD, own, O_DIRECTORY));
        struct stat info {};
        if (listed.get() >= 0 && fstat(listed.get(), &info) == 0 && same_file(info, held)) return true;
    }
    return false;
}

// The rule of sticky folders for a file that a link of /proc reaches (/proc/self/fd/N,
// /dev/stdin): judged on the folder the file was opened in, which the link's text names, while
// that folder's entry is this very file; where no folder can be known so (the file removed or
// renamed since, a folder this user cannot walk), by its owner alone. A pipe or socket that no
// folder holds ("pipe:[N]") is no entry of any folder, and a folder is not written.
bool may_use_reached(int proc_folder, const std::string &name, const struct stat &reached) {
    if (S_ISDIR(reached.st_mode) || reached.st_uid == geteuid()) return true;
    std::string text(PATH_MAX, '\0');
    const ssize_t n = readlinkat(proc_folder, name.c_str(), text.data(), text.size());
    if (n <= 0) return false;
    text.resize(static_cast<std::size_t>(n));
    if (text[0] != '/') return !S_ISREG(reached.st_mode);
    const std::size_t slash = text.rfind('/');
    int budget = kMostLinksFollowed;
    Descriptor folder(walk_folders(AT_FDCWD, std::string_view(text).substr(0, slash + 1), budget));
    struct stat there {};
    return folder.get() >= 0 &&
           fstatat(folder.get(), text.c_str() + slash + 1, &there, AT_SYMLINK_NOFOLLOW) == 0 &&
           same_file(there, reached) && may_use(folder.get(), reached);
}

// Follows the link open as `link` in `folder` to the folder it names: refused where the rule above
// forbids it. A link of /proc is the system's own (no user made it): it reaches its folder whatever
// its text says, so the system follows it.
int follow_to_folder(int folder, const std::string &name, int link, const struct stat &info, int &budget) {
    // The system counts a link before it judges it.
    if (--budget < 0) return errno = ELOOP, -1;
    if (!may_use(folder, info)) return errno = EACCES, -1;
    if (on_proc(folder)) {
        if (opened_by_this_process(folder, name)) return errno = ENOENT, -1;
        return open_path(folder, name.c_str(), O_DIRECTORY);
    }
    std::string text;
    if (!read_link(link, text)) return -1;
    if (text.empty()) return errno = ENOENT, -1;
    return walk_folders(folder, text, budget);
}

// Opens the folder `path` names from `at` (a path starting with "/" from the root), one folder at a
// time: a step is an entry of the folder held, opened without following it; a link there is judged
// on that folder and followed by this walk (its text walked in turn); ".." goes up from the folder
// actually held. -1 with the system's reason (errno) where a step fails, as its own walk would.
int walk_folders(int at, std::string_view path, int &budget) {
    Descriptor here(open_path(path.starts_with('/') ? AT_FDCWD : at, path.starts_with('/') ? "/" : ".", O_DIRECTORY));
    if (here.get() < 0) return -1;
    for (std::size_t start = 0; start < path.size();) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        const std::string step(path.substr(start, end - start));
        start = end + 1;
        if (step.empty() || step == ".") continue;
        if (step == "..") {
            here.reset(open_path(here.get(), "..", O_DIRECTORY));
            if (here.get() < 0) return -1;
            continue;
        }
        struct stat info {};
        Descriptor entry(open_entry(here.get(), step, info));
        if (entry.get() < 0) return -1;
        if (S_ISLNK(info.st_mode)) {
            Descriptor next(follow_to_folder(here.get(), step, entry.get(), info, budget));
            if (next.get() < 0) return -1;
            here = std::move(next);
        } else if (S_ISDIR(info.st_mode)) {
            here = std::move(entry);
        } else {
            return errno = ENOTDIR, -1;
        }
    }
    return here.release();
}

// Finds the place from the text of the path: 0, or the reason (an errno) the write fails, as the
// system's own open for writing finds it. Every folder is walked as above; a link the text ends
// in is judged and followed the same way. A link of /proc at the end (/proc/self/fd/N, and
// /dev/stdout through it) reaches its file as the system's link does: that file is kept open and
// written through, with no folder to make a file in.
int resolve(const std::string &target, bool follow_last, OutputPlace &place) {
    if (target.size() >= PATH_MAX) return ENAMETOOLONG;
    Descriptor at;  // the folder a link's text starts from; none: the working folder
    std::string text = target;
    int budget = kMostLinksFollowed;
    for (;;) {
        if (text.empty()) return ENOENT;
        const int from = at.get() >= 0 ? at.get() : AT_FDCWD;
        const std::size_t slash = text.rfind('/');
        const std::string folder_part = slash == std::string::npos ? "." : text.substr(0, slash + 1);
        const std::string name = slash == std::string::npos ? text : text.substr(slash + 1);
        if (name.empty() || name == "." || name == "..") {
            // Only a folder has such a name, and the system's open for writing never makes a file
            // of it: "Is a directory" once the folders before the last name are walked (that name
            // itself is not looked up before a final "/"). A folder that is there is the entry
            // found, so that a writer that keeps whatever is in its way can say so.
            const std::size_t last = text.find_last_not_of('/');
            const std::size_t before_last = last == std::string::npos ? std::string::npos : text.rfind('/', last);
            const std::string walked = last == std::string::npos          ? "/"
                                       : before_last == std::string::npos ? "."
                                       : !name.empty()                    ? folder_part
                                                                          : text.substr(0, before_last + 1);
            Descriptor folder(walk_folders(from, walked, budget));
            if (folder.get() < 0) return errno;
            const std::string last_name =
                !name.empty() ? name
                : last == std::string::npos ? "."
                : text.substr(before_last == std::string::npos ? 0 : before_last + 1,
                              last - (before_last == std::string::npos ? 0 : before_last + 1) + 1);
            Descriptor found(walk_folders(folder.get(), last_name, budget));
            if (found.get() < 0 || fstat(found.get(), &place.info) != 0) return EISDIR;
            place.reached = found.release();
            place.exists = true;
            return 0;
        }
        Descriptor folder(walk_folders(from, folder_part, budget));
        if (folder.get() < 0) return errno;
        struct stat info {};
        Descriptor entry(open_entry(folder.get(), name, info));
        if (entry.get() < 0 && errno != ENOENT) return errno;
        if (entry.get() >= 0 && S_ISLNK(info.st_mode) && follow_last) {
            if (--budget < 0) return ELOOP;
            if (!may_use(folder.get(), info)) return EACCES;
            if (on_proc(folder.get())) {
                if (opened_by_this_process(folder.get(), name)) return ENOENT;
                place.reached = open_path(folder.get(), name.c_str(), 0);
                if (place.reached < 0 || fstat(place.reached, &place.info) != 0) return errno;
                place.exists = true;
                return may_use_reached(folder.get(), name, place.info) ? 0 : EACCES;
            }
            if (!read_link(entry.get(), text)) return errno;
            at = std::move(folder);
            continue;
        }
        place.folder = folder.release();
        place.name = name;
        place.exists = entry.get() >= 0;
        place.info = info;
        return 0;
    }
}

}  // namespace

void OutputPlace::clear() {
    if (folder >= 0) ::close(folder);
    if (reached >= 0) ::close(reached);
    folder = reached = -1;
    name.clear();
    exists = false;
    info = {};
}

bool same_file(const struct stat &a, const struct stat &b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

void descriptors_closed_from(int first) {
    for (std::size_t fd = static_cast<std::size_t>(std::max(first, 0)); fd / 8 < gbytes_noted; ++fd)
        gopen_at_start[fd / 8] &= static_cast<unsigned char>(~(1U << (fd % 8)));
}

bool on_proc(int fd) {
    struct statfs system {};
    return fstatfs(fd, &system) == 0 && system.f_type == PROC_SUPER_MAGIC;
}

bool find_output(const std::string &target, bool follow_last, OutputPlace &place, std::string &why) {
    place.clear();
    int error = resolve(target, follow_last, place);
    if (error == 0 && place.folder >= 0 && place.exists && !S_ISDIR(place.info.st_mode) &&
        !S_ISLNK(place.info.st_mode) && !may_use(place.folder, place.info))
        error = EACCES;
    if (error == 0) return true;
    place.clear();
    why = std::strerror(error);
    errno = error;
    return false;
}

bool still_there(const OutputPlace &place) {
    struct stat now {};
    return place.folder >= 0 && fstatat(place.folder, place.name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
           same_file(now, place.info);
}

}  // namespace norv::files
