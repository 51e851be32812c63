// A file written whole (generated C, a PDF, a makefile): the new contents are made complete first,
// then replace the old ones so that the file keeps what writing it in place would have kept. A
// symbolic link stays and its target gets the text (made if missing); owner, group and mode stay;
// a file the process may not write is refused with the system's reason. Where it can, the text
// goes to a temporary file beside the target that is renamed into place once closed, so a failure
// (a full disk) leaves the old file byte for byte; where a rename would lose something (other
// hard links, a folder the process may not write, an owner it may not give), the complete text is
// written in place instead, its room taken on the disk (and the file-size limit checked) before
// the old bytes are touched. A link the system resolves by itself (/dev/stdout, /dev/fd/N) is
// written through, whatever it reaches (a pipe no path names).
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

namespace norv::files {

// Replaces the contents of `target` with `bytes` as above; false with the system's reason. A
// folder, and anything but a regular file, FIFO or character device, is refused; a FIFO or
// character device (a reader's pipe, /dev/stdout) takes the bytes as a stream.
bool replace_contents(const std::string &target, std::string_view bytes, std::string &why);

class WholeFile {
public:
    WholeFile() = default;
    ~WholeFile();  // contents not committed are dropped; the target stays as it was
    WholeFile(const WholeFile &) = delete;
    WholeFile &operator=(const WholeFile &) = delete;

    // Checks that the target can be written as replace_contents would (the reason when not) and
    // gathers what fp() receives in memory; a FIFO or character device is written directly.
    bool open(const std::string &target, std::string &why);
    std::FILE *fp() const { return fp_; }
    // Puts the contents in place; false with the reason, the target untouched, when anything
    // failed. A caller that wrote through fp() itself passes the errno of its first failed write.
    bool commit(std::string &why, int failed_write_errno = 0);
    void discard();

private:
    std::string target_;
    std::FILE *fp_ = nullptr;
    char *buffer_ = nullptr;
    std::size_t size_ = 0;
    bool direct_ = false;
};

// A new, empty file "<folder>/<name_start>XXXXXX" (six random characters) that no other process
// takes for abandoned: it is locked while its descriptor (or a duplicate) stays open, and tracked
// for removal on a signal. Its descriptor, or -1 with errno set.
int create_temporary(const std::string &folder, const std::string &name_start, std::string &path);

// Removes from `folder` the files create_temporary made with `name_start` that a process killed
// outright (SIGKILL, a power cut) left behind: regular files of this process's user, with no
// other name, that no living process holds locked.
void remove_abandoned(const std::string &folder, const std::string &name_start);

// A process stopped by a signal it can catch (interrupt, termination, hang-up, quit, a closed
// pipe, a file-size or CPU limit, an alarm) first removes every file tracked here, then the signal
// goes to what handled it before (a web page's own clean-up), or ends the process as it would
// have. A signal the process ignores stays ignored. Every temporary file of
// create_temporary is tracked while it exists.
void track_temporary(const std::string &path);
void untrack_temporary(const std::string &path);

// Whether an entry can be read as a file, judged without opening it (a FIFO without a writer
// would never answer), and the size the system records for it (0 for a FIFO or a device). A
// folder is no file.
bool readable_file_entry(const char *path, long long &size);

// The whole contents of a file, read to its end whatever its size was measured to be (a FIFO,
// /proc); false for a folder or a file that cannot be opened.
bool read_contents(const char *path, std::string &out);

// Flushes standard output; false, with the reason printed on standard error, when anything
// written to it was lost (a full disk, a reader that went away): the process then ends with a
// status other than 0.
bool standard_output_written();

}  // namespace norv::files
