// The stack of active run-time records and the registry of embedded records (record_stack.h).
#include "record_stack.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <unordered_set>
#include <vector>

#include "runtime_data.h"
#include "whole_file.h"

namespace norvi {

// Tracks which program's record is running. A push makes a record current in gruntime_data once it
// is known not to be on the stack already, and a pop hands control back to the record beneath, so
// the two calls must come in pairs. Separately, embedded records are created and owned here until
// the process ends, while a list of program names points to records without owning them.
int runtime_data_ptr_level = 0;

namespace {

constexpr int RUNTIME_DATA_STACK_SIZE = 1000;
// Slots at or above runtime_data_ptr_level may still hold popped records, so only those below it
// count.
t_runtime_data* runtime_data_ptr_stack[RUNTIME_DATA_STACK_SIZE];

struct t_program_list {
    std::string program_name;
    t_runtime_data* runtime_data_ptr = nullptr;
};
std::vector<t_program_list> program_list;

// Every embedded record ever made, released only when the process ends.
std::vector<std::unique_ptr<t_runtime_data>> embedded_records;
// Holds bare addresses, so a pointer can be looked up without being dereferenced.
std::unordered_set<const t_runtime_data*> embedded_record_set;

[[noreturn]] void stop(const char* message) {
    std::fputs(message, stdout);
    norv::files::flush_standard_output();
    std::exit(1);
}

}  // namespace

void save_and_set_runtime_data_ptr(t_runtime_data* record) {
    if (runtime_data_is_active(record)) stop("ERROR: Infinite loop, code calls itself.");
    if (runtime_data_ptr_level >= RUNTIME_DATA_STACK_SIZE) stop("ERROR: Too many nested interpreters.");
    runtime_data_ptr_stack[runtime_data_ptr_level++] = record;
    gruntime_data = record;
}

void restore_runtime_data_ptr() {
    // An extra pop on an empty stack does nothing, and popping the last entry leaves gruntime_data
    // on that record.
    if (runtime_data_ptr_level > 0) runtime_data_ptr_level--;
    if (runtime_data_ptr_level > 0) gruntime_data = runtime_data_ptr_stack[runtime_data_ptr_level - 1];
}

bool runtime_data_is_active(const t_runtime_data* record) {
    for (int i = 0; i < runtime_data_ptr_level; i++)
        if (runtime_data_ptr_stack[i] == record) return true;
    return false;
}

t_runtime_data* make_embedded_record() {
    embedded_records.push_back(std::make_unique<t_runtime_data>());
    embedded_record_set.insert(embedded_records.back().get());
    return embedded_records.back().get();
}

bool is_embedded_record(const t_runtime_data* record) { return embedded_record_set.count(record) != 0; }

bool register_program(const std::string& program_name, t_runtime_data* record) {
    if (program_list.size() >= static_cast<size_t>(MAX_RUNTIME_PROGRAMS)) return false;
    program_list.push_back({program_name, record});
    return true;
}

t_runtime_data* find_program(const std::string& program_name) {
    // Searched from the end, so after "a" is registered twice the second record is found.
    for (auto entry = program_list.rbegin(); entry != program_list.rend(); ++entry)
        if (entry->program_name == program_name) return entry->runtime_data_ptr;
    return nullptr;
}

void clear_program_list() { program_list.clear(); }

}  // namespace norvi
