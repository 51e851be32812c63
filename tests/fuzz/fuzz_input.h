// What both fuzz targets share: a private folder per fuzzing process, the program text written
// there as a file (both front ends read their source and includes from files), and the paths of
// the keyword file and the standard library, fixed when the target is built.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace norv_fuzz {

// A private folder under TMPDIR, made when first needed and removed with what the front ends
// wrote into it when the process ends normally, as every fuzzing job does: fork mode starts a
// new process per job, so a folder left behind per process would pile up.
struct t_work_folder {
    std::string path;
    t_work_folder() {
        const char* tmp = std::getenv("TMPDIR");
        path = std::string(tmp && *tmp ? tmp : "/tmp") + "/norv_fuzz_XXXXXX";
        if (mkdtemp(path.data()) == nullptr) std::abort();
    }
    ~t_work_folder() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    t_work_folder(const t_work_folder&) = delete;
    t_work_folder& operator=(const t_work_folder&) = delete;
};

// The folder holding the fuzzed program; one per process.
inline const std::string& work_folder() {
    static const t_work_folder folder;
    return folder.path;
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
