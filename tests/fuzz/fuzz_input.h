// What both fuzz targets share: a private folder per fuzzing process, the program text written
// there as a file (both front ends read their source and includes from files), and the paths of
// the keyword file and the standard library, fixed when the target is built.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace norv_fuzz {

// The folder holding the fuzzed program; made once per process, under TMPDIR.
inline const std::string& work_folder() {
    static const std::string folder = [] {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/norv_fuzz_XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) std::abort();
        return pattern;
    }();
    return folder;
}

// Writes the input as <folder>/fuzz.norv and returns its path.
inline std::string write_program(const std::uint8_t* data, std::size_t size) {
    std::string path = work_folder() + "/fuzz.norv";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) std::abort();
    if (size > 0) std::fwrite(data, 1, size, f);
    std::fclose(f);
    return path;
}

}  // namespace norv_fuzz
