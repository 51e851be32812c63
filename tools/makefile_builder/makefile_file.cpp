// The makefile builder's makefile: gathered in memory while the rules are written, then put in
// place whole (core/whole_file.h), so a run that stops early (an error, syexit, a signal) leaves
// the old makefile as it was and nothing beside it. Also what the builder asks of the system:
// what input.mak is, whether two paths name one file, and what length of name it takes.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <string_view>

#include "builtin_support.h"
#include "norv.h"
#include "open_file.h"
#include "whole_file.h"

namespace {

std::string makefile_text;

// A path as the file it names is spelt: "." parts, empty parts (repeated "/") and a final "/"
// dropped; ".." is kept, since what it reaches depends on links.
std::string spelt_alike(std::string_view path) {
    std::string out = path.starts_with('/') ? "/" : "";
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        const std::string_view part = path.substr(start, end - start);
        if (!part.empty() && part != ".") {
            if (!out.empty() && out.back() != '/') out += '/';
            out += part;
        }
        start = end + 1;
    }
    return out;
}

// The folder part of a path the builder wrote ("<folder>/<name>"), and its name part.
std::string_view folder_of(std::string_view path) { return path.substr(0, path.rfind('/') + 1); }
std::string_view name_of(std::string_view path) { return path.substr(path.rfind('/') + 1); }

}  // namespace

// Why input.mak cannot be read as the project's text, or "". Anything but a regular file is
// refused as both tools refuse a program that is none (a FIFO would wait for a writer, /dev/zero
// never end), and a NUL byte, at which a line read as text would end, is named by its line. A file
// that cannot be opened at all is left to the reader's own message.
extern "C" char* _norv_mb_input_problem(var* result, var* input_path, char* id)
{
    norv::rt::Utf8Arg path(input_path, id);
    std::string message;
    std::FILE* input = norv::files::open_regular_file(path.c_str());
    if (input == nullptr && errno == norv::files::kNotRegularFile) {
        message = std::string("Error, can't open '") + path.c_str() + "': not a regular file.";
    } else if (input != nullptr) {
        long long line = 1;
        for (int ch; (ch = std::getc(input)) != EOF;) {
            if (ch == '\n') ++line;
            if (ch == '\0') {
                message = "Error in source file: line " + std::to_string(line) + " holds a NUL byte.";
                break;
            }
        }
        std::fclose(input);
    }
    norv::rt::store_text(result, message, id);
    return reinterpret_cast<char*>(result);
}

// Whether two paths the builder wrote name one file: spelt alike ("build/x.o", "./build//x.o"),
// or of one name in folders that exist and are one folder to the system (a link, "..").
extern "C" char _norv_mb_same_file(var* first_path, var* second_path, char* id)
{
    norv::rt::Utf8Arg first(first_path, id);
    norv::rt::Utf8Arg second(second_path, id);
    if (spelt_alike(first.view()) == spelt_alike(second.view())) return 1;
    if (name_of(first.view()) != name_of(second.view())) return 0;
    struct stat a {}, b {};
    const std::string folder_a(folder_of(first.view())), folder_b(folder_of(second.view()));
    return stat(folder_a.c_str(), &a) == 0 && stat(folder_b.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
           a.st_ino == b.st_ino;
}

// Why the system would refuse `path` as a file's name, or "": a part of it, or the whole, longer
// than the system takes in the project's folder.
extern "C" char* _norv_mb_path_problem(var* result, var* file_path, char* id)
{
    norv::rt::Utf8Arg path(file_path, id);
    const long longest_name = pathconf(".", _PC_NAME_MAX);
    const long longest_path = pathconf(".", _PC_PATH_MAX);
    std::string problem;
    if (longest_path > 0 && path.view().size() >= static_cast<std::size_t>(longest_path))
        problem = "is longer than the " + std::to_string(longest_path - 1) + " bytes the system takes for a path";
    for (std::size_t start = 0; problem.empty() && longest_name > 0 && start < path.view().size();) {
        std::size_t end = path.view().find('/', start);
        if (end == std::string_view::npos) end = path.view().size();
        if (end - start > static_cast<std::size_t>(longest_name))
            problem = "has a part longer than the " + std::to_string(longest_name) + " bytes the file system takes";
        start = end + 1;
    }
    norv::rt::store_text(result, problem, id);
    return reinterpret_cast<char*>(result);
}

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
