// A file written whole (generated C, a PDF, a makefile) is always its old bytes or its new ones,
// whatever is killed or runs at once: the new contents go to a temporary file beside it, made like
// the old file (owner and group as far as the system lets this user give them, mode, extended
// attributes and access list, nothing the folder would add), then renamed over it; another hard
// link keeps the old bytes. The path means what the system's own open makes of it
// (core/output_path.h): a symbolic link stays and its target gets the text (made if missing), but
// in a sticky folder others may write, another user's link is not followed nor another user's file
// written; a file the process may not write is refused with the system's reason. Only where no
// file can be made beside it (a folder the user may not write, a sticky folder where the file is
// the folder owner's) is the complete text written in place, its room taken on the disk before the
// old bytes are touched, writers of one file taking turns under a lock on it (a turn not given
// within kLongestWaitSeconds is refused); in an append-only folder, where no temporary file could
// be removed again, an old file is written in place and a new one made whole under its own name.
// A file under another process's lease is written once the lease is given up, within
// kLongestWaitSeconds. A link the system resolves by itself (/dev/stdout,
// /dev/fd/N) is written through the descriptor it names, whatever it reaches: a pipe no path names
// as a stream, a file in place, keeping its inode. Only files made in this run are ever removed: a
// temporary file a killed run left ("<name>.norvtmp-" and six characters) stays.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace norv::files {

struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
};

// What a writer leaves as it is besides what the system refuses, judged on the file the path
// reaches (by identity, whatever the path's spelling): its own inputs, and for a writer that
// replaces only regular files, anything else that is there. Refused with these reasons.
struct Kept {
    std::vector<FileIdentity> inputs;
    bool all_but_regular_files = false;
};
// The files the running program was read from (an interpreted program's main file, include files
// and keyword file), by identity: what the program writes (a page's files, a PDF) keeps them.
void note_program_input(const struct stat &file);
const std::vector<FileIdentity> &program_inputs();

inline constexpr std::string_view kKeptInput = "it is one of the files read";
inline constexpr std::string_view kKeptNotRegular = "not a regular file";

// How long a writer waits on another process, for its turn on a file written in place, for a
// lease on the file to be given up or for a reader of a FIFO to open it, before it gives up with a reason that says so, the file as it was.
inline constexpr int kLongestWaitSeconds = 10;

// Replaces the contents of `target` with `bytes` as above; false with the system's reason. A
// folder, and anything but a regular file, FIFO or character device, is refused; a FIFO or
// character device (a reader's pipe, /dev/stdout) takes the bytes as a stream.
bool replace_contents(const std::string &target, std::string_view bytes, std::string &why, const Kept &kept = {});

class WholeFile {
public:
    WholeFile() = default;
    ~WholeFile();  // contents not committed are dropped; the target stays as it was
    WholeFile(const WholeFile &) = delete;
    WholeFile &operator=(const WholeFile &) = delete;

    // Checks that the target can be written as replace_contents would (the reason when not) and
    // opens the file that fp() writes as the contents are made (the temporary file, on the disk
    // and not in memory); a FIFO or character device is written directly. On failure errno holds
    // the reason too.
    bool open(const std::string &target, std::string &why, const Kept &kept = {});
    std::FILE *fp() const { return fp_; }
    // Puts the contents in place; false with the reason (errno too), the target untouched, when
    // anything failed. A caller that wrote through fp() itself passes the errno of its first
    // failed write.
    bool commit(std::string &why, int failed_write_errno = 0);
    void discard();

private:
    bool put_in_place(std::string &why);

    int folder_ = -1;          // the folder the file is replaced in, -1 where it is written in place
    std::string name_;         // the file's name there
    int old_ = -1;             // the old file, open for writing; -1 for a new file
    std::string temporary_;    // the temporary file's name in folder_ while it is there
    int temporary_fd_ = -1;    // the file fp() writes
    std::FILE *fp_ = nullptr;
    bool direct_ = false;      // a FIFO or device, written as the text comes
    bool made_new_ = false;    // a new file made under its own name: no longer name fits there
    bool made_at_commit_ = false;  // a new file made whole at the commit (an append-only folder)
};

// A new, empty file "<name_start>XXXXXX" (six random characters) in `folder` (a descriptor, or
// AT_FDCWD), with `mode` as any new file takes it (through the umask or the folder's default
// access list), tracked for removal on a signal from the moment it exists. Its descriptor, or -1
// with errno set.
int create_temporary(int folder, const std::string &name_start, mode_t mode, std::string &name);

// A process stopped by a signal it can catch (interrupt, termination, hang-up, quit, a closed
// pipe, a file-size or CPU limit, an alarm) first removes every file tracked here, then the signal
// goes to what handled it before (a web page's own clean-up), or ends the process as it would
// have. A signal the process ignores stays ignored. Every temporary file of create_temporary is
// tracked while it exists; a file is named by its folder's descriptor and its name there.
void track_temporary(int folder, const std::string &name);
void untrack_temporary(int folder, const std::string &name);

// Whether an entry can be read as a file, judged without opening it (a FIFO without a writer
// would never answer), and the size the system records for it (0 for a FIFO or a device). A
// folder is no file.
bool readable_file_entry(const char *path, long long &size);

// The whole contents of a file, read to its end whatever its size was measured to be (a FIFO,
// /proc); false, with the reason in errno, for a folder, a file that cannot be opened or a read
// that fails.
bool read_contents(const char *path, std::string &out);

// Flushes standard output; false, with the reason printed on standard error, when anything
// written to it was lost (a full disk, a reader that went away): the process then ends with a
// status other than 0. The reason is the system's, of the first write that failed.
bool standard_output_written();

// Once a write to standard output has failed, its buffer is dropped and later flushes find
// nothing to write, so the failure's reason is known only where it happened. A writer that
// flushes on its own (a trace) or checks what fwrite wrote keeps it with these:
// flush_standard_output is std::fflush(stdout), and note_standard_output_error keeps errno
// as the reason when it is the first failure seen.
bool flush_standard_output();
void note_standard_output_error();

}  // namespace norv::files
