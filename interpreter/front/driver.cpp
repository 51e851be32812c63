// norv_interpreter's command line and the run pipeline norv_run_program: scan, parse with
// code emission, unused-name checks, initialisation code, resolution, listing, optimiser,
// global segment, main-function search and the hand-over to the machine.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "encoding.h"
#include "errors.h"
#include "front.h"
#include "front_end.h"
#include "keyword_file.h"
#include "large_pages.h"
#include "machine.h"
#include "open_file.h"
#include "page_process.h"
#include "support.h"
#include "values.h"
#include "whole_file.h"

namespace norvi {

bool gis_embedded_environment = false;

t_front& current_front() {
    t_runtime_data* rd = gruntime_data;
    if (!rd->front_end) rd->front_end = std::make_shared<t_front>(rd);
    return *static_cast<t_front*>(rd->front_end.get());
}

t_front::t_front(t_runtime_data* record) : rd(record) {}

// The string records that instructions own (constants, initial values and constants kept
// by a replacement) and those replaced ones retired since.
void t_front::release_code() {
    for (t_ic& ic : rd->ic) {
        for (char** rec : {&ic.u32_string_constant_value, &ic.saved_u32_string_constant_value}) {
            if (*rec != nullptr) _ni_free(*rec);
            *rec = nullptr;
        }
    }
    for (char* rec : retired_constants) _ni_free(rec);
    retired_constants.clear();
    rd->ic.clear();
    rd->ic_end = 0;
}

t_front::~t_front() {
    release_code();
    for (t_var_init& v : gglobal_variables_array) free_var_init(v);
    for (auto& inits : glocal_variables_array)
        for (t_var_init& v : inits) free_var_init(v);
    if (gbst_string_constants.check_number == BST_CHECK_NUMBER) gbst_string_constants.free_list();
}

bool norv_run_program(std::string& program, std::string input_filename, bool show_scan_trace, bool run_code,
                      bool array_bounds_checks, bool runtime_checks, bool show_warnings, bool command_line_mode,
                      const std::string* include_paths, bool show_additional_warnings,
                      bool show_large_strings_warnings, bool init_globals) {
    return current_front().run_program(program, std::move(input_filename), show_scan_trace, run_code,
                                       array_bounds_checks, runtime_checks, show_warnings, command_line_mode,
                                       include_paths, show_additional_warnings, show_large_strings_warnings,
                                       init_globals);
}

void get_token_details(const std::string& source_code_language_file) {
    current_front().get_token_details(source_code_language_file);
}

void create_global_variables_segment() { current_front().create_global_variables_segment(); }

int add_global_variable(const std::string& var_name, const std::string& type1, bool has_been_accessed,
                        bool initialise_variable, int_64 init_ivalue, int_64 init_dvalue, double init_nvalue,
                        const std::string& init_svalue) {
    return current_front().add_global_variable(var_name, type1, has_been_accessed, initialise_variable, init_ivalue,
                                               init_dvalue, init_nvalue, init_svalue);
}

bool is_simple_data_type(const std::string& type1) { return current_front().is_simple_data_type(type1); }

void add_cc_constant(const std::string& name, const std::string& value) {
    t_front& f = current_front();
    f.cc_constants.push_back(name);
    f.cc_constants_value.push_back(value);
}

void t_front::reset_per_program_counters() {
    rd->gnum_function_table_items = 0;
    rd->gnum_user_defined_types = 0;
    user_type_numbers.clear();
    rd->gnum_object_types = 0;
    gnumber_of_user_functions = 0;
    ic_pos = 0;
    ic_pos_minus_1 = -1;
    sys_var_number = 0;
    glabel_num = 1;
    main_entry = {};
    has_link_modules = false;
    glast_error_line = 0;
    glast_error_file = -1;
    gerror_occured = false;
    gerror_count = 0;
    for (int& count : rd->ginput_filenames_inclusion_count) count = 1;
    gfor_control_variables = ":";
    // Function and local names belong to one program: a second run in the same record
    // starts from empty tables, as its function numbers do.
    function_numbers.clear();
    clear_locals();
    local_records.clear();
    types_changed();
}

bool t_front::run_program(std::string& program, std::string input_filename, bool show_scan_trace, bool run_code,
                          bool array_bounds_checks, bool runtime_checks, bool show_warnings, bool command_line_mode,
                          const std::string* include_paths, bool show_additional_warnings,
                          bool show_large_strings_warnings, bool init_globals) {
    // A program compiled inside a running one (an embedded interpreter) shares the running
    // program's open files and request tables: only the outermost run starts the library.
    bool outermost = runtime_data_ptr_level <= 1;
    if (outermost && gmachine_services.stdlib_init != nullptr) gmachine_services.stdlib_init(ni_get_and_post_filename);
    // The values of an earlier run may point at the code's constants: both go together.
    release_global_segment(*rd);
    release_code();
    reserve_in_large_pages(rd->ic, MAX_ICODE_ITEMS);  // no reallocation while emitting; untouched pages cost nothing
    gshow_scan_trace = show_scan_trace;
    gshow_warnings = show_warnings;
    garray_bounds_checks = array_bounds_checks;
    gcommand_line_mode = command_line_mode;
    keep_source_lines = gshow_icode || gshow_execution_trace || !outermost;
    reset_per_program_counters();
    if (outermost) {
        compile(program, input_filename, include_paths, show_additional_warnings, init_globals);
    } else {
        // A fatal compile error in an embedded program ends that compile, not the program
        // that runs it; the fatal report has been printed.
        t_fatal_stops_compile stop;
        try {
            compile(program, input_filename, include_paths, show_additional_warnings, init_globals);
        } catch (const t_compile_stopped&) {
            gerror_occured = true;
        }
    }
    if (!gerror_occured && run_code) {
        norv::files::flush_standard_output();
        run_icode(ginitialise_variables, runtime_checks, is_web_page != 0, show_large_strings_warnings);
    }
    norv::files::flush_standard_output();
    return gerror_occured;
}

// What the parser and the checks after it allocate, about 30 bytes per token: names, types and
// records of functions and variables.
constexpr size_t kHeapBytesPerToken = 32;

// Scan, parse, checks, resolution, listing, optimiser and main search; the global segment is
// allocated only when the program runs.
void t_front::compile(std::string& program, std::string& input_filename, const std::string* include_paths,
                      bool show_additional_warnings, bool init_globals) {
    scan_file(input_filename, program, include_paths);
    prefault_code_array();
    // The function table's room for every function (check_or_add_new_function), taken before
    // the heap is mapped ahead so that its unused part does not take the pages mapped for the
    // parse; the part that functions fill (fewer than one per 32 tokens) is mapped now.
    rd->gfunction_details.reserve(MAX_FUNCTIONS);
    size_t functions = std::min(static_cast<size_t>(gnum_tokens) / 32 + 16, static_cast<size_t>(MAX_FUNCTIONS));
    map_pages(rd->gfunction_details.data(), functions * sizeof(t_function_details));
    map_heap_ahead(static_cast<size_t>(gnum_tokens) * kHeapBytesPerToken);
    // Room for the names ahead, so that their tables are not moved entry by entry: a function
    // takes about forty tokens, a local (each function's result is one) about twenty.
    function_numbers.reserve(static_cast<size_t>(gnum_tokens) / 32);
    local_variables.reserve(static_cast<size_t>(gnum_tokens) / 16);
    local_records.reserve(static_cast<size_t>(gnum_tokens) / 16);
    goutput_file_type = token_text_main;
    gsmodule_name = token_text_main;
    gin_function = true;
    parse_file();
    unused_name_checks(show_additional_warnings);
    if (!gerror_occured) {
        init_global_variables(init_globals);
        post_parse_processing();
    }
    if (gshow_icode) print_listing();
    rd->ic_end = ic_pos;
    if (gerror_occured) return;
    optimise_icode();
    find_main_function();
}

// The parser writes every instruction once, about one for three tokens.
void t_front::prefault_code_array() {
    map_ahead(rd->ic, static_cast<size_t>(gnum_tokens) / 3 + 64);
}

void t_front::find_main_function() {
    for (int_64 i = rd->ic_end - 1; i >= 0; i--) {
        const t_ic& ic = rd->ic[i];
        if (ic.op != OP_START_FUNCTION || ic.function_name != token_text_main) continue;
        rd->ic_pos_of_main_function = static_cast<int>(i);
        rd->initial_stack_offset = details(ic.this_function_number).local_variables_stackframe_size + 2;
        return;
    }
    // Nothing runs yet, so no instruction stands for the place: the report names the program's
    // own file at its last line (line 1 when it is empty), not a header the code starts with.
    int line = 1;
    for (auto t = tokens.rbegin(); t != tokens.rend(); ++t) {
        if (t->file == 0 && t->line > 0) {
            line = t->line;
            break;
        }
    }
    ni_runtime_error_at(180, "main() function not found.", rd->ginput_filenames.empty() ? std::string() : rd->ginput_filenames[0],
                        line);
}

namespace {

// The records of a name table that picked accepts, in the order of their keys' bytes (a key
// before the longer keys it begins; a scoped name's key is "<scope>&<name>"): the order in
// which unused names are reported.
template <class R, class F>
std::vector<const R*> picked_in_key_order(const t_name_table<R*>& table, bool scoped, F picked) {
    std::vector<std::pair<std::string, const R*>> keyed;
    table.for_each([&](int scope, const std::string& name, R* rec) {
        if (picked(*rec)) keyed.emplace_back(scoped ? std::to_string(scope) + "&" + name : name, rec);
    });
    std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<const R*> records;
    for (const auto& k : keyed) records.push_back(k.second);
    return records;
}

}  // namespace

void t_front::unused_name_checks(bool show_additional_warnings) {
    auto unused = [this](const auto& rec) {
        const int file = rec.declared.file;
        return !rec.has_been_accessed && !(file < static_cast<int>(library_files.size()) && library_files[file]);
    };
    // Without warnings, names are not marked as they are used, so none could be told unused.
    if (show_additional_warnings && gshow_warnings) {
        for (const t_global_variable* g : picked_in_key_order(global_variables, false, unused))
            syntax_warning_at(11, g->declared, "Global variable '" + g->name + "' has been declared but not used.");
        for (int f = 0; f < gnumber_of_user_functions; f++) {
            if (!details(f).function_has_been_defined) continue;
            for (int k = 0; k < details(f).number_of_function_arguments; k++)
                if (unused(gfunction_arguments[f][k]))
                    syntax_warning_at(11, gfunction_arguments[f][k].declared,
                                      "Function parameter '" + gfunction_arguments[f][k].name + "' in function '" +
                                          details(f).function_name + "' has been declared but not used.");
        }
    }
    for (int f = 0; f < gnumber_of_user_functions; f++) {
        const t_function_details& d = details(f);
        if (!d.is_member_function) continue;
        std::vector<std::string> parts = explode(d.function_name, ':');
        std::string plain = parts.size() >= 3 ? parts[2] : "";
        for (int u = 0; u < rd->gnum_user_defined_types; u++) {
            const t_user_defined_types& type = rd->guser_defined_types[u];
            if (type.type_name != d.member_of || type.object_number < 0) continue;
            const t_object_types& o = rd->gobject_types[type.object_number];
            for (int k = 0; k < d.number_of_function_arguments; k++) {
                const std::string& parameter = gfunction_arguments[f][k].name;
                for (int i = 0; i < o.num_items; i++) {
                    if (o.item_name[i] == parameter)
                        semantic_error(380, "Cannot declare a function parameter with the name '" + parameter +
                                                "' in function '" + plain +
                                                "' as there is a member variable in the type with that name.");
                    if (find_local(f, o.item_name[i]))
                        semantic_error(381, "Cannot declare a local variable with the name '" + o.item_name[i] +
                                                "' in function '" + plain +
                                                "' as there is a member variable in the type with that name.");
                }
            }
        }
    }
    if (!gshow_warnings) return;
    for (const t_local_variable* l : picked_in_key_order(local_variables, true, unused))
        syntax_warning_at(11, l->declared, "Local variable '" + l->name + "' in function '" +
                                               details(l->function_number).function_name + "' has been declared but not used.");
}

namespace {

std::string listing_escape(const std::string& text) { return norv::encoding::html_escape(text); }

}  // namespace

void t_front::print_listing() {
    const char* br = is_web_page ? "<br>\n" : "\n";
    std::string out = "<table width='100%'>";
    // A heading wherever the line or the file changes: a line of an include file is no line of
    // the main file with the same number.
    int previous_line = 0, previous_file = 0;
    for (int i = 0; i < ic_pos; i++) {
        const t_ic& ic = rd->ic[i];
        if (ic.line_number != previous_line || ic.input_filenumber != previous_file) {
            out += br;
            out += source_line_heading(*rd, ic.input_filenumber, ic.line_number, listing_escape);
            out += is_web_page ? "<br><br>\n\n" : "\n\n";
            previous_line = ic.line_number;
            previous_file = ic.input_filenumber;
        }
        out += std::to_string(i) + ": " + ni_op_name(ic.op);
        if (!ic.variable_name.empty()) out += ": " + ic.variable_name;
        if (is_jump_op(ic.op)) out += ": jump to address " + std::to_string(ic.jump_call_address);
        if (ic.op == OP_LABEL) out += ": label " + std::to_string(ic.jump_call_address);
        if (ic.op == OP_START_FUNCTION) out += ": " + details(ic.this_function_number).function_name;
        if (ic.op == OP_CALL_USER_FUNCTION || ic.op == OP_CALL_SYSTEM_FUNCTION)
            out += ": " + details(ic.function_being_called_number).function_name;
        out += br;
    }
    // Closed, so that what the program writes after the listing is not inside the table.
    out += "</table>\n";
    fe_output(out);
}

int interpreter_main(int argc, char** argv) {
    if (argc < 2) {
        ni_print("Norv interpreter Version 5.8\n\n");
        ni_print("Usage: \tnorv_interpreter.exe   input_filename   :Idirectory1 :Idirectory2 etc   [directories to "
                 "search for include files]\n");
        norv::files::flush_standard_output();
        return 1;
    }
    // The record lives until the process ends: freeing its code, tables and stacks at exit
    // would only cost time (files and output are closed and flushed by their own owners).
    static t_runtime_data& main_record = *new t_runtime_data;
    runtime_data_ptr_level = 0;
    save_and_set_runtime_data_ptr(&main_record);
    gis_embedded_environment = false;
    std::string input_filename = argv[1];
    bool run_code = true, show_additional_warnings = false, show_scan_trace = false, large_strings = false;
    bool bounds_checks = true, runtime_checks = true, show_warnings = true;
    std::string language_file = "english.norvlanguage";
    std::vector<std::string> include_paths;
    gshow_icode = false;
    gshow_execution_trace = false;
    ginitialise_variables = true;
    gdefault_to_by_reference = false;
    is_web_page = 0;
    dest_argv[0] = "";
    dest_argc = 1;
    ni_norvsys_exit_code = 0;
    struct t_flag {
        const char* option;
        bool* flag;
        bool value;
    };
    const t_flag flags[] = {{":show_scan_trace", &show_scan_trace, true},
                            {":show_icode", &gshow_icode, true},
                            {":show_execution_trace", &gshow_execution_trace, true},
                            {":dont_initialise_variables", &ginitialise_variables, false},
                            {":show_additional_warnings", &show_additional_warnings, true},
                            {":no_array_bounds_checks", &bounds_checks, false},
                            {":no_runtime_checks", &runtime_checks, false},
                            {":no_show_warnings", &show_warnings, false},
                            {":dont_run_program", &run_code, false},
                            {":show_large_strings_warnings", &large_strings, true},
                            {":default_to_byreference", &gdefault_to_by_reference, true}};
    for (int a = 2; a < argc; a++) {
        std::string opt = argv[a];
        auto begins = [&](const std::string& prefix) { return opt.compare(0, prefix.size(), prefix) == 0; };
        auto after_equals = [&] { return opt.substr(opt.find('=') + 1); };
        if (begins(":I")) {
            include_paths.push_back(opt.substr(2));
            continue;
        }
        bool matched = false;
        for (int n = 1; n <= 10 && !matched; n++) {
            std::string prefix = ":argv" + std::to_string(n) + "=";
            if (!begins(prefix)) continue;
            dest_argv[n] = opt.substr(prefix.size());
            dest_argc = n + 1;
            matched = true;
        }
        if (matched) continue;
        if (begins(":get_and_post_filename=")) {
            ni_get_and_post_filename = opt.substr(23);
            continue;
        }
        if (begins(":redirect_filename=")) {
            ni_redirect_filename = opt.substr(19);
            continue;
        }
        for (const t_flag& f : flags) {
            if (opt != f.option) continue;
            *f.flag = f.value;
            matched = true;
        }
        if (matched) continue;
        // An option is known by how the word starts, as the compiler knows it: a word that only
        // holds an option's text further on is no option.
        if (opt == ":is_web_page") {
            is_web_page = 1;
        } else if (begins(":set_true=") || begins(":set_false=")) {
            if (const std::string note = norv::predefined_name_note(opt, after_equals()); !note.empty()) ni_print(note);
            add_cc_constant(after_equals(), opt[5] == 't' ? "true" : "false");
        } else if (begins(":source_code_language_file=")) {
            language_file = after_equals();
        } else {
            fe_fatal("Unrecognised command line option: " + opt + "\n");
        }
    }
    // A web page runs on a request and may redirect, as a compiled page, which refuses to start
    // without both files: the interpreter does not run one on an empty request either.
    if (is_web_page && run_code && (ni_get_and_post_filename.empty() || ni_redirect_filename.empty()))
        fe_fatal("A web page runs with :get_and_post_filename=<path> and :redirect_filename=<path>.\n");
    // Before the page's source is read: what the page inherited of its server is let go, and its
    // time limit counts its compile too.
    if (is_web_page) norv::page_process::start(ni_get_and_post_filename.c_str(), ni_redirect_filename.c_str());
    if (include_paths.empty() || include_paths[0].empty()) {
        include_paths.assign(1, ".");
        ni_print("Defaulting to searching the current directory for include files. Use the :Idirectory1 "
                 ":Idirectory2 option to specify include directories.");
    }
    include_paths.push_back("");
    // A folder would read as an empty program, a FIFO without a writer never.
    if (norv::files::exists_but_not_regular(input_filename.c_str()))
        fe_fatal("File '" + input_filename + "' is not a regular file.\n");
    std::string program = ni_ffile_get_contents_text(input_filename);
    get_token_details(language_file);
    create_global_variables_segment();
    bool failed = norv_run_program(program, input_filename, show_scan_trace, run_code, bounds_checks, runtime_checks,
                                   show_warnings, true, include_paths.data(), show_additional_warnings, large_strings,
                                   true);
    norv::files::flush_standard_output();
    return failed ? 1 : ni_norvsys_exit_code;
}

}  // namespace norvi
