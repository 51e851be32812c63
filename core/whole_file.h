// A file written whole (generated C, a PDF, a makefile): the new contents go to a temporary file
// beside the target, which replaces the target in one rename only once every byte is written
// and the file is closed. A failure (a full disk) leaves the old file byte for byte and removes
// the temporary one; its reason is the system's own text.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace norv::files {

class WholeFile {
public:
    WholeFile() = default;
    ~WholeFile();  // a temporary file not yet renamed is removed
    WholeFile(const WholeFile &) = delete;
    WholeFile &operator=(const WholeFile &) = delete;

    // Creates "<target>.XXXXXX" in the target's folder with the permissions the target has (or a
    // new file would get). A symbolic link is followed: the file it names is the one replaced. A
    // FIFO or character device (a reader's pipe, /dev/stdout) is no file to replace: it is
    // written directly.
    bool open(const std::string &target, std::string &why);
    std::FILE *fp() const { return fp_; }
    const std::string &temporary_path() const { return temporary_; }
    // Writes bytes; false with the reason when they could not all be written.
    bool write(std::string_view bytes, std::string &why);
    // Closes the temporary file and renames it over the target; false with the reason, the
    // target untouched and the temporary file removed, when anything failed. A caller that
    // wrote through fp() itself passes the errno of its first failed write, if any.
    bool commit(std::string &why, int failed_write_errno = 0);
    // Removes the temporary file; the target stays as it was.
    void discard();

private:
    std::string target_;
    std::string temporary_;
    std::FILE *fp_ = nullptr;
    bool direct_ = false;
};

// Creates "<target>.XXXXXX" beside `target` with the permissions the target has (or a new file
// would get) and tracks it for removal on a signal; its descriptor, or -1 with errno set.
int create_beside(const std::string &target, std::string &temporary);

// A process stopped by a signal it can catch (interrupt, termination, hang-up, quit, a closed
// pipe, a file-size or CPU limit) first removes every file tracked here, then ends as the signal
// would have ended it. A signal the process ignores stays ignored. Every WholeFile's temporary
// file is tracked while it exists; a tool's other temporary files join with these two.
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
