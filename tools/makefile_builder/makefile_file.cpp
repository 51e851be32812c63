// The makefile builder's makefile: gathered in memory while the rules are written, then put in
// place whole (core/whole_file.h), so a run that stops early (an error, syexit, a signal) leaves
// the old makefile as it was and nothing beside it.
#include <sys/stat.h>

#include <string>

#include "builtin_support.h"
#include "norv.h"
#include "whole_file.h"

namespace {

std::string makefile_text;

}  // namespace

extern "C" void _norv_mb_add_to_makefile(var* text, char* id)
{
    norv::rt::Utf8Arg piece(text, id);
    makefile_text.append(piece.view());
}

// Writes the gathered text to the makefile; "" when the makefile is now the new one, else the
// line that says why not. Only a regular file is replaced (a symbolic link is followed): a FIFO,
// a device or a folder of that name is the user's, and stays.
extern "C" char* _norv_mb_write_makefile(var* result, var* makefile_path, char* id)
{
    norv::rt::Utf8Arg target(makefile_path, id);
    std::string why;
    std::string message;
    struct stat old_makefile;
    if (stat(target.c_str(), &old_makefile) == 0 && !S_ISREG(old_makefile.st_mode))
        message = std::string("Error, can't replace '") + target.c_str() + "'.";
    else if (!norv::files::replace_contents(target.c_str(), makefile_text, why))
        message = std::string("Error, can't write '") + target.c_str() + "': " + why + ".";
    norv::rt::store_text(result, message, id);
    return reinterpret_cast<char*>(result);
}
