// The makefile builder's makefile: gathered in memory while the rules are written, then put in
// place whole (core/whole_file.h), so a run that stops early (an error, syexit, a signal) leaves
// the old makefile as it was and nothing beside it.
#include <sys/stat.h>

#include <cstdio>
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

// Writes the gathered text to the makefile once all that was printed is out; "" when the
// makefile is now the new one, else the line that says why not. Only a regular file is replaced
// (a symbolic link is followed): a FIFO, a device or a folder of that name is the user's, and
// stays; so does input.mak, whatever link or other name reaches it. Both are judged on the file
// the write itself reaches.
extern "C" char* _norv_mb_write_makefile(var* result, var* makefile_path, char* id)
{
    norv::rt::Utf8Arg target(makefile_path, id);
    norv::files::Kept kept;
    kept.all_but_regular_files = true;
    struct stat input;
    if (stat("input.mak", &input) == 0) kept.inputs.push_back(norv::files::FileIdentity{input.st_dev, input.st_ino});
    std::string why;
    std::string message;
    // What was printed is part of the run's result: lost, the run ends 1 with the old makefile.
    if (!norv::files::flush_standard_output() || std::ferror(stdout) != 0)
        message = std::string("Error, can't write standard output: '") + target.c_str() + "' left as it was.";
    else if (!norv::files::replace_contents(target.c_str(), makefile_text, why, kept))
        message = why == norv::files::kKeptNotRegular || why == norv::files::kKeptInput
                      ? std::string("Error, can't replace '") + target.c_str() + "'."
                      : std::string("Error, can't write '") + target.c_str() + "': " + why + ".";
    norv::rt::store_text(result, message, id);
    return reinterpret_cast<char*>(result);
}
