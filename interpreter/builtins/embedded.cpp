// Embedded-interpreter built-ins: a running program makes further run-time records, compiles
// Norv text into them with the front end, runs them, exchanges global variables with them and
// replaces string constants in their code. The program that calls them keeps its own state:
// its record, open files, request tables, web paths, flags, exit code and arguments.
#include <vector>

#include "errors.h"
#include "families.h"
#include "front_end.h"
#include "machine.h"
#include "record_stack.h"
#include "runtime_data.h"

namespace norvi::builtins {

namespace {

// Names set by set_conditional_compilation_constant, given to every compile until the next
// interpreter_embedded_init.
std::vector<std::string> pending_cc_constants;

// Records whose last compile succeeded: only their code can be run again.
std::vector<const t_runtime_data*> compiled_records;

bool is_compiled(const t_runtime_data* record) {
    for (const t_runtime_data* r : compiled_records)
        if (r == record) return true;
    return false;
}

void set_compiled(const t_runtime_data* record, bool compiled) {
    std::erase(compiled_records, record);
    if (compiled) compiled_records.push_back(record);
}

bool flag(const t_call& c, int k) { return static_cast<unsigned char>(c.i(k)) != 0; }

std::string area_text(const t_call& c, int k) { return t_utf8_arg(c, k).text; }

// A link a program passes may hold anything: only records made here are worked on.
t_runtime_data* record_arg(const t_call& c, int k) {
    auto* record = static_cast<t_runtime_data*>(c.p(k));
    if (c.a[k]->var_type != VAR_POINTER || !is_embedded_record(record))
        ni_runtime_error(217, "The link is not a program record made by interpreter_embedded_init().");
    return record;
}

// Makes the record current for as long as it lives.
class t_switched_record {
public:
    explicit t_switched_record(t_runtime_data* record) { save_and_set_runtime_data_ptr(record); }
    ~t_switched_record() { restore_runtime_data_ptr(); }
    t_switched_record(const t_switched_record&) = delete;
    t_switched_record& operator=(const t_switched_record&) = delete;
};

// The process-wide settings an embedded compile or run changes, and the caller's open files and
// request, which the embedded program never sees, given back to the calling program when it
// goes on; the caller's database connection, which the embedded program shares but never closes
// or replaces, and gets back with its transaction and autocommit as it left them (a connection the
// embedded program opened ends with it).
class t_host_settings {
public:
    t_host_settings()
        : web_(is_web_page), get_and_post_(ni_get_and_post_filename), redirect_(ni_redirect_filename),
          exit_code_(ni_norvsys_exit_code), show_icode_(gshow_icode), trace_(gshow_execution_trace),
          initialise_(ginitialise_variables), by_reference_(gdefault_to_by_reference),
          large_strings_(show_large_strings_warnings), embedded_(gis_embedded_environment), argc_(dest_argc),
          argv_(dest_argv, dest_argv + MAX_PROGRAM_ARGUMENTS), files_(set_aside_file_slots()),
          request_(set_aside_request()) {
        db_enter_inner_program();
    }
    ~t_host_settings() {
        db_leave_inner_program();
        give_back_file_slots(files_);
        give_back_request(request_);
        is_web_page = web_;
        ni_get_and_post_filename = get_and_post_;
        ni_redirect_filename = redirect_;
        ni_norvsys_exit_code = exit_code_;
        gshow_icode = show_icode_;
        gshow_execution_trace = trace_;
        ginitialise_variables = initialise_;
        gdefault_to_by_reference = by_reference_;
        show_large_strings_warnings = large_strings_;
        gis_embedded_environment = embedded_;
        dest_argc = argc_;
        for (int i = 0; i < MAX_PROGRAM_ARGUMENTS; i++) dest_argv[i] = argv_[i];
    }
    t_host_settings(const t_host_settings&) = delete;
    t_host_settings& operator=(const t_host_settings&) = delete;

private:
    int web_;
    std::string get_and_post_, redirect_;
    int exit_code_;
    bool show_icode_, trace_, initialise_, by_reference_, large_strings_, embedded_;
    int argc_;
    std::vector<std::string> argv_;
    t_file_slots files_;
    norv::web_exchange::Request request_;
};

// What an embedded program runs with: no request or redirect file, exit code 0, no
// arguments. Its syexit ends its own run only; a redirect from it stops with the message
// for a missing redirect file.
void set_embedded_run_settings(bool web) {
    is_web_page = web ? 1 : 0;
    ni_get_and_post_filename.clear();
    ni_redirect_filename.clear();
    ni_norvsys_exit_code = 0;
    dest_argv[0] = "";
    dest_argc = 1;
}

// The slot of the global at the offset (argument k) of the record (argument 0); the offset
// must lie inside the record's global segment.
ni_var& global_slot(const t_call& c, int k) {
    t_runtime_data* record = record_arg(c, 0);
    // A program compiled without running gets its segment when its globals are first reached.
    if (record->global_variable_segment == nullptr) {
        if (!is_compiled(record)) ni_fatal("NULL global segment");
        allocate_global_segment(*record);
    }
    int_64 offset = c.i(k);
    if (offset < 0 || offset >= record->global_segment_slots)
        ni_runtime_error(218, "Global variable offset " + std::to_string(offset) +
                                  " is outside the global variables of the program.");
    return record->global_variable_segment[offset];
}

// A getter of another kind than the global's would give a meaningless value (or, for a
// string, follow a number as an address); an empty slot reads as zero.
const ni_var& global_of_kind(const t_call& c, int8_t kind, const char* kind_name) {
    const ni_var& v = global_slot(c, 1);
    if (v.var_type != kind && v.var_type != VAR_EMPTY)
        ni_runtime_error(219, std::string("The global variable does not hold ") + kind_name + ".");
    return v;
}

}  // namespace

t_word _ni_norv_interpreter_embedded_overall_init(t_call&) {
    // The records on the stack are the programs running now, the caller among them: they stay.
    clear_program_list();
    pending_cc_constants.clear();
    return word_none();
}

t_word _ni_norv_interpreter_embedded_init(t_call& c) {
    std::string program_name = area_text(c, 0);
    std::string language_file = area_text(c, 1);
    t_runtime_data* record = make_embedded_record();
    {
        t_host_settings host;
        t_switched_record use(record);
        pending_cc_constants.clear();
        gis_embedded_environment = true;
        get_token_details(language_file);
        create_global_variables_segment();
    }
    if (!register_program(program_name, record))
        ni_runtime_error(220, "Too many embedded programs: at most " + std::to_string(MAX_RUNTIME_PROGRAMS) +
                                  " can be registered.");
    return word_p(record);
}

t_word _ni_norv_interpreter_retrieve_runtime_data_ptr(t_call& c) { return word_p(find_program(area_text(c, 0))); }

t_word _ni_norv_interpreter_add_global_variable(t_call& c) {
    t_runtime_data* record = record_arg(c, 0);
    std::string name = area_text(c, 1), type1 = area_text(c, 2), init_svalue = area_text(c, 8);
    t_switched_record use(record);
    bool initialise = flag(c, 4) && is_simple_data_type(type1);
    // init_dvalue is given in whole units; one beyond a decimal's range wraps, as int arithmetic does.
    int_64 hundredths = static_cast<int_64>(static_cast<uint64_t>(c.i(6)) * VAR_DECIMAL_SCALE);
    int offset = add_global_variable(name, type1, flag(c, 3), initialise, c.i(5), hundredths, c.n(7), init_svalue);
    return word_i(offset);
}

t_word _ni_norv_interpreter_run_program(t_call& c) {
    t_runtime_data* record = record_arg(c, 0);
    std::string program = utf8_of(c.s(1));
    std::string input_filename = area_text(c, 2);
    std::string include_paths[6];
    for (int k = 0; k < 5; k++) include_paths[k] = area_text(c, 3 + k);
    bool errors = false;
    {
        t_host_settings host;
        t_switched_record use(record);
        gshow_icode = flag(c, 9);
        gshow_execution_trace = flag(c, 11);
        ginitialise_variables = true;
        gdefault_to_by_reference = false;
        set_embedded_run_settings(flag(c, 19));
        for (const std::string& name : pending_cc_constants) add_cc_constant(name, "true");
        set_compiled(record, false);
        errors = norv_run_program(program, input_filename, flag(c, 8), flag(c, 10), flag(c, 12), flag(c, 13),
                                  flag(c, 14), flag(c, 15), include_paths, flag(c, 16), flag(c, 17), flag(c, 18));
        set_compiled(record, !errors);
    }
    return word_i(errors ? 1 : 0);
}

t_word _ni_norv_interpreter_run_icode(t_call& c) {
    t_runtime_data* record = record_arg(c, 0);
    // A program that runs itself is stopped by the switch, whatever its code.
    if (!runtime_data_is_active(record) && !is_compiled(record))
        ni_runtime_error(221, "The program record holds no code compiled without errors to run.");
    t_host_settings host;
    t_switched_record use(record);
    set_embedded_run_settings(flag(c, 3));
    run_icode(flag(c, 1), flag(c, 2), flag(c, 3), flag(c, 4));
    return word_none();
}

t_word _ni_norv_interpreter_retrieve_global_variable_string(t_call& c) {
    const ni_var& v = global_slot(c, 2);
    if (v.var_type == VAR_EMPTY) ni_fatal("Attempt to retrieve the value of a string variable set to empty.");
    if (v.var_type != VAR_STRING || v.svalue == nullptr)
        ni_runtime_error(219, "The global variable does not hold a string.");
    ni_var_set_s_u32(c.a[1], v.svalue, 0);
    return word_none();
}

t_word _ni_norv_interpreter_retrieve_global_variable_int(t_call& c) {
    return word_i(global_of_kind(c, VAR_INT, "an int").ivalue);
}

t_word _ni_norv_interpreter_retrieve_global_variable_bool(t_call& c) {
    return word_i(static_cast<unsigned char>(global_of_kind(c, VAR_INT, "a bool").ivalue));
}

// Whole units, truncated toward zero.
t_word _ni_norv_interpreter_retrieve_global_variable_decimal(t_call& c) {
    return word_i(global_of_kind(c, VAR_DECIMAL, "a decimal").dvalue / VAR_DECIMAL_SCALE);
}

t_word _ni_norv_interpreter_retrieve_global_variable_double(t_call& c) {
    return word_n(global_of_kind(c, VAR_DOUBLE, "a double").nvalue);
}

t_word _ni_norv_set_conditional_compilation_constant(t_call& c) {
    pending_cc_constants.push_back(area_text(c, 0));
    return word_none();
}

t_word _ni_norv_set_str_constant(t_call& c) {
    replace_string_constant(record_arg(c, 0), c.s(1), c.s(2));
    return word_none();
}

t_word _ni_norv_clear_string_constant_saves(t_call& c) {
    forget_string_constant_saves(record_arg(c, 0));
    return word_none();
}

t_word _ni_norv_restore_string_constants(t_call& c) {
    restore_saved_string_constants(record_arg(c, 0));
    return word_none();
}

// Releasing the memory of a program that is running (the caller, or any program that runs
// it) would pull its code and values from under it.
t_word _ni_norv_interpreter_free_all_system_memory_allocations(t_call&) {
    t_runtime_data* record = gruntime_data;
    if (runtime_data_is_active(record))
        ni_runtime_error(222, "interpreter_free_all_system_memory_allocations() cannot free a program that is "
                              "running.");
    release_run_stacks(*record);
    release_global_segment(*record);
    record->front_end.reset();  // the front end's tables and the code with its constants
    set_compiled(record, false);
    return word_none();
}

}  // namespace norvi::builtins
