// File built-ins: the file slot table that gives a Norv program's int file numbers their
// streams, line and byte I/O on open files, whole-file reads and file and folder facts.
#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <utility>

#include "chars.h"
#include "errors.h"
#include "families.h"
#include "open_file.h"
#include "whole_file.h"

namespace norvi::builtins {

constexpr int MAX_OPEN_FILES = 1000;

// Index = the language's file number; a slot is -1 when free, 1 when taken.
FILE* ni_open_files[MAX_OPEN_FILES];
int ni_fd_in_use[MAX_OPEN_FILES];
// The path each slot was opened with, for the report of a write that failed.
static std::string ni_slot_paths[MAX_OPEN_FILES];

void reset_file_slots() {
    for (int k = 0; k < MAX_OPEN_FILES; ++k) {
        ni_open_files[k] = nullptr;
        ni_fd_in_use[k] = -1;
    }
}

t_file_slots set_aside_file_slots() {
    t_file_slots saved{{ni_open_files, ni_open_files + MAX_OPEN_FILES},
                       {ni_fd_in_use, ni_fd_in_use + MAX_OPEN_FILES},
                       {ni_slot_paths, ni_slot_paths + MAX_OPEN_FILES}};
    reset_file_slots();
    return saved;
}

void give_back_file_slots(t_file_slots& saved) {
    for (int k = 0; k < MAX_OPEN_FILES; ++k) {
        if (ni_open_files[k] != nullptr) std::fclose(ni_open_files[k]);
        ni_open_files[k] = saved.files[k];
        ni_fd_in_use[k] = saved.in_use[k];
        ni_slot_paths[k] = std::move(saved.paths[k]);
    }
}

namespace {
// Free from the start, also in a process whose run has no start hook (an embedding, a test).
const bool slots_free_at_start = (reset_file_slots(), true);
}  // namespace

t_utf8_arg::t_utf8_arg(const t_call& c, int k) : text(ni_str_u32_to_utf8(c.s(k), area_, sizeof area_, spill_).data()) {}

namespace {

// Lines are read with a buffer of this size: a longer line comes back in pieces.
constexpr int LINE_BUFFER = 100000;

// The two run-time errors of an operation on an open file: a number outside the table and a
// slot without a stream (a free slot, or never opened).
struct t_fd_errors {
    int invalid;
    const char* invalid_text;
    int null_fd;
};
constexpr t_fd_errors FGETS{32, "Invalid fd in fgets()", 33};
constexpr t_fd_errors FPUTS{34, "Invalid fd in fputs()", 35};
constexpr t_fd_errors FEOF{36, "Invalid fd in feof()", 37};
constexpr t_fd_errors FSEEK{40, "Invalid fd in fseek()", 41};
constexpr t_fd_errors FPOSITION{42, "Invalid fd in fcurrent_position()", 43};
constexpr t_fd_errors FCLOSE{45, "Invalid fd in fclose()", 46};
constexpr t_fd_errors FREAD{47, "Invalid fd in fread()", 48};
constexpr t_fd_errors FWRITE{50, "Invalid fd in fwrite()", 51};

// A file number argument as the built-ins test it: its low 32 bits (fputs alone tests the
// whole word).
int_64 fd_arg(const t_call& c, int k) { return static_cast<int32_t>(c.i(k)); }

int checked_slot(int_64 fd, const t_fd_errors& e) {
    if (fd < 0 || fd >= MAX_OPEN_FILES) ni_runtime_error(e.invalid, e.invalid_text);
    return static_cast<int>(fd);
}

FILE* stream_of(int_64 fd, const t_fd_errors& e) {
    FILE* stream = ni_open_files[checked_slot(fd, e)];
    if (stream == nullptr) ni_runtime_error(e.null_fd, "NULL fd");
    return stream;
}

int lowest_free_slot() {
    for (int k = 0; k < MAX_OPEN_FILES; ++k)
        if (ni_fd_in_use[k] == -1) return k;
    ni_runtime_error(29, "Too many open files");
}

// A write or close that failed (a full disk, a file-size limit) stops with the system's reason.
[[noreturn]] void write_failed(int slot) {
    const char* reason = std::strerror(errno);
    ni_runtime_error(227, "Can't write to file '" + ni_slot_paths[slot] + "': " + reason);
}

}  // namespace

void close_open_files() {
    for (int k = 0; k < MAX_OPEN_FILES; ++k) {
        FILE* stream = ni_open_files[k];
        if (stream == nullptr) continue;
        ni_open_files[k] = nullptr;
        ni_fd_in_use[k] = -1;
        if (std::fclose(stream) != 0) write_failed(k);
    }
}

namespace {

// The whole file, read to its end; a folder or a file that cannot be opened ends the run
// without a report.
std::string contents_of(const char* path) {
    std::string bytes;
    if (!norv::files::read_contents(path, bytes)) {
        std::printf("File '%s' not found\n", ni_page_text(path).c_str());
        norv::files::flush_standard_output();
        std::exit(1);
    }
    return bytes;
}

// A new binary record of n bytes (length word n) in the slot, releasing what it held.
char* new_binary(ni_var* v, int_64 n) {
    char* rec = static_cast<char*>(_ni_malloc(static_cast<size_t>(n) + 8));
    ni_rec_set_len(rec, n);
    ni_var_release(v);
    v->bvalue = rec;
    v->var_type = VAR_BINARY;
    v->is_constant_string = 0;
    return rec;
}

}  // namespace

// fopen: the slot is taken before the open; a failed open gives it back, so that failed
// opens never use up the table.
t_word _ni_norv_fopen(t_call& c) {
    c.s(0);  // the name must be a string (161) before anything else is checked
    int slot = lowest_free_slot();
    ni_fd_in_use[slot] = 1;
    t_utf8_arg path(c, 0);
    static const char* const modes[] = {"r", "w", "a"};
    int_64 mode = c.i(1);
    if (mode < 0 || mode > 2) ni_runtime_error(30, "Invalid file open type parameter.");
    FILE* stream = norv::files::open_file(path.text, modes[mode]);
    ni_open_files[slot] = stream;
    if (stream == nullptr) ni_fd_in_use[slot] = -1;
    else ni_slot_paths[slot] = path.text;
    ni_var_set_i(c.a[2], stream != nullptr ? 1 : 0);
    return word_i(stream != nullptr ? slot : -1);
}

t_word _ni_norv_fgets(t_call& c) {
    FILE* stream = stream_of(fd_arg(c, 0), FGETS);
    static char line[LINE_BUFFER];  // not on the stack: a small one (ulimit -s) would not hold it
    if (std::fgets(line, sizeof line, stream) == nullptr) line[0] = '\0';
    ni_var_set_s(c.result, line);
    return word_none();
}

// Any length of text: it is converted and written in pieces.
t_word _ni_norv_fputs(t_call& c) {
    FILE* stream = stream_of(c.i(1), FPUTS);
    const int slot = static_cast<int>(c.i(1));
    const char* rec = c.s(0);
    const char* cells = ni_rec_data(rec);
    size_t left = static_cast<size_t>(ni_rec_len(rec));
    constexpr size_t PIECE = 16384;  // a multiple of the 4-byte cell, so no character is split
    char utf8[PIECE];
    while (left > 0) {
        size_t n = left < PIECE ? left : PIECE;
        const size_t bytes = norv::chars::cells_to_utf8(cells, n, utf8);
        if (std::fwrite(utf8, 1, bytes, stream) != bytes) write_failed(slot);
        cells += n;
        left -= n;
    }
    return word_none();
}

t_word _ni_norv_feof(t_call& c) { return word_i(std::feof(stream_of(fd_arg(c, 0), FEOF)) != 0 ? 1 : 0); }

t_word _ni_norv_fclose(t_call& c) {
    int_64 fd = fd_arg(c, 0);
    FILE* stream = stream_of(fd, FCLOSE);
    ni_open_files[fd] = nullptr;
    ni_fd_in_use[fd] = -1;
    if (std::fclose(stream) != 0) write_failed(static_cast<int>(fd));
    return word_none();
}

// A file exists when it could be opened for reading; a folder is no file. Nothing is opened: a
// FIFO without a writer would never answer.
t_word _ni_norv_fexists(t_call& c) {
    t_utf8_arg path(c, 0);
    long long size;
    return word_i(norv::files::readable_file_entry(path.text, size) ? 1 : 0);
}

// The entry itself is judged: a symbolic link to a folder is no folder.
t_word _ni_norv_fis_a_directory(t_call& c) {
    t_utf8_arg path(c, 0);
    struct stat st;
    return word_i(lstat(path.text, &st) == 0 && S_ISDIR(st.st_mode) ? 1 : 0);
}

t_word _ni_norv_flast_modified_datetime(t_call& c) {
    t_utf8_arg path(c, 0);
    struct stat st;
    struct tm local;
    char text[32] = "0000-00-00 99:99:99";
    if (lstat(path.text, &st) == 0 && localtime_r(&st.st_mtime, &local) != nullptr)
        std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    ni_var_set_s(c.result, text);
    return word_none();
}

// Names in the order the system lists them, "." and ".." left out; elements past the count
// keep their values.
t_word _ni_norv_ffiles_in_folder(t_call& c) {
    c.s(0);  // the name must be a string (161) before anything else is checked
    ni_var* names = c.a[1];
    if (names->var_type != VAR_RESIZABLE_ARRAY || names->pvalue == nullptr)
        ni_runtime_error(38, "Variable type is not a resizable array in ffiles_in_folder(). Call setsize.");
    rarray* arr = static_cast<rarray*>(names->pvalue);
    int_64 capacity = arr->index_size[0];
    size_t stride = static_cast<size_t>(arr->sizeof_array_element) / sizeof(ni_var);
    t_utf8_arg folder(c, 0);
    if (folder.text[0] == '\0') {
        if (capacity > 0) set_cells(arr->datap, "", 0);
        return word_i(0);
    }
    DIR* dir = opendir(folder.text);
    if (dir == nullptr) return word_i(0);
    int_64 count = 0;
    while (const dirent* entry = readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        if (count >= capacity) {
            closedir(dir);
            ni_runtime_error(39, "The number of items exceeds the number of items in the output array");
        }
        ni_var_set_s(arr->datap + static_cast<size_t>(count) * stride, entry->d_name);
        ++count;
    }
    closedir(dir);
    return word_i(count);
}

t_word _ni_norv_fdelete(t_call& c) {
    t_utf8_arg path(c, 0);
    std::remove(path.text);
    return word_none();
}

// The size the system records, without opening the file (a FIFO or device has 0); a folder or
// an entry that cannot be read is reported as a file that cannot be opened.
t_word _ni_norv_fsize(t_call& c) {
    t_utf8_arg path(c, 0);
    long long size;
    if (!norv::files::readable_file_entry(path.text, size)) {
        std::printf("Can't open file for fsize(): %s\n", ni_page_text(path.text).c_str());
        norv::files::flush_standard_output();
        std::exit(1);
    }
    return word_i(size);
}

// A buffer long enough keeps its record and length; otherwise it gets a new record of exactly
// `length` bytes. Of the first `length` bytes, those a short read does not reach are zero, in
// a kept record too, so nothing it held before is read back as if it came from the file.
t_word _ni_norv_fread(t_call& c) {
    FILE* stream = stream_of(fd_arg(c, 2), FREAD);
    ni_var* buffer = c.a[0];
    int_64 length = c.i(1) > 0 ? c.i(1) : 0;
    bool reuse = buffer->var_type == VAR_BINARY && buffer->bvalue != nullptr && ni_rec_len(buffer->bvalue) >= length;
    char* rec = reuse ? buffer->bvalue : new_binary(buffer, length);
    size_t want = static_cast<size_t>(length);
    size_t got = std::fread(ni_rec_data(rec), 1, want, stream);
    if (got < want) std::memset(ni_rec_data(rec) + got, 0, want - got);
    return word_i(got == want ? 1 : 0);
}

t_word _ni_norv_fwrite(t_call& c) {
    const ni_var* data = c.a[0];
    if (data->var_type != VAR_BINARY) ni_runtime_error(49, "Variable is not a binary variable");
    FILE* stream = stream_of(fd_arg(c, 2), FWRITE);
    if (data->bvalue == nullptr) ni_runtime_error(52, "NULL bvalue in fwrite");
    int_64 length = c.i(1);
    if (length > ni_rec_len(data->bvalue)) ni_runtime_error(53, "Bytes to write exceeds data length");
    if (length > 0 && std::fwrite(ni_rec_data(data->bvalue), 1, static_cast<size_t>(length), stream) !=
                          static_cast<size_t>(length))
        write_failed(static_cast<int>(fd_arg(c, 2)));
    return word_none();
}

t_word _ni_norv_fseek(t_call& c) {
    std::fseek(stream_of(fd_arg(c, 0), FSEEK), static_cast<long>(c.i(1)), SEEK_SET);
    return word_none();
}

t_word _ni_norv_fcurrent_position(t_call& c) { return word_i(std::ftell(stream_of(fd_arg(c, 0), FPOSITION))); }

// The text ends at the file's first zero byte, if any.
t_word _ni_norv_ffile_get_contents_text(t_call& c) {
    t_utf8_arg path(c, 0);
    std::string text = contents_of(path.text);
    ni_var_set_s(c.result, text.c_str());
    return word_none();
}

t_word _ni_norv_ffile_get_contents_binary(t_call& c) {
    t_utf8_arg path(c, 0);
    ni_var* contents = c.a[1];
    if (contents->var_type != VAR_BINARY) ni_runtime_error(44, "Variable is not a binary variable");
    std::string bytes = contents_of(path.text);
    char* rec = new_binary(contents, static_cast<int_64>(bytes.size()));
    std::memcpy(ni_rec_data(rec), bytes.data(), bytes.size());
    return word_none();
}

t_word _ni_norv_mkdir(t_call& c) {
    t_utf8_arg folder(c, 0);
    ::mkdir(folder.text, static_cast<mode_t>(c.i(1)));
    return word_none();
}

}  // namespace norvi::builtins
