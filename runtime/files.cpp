// File, folder and console built-ins: the file slot table, line and byte I/O on open files,
// whole-file reads, file facts, and print / output / input_string on the console.
#include "files.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "builtin_support.h"
#include "open_file.h"
#include "records.h"
#include "whole_file.h"

using norv::rt::Utf8Arg;

extern "C" {
FILE* open_files[NORV_MAX_OPEN_FILES];
int fd_in_use[NORV_MAX_OPEN_FILES];
}

namespace {

// The path each slot was opened with, for the report of a write that failed.
std::string slot_paths[NORV_MAX_OPEN_FILES];

// Lines and console input are staged in buffers of this size (a longer line comes in pieces).
constexpr int kLineBuffer = 100000;

// The run-time errors of one operation on an open file.
struct SlotErrors {
  int invalid_number;
  const char* invalid_text;
  int null_number;
};

constexpr SlotErrors kFgets{1002, "Invalid fd in fgets()", 1003};
constexpr SlotErrors kFputs{1004, "Invalid fd in fputs()", 1005};
constexpr SlotErrors kFeof{1006, "Invalid fd in feof()", 1007};
constexpr SlotErrors kFclose{1008, "Invalid fd in fclose()", 1009};
constexpr SlotErrors kFseek{1011, "Invalid fd in fseek()", 1012};
constexpr SlotErrors kFposition{1011, "Invalid fd in fcurrent_position()", 1012};
constexpr SlotErrors kFread{1011, "Invalid fd in fread()", 1012};
constexpr SlotErrors kFwrite{1013, "Invalid fd in fwrite()", 1014};

// A file value passed by address may be a member of an object at any address: it is read
// and written bytewise.
long int file_value(const long int* file) {
  long int slot;
  std::memcpy(&slot, file, sizeof slot);
  return slot;
}

void set_file_value(long int* file, long int slot) { std::memcpy(file, &slot, sizeof slot); }

// The stream of an open file's slot; a bad slot number or a slot without a stream stops.
FILE* stream_of(const long int* file, const SlotErrors& errors, const char* id) {
  long int slot = file_value(file);
  if (slot < 0 || slot >= NORV_MAX_OPEN_FILES) runtime_error(id, errors.invalid_number, errors.invalid_text, "");
  FILE* stream = open_files[slot];
  if (stream == nullptr) runtime_error(id, errors.null_number, "NULL fd", "");
  return stream;
}

int lowest_free_slot() {
  for (int slot = 0; slot < NORV_MAX_OPEN_FILES; ++slot) {
    if (fd_in_use[slot] == -1) return slot;
  }
  return -1;
}

[[noreturn]] void file_not_found(const char* path) {
  std::printf("File '%s' not found\n", norv::rt::page_text(path).c_str());
  std::exit(1);
}

// A write or close that failed (a full disk, a file-size limit) stops with the system's reason.
[[noreturn]] void write_failed(long int slot, const char* id) {
  const char* reason = std::strerror(errno);
  norv::rt::runtime_error_f(id, 1170, "Can't write to file '%s': %s", slot_paths[slot].c_str(), reason);
}

// The whole file, read to its end; a folder or a file that cannot be opened ends the run.
std::string contents_of(const char* path) {
  std::string bytes;
  if (!norv::files::read_contents(path, bytes)) file_not_found(path);
  return bytes;
}

// A resizable array that has a descriptor, else NULL.
rarray* resizable_array(const var* v) {
  if (v->var_type != VAR_RESIZABLE_ARRAY) return nullptr;
  return static_cast<rarray*>(v->data.pvalue);
}

var* string_element(rarray* a, int_64 k) { return reinterpret_cast<var*>(a->datap + k * a->sizeof_array_element); }

void replace_binary_record(var* v, char* rec) {
  if (v->var_type == VAR_BINARY && v->data.bvalue != nullptr) _free(v->data.bvalue);
  v->data.bvalue = rec;
  v->var_type = VAR_BINARY;
}

}  // namespace

extern "C" void _norvsys_files_init(void) {
  for (int slot = 0; slot < NORV_MAX_OPEN_FILES; ++slot) {
    fd_in_use[slot] = -1;
    open_files[slot] = nullptr;
  }
}

extern "C" void _norv_fopen(long int* result, var* path, long int mode, char* open_successful, char* id) {
  Utf8Arg file_path(path, id);
  int slot = lowest_free_slot();
  if (slot < 0) runtime_error(id, 1089, "Too many open files", "");
  static const char* const kModes[] = {"r", "w", "a"};
  if (mode < 0 || mode > 2) runtime_error(id, 1001, "Invalid file open type parameter.", "");
  FILE* stream = norv::files::open_file(file_path.c_str(), kModes[mode]);
  if (stream == nullptr) {
    *open_successful = 0;
    set_file_value(result, -1);
    return;
  }
  fd_in_use[slot] = 1;
  open_files[slot] = stream;
  slot_paths[slot] = file_path.c_str();
  *open_successful = 1;
  set_file_value(result, slot);
}

extern "C" void _norv_fclose(long int* file, char* id) {
  FILE* stream = stream_of(file, kFclose, id);
  long int slot = file_value(file);
  fd_in_use[slot] = -1;
  open_files[slot] = nullptr;
  if (std::fclose(stream) != 0) write_failed(slot, id);
}

// What a program left open is still buffered: it is closed here with the same check as
// fclose, so that output lost to a full disk at the end is an error, not a silent success.
extern "C" void _norvsys_files_close_all(void) {
  for (long int slot = 0; slot < NORV_MAX_OPEN_FILES; ++slot) {
    FILE* stream = open_files[slot];
    if (stream == nullptr) continue;
    fd_in_use[slot] = -1;
    open_files[slot] = nullptr;
    if (std::fclose(stream) != 0) write_failed(slot, "At the end of the program");
  }
}

extern "C" char* _norv_fgets(var* result, long int* file, char* id) {
  FILE* stream = stream_of(file, kFgets, id);
  static char line[kLineBuffer];  // not on the stack: a small one (ulimit -s) would not hold it
  if (std::fgets(line, sizeof line, stream) == nullptr) line[0] = '\0';
  _norvsys_var_set_s(result, line, id);
  return reinterpret_cast<char*>(result);
}

extern "C" void _norv_fputs(var* text, long int* file, char* id) {
  FILE* stream = stream_of(file, kFputs, id);
  Utf8Arg bytes(text, id);
  if (std::fwrite(bytes.view().data(), 1, bytes.view().size(), stream) != bytes.view().size())
    write_failed(file_value(file), id);
}

extern "C" char _norv_feof(long int* file, char* id) { return std::feof(stream_of(file, kFeof, id)) != 0; }

extern "C" void _norv_fseek(long int* file, long int position, char* id) {
  std::fseek(stream_of(file, kFseek, id), position, SEEK_SET);
}

extern "C" long int _norv_fcurrent_position(long int* file, char* id) {
  return std::ftell(stream_of(file, kFposition, id));
}

// The binary's length becomes the number of bytes actually read; a record at least n bytes
// long is reused, a shorter one is replaced.
extern "C" long int _norv_fread(var* binary, long int n, long int* file, char* id) {
  FILE* stream = stream_of(file, kFread, id);
  if (n < 0) n = 0;
  if (binary->var_type != VAR_BINARY) {
    free_curr_mem_1(binary, id);
    binary->data.bvalue = nullptr;
    binary->var_type = VAR_BINARY;
  }
  char* rec = binary->data.bvalue;
  if (rec == nullptr || norv::rt::record_length(rec) < n) {
    rec = norv::rt::new_record(n, false, id);
    replace_binary_record(binary, rec);
  }
  // The binary holds n bytes after any read: those the file did not give are zero, so a short
  // read never leaves what the record held before readable.
  size_t want = static_cast<size_t>(n);
  size_t got = std::fread(norv::rt::record_bytes(rec), 1, want, stream);
  if (got < want) std::memset(norv::rt::record_bytes(rec) + got, 0, want - got);
  norv::rt::set_record_length(rec, n);
  return got == want ? 1 : 0;
}

extern "C" void _norv_fwrite(var* binary, long int n, long int* file, char* id) {
  if (binary->var_type != VAR_BINARY) runtime_error(id, 1101, "Variable is not a binary variable", "");
  FILE* stream = stream_of(file, kFwrite, id);
  const char* rec = binary->data.bvalue;
  if (rec == nullptr) runtime_error(id, 1102, "NULL bvalue in fwrite", "");
  if (n > norv::rt::record_length(rec)) runtime_error(id, 1015, "Bytes to write exceeds data length", "");
  if (n > 0 && std::fwrite(norv::rt::record_bytes(rec), 1, static_cast<size_t>(n), stream) != static_cast<size_t>(n))
    write_failed(file_value(file), id);
}

// A file counts as existing when it could be opened for reading; a folder is no file. Nothing is
// opened: a FIFO without a writer would never answer.
extern "C" char _norv_fexists(var* path, char* id) {
  Utf8Arg file_path(path, id);
  long long size;
  return norv::files::readable_file_entry(file_path.c_str(), size);
}

// A symbolic link is judged itself, not its target.
extern "C" char _norv_fis_a_directory(var* path, char* id) {
  Utf8Arg file_path(path, id);
  struct stat st;
  return lstat(file_path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

extern "C" char* _norv_flast_modified_datetime(var* result, var* path, char* id) {
  Utf8Arg file_path(path, id);
  struct stat st;
  char text[32] = "0000-00-00 99:99:99";
  struct tm local;
  if (lstat(file_path.c_str(), &st) == 0 && localtime_r(&st.st_mtime, &local) != nullptr) {
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  }
  _norvsys_var_set_s(result, text, id);
  return reinterpret_cast<char*>(result);
}

// Entries in the order the system lists them, "." and ".." left out.
extern "C" long int _norv_ffiles_in_folder(var* path, var* array, char* id) {
  Utf8Arg folder(path, id);
  rarray* a = resizable_array(array);
  if (a == nullptr) {
    runtime_error(id, 1021, "Variable type is not a resizable array in ffiles_in_folder(). Call setsize.", "");
  }
  if (folder.c_str()[0] == '\0') {
    if (a->index_size[0] > 0) _norvsys_var_set_s(string_element(a, 0), "", id);
    return 0;
  }
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return 0;
  long int count = 0;
  while (const dirent* entry = readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    if (count >= a->index_size[0]) {
      closedir(dir);
      runtime_error(id, 1022, "The number of items exceeds the number of items in the output array", "");
    }
    _norvsys_var_set_s(string_element(a, count), entry->d_name, id);
    ++count;
  }
  closedir(dir);
  return count;
}

// The size the system records, without opening the file (a FIFO or device has 0); a folder or
// an entry that cannot be read is reported as a file that cannot be opened.
extern "C" long int _norv_fsize(var* path, char* id) {
  Utf8Arg file_path(path, id);
  long long size;
  if (!norv::files::readable_file_entry(file_path.c_str(), size)) {
    std::printf("Can't open file for fsize(): %s\n", norv::rt::page_text(file_path.c_str()).c_str());
    std::exit(1);
  }
  return static_cast<long int>(size);
}

// The text ends at the first NUL byte of the file, if any.
extern "C" char* _norv_ffile_get_contents_text(var* result, var* path, char* id) {
  Utf8Arg file_path(path, id);
  std::string text = contents_of(file_path.c_str());
  _norvsys_var_set_s(result, text.c_str(), id);
  return reinterpret_cast<char*>(result);
}

extern "C" void _norv_ffile_get_contents_binary(var* path, var* binary, char* id) {
  Utf8Arg file_path(path, id);
  if (binary->var_type != VAR_BINARY) runtime_error(id, 1100, "Variable is not a binary variable", "");
  std::string bytes = contents_of(file_path.c_str());
  char* rec = norv::rt::new_record(static_cast<int_64>(bytes.size()), false, id);
  if (!bytes.empty()) std::memcpy(norv::rt::record_bytes(rec), bytes.data(), bytes.size());
  norv::rt::set_record_length(rec, static_cast<int_64>(bytes.size()));
  replace_binary_record(binary, rec);
}

extern "C" void _norv_fdelete(var* path, char* id) {
  Utf8Arg file_path(path, id);
  std::remove(file_path.c_str());
}

extern "C" void _norv_mkdir(var* path, long int mode, char* id) {
  Utf8Arg folder(path, id);
  mkdir(folder.c_str(), static_cast<mode_t>(mode));
}

extern "C" void _norv_print(var* text, char* id) {
  Utf8Arg line(text, id);
  std::fputs(line.c_str(), stdout);
  std::fputs(is_web_page ? "<br>" : "\n", stdout);
}

extern "C" void _norv_output(var* text, char* id) {
  Utf8Arg bytes(text, id);
  std::fwrite(bytes.view().data(), 1, bytes.view().size(), stdout);
}

extern "C" char* _norv_input_string(var* result, char* id) {
  static char line[kLineBuffer];  // not on the stack: a small one (ulimit -s) would not hold it
  if (std::fgets(line, kLineBuffer - 1, stdin) == nullptr) line[0] = '\0';
  _norvsys_var_set_s(result, line, id);
  return reinterpret_cast<char*>(result);
}
