// The makefile builder's temporary file: created beside the makefile, put in its place in one
// rename once complete, and removed at exit if the program ends (error, syexit, a write that
// failed) before that, or on a signal the program can catch (a file-size limit, Ctrl-C).
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "builtin_support.h"
#include "norv.h"
#include "whole_file.h"

namespace {

std::string temporary_path;

void remove_unfinished_makefile()
{
    if (temporary_path.empty()) return;
    std::remove(temporary_path.c_str());
    norv::files::untrack_temporary(temporary_path);
}

}  // namespace

// A new, empty file "<makefile>.XXXXXX" in the makefile's folder, with the permissions a new
// makefile would get (or those of the makefile it will replace); its path, or "" if it could not
// be created.
extern "C" char* _norv_mb_create_temporary_makefile(var* result, var* makefile_path, char* id)
{
    norv::rt::Utf8Arg target(makefile_path, id);
    std::string name;
    int fd = norv::files::create_beside(target.c_str(), name);
    if (fd < 0) {
        norv::rt::store_text(result, "", id);
        return reinterpret_cast<char*>(result);
    }
    close(fd);
    if (temporary_path.empty()) std::atexit(remove_unfinished_makefile);
    temporary_path = name;
    norv::rt::store_text(result, name, id);
    return reinterpret_cast<char*>(result);
}

// Renames the temporary file to the makefile; true when the makefile is now the new one. Only a
// regular file is replaced: a FIFO, a device or a folder of that name is the user's, and stays.
extern "C" char _norv_mb_replace_makefile(var* makefile_path, char* id)
{
    norv::rt::Utf8Arg target(makefile_path, id);
    struct stat old_makefile;
    if (stat(target.c_str(), &old_makefile) == 0 && !S_ISREG(old_makefile.st_mode)) return 0;
    if (temporary_path.empty() || std::rename(temporary_path.c_str(), target.c_str()) != 0) return 0;
    norv::files::untrack_temporary(temporary_path);
    temporary_path.clear();
    return 1;
}
