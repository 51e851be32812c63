// libFuzzer target: norv_interpreter's front end on one program text (scan, parse, resolve and
// optimise; the program is not run, since a valid program may loop forever).
#include <memory>
#include <string>
#include <vector>

#include "errors.h"
#include "front_end.h"
#include "fuzz_input.h"
#include "runtime_data.h"

namespace {

// A fatal front-end error or a run-time error ends this input, not the fuzzing process.
struct t_input_ended {};
void end_input(int) { throw t_input_ended{}; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace norvi;
    std::string program(reinterpret_cast<const char*>(data), size);
    const std::string path = norv_fuzz::write_program(data, size);
    const std::string include_paths[] = {norv_fuzz::work_folder(), NORV_FUZZ_STDLIB_DIR, ""};
    auto record = std::make_unique<t_runtime_data>();
    // The front end reserves room for the largest program's code; one reservation serves every
    // input (under AddressSanitizer a fresh one per input would cost most of the time).
    static decltype(t_runtime_data::ic) spare_code;
    record->ic.swap(spare_code);
    runtime_data_ptr_level = 0;
    save_and_set_runtime_data_ptr(record.get());
    gis_embedded_environment = false;
    gni_error_exit_hook = end_input;
    try {
        get_token_details(NORV_FUZZ_LANGUAGE_FILE);
        create_global_variables_segment();
        norv_run_program(program, path, false, false, true, true, true, true, include_paths, false, false, true);
    } catch (const t_input_ended&) {
    }
    record->front_end.reset();
    record->ic.clear();
    spare_code.swap(record->ic);
    runtime_data_ptr_level = 0;
    gruntime_data = nullptr;
    return 0;
}
