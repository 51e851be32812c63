// Where a write of a path lands: the system's own resolution, and the two rules of sticky folders.
#include "output_path.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string_view>
#include <utility>

namespace norv::files {
namespace {

constexpr int kMostLinksFollowed = 40;  // as the system's own limit (ELOOP)
// What was found keeps differing from the system's own resolution only while other writers rename
// over the entry again and again; past this many tries the write gives up.
constexpr int kMostTries = 100;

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

bool on_proc(int folder) {
    struct statfs system {};
    return fstatfs(folder, &system) == 0 && system.f_type == PROC_SUPER_MAGIC;
}

bool read_link(int folder, const std::string &name, std::string &text) {
    text.assign(PATH_MAX, '\0');
    const ssize_t n = readlinkat(folder, name.c_str(), text.data(), text.size());
    if (n < 0) return false;
    text.resize(static_cast<std::size_t>(n));
    return true;
}

// The system's protected-links and protected-regular rules, applied whatever it is set to: in a
// sticky folder others may write, an entry of a user other than this one and the folder's owner
// is neither followed (a link) nor written (a file), so that no one else's entry there can send a
// write elsewhere or receive it.
bool may_use(int folder, const struct stat &entry) {
    struct stat held {};
    if (fstat(folder, &held) != 0) return false;
    if ((held.st_mode & (S_ISVTX | S_IWOTH)) != (S_ISVTX | S_IWOTH)) return true;
    return entry.st_uid == geteuid() || entry.st_uid == held.st_uid;
}

// Whether a link the system follows on the way along the folders of `path` (from `at`) is one the
// rule above forbids. The walk only looks: every step is the system's own (a link, "..", a link of
// /proc opened by it), so it goes where the system's resolution goes, and a step it cannot take
// ends it, the system's open then giving the reason.
bool forbidden_link_on(int at, std::string_view path, int &budget) {
    Descriptor here(open_path(path.starts_with('/') ? AT_FDCWD : at, path.starts_with('/') ? "/" : ".", O_DIRECTORY));
    if (here.get() < 0) return false;
    for (std::size_t start = 0; start < path.size();) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        const std::string step(path.substr(start, end - start));
        start = end + 1;
        if (step.empty() || step == ".") continue;
        int flags = O_DIRECTORY | O_NOFOLLOW;
        struct stat info {};
        if (step != "..") {
            if (fstatat(here.get(), step.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return false;
            if (S_ISLNK(info.st_mode)) {
                if (!may_use(here.get(), info)) return true;
                if (--budget < 0) return false;
                // A link of /proc reaches its file whatever its text says, and no user made it.
                if (!on_proc(here.get())) {
                    std::string text;
                    if (!read_link(here.get(), step, text)) return false;
                    if (forbidden_link_on(here.get(), text, budget)) return true;
                }
                flags = O_DIRECTORY;
            }
        }
        Descriptor next(open_path(here.get(), step.c_str(), flags));
        if (next.get() < 0) return false;
        here = std::move(next);
    }
    return false;
}

// Finds the place from the text of the path: 0, or the reason (an errno) the write fails. Each
// folder is opened by the system; a link the text ends in is followed here, its own text read
// from the folder that holds it, as the system follows it. A link of /proc (/proc/self/fd/N) is
// followed by the system too: the file it reaches is kept, and its text is followed only to find
// a name for that file, whatever it leads to.
int resolve(const std::string &target, bool follow_last, OutputPlace &place) {
    if (target.size() >= PATH_MAX) return ENAMETOOLONG;
    Descriptor at;  // the folder a link's text starts from; none: the working folder
    std::string text = target;
    int budget = kMostLinksFollowed;
    const auto fail = [&](int error) { return place.reached >= 0 ? 0 : error; };
    for (;;) {
        if (text.empty()) return fail(ENOENT);
        const int from = at.get() >= 0 ? at.get() : AT_FDCWD;
        const std::size_t slash = text.rfind('/');
        const std::string folder_part = slash == std::string::npos ? "." : text.substr(0, slash + 1);
        const std::string name = slash == std::string::npos ? text : text.substr(slash + 1);
        const bool folder_only = name.empty() || name == "." || name == "..";
        // A name before a final "/" is never looked up by the system's open for writing: the
        // folders walked end before it.
        const std::size_t last = text.find_last_not_of('/');
        const std::size_t before_last = last == std::string::npos ? 0 : text.rfind('/', last);
        const std::string walked = !name.empty()                 ? folder_part
                                   : last == std::string::npos   ? "/"
                                   : before_last == std::string::npos ? "."
                                                                      : text.substr(0, before_last + 1);
        if (place.reached < 0 && forbidden_link_on(from, walked, budget)) return EACCES;
        if (folder_only) {
            if (place.reached >= 0) return 0;
            if (budget < 0) return ELOOP;
            // Only a folder has such a name: the system's own open for writing says why (it never
            // makes a file of it). A folder that is there is the entry found, so that a writer
            // that keeps whatever is in its way can say so.
            const int fd = openat(from, text.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
            if (fd >= 0) ::close(fd);
            const int error = fd >= 0 ? EISDIR : errno;
            Descriptor folder(error == EISDIR ? open_path(from, text.c_str(), O_DIRECTORY) : -1);
            if (folder.get() < 0 || fstat(folder.get(), &place.info) != 0) return error;
            place.reached = folder.release();
            place.exists = true;
            return 0;
        }
        Descriptor folder(open_path(from, folder_part.c_str(), O_DIRECTORY));
        if (folder.get() < 0) return fail(errno);
        struct stat info {};
        const bool exists = fstatat(folder.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
        if (!exists && errno != ENOENT) return fail(errno);
        if (exists && S_ISLNK(info.st_mode) && follow_last) {
            if (!may_use(folder.get(), info)) return fail(EACCES);
            if (--budget < 0) return fail(ELOOP);
            if (on_proc(folder.get())) {
                const int reached = open_path(folder.get(), name.c_str(), 0);
                if (reached < 0) return fail(errno);
                if (place.reached >= 0) ::close(place.reached);
                place.reached = reached;
            }
            if (!read_link(folder.get(), name, text)) return fail(errno);
            at = std::move(folder);
            continue;
        }
        place.folder = folder.release();
        place.name = name;
        place.exists = exists;
        place.info = info;
        return 0;
    }
}

// Checks the place against the system's own resolution of the whole path: 0 where they are the
// same file, or both no file (a file reached only through a link of /proc then becomes the
// place, without a folder); the system's reason where it refuses the path (more links than it
// follows in all); -1 where they differ (renamed meanwhile).
int agree(const std::string &target, bool follow_last, OutputPlace &place) {
    const Descriptor system(open_path(AT_FDCWD, target.c_str(), follow_last ? 0 : O_NOFOLLOW));
    if (system.get() < 0) {
        if (errno != ENOENT) return errno;
        return place.exists || place.reached >= 0 ? -1 : 0;
    }
    struct stat found {}, reached {};
    if (fstat(system.get(), &found) != 0) return errno;
    if (place.exists && same_file(place.info, found)) return 0;
    if (place.reached < 0 || fstat(place.reached, &reached) != 0 || !same_file(reached, found)) return -1;
    if (place.folder >= 0) ::close(place.folder);
    place.folder = -1;
    place.name.clear();
    place.exists = true;
    place.info = found;
    return 0;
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

bool find_output(const std::string &target, bool follow_last, OutputPlace &place, std::string &why) {
    int error = EAGAIN;
    for (int tries = 0; tries < kMostTries && error != 0; ++tries) {
        place.clear();
        error = resolve(target, follow_last, place);
        if (error == 0) error = agree(target, follow_last, place);
        if (error == 0 && place.folder >= 0 && place.exists && S_ISREG(place.info.st_mode) &&
            !may_use(place.folder, place.info))
            error = EACCES;
        if (error > 0) break;
        if (error < 0) error = EAGAIN;
    }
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
