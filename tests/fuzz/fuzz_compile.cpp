// libFuzzer target: norv_compile on one program text (pass 1 and pass 2, no C compiler).
#include <cstdio>
#include <string>

#include "driver.h"
#include "fuzz_input.h"

// Runs the compiler once per fuzz input: the bytes go into a file in the process's private folder,
// and compiler_main reads it through a command line built here. The function returns 0 whatever
// the compiler makes of the text.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string source = norv_fuzz::write_program(data, size);
    const std::string output = ":o" + norv_fuzz::work_folder() + "/fuzz.c";
    const std::string includes = ":I" + norv_fuzz::work_folder();
    const std::string stdlib = ":I" NORV_FUZZ_STDLIB_DIR;
    const std::string language = ":source_code_language_file=" NORV_FUZZ_LANGUAGE_FILE;
    // argv points into the strings above, so they must stay alive until compiler_main returns.
    const char* argv[] = {"norv_compile", source.c_str(), output.c_str(), includes.c_str(), stdlib.c_str(),
                          language.c_str()};
    norvc::compiler_main(static_cast<int>(sizeof argv / sizeof argv[0]), argv);
    std::fflush(stdout);
    return 0;
}
