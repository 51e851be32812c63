// Where a write of a path lands: each folder opened in turn and each link judged on the folder that
// holds it, with the two rules of sticky folders.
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
// is set to and to every kind of entry but a folder: in a sticky folder others may write, an entry
// of a user other than this one and the folder's owner is neither followed (a link) nor written
// (a file, FIFO, socket or device), so that no one else's entry there can send a write elsewhere
// or receive it.
bool may_use(int folder, const struct stat &entry) {
    struct stat held {};
    if (fstat(folder, &held) != 0) return false;
    if ((held.st_mode & (S_ISVTX | S_IWOTH)) != (S_ISVTX | S_IWOTH)) return true;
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

// Follows the link open as `link` in `folder` to the folder it names: refused where the rule above
// forbids it. A link of /proc is the system's own (no user made it): it reaches its folder whatever
// its text says, so the system follows it.
int follow_to_folder(int folder, const std::string &name, int link, const struct stat &info, int &budget) {
    // The system counts a link before it judges it.
    if (--budget < 0) return errno = ELOOP, -1;
    if (!may_use(folder, info)) return errno = EACCES, -1;
    if (on_proc(folder)) return open_path(folder, name.c_str(), O_DIRECTORY);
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
                place.reached = open_path(folder.get(), name.c_str(), 0);
                if (place.reached < 0 || fstat(place.reached, &place.info) != 0) return errno;
                place.exists = true;
                return 0;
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
