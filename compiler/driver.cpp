// The top of norv_compile: options, pass 1 (scanning, the top-level statement loop, the frame
// written after it, the end-of-compile checks), the error decision and pass 2.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "decl.h"
#include "output_path.h"
#include "whole_file.h"
#include "driver.h"
#include "scan_internal.h"

namespace norvc {
namespace {

// This compile's own pass-1 file, unique in its folder so that two compiles there never share it;
// removed however the compile ends, on a signal it can catch too. One left by a compile killed
// outright (SIGKILL) stays: no name proves that a file is such a leftover. It is made in the
// working folder, or, where no file can be made there (a folder removed or closed to the user),
// beside the output, in the folder the output's write lands in.
constexpr char kPass1NameStart[] = "_norvsys_tempfile";

class TempFile {
public:
    ~TempFile() {
        close();
        if (!name_.empty()) {
            unlinkat(folder_, name_.c_str(), 0);
            norv::files::untrack_temporary(folder_, name_);
        }
        if (fd_ >= 0) ::close(fd_);
        if (folder_ >= 0) ::close(folder_);
    }
    // False with the reason, for each folder tried, in `why`.
    bool create(const std::string &output, std::string &why) {
        fd_ = make_in(AT_FDCWD);
        if (fd_ < 0) {
            why = std::strerror(errno);
            norv::files::OutputPlace place;
            std::string unused;
            if (norv::files::find_output(output, true, place, unused) && place.folder >= 0) {
                fd_ = make_in(place.folder);
                if (fd_ < 0) why += std::string(" (nor beside the output: ") + std::strerror(errno) + ")";
                else folder_ = std::exchange(place.folder, -1);
            }
            if (fd_ < 0) return false;
            where_ = "beside the output";
        }
        const int fd = dup(fd_);
        fp_ = fd < 0 ? nullptr : fdopen(fd, "w");
        if (fp_ == nullptr && fd >= 0) ::close(fd);
        if (fp_ == nullptr) why = std::strerror(errno);
        return fp_ != nullptr;
    }
    // 0, or the reason (an errno) when the close, or a write before it, failed.
    int close() {
        if (fp_ == nullptr) return 0;
        const bool written = std::ferror(fp_) == 0;
        errno = 0;
        const bool closed = std::fclose(fp_) == 0;
        fp_ = nullptr;
        return written && closed ? 0 : errno != 0 ? errno : EIO;
    }
    // The text written, to be read from its start (the very file written, not its name again).
    std::FILE *read_back() const {
        const int fd = lseek(fd_, 0, SEEK_SET) == 0 ? dup(fd_) : -1;
        std::FILE *fp = fd < 0 ? nullptr : fdopen(fd, "r");
        if (fp == nullptr && fd >= 0) ::close(fd);
        return fp;
    }
    std::FILE *fp() const { return fp_; }
    std::string name() const { return name_.empty() ? "(with no name)" : name_; }
    const char *where() const { return where_; }

private:
    // An append-only folder keeps every entry made there: the file is made with no name, so there
    // is nothing to remove.
    int make_in(int folder) {
        const int fd = norv::files::create_temporary(folder, kPass1NameStart, 0600, name_);
        if (fd >= 0 || errno != EPERM) return fd;
        const int unnamed = openat(folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        if (unnamed < 0) errno = EPERM;
        return unnamed;
    }

    std::string name_;
    int folder_ = AT_FDCWD;
    const char *where_ = "in the working folder";
    std::FILE *fp_ = nullptr;
    int fd_ = -1;
};

// Records the C main() as a function named by the main keyword itself, so that pass 2 writes its
// prototype; it never collides with the language's main function "_norv_<main>".
void init_main(Compile &c) {
    const ScanState &st = c.scan;
    bool already_defined = false;
    int64 argument_count = 0;
    std::vector<FunctionArgument> arguments;
    check_or_add_new_function(c, st.token_text_main, st.token_text_int, already_defined, argument_count,
                              arguments);
    FunctionDetails *main_record = find_function(c, st.token_text_main);
    main_record->is_external_c = false;
    main_record->is_called = true;
    main_record->body_defined = false;
    const std::string argv_type = st.token_text_resizable + " " + st.token_text_array + " " +
                                  st.token_text_of + " " + st.token_text_string;
    main_record->arguments = {FunctionArgument{"argc", st.token_text_int, false, false},
                              FunctionArgument{"argv", argv_type, false, false}};
    main_record->number_of_arguments = 2;
}

// "<<" ... ">>" before a statement: "external" marks the next function as external C.
void parse_attribute_block(Compile &c) {
    ScanState &st = c.scan;
    st.waiting_on_next_statement = false;
    next_token(c);
    if (st.gcurr_token_text == "builtin")
        semantic_error(c, 411, "Function type 'builtin' not recognised by the compiler.");
    if (st.gcurr_tok == norv::TOK_NAME && st.gcurr_token_text == "external") {
        next_token(c);
        st.external_c_function = true;
    }
    while (st.gcurr_tok != norv::TOK_CLOSE_HASH && st.gcurr_tok != norv::TOK_EOF) next_token(c);
    next_token(c);
}

// Only the main module links modules. A secondary module leaves to the main module the
// `link_module` statements its headers bring in (stdlib.norvh links stdlib, and the main module
// includes the same header); one written in the module's own file is misplaced, and is reported
// where it stands.
void parse_link_module(Compile &c) {
    ScanState &st = c.scan;
    const bool links = st.goutput_file_type == st.token_text_main;
    if (!links && st.gcurrent_file_number == 0)
        semantic_error(c, 309,
                       "The 'link_module' statement can only be included in files with a 'module_type' of \"" +
                           st.token_text_main + "\".");
    next_token_with_check(c, norv::TOK_NAME, 223, "Expected a name after 'link_module'.");
    if (links) {
        st.has_link_modules = true;
        st.linked_module_names.push_back(st.gcurr_token_text);
    }
    next_token_with_check(c, norv::TOK_SEMICOLON, 224, "Expected a ';'.");
    next_token(c);
}

void parse_function(Compile &c) {
    c.decl.in_function = true;
    int64 function_number = 0;
    bool is_member_function = false;
    parse_function_definition(c, function_number, c.scan.external_c_function, is_member_function, "");
    c.decl.in_function = false;
}

// One top-level statement, dispatched on its first token.
void parse_top_level_statement(Compile &c) {
    ScanState &st = c.scan;
    st.external_c_function = false;
    if (st.gcurr_tok == norv::TOK_OPEN_HASH) parse_attribute_block(c);
    const TokenCode tok = st.gcurr_tok;
    if (!starts_top_level_statement(tok) && tok != norv::TOK_RBRACE) {
        // A run of unexpected tokens gives one error.
        if (!st.waiting_on_next_statement)
            syntax_error(c, 225,
                         "Expected the start of a global Norv statement, possibly too many closing '}'");
        st.waiting_on_next_statement = true;
        next_token(c);
        return;
    }
    st.waiting_on_next_statement = false;
    st.undeclared_name_in_statement = false;
    st.untyped_operand_in_statement = false;
    switch (tok) {
    case norv::TOK_EXTERN:
        next_token(c);
        check_for_expected_token(c, norv::TOK_VAR, 398, "Expected the keyword 'var'.");
        parse_variable_declaration(c, 0, true);
        break;
    case norv::TOK_VAR: parse_variable_declaration(c, 0, false); break;
    case norv::TOK_FUNCTION: parse_function(c); break;
    case norv::TOK_TYPE: parse_type_definition(c); break;
    case norv::TOK_CONST: parse_const_declaration(c); break;
    case norv::TOK_LINK_MODULE: parse_link_module(c); break;
    default:
        syntax_error(c, 417, "Too many closing '}' tokens.");
        next_token(c);
    }
}

// Scans the whole program, writes the shared globals, then compiles every top-level statement.
void parse_file(Compile &c) {
    ScanState &st = c.scan;
    c.decl.in_function = false;
    st.goutput_file_type = st.token_text_main;
    st.waiting_on_next_statement = false;
    scan_input_files(c);
    write_shared_globals(c);
    next_token(c);
    while (st.gcurr_tok != norv::TOK_EOF) parse_top_level_statement(c);
    print_held_reports(st, INT64_MAX);
}

// The constants every program knows: the three null values (string-constant numbers) and the
// null link.
void add_predefined_constants(Compile &c) {
    const ScanState &st = c.scan;
    add_constant(c, "NULL_DATE", "1", st.token_text_date);
    add_constant(c, "NULL_TIME", "2", st.token_text_time);
    add_constant(c, "NULL_DATETIME", "3", st.token_text_datetime);
    add_constant(c, "NULL_LINK", "0", st.token_text_link_to_general);
}

// Pass 1; returns the error flag.
bool norv_compile2(Compile &c) {
    ScanState &st = c.scan;
    scan_init(c, st.input_filename, st.source_code_language_file);
    c.decl.user_types.reserve(static_cast<std::size_t>(st.max_user_defined_types_per_compile));
    c.decl.object_types.reserve(static_cast<std::size_t>(st.max_user_defined_types_per_compile));
    add_predefined_constants(c);
    st.goutput_file_type = st.token_text_main;
    init_main(c);
    write_prototypes_marker(c);
    parse_file(c);
    const bool has_main_function = find_function(c, "_norv_" + st.token_text_main) != nullptr;
    if (has_main_function && st.goutput_file_type != st.token_text_main)
        semantic_error(c, 397, "A file containing a 'main()' function must be declared as a 'module_type main' file.");
    write_module_end(c, has_main_function);
    end_of_compile_checks(c, st.show_additional_warnings);
    return st.gerror_occured;
}

void print_memory_report(const Compile &c) {
    const auto line = [](const char *label, std::int64_t n) { print_line(label + std::to_string(n)); };
    line("number of global variables: ", c.decl.number_of_global_variables);
    line("number of user functions: ", c.decl.number_of_user_functions);
    line("number of input files: ", c.scan.gnum_input_files);
    line("number of tokens: ", c.scan.gnum_tokens);
    line("number of user defined types: ", static_cast<std::int64_t>(c.decl.object_types.size()));
    line("number of function table items: ", static_cast<std::int64_t>(c.stat.gfunction_table_names.size()));
}

// Remembers which file :o names, if any, found as the write will find it, so that the scanner
// can tell it from the inputs whatever the spelling of either. Where it is the compile's own
// standard output (/dev/stdout, a pipe), the messages go to standard error, out of the C.
void note_output_file(ScanState &st) {
    norv::files::OutputPlace place;
    std::string why;
    if (!norv::files::find_output(st.output_filename, true, place, why) || !place.exists) return;
    struct stat standard_output {};
    if (fstat(STDOUT_FILENO, &standard_output) == 0 && norv::files::same_file(standard_output, place.info)) {
        std::fflush(stdout);
        messages_to_standard_error();
    }
    st.output_existed = true;
    st.output_device = place.info.st_dev;
    st.output_inode = place.info.st_ino;
}

// Whether a file starts as every C file the compiler writes does.
bool holds_generated_c(int fd) {
    char start[128] = {};
    const ssize_t got = pread(fd, start, sizeof start - 1, 0);
    if (got <= 0) return false;
    std::size_t i = 0;
    while (i < static_cast<std::size_t>(got) && (start[i] == '\t' || start[i] == ' ')) ++i;
    return std::strncmp(start + i, kGeneratedFileMark, std::strlen(kGeneratedFileMark)) == 0;
}

// A failed compile leaves no output of an earlier run behind. Only a regular file that is C by its
// name (ending in ".c") and holds generated C is removed: a device, FIFO or folder that :o names
// is the user's, and so is any other file, among them an input the compile refused to write over.
// A compile that stopped before it had read all its input does not know its inputs, so it removes
// nothing: an include it had not reached may be the file, and the first line is no proof, being a
// comment in Norv too. A symbolic link is not the compiler's either (the link itself), nor what
// it points to. The file is found as the write finds it (no other user's link followed, no other
// user's file touched in a sticky folder), checked by what is open, and removed only while the
// name still holds that file. It is opened for writing as the write opens it: a file the compile
// could not write (another user's in a folder all may write, the user's own read-only file) is
// not the compile's to remove either.
void remove_stale_output(const ScanState &st) {
    if (!st.all_inputs_read || st.output_is_input || !st.output_filename.ends_with(".c")) return;
    norv::files::OutputPlace place;
    std::string why;
    if (!norv::files::find_output(st.output_filename, false, place, why) || !place.exists || place.folder < 0 ||
        !S_ISREG(place.info.st_mode))
        return;
    for (const norv::files::FileIdentity &input : st.input_identities)
        if (input.device == place.info.st_dev && input.inode == place.info.st_ino) return;
    const int fd = openat(place.folder, place.name.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return;
    struct stat opened {};
    const bool stale = fstat(fd, &opened) == 0 && norv::files::same_file(opened, place.info) && holds_generated_c(fd);
    ::close(fd);
    if (stale && norv::files::still_there(place)) unlinkat(place.folder, place.name.c_str(), 0);
}

int run_compile(Compile &c, int argc, const char *const *argv) {
    ScanState &st = c.scan;
    if (!read_command_line(st, argc, argv)) return 1;
    if (st.output_filename.empty()) {
        print_line("Output .c file must be specified with the :oXXX option.");
        return 1;
    }
    if (st.ginclude_paths.empty()) {
        print_line("Include directories to search must be specified with the :Idirectory1 :Idirectory2 etc "
                   "option (at least one required).");
        return 1;
    }
    note_output_file(st);
    TempFile temp;
    std::string why;
    if (!temp.create(st.output_filename, why)) {
        print_open_failure("Can't open output file.", "_norvsys_tempfileXXXXXX in the working folder", why);
        return 1;
    }
    st.fp_output_program = temp.fp();
    st.temp_filename = temp.name();
    st.indent_level = 1;
    try {
        norv_compile2(c);
    } catch (const FatalExit &fatal) {
        print_held_reports(st, INT64_MAX);  // of tokens the parse did not reach
        remove_stale_output(st);
        return fatal.status;
    }
    if (st.gmemory_report) print_memory_report(c);
    print_line("");
    const int close_failure = temp.close();
    st.fp_output_program = nullptr;
    if (!st.gerror_occured && (close_failure != 0 || st.output_write_errno != 0)) {
        if ((st.output_write_errno != 0 ? st.output_write_errno : close_failure) == ENOMEM) throw std::bad_alloc();
        // Pass 1 writes only its working file: the message says so, as that file's folder (the
        // working folder) may be on another disk than the output.
        print_open_failure("Can't write output file.", st.output_filename,
                           std::string(std::strerror(st.output_write_errno != 0 ? st.output_write_errno
                                                                                 : close_failure)) +
                               " (writing the compile's working file " + temp.name() + " " + temp.where() + ")");
        return 1;  // the C of an earlier run stays: nothing is wrong with it
    }
    if (st.gerror_occured) {
        remove_stale_output(st);
        return 1;
    }
    std::FILE *pass1 = temp.read_back();
    if (pass1 == nullptr) {
        print_open_failure("Can't open output file 2.", temp.name(), std::strerror(errno));
        return 1;
    }
    const bool written = write_output_file(c, pass1);
    std::fclose(pass1);
    return written ? 0 : 1;
}

}  // namespace

int compiler_main(int argc, const char *const *argv) {
    if (argc <= 1) {
        print_usage();
        return 1;
    }
    std::unique_ptr<Compile> c;
    try {
        c = std::make_unique<Compile>();
        const int status = run_compile(*c, argc, argv);
        return norv::files::standard_output_written() ? status : 1;
    } catch (const std::bad_alloc &) {
        // The compile still holds its tables: its position is moved out (which takes no memory)
        // and the compile freed before the report is put together.
        std::string file;
        std::int64_t line = 0;
        if (c != nullptr) {
            file = std::move(c->scan.gcurrent_filename2);
            line = c->scan.gcurrent_line_number2;
            c.reset();
        }
        if (file.empty())
            print_line("norv_compile: out of memory.");
        else
            print_line("norv_compile: out of memory: Line " + std::to_string(line) + ": " + file + ".");
        return 1;
    } catch (const std::exception &e) {
        print_line(std::string("norv_compile: internal error: ") + e.what());
        return 1;
    }
}

}  // namespace norvc
