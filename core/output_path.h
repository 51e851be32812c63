// Where a write of a path lands, found as the system's own open for writing finds it: its folder
// (open) and the entry's name there, so that a file can be made beside it and renamed over it, or
// the entry removed. The system resolves every folder on the way (links, "..", /proc's links,
// name limits); only a link the path ends in is followed here, one at a time, as the system would
// follow it, and what is found is checked against the system's own resolution of the whole path
// by identity (device and inode). Two rules hold whatever the system is set to: in a sticky folder
// others may write, another user's link is not followed and another user's file is not written,
// unless that user owns the folder ("Permission denied").
#pragma once

#include <sys/stat.h>

#include <string>

namespace norv::files {

struct OutputPlace {
    int folder = -1;      // the folder that holds the entry; -1 where only the system reaches it
    std::string name;     // the entry's name in folder
    int reached = -1;     // what a link of the system (/proc/self/fd/N) reaches, open as a path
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

}  // namespace norv::files
