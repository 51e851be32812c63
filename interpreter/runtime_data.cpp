// The run-time record's lifetime, the opcode names and the process-wide settings shared by
// the front end, the machine and the built-ins.
#include "runtime_data.h"

#include <cstdlib>

namespace norvi {

// Defines the current-record pointer and the process-wide settings, and answers questions about
// opcode numbers. The opcode table is filled at compile time from the NI_OPCODES list, and the
// three lookups test the range before they index it. The heading for a source line is put together
// from the file names and source text held in the record.
t_runtime_data* gruntime_data = nullptr;

int is_web_page = 0;
std::string ni_get_and_post_filename;
std::string ni_redirect_filename;
bool gshow_icode = false;
bool gshow_execution_trace = false;
bool ginitialise_variables = true;
bool gdefault_to_by_reference = false;
int ni_norvsys_exit_code = 0;
int dest_argc = 1;
std::string dest_argv[MAX_PROGRAM_ARGUMENTS];
t_machine_services gmachine_services;

namespace {

struct t_op_info {
    const char* name = "";
    bool is_jump = false;
    bool is_op = false;
};

struct t_op_table {
    t_op_info op[NI_OPCODE_LIMIT];
    constexpr t_op_table() {
// Numbers missing from the list keep the defaults, an empty name and both flags false. A listed
// number outside the array would not compile, since op_table is constexpr.
#define NI_OPCODE_INFO(num, oname, fields, effect, jump) op[num] = {#oname, jump != 0, true};
        NI_OPCODES(NI_OPCODE_INFO)
#undef NI_OPCODE_INFO
    }
};
constexpr t_op_table op_table;

}  // namespace

// For a record that never ran the pointers are null, which free accepts.
t_runtime_data::~t_runtime_data() {
    // The stacks only; the values they hold belong to a finished program.
    std::free(stack);
    std::free(stack2);
    std::free(stack3);
}

std::string source_line_heading(const t_runtime_data& rd, int file, int line,
                                std::string (*shown)(const std::string&)) {
    std::string heading = "Line: " + std::to_string(line) + ": ";
    if (file < 0) return heading;
    const size_t f = static_cast<size_t>(file);
    if (f > 0 && f < rd.ginput_filenames.size()) heading += shown(rd.ginput_filenames[f]) + ": ";
    if (f >= rd.ginput_text.size() || line < 0 || static_cast<size_t>(line) >= rd.ginput_text[f].size()) return heading;
    const std::string& text = rd.ginput_text[f][static_cast<size_t>(line)];
    size_t body = text.size();
    while (body > 0 && (text[body - 1] == '\n' || text[body - 1] == '\r')) body--;
    return heading + shown(text.substr(0, body));
}

const char* ni_op_name(int op) {
    return op >= 0 && op < NI_OPCODE_LIMIT ? op_table.op[op].name : "";
}

bool is_jump_op(int op) {
    return op >= 0 && op < NI_OPCODE_LIMIT && op_table.op[op].is_jump;
}

bool is_opcode(int op) {
    return op >= 0 && op < NI_OPCODE_LIMIT && op_table.op[op].is_op;
}

}  // namespace norvi
