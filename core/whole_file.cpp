// Files written beside their target and renamed into place, and their removal on a signal.
#include "whole_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iterator>

namespace norv::files {
namespace {

constexpr int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGXFSZ, SIGXCPU};

// The handler reads only these fixed areas: a slot is in use while its first byte is not zero.
constexpr int kSlots = 4;
char tracked[kSlots][PATH_MAX];
int tracked_count = 0;
struct sigaction previous[std::size(kCleanupSignals)];

void remove_tracked_and_stop(int signal_number) {
    for (auto &slot : tracked)
        if (slot[0] != '\0') unlink(slot);
    std::signal(signal_number, SIG_DFL);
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

int create_beside(const std::string &target, std::string &temporary) {
    std::string name = target + ".XXXXXX";
    const int fd = mkstemp(name.data());
    if (fd < 0) return -1;
    temporary = name;
    track_temporary(temporary);
    struct stat old {};
    mode_t mode;
    if (stat(target.c_str(), &old) == 0) {
        mode = old.st_mode & 07777;
    } else {
        const mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    fchmod(fd, mode);
    return fd;
}

WholeFile::~WholeFile() { discard(); }

bool WholeFile::open(const std::string &target, std::string &why) {
    discard();
    target_ = target;
    struct stat existing {};
    direct_ = stat(target.c_str(), &existing) == 0 && (S_ISFIFO(existing.st_mode) || S_ISCHR(existing.st_mode));
    if (direct_) {
        fp_ = std::fopen(target.c_str(), "w");
        if (fp_ == nullptr) why = std::strerror(errno);
        return fp_ != nullptr;
    }
    struct stat link {};
    if (lstat(target.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
        if (char *real = realpath(target.c_str(), nullptr)) {
            target_ = real;
            std::free(real);
        }
    }
    const int fd = create_beside(target_, temporary_);
    if (fd < 0) {
        why = std::strerror(errno);
        return false;
    }
    fp_ = fdopen(fd, "w");
    if (fp_ == nullptr) {
        why = std::strerror(errno);
        ::close(fd);
        discard();
        return false;
    }
    return true;
}

bool WholeFile::write(std::string_view bytes, std::string &why) {
    if (bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), fp_) == bytes.size()) return true;
    why = std::strerror(errno);
    return false;
}

bool WholeFile::commit(std::string &why, int failed_write_errno) {
    const bool failed_before = std::ferror(fp_) != 0 || failed_write_errno != 0;
    errno = 0;
    const bool closed = std::fclose(fp_) == 0;
    const int close_errno = errno;
    fp_ = nullptr;
    if (failed_before || !closed) {
        const int reason = failed_write_errno != 0 ? failed_write_errno : close_errno != 0 ? close_errno : EIO;
        why = std::strerror(reason);
        discard();
        return false;
    }
    if (direct_) return true;
    if (std::rename(temporary_.c_str(), target_.c_str()) != 0) {
        why = std::strerror(errno);
        discard();
        return false;
    }
    untrack_temporary(temporary_);
    temporary_.clear();
    return true;
}

void WholeFile::discard() {
    if (fp_ != nullptr) std::fclose(fp_);
    fp_ = nullptr;
    if (temporary_.empty()) return;
    unlink(temporary_.c_str());
    untrack_temporary(temporary_);
    temporary_.clear();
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
