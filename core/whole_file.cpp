// Files replaced whole, the temporary files beside them, and their removal on a signal.
#include "whole_file.h"

#include "output_path.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iterator>
#include <vector>

namespace norv::files {

namespace {
std::vector<FileIdentity> program_files;
}

void note_program_input(const struct stat &file) {
    for (const FileIdentity &known : program_files)
        if (known.device == file.st_dev && known.inode == file.st_ino) return;
    program_files.push_back({file.st_dev, file.st_ino});
}

const std::vector<FileIdentity> &program_inputs() { return program_files; }
namespace {

// SIGALRM among them: a web page ends itself by it (its time limit, its parent's end).
constexpr int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGXFSZ, SIGXCPU, SIGALRM};

// The handler reads only these fixed areas: a slot is in use while the first byte of its name is
// not zero. A file is named by the folder it was made in (a descriptor) and its name there.
constexpr int kSlots = 4;
struct TrackedFile {
    int folder;
    char name[PATH_MAX];
};
TrackedFile tracked[kSlots];
int tracked_count = 0;
struct sigaction previous[std::size(kCleanupSignals)];

// Removes the tracked files, then hands the signal to what handled it before (a page's own
// clean-up, or the default action that ends the process): it is blocked here, so it comes to that
// handler as this one returns.
void remove_tracked_and_stop(int signal_number) {
    for (auto &slot : tracked)
        if (slot.name[0] != '\0') unlinkat(slot.folder, slot.name, 0);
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

// Takes a free slot for the file; the caller has blocked the signals.
void add_tracked(int folder, const std::string &name) {
    if (name.empty() || name.size() >= PATH_MAX) return;
    for (auto &slot : tracked) {
        if (slot.name[0] != '\0') continue;
        slot.folder = folder;
        std::memcpy(slot.name, name.c_str(), name.size() + 1);
        if (tracked_count++ == 0) {
            struct sigaction action {};
            action.sa_handler = remove_tracked_and_stop;
            sigemptyset(&action.sa_mask);
            for (std::size_t k = 0; k < std::size(kCleanupSignals); ++k) {
                sigaction(kCleanupSignals[k], nullptr, &previous[k]);
                if (previous[k].sa_handler != SIG_IGN) sigaction(kCleanupSignals[k], &action, nullptr);
            }
        }
        return;
    }
}

}  // namespace

void track_temporary(int folder, const std::string &name) {
    block_signals(true);
    add_tracked(folder, name);
    block_signals(false);
}

void untrack_temporary(int folder, const std::string &name) {
    block_signals(true);
    for (auto &slot : tracked) {
        if (slot.name[0] == '\0' || slot.folder != folder || name != slot.name) continue;
        slot.name[0] = '\0';
        if (--tracked_count == 0)
            for (std::size_t k = 0; k < std::size(kCleanupSignals); ++k)
                sigaction(kCleanupSignals[k], &previous[k], nullptr);
        break;
    }
    block_signals(false);
}

namespace {

constexpr int kRandomCharacters = 6;
// What marks a name beside a target as one of our temporary files, to be told from the user's.
constexpr std::string_view kBesideMark = ".norvtmp-";
constexpr const char *kNoFile = "not a regular file, FIFO or character device";

bool failed(std::string &why, int error = errno) {
    why = std::strerror(error);
    errno = error;
    return false;
}

void close_open(int &fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

std::string random_characters() {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char bytes[kRandomCharacters] = {};
    if (getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
        // No random source yet (early at boot): the clock and the process tell names apart.
        static unsigned long long mixed = 0;
        timespec now {};
        clock_gettime(CLOCK_REALTIME, &now);
        mixed = mixed * 6364136223846793005ULL + static_cast<unsigned long long>(now.tv_nsec) +
                static_cast<unsigned long long>(getpid());
        for (int k = 0; k < kRandomCharacters; ++k) bytes[k] = static_cast<unsigned char>(mixed >> (8 * k + 8));
    }
    std::string text;
    for (unsigned char b : bytes) text.push_back(kAlphabet[b % (sizeof kAlphabet - 1)]);
    return text;
}

// Makes the file `name` in `folder`, new (never an entry that is there), tracked for removal on a
// signal from the moment it exists. `mode` goes through the umask or the folder's default access
// list, as for any new file.
int create_tracked(int folder, const std::string &name, mode_t mode) {
    block_signals(true);
    const int fd =
        openat(folder, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, mode);
    const int error = errno;
    if (fd >= 0) add_tracked(folder, name);
    block_signals(false);
    errno = error;
    return fd;
}

// The start of the temporary name for `name` in `folder`: the name and the mark, the name
// shortened (at the start of a character) so that the temporary name is no longer than the folder
// allows a name to be: it fits wherever the target's name fits.
std::string beside_name_start(int folder, const std::string &name) {
    long most = fpathconf(folder, _PC_NAME_MAX);
    if (most <= 0) most = NAME_MAX;
    const long room = most - static_cast<long>(kBesideMark.size()) - kRandomCharacters;
    std::size_t keep = std::min(name.size(), static_cast<std::size_t>(std::max(room, 1L)));
    while (keep > 1 && keep < name.size() && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
    return name.substr(0, keep) + std::string(kBesideMark);
}

bool write_all_at(int fd, const char *bytes, std::size_t size, off_t at, std::string &why) {
    for (std::size_t done = 0; done < size;) {
        const ssize_t n = ::pwrite(fd, bytes + done, size - done, at + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return failed(why, n < 0 ? errno : EIO);
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// The extended attributes of `to` made exactly those of `from`: an access control list among
// them, and none that `to` took from its folder (a default access list) when it was made. One the
// system does not let this user give or take is passed by, as the owner is.
void same_attributes(int from, int to) {
    const auto names_of = [](int fd) {
        std::string names;
        const ssize_t size = flistxattr(fd, nullptr, 0);
        if (size <= 0) return names;
        names.resize(static_cast<std::size_t>(size));
        const ssize_t got = flistxattr(fd, names.data(), names.size());
        names.resize(got < 0 ? 0 : static_cast<std::size_t>(got));
        return names;
    };
    const std::string wanted = names_of(from);
    const std::string present = names_of(to);
    const auto each = [](const std::string &names, auto &&act) {
        for (std::size_t at = 0; at < names.size(); at += std::strlen(names.c_str() + at) + 1) act(names.c_str() + at);
    };
    each(present, [&](const char *name) {
        bool kept = false;
        each(wanted, [&](const char *w) { kept = kept || std::strcmp(w, name) == 0; });
        if (!kept) fremovexattr(to, name);
    });
    std::string value;
    each(wanted, [&](const char *name) {
        const ssize_t n = fgetxattr(from, name, nullptr, 0);
        if (n < 0) return;
        value.resize(static_cast<std::size_t>(n));
        if (fgetxattr(from, name, value.data(), value.size()) == n)
            fsetxattr(to, name, value.data(), value.size(), 0);
    });
}

// The temporary file made what the old one is, as far as the system lets this user: its owner and
// group, its extended attributes, then its mode. A set-id bit stays only with the owner or group
// it was given for, never moving to another's file.
void made_like(int temporary, int old_fd) {
    struct stat old {}, made {};
    if (fstat(old_fd, &old) != 0 || fstat(temporary, &made) != 0) return;
    if ((made.st_uid != old.st_uid || made.st_gid != old.st_gid) &&
        fchown(temporary, old.st_uid, old.st_gid) != 0 && fchown(temporary, static_cast<uid_t>(-1), old.st_gid) != 0) {
        // Neither owner nor group could be given: the file stays the user's.
    }
    fstat(temporary, &made);
    same_attributes(old_fd, temporary);
    mode_t mode = old.st_mode & 07777;
    if (made.st_uid != old.st_uid) mode &= ~static_cast<mode_t>(S_ISUID);
    if (made.st_gid != old.st_gid) mode &= ~static_cast<mode_t>(S_ISGID);
    fchmod(temporary, mode);
}

// A wait on another process ends after kLongestWaitSeconds: it is measured on the monotonic clock
// and polled, so no signal or setting of the system can make it longer.
class Deadline {
public:
    Deadline() { clock_gettime(CLOCK_MONOTONIC, &end_); end_.tv_sec += kLongestWaitSeconds; }
    // Pauses a moment; false once the time is up.
    bool pause() const {
        timespec now {};
        clock_gettime(CLOCK_MONOTONIC, &now);
        if (now.tv_sec > end_.tv_sec || (now.tv_sec == end_.tv_sec && now.tv_nsec >= end_.tv_nsec)) return false;
        const timespec moment{0, 20 * 1000 * 1000};
        nanosleep(&moment, nullptr);
        return true;
    }

private:
    timespec end_ {};
};

// Takes this writer's turn on the file (an exclusive lock). Anyone who can open the file, even
// only to read it, can hold the lock: a turn not given within the longest wait is refused, the
// file untouched. A file system without locks ("not supported") is written without turns.
bool take_turn(int fd, std::string &why) {
    const Deadline deadline;
    for (;;) {
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK) return true;
        if (!deadline.pause()) {
            why = "another process has held a lock on it for " + std::to_string(kLongestWaitSeconds) + " seconds";
            errno = EWOULDBLOCK;
            return false;
        }
    }
}

// The old file's own inode takes the new bytes from `from`: the room they need is taken first, so
// a full disk leaves the old bytes as they were; then they are written over it and the rest cut
// off. A kill while they are written leaves the file part new, part old. A file-size limit the new
// bytes would pass is refused before any is written, as the write would stop there even where the
// old file is longer and no room is taken. Writers of one file take turns, each holding a lock on
// it from the first byte to the cut, so the file ends as one writer's whole text (a reader, who
// takes no lock, may meanwhile read a mix).
bool write_in_place(int fd, int from, std::string &why) {
    if (!take_turn(fd, why)) return false;
    struct Unlock {
        int fd;
        ~Unlock() { flock(fd, LOCK_UN); }
    } const unlock{fd};
    struct stat old {}, made {};
    if (fstat(fd, &old) != 0 || fstat(from, &made) != 0) return failed(why);
    const off_t old_size = old.st_size;
    const off_t new_size = made.st_size;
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
    std::vector<char> piece(65536);
    for (off_t at = 0; at < new_size;) {
        const ssize_t got = ::pread(from, piece.data(), piece.size(), at);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            failed(why, got < 0 ? errno : EIO);
            return cut_back();
        }
        if (!write_all_at(fd, piece.data(), static_cast<std::size_t>(got), at, why)) return cut_back();
        at += got;
    }
    return ftruncate(fd, new_size) == 0 || failed(why);
}

// Opens the entry found for writing, relative to the folder it was found in (a link not
// followed), or through the link of /proc that reached it. A FIFO is opened without waiting for a
// reader: one that no process reads within the longest wait is refused. The descriptor then
// blocks as any other.
int open_for_writing(const OutputPlace &place, std::string &why) {
    constexpr int kFlags = O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    const std::string through = place.folder >= 0 ? std::string() : "/proc/self/fd/" + std::to_string(place.reached);
    const auto attempt = [&] {
        return place.folder >= 0 ? openat(place.folder, place.name.c_str(), kFlags | O_NOFOLLOW)
                                 : ::open(through.c_str(), kFlags);
    };
    // Waited out as a redirect waits: a FIFO without a reader, and a file under another process's
    // lease while the lease is being broken (its holder is told to give it up).
    const auto waiting = [&] {
        return (errno == ENXIO && S_ISFIFO(place.info.st_mode)) || (errno == EWOULDBLOCK && S_ISREG(place.info.st_mode));
    };
    const Deadline deadline;
    int fd = attempt();
    while (fd < 0 && waiting() && deadline.pause()) fd = attempt();
    if (fd < 0) {
        const std::string seconds = std::to_string(kLongestWaitSeconds) + " seconds";
        if (errno == ENXIO && S_ISFIFO(place.info.st_mode))
            why = "no process has opened this FIFO to read it for " + seconds;
        else if (errno == EWOULDBLOCK && S_ISREG(place.info.st_mode))
            why = "another process has not given up its lease on it for " + seconds;
        else
            failed(why);
        return -1;
    }
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        failed(why);
        ::close(fd);
        return -1;
    }
    return fd;
}

enum class Written { refused, new_file, stream, regular_file };

// What writing `target` meets: a regular file (then open for writing as `fd`, a file the process
// may not write being refused), a FIFO or character device (open as `fd`), or no file yet. A
// folder or any other kind of entry is refused, and so is a file `kept` keeps. A regular file that
// only a link of the system reaches has no place to be renamed in (place.folder is then -1).
Written what_is_written(const std::string &target, const Kept &kept, OutputPlace &place, int &fd, std::string &why,
                        int tries_left = 100) {
    if (!find_output(target, true, place, why)) return Written::refused;
    if (!place.exists) return Written::new_file;
    const struct stat &info = place.info;
    const auto refuse = [&](std::string_view reason) {
        why = reason;
        return Written::refused;
    };
    if (kept.all_but_regular_files && !S_ISREG(info.st_mode)) return refuse(kKeptNotRegular);
    if (S_ISDIR(info.st_mode)) return refuse(std::strerror(EISDIR));
    if (!S_ISREG(info.st_mode) && !S_ISFIFO(info.st_mode) && !S_ISCHR(info.st_mode)) return refuse(kNoFile);
    for (const FileIdentity &input : kept.inputs)
        if (input.device == info.st_dev && input.inode == info.st_ino) return refuse(kKeptInput);
    fd = open_for_writing(place, why);
    if (fd < 0) return Written::refused;
    struct stat opened {};
    if (fstat(fd, &opened) != 0 || !same_file(opened, info)) {
        // Renamed over since it was found (another writer's new file): what was checked is not
        // what would be written, so the path is taken again.
        close_open(fd);
        if (tries_left == 0) return failed(why, EAGAIN), Written::refused;
        return what_is_written(target, kept, place, fd, why, tries_left - 1);
    }
    // A file of /proc (/proc/self/comm) is no store of bytes to replace: it takes them as they
    // come, as a redirect gives them.
    return S_ISREG(info.st_mode) && !on_proc(fd) ? Written::regular_file : Written::stream;
}

bool mounted_over(int folder, const std::string &name) {
    struct statx info {};
    return statx(folder, name.c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_BASIC_STATS, &info) == 0 &&
           (info.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0 && (info.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
}

// Whether the folder is append-only: an entry made there can never be removed or renamed, so
// no file is made there that would have to be (a temporary file), only the file itself.
bool keeps_every_entry(int folder) {
    struct statx info {};
    return statx(folder, "", AT_EMPTY_PATH, STATX_BASIC_STATS, &info) == 0 &&
           (info.stx_attributes_mask & info.stx_attributes & STATX_ATTR_APPEND) != 0;
}

// A file the new bytes are gathered in where they are to be written in place: it has no name, so
// nothing is left of it whatever ends the process.
int unnamed_file() { return memfd_create("norv-whole-file", MFD_CLOEXEC); }

}  // namespace

int create_temporary(int folder, const std::string &name_start, mode_t mode, std::string &name) {
    name.clear();
    if (keeps_every_entry(folder)) return errno = EPERM, -1;  // it could not be removed again
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = name_start + random_characters();
        const int fd = create_tracked(folder, name, mode);
        if (fd >= 0) return fd;
        if (errno != EEXIST) break;
    }
    name.clear();
    return -1;
}

bool replace_contents(const std::string &target, std::string_view bytes, std::string &why, const Kept &kept) {
    WholeFile whole;
    if (!whole.open(target, why, kept)) return false;
    errno = 0;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), whole.fp()) == bytes.size();
    return whole.commit(why, written ? 0 : errno != 0 ? errno : EIO);
}

WholeFile::~WholeFile() { discard(); }

bool WholeFile::open(const std::string &target, std::string &why, const Kept &kept) {
    discard();
    OutputPlace place;
    int fd = -1;
    switch (what_is_written(target, kept, place, fd, why)) {
    case Written::refused: return false;
    case Written::stream:
        direct_ = true;
        fp_ = fdopen(fd, "w");
        if (fp_ == nullptr) ::close(fd);
        return fp_ != nullptr || failed(why);
    case Written::regular_file:
        old_ = fd;
        // A file mounted over the name (a bind mount) cannot be renamed over: said now, before
        // anything is written, rather than once the whole text is made.
        if (place.folder >= 0 && mounted_over(place.folder, place.name)) return failed(why, EBUSY), discard(), false;
        break;
    case Written::new_file: break;
    }
    std::swap(folder_, place.folder);
    name_ = place.name;
    if (folder_ >= 0) {
        // A new file gets what any new file there gets (the umask, or the folder's default access
        // list); a replacing one stays private to the user until it is made like the old one.
        temporary_fd_ = create_temporary(folder_, beside_name_start(folder_, name_), old_ >= 0 ? 0600 : 0666, temporary_);
        if (temporary_fd_ < 0 && old_ < 0 && errno == ENAMETOOLONG) {
            // The folder takes no longer name (a path near the system's limit): made under its own.
            temporary_fd_ = create_tracked(folder_, name_, 0666);
            if (temporary_fd_ >= 0) temporary_ = name_;
            made_new_ = temporary_fd_ >= 0;
        }
        // No file can be made in the folder (the user may not write it, or it is append-only): an
        // old file is written in place. In an append-only folder a new file is made under its own
        // name once its text is whole, as a redirect makes it.
        const int error = errno;
        const bool in_place = old_ >= 0 && (error == EACCES || error == EPERM || error == ENAMETOOLONG);
        made_at_commit_ = temporary_fd_ < 0 && old_ < 0 && keeps_every_entry(folder_);
        if (temporary_fd_ < 0 && !in_place && !made_at_commit_) return failed(why, error), discard(), false;
    }
    if (temporary_fd_ < 0 && (temporary_fd_ = unnamed_file()) < 0) return failed(why), discard(), false;
    const int writer = dup(temporary_fd_);
    fp_ = writer < 0 ? nullptr : fdopen(writer, "w");
    if (fp_ != nullptr) return true;
    if (writer >= 0) ::close(writer);
    failed(why);
    discard();
    return false;
}

bool WholeFile::commit(std::string &why, int failed_write_errno) {
    const bool failed_before = std::ferror(fp_) != 0 || failed_write_errno != 0;
    errno = 0;
    const bool closed = std::fclose(fp_) == 0;
    const int close_errno = errno;
    fp_ = nullptr;
    bool done = !failed_before && closed;
    if (!done)
        failed(why, failed_write_errno != 0 ? failed_write_errno : close_errno != 0 ? close_errno : EIO);
    else if (!direct_)
        done = put_in_place(why);
    discard();
    return done;
}

// The gathered bytes replace the old file: the temporary file beside it is renamed over it (a
// hard link's other name keeps the old bytes), or, where no rename can be made, they are written
// over the old file in place.
bool WholeFile::put_in_place(std::string &why) {
    if (made_new_) {
        untrack_temporary(folder_, temporary_);
        temporary_.clear();
        return true;
    }
    if (made_at_commit_) {
        old_ = openat(folder_, name_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666);
        if (old_ < 0) return failed(why);
        // The folder keeps what is made there: a write that fails now leaves the file, as a
        // redirect's would be left.
        return write_in_place(old_, temporary_fd_, why);
    }
    if (!temporary_.empty()) {
        if (old_ >= 0) made_like(temporary_fd_, old_);
        if (renameat(folder_, temporary_.c_str(), folder_, name_.c_str()) == 0) {
            untrack_temporary(folder_, temporary_);
            temporary_.clear();
            return true;
        }
        // A sticky folder lets only the file's owner rename over it: a file of the folder's owner
        // that this user may write is written in place.
        if (old_ < 0 || (errno != EPERM && errno != EACCES)) return failed(why);
    }
    return write_in_place(old_, temporary_fd_, why);
}

void WholeFile::discard() {
    const int error = errno;
    if (fp_ != nullptr) std::fclose(fp_);
    fp_ = nullptr;
    if (!temporary_.empty()) {
        unlinkat(folder_, temporary_.c_str(), 0);
        untrack_temporary(folder_, temporary_);
        temporary_.clear();
    }
    close_open(temporary_fd_);
    close_open(old_);
    close_open(folder_);
    name_.clear();
    direct_ = false;
    made_new_ = false;
    made_at_commit_ = false;
    errno = error;
}

bool readable_file_entry(const char *path, long long &size) {
    struct stat info {};
    if (stat(path, &info) != 0 || S_ISDIR(info.st_mode) || access(path, R_OK) != 0) return false;
    size = S_ISREG(info.st_mode) ? static_cast<long long>(info.st_size) : 0;
    return true;
}

bool read_contents(const char *path, std::string &out) {
    struct stat info {};
    if (stat(path, &info) != 0) return false;
    if (S_ISDIR(info.st_mode)) return errno = EISDIR, false;
    std::FILE *f = std::fopen(path, "r");
    if (f == nullptr) return false;
    errno = 0;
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
    // A read that fails (an I/O error, /proc/self/mem) is no end of the file.
    const int error = std::ferror(f) != 0 ? (errno != 0 ? errno : EIO) : 0;
    std::fclose(f);
    errno = error;
    return error == 0;
}

namespace {
int gfirst_output_error = 0;
}  // namespace

void note_standard_output_error() {
    if (gfirst_output_error == 0) gfirst_output_error = errno;
}

bool flush_standard_output() {
    errno = 0;
    if (std::fflush(stdout) == 0) return true;
    note_standard_output_error();
    return false;
}

bool standard_output_written() {
    if (flush_standard_output() && std::ferror(stdout) == 0) return true;
    // Said once, however many ways out of the process ask.
    static bool said = false;
    if (!said)
        std::fprintf(stderr, "Can't write standard output: %s\n",
                     std::strerror(gfirst_output_error != 0 ? gfirst_output_error : EIO));
    said = true;
    return false;
}

}  // namespace norv::files
