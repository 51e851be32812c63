// Opening a path as a file where a file is expected: a folder is no file (reading one would
// give nothing and never reach its end), and a FIFO or device is refused where a whole source or
// keyword file is read (a FIFO without a writer would wait for good).
#pragma once

#include <cstdio>
#include <string>

namespace norv::files {

// The errno-like code of a path that exists but is no regular file.
constexpr int kNotRegularFile = -1;

// fopen for the file built-ins: a folder fails as a missing file does (nullptr, errno ENOENT).
std::FILE *open_file(const char *path, const char *mode);

// An existing regular file opened for reading, without waiting on a FIFO; nullptr with errno
// set (EISDIR for a folder, kNotRegularFile for a FIFO, device or socket).
std::FILE *open_regular_file(const char *path);

// Whether the path names something that exists and is no regular file (judged without opening).
bool exists_but_not_regular(const char *path);

// The reason a failed open gives: the system's text, or "not a regular file".
std::string open_failure_reason(int error_number);

}  // namespace norv::files
