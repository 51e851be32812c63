// Where a write of a path lands, found as the system's own open for writing finds it: its folder
// (open) and the entry's name there, so that a file can be made beside it and renamed over it, or
// the entry removed. The path is walked one folder at a time, each step opened from the folder
// held before it without following a link, so that every rule is decided on the very entry then
// used: a rename of any part of the path meanwhile cannot get a write or a removal past it. A link
// is judged on the folder that holds it and followed by the walk, up to the system's 40 links in
// all; a link of /proc (/proc/self/fd/N, /proc/self/cwd) is the system's own and reaches its file
// as the system's does, but one to a descriptor this process opened itself (not open when it
// started) names nothing ("No such file or directory"). Two rules hold whatever the system is set
// to: in a sticky folder others may write, another user's link is not followed and another user's
// file, FIFO, socket or device is not written, unless that user owns the folder ("Permission
// denied"); a file a link of /proc reaches is judged in the folder it was opened in, or by its
// owner alone where that folder is not known.
#pragma once

#include <sys/stat.h>

#include <string>

namespace norv::files {

struct OutputPlace {
    int folder = -1;      // the folder that holds the entry; -1 where only the system reaches it
    std::string name;     // the entry's name in folder
    int reached = -1;     // what a link of /proc at the end (/proc/self/fd/N) reaches, open as a path:
                          // written through, with no folder; or the folder a folder-only name reaches
    bool exists = false;  // whether there is an entry: `info` is what it is
    struct stat info {};

    OutputPlace() = default;
    OutputPlace(const OutputPlace &) = delete;
    OutputPlace &operator=(const OutputPlace &) = delete;
    ~OutputPlace() { clear(); }
    void clear();
};

// Finds where writing `target` lands; false with the system's reason. A path that can only name a
// folder (ending in "/", "." or "..") gets the reason the system's open gives it. With
// `follow_last` a link the path ends in is followed to the file it names; without it the link is
// the entry (a removal never goes through it).
bool find_output(const std::string &target, bool follow_last, OutputPlace &place, std::string &why);

// Whether the entry found is still the same file (nothing renamed over it since), so that it may be
// removed.
bool still_there(const OutputPlace &place);

bool same_file(const struct stat &a, const struct stat &b);

// Tells that the descriptors from `first` on, open when the process started, are closed (a web
// page closes them as it starts): a link of /proc to one of them no longer names a file of the
// user's, whatever is opened under its number since.
void descriptors_closed_from(int first);

// Whether the open file or folder `fd` is of /proc: its links are the system's own, and its files
// take what is written as it comes.
bool on_proc(int fd);

}  // namespace norv::files
