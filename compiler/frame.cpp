// The generated C file's frame: the shared runtime globals, the module initialiser, the linked
// modules, the C main() with its execution profile, and pass 2 (header, string-constant buffers,
// prototypes and function heads in place of the pass-1 markers).
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "decl.h"
#include "driver.h"
#include "scan_internal.h"
#include "whole_file.h"

namespace norvc {

const char kGeneratedFileMark[] = "// This C source file is generated from a Norv source file.";

namespace {

// Size of the execution-profile arrays: MAX_EP_FUNCTIONS of the generated file.
constexpr std::int64_t kMaxEpFunctions = 10000;
constexpr int kVarSize = 152;

void line(Compile &c, std::string_view text) { write_output_text(c, text); }

std::string quoted(std::string_view text) { return "\"" + c_string_escape(text) + "\""; }

// The source position text of the end of pass 1, as a C string literal.
std::string src(Compile &c) { return quoted(c.scan.gsource_file_id_txt); }

std::string str_const(Compile &c, std::int64_t n) {
    return "_norvsys_str_const_" + c.scan.gsmodule_name + "_" + std::to_string(n);
}

void write_string_constant_setup(Compile &c, std::int64_t n, std::string_view text) {
    const std::string name = str_const(c, n);
    // The stored text keeps the escapes of the source literal, which C reads the same way.
    line(c, "((var *) " + name + ")->var_type = VAR_EMPTY;");
    line(c, "_norvsys_var_set_s( (var *) " + name + ", \"" + without_trigraphs(text) + "\", " + src(c) + " );");
    line(c, "_norvsys_var_set_s_as_constant( (var *) " + name + ", " + src(c) + " );");
}

void write_function_table(Compile &c) {
    // The statement compiler keeps the list within the runtime's MAX_FUNCTION_TABLE_ITEMS.
    const std::vector<std::string> &names = c.stat.gfunction_table_names;
    line(c, "_norvsys_num_function_table_items = " + std::to_string(names.size()) + ";");
    for (std::size_t i = 0; i < names.size(); ++i) {
        line(c, "_norvsys_function_table_name[" + std::to_string(i) + "] = " + quoted(names[i]) + ";");
        line(c, "_norvsys_function_table_ptr[" + std::to_string(i) + "] = (long int (*)())" + names[i] + ";");
    }
}

// Declares the registers of kind p taken since the last declaration, then those of kind i.
void declare_new_registers(Compile &c, std::int64_t &curr_register_p, std::int64_t &curr_register_i,
                           bool with_i) {
    for (; curr_register_p < c.decl.avail(RegisterKind::p); ++curr_register_p) {
        const std::string name = register_name(RegisterKind::p, curr_register_p);
        line(c, "char *" + name + ";");
        line(c, name + " = NULL;");
    }
    if (!with_i) return;
    for (; curr_register_i < c.decl.avail(RegisterKind::i); ++curr_register_i)
        line(c, "long int  " + register_name(RegisterKind::i, curr_register_i) + ";");
}

struct InitialiserRegisters {
    std::int64_t r = 0;       // the p register that walks an aggregate global
    std::int64_t curr_p = 0;  // p registers declared so far in the initialiser
    std::int64_t curr_i = 0;
};

// Start value of a fixed array, object or user type: the init generator's code walks it.
void write_aggregate_start_value(Compile &c, const GlobalVariableDetails &g, InitialiserRegisters &regs) {
    const ScanState &st = c.scan;
    if (!st.ginitialise_variables) {
        std::string element_type = g.type;
        const bool plain_array = is_array_type(c, g.type) && !is_resizable_array_type(c, g.type) &&
                                 (is_numeric_type(c, element_type = array_element_type(c, element_type)) ||
                                  element_type == st.token_text_bool);
        if (!plain_array) line(c, "memset( " + g.name + ", 0, " + std::to_string(g.size) + " );");
        return;
    }
    declare_new_registers(c, regs.curr_p, regs.curr_i, false);
    line(c, register_name(RegisterKind::p, regs.r) + " = " + g.name + ";");
    std::string code;
    int64 pos_inc = 0;
    init_data_type(c, g.type, regs.r, code, pos_inc);
    declare_new_registers(c, regs.curr_p, regs.curr_i, true);
    line(c, code);
}

void write_string_like_start_value(Compile &c, const GlobalVariableDetails &g, const char *null_value) {
    line(c, "((var *)" + g.name + ")->var_type = VAR_EMPTY;");
    if (g.initialise_variable)
        line(c, "copy_var( (var *) " + g.name + ", (var *) " + str_const(c, std::stoll(g.initial_value)) + ", " +
                    src(c) + " );\n");
    else if (c.scan.ginitialise_variables)
        line(c, std::string("_norvsys_var_set_s_u32( (var *) ") + g.name + ", " + null_value + ", true, " + src(c) +
                    " );");
}

void write_global_start_value(Compile &c, const GlobalVariableDetails &g, InitialiserRegisters &regs) {
    const ScanState &st = c.scan;
    const bool init = st.ginitialise_variables;
    if (is_link_type(c, g.type)) {
        line(c, g.name + " = NULL;");
    } else if (g.type == st.token_text_string) {
        write_string_like_start_value(c, g, "u32_empty_string");
    } else if (g.type == st.token_text_date) {
        write_string_like_start_value(c, g, "u32_null_date");
    } else if (g.type == st.token_text_time) {
        write_string_like_start_value(c, g, "u32_null_time");
    } else if (g.type == st.token_text_datetime) {
        write_string_like_start_value(c, g, "u32_null_datetime");
    } else if (g.type == st.token_text_binary) {
        line(c, empty_binary_start(g.name));
    } else if (is_resizable_array_type(c, g.type)) {
        line(c, "((var *)" + g.name + ")->var_type = VAR_EMPTY;");
    } else if (is_numeric_type(c, g.type) || g.type == st.token_text_bool) {
        if (g.initialise_variable) line(c, g.name + " = " + g.initial_value + ";");
        else if (init) line(c, g.name + " = 0;");
    } else {
        write_aggregate_start_value(c, g, regs);
    }
}

void write_profile_names(Compile &c) {
    if (c.decl.number_of_user_functions > kMaxEpFunctions)
        semantic_error(c, 438, "An execution profile holds at most " + std::to_string(kMaxEpFunctions) +
                                   " functions per module; this module has " +
                                   std::to_string(c.decl.number_of_user_functions) + ".");
    for (const auto &[name, f] : c.decl.functions)
        line(c, "_norvsys_" + c.scan.gsmodule_name + "_ep_function_name[" + std::to_string(f.function_number) +
                    "] = " + quoted(name) + ";");
}

void write_module_initialiser(Compile &c, bool has_main_function) {
    const ScanState &st = c.scan;
    const std::string &module = st.gsmodule_name;
    line(c, "void " + module + kModuleSetupSuffix + "()");
    line(c, "{");
    if (has_main_function) write_function_table(c);
    write_string_constant_setup(c, 0, "");
    for (const auto &[text, number] : st.gbst_string_constants) write_string_constant_setup(c, number, text);
    line(c, "");
    line(c, "");
    if (st.ggenerate_exec_profile) {
        for (const char *array : {"_function_times_called", "_function_ticks", "_ep_function_name"}) {
            const std::string name = "_norvsys_" + module + array;
            line(c, "memset( " + name + ", 0, sizeof( " + name + " ) );");
        }
    }
    InitialiserRegisters regs;
    regs.r = alloc_register_p(c);
    for (const auto &[name, g] : c.decl.globals)
        if (!g.is_extern) write_global_start_value(c, g, regs);
    if (st.ggenerate_exec_profile) write_profile_names(c);
    line(c, "}");
}

void write_linked_module_declarations(Compile &c) {
    for (const std::string &m : c.scan.linked_module_names) {
        line(c, "int " + m + kModuleLinkSuffix + ";");
        line(c, "void " + m + kModuleSetupSuffix + "();");
    }
}

// Lines of main() that run the runtime start: the file paths of a web or console program.
std::string start_runtime_text(Compile &c) {
    const std::string t(static_cast<std::size_t>(c.scan.indent_level + 1), '\t');
    const std::string nl = "\r\n" + t;
    if (c.scan.is_web_page)
        return "if (argc < 3)" + nl + "{" + nl +
               "\tprintf( \"\\nUsage: filename.exe path-to-get-and-post-file path-to-redirect-file\\n\" );" + nl +
               "\texit(1);" + nl + "}" + nl + "ptr1 = argv[1];" + nl + "ptr2 = argv[2];" + nl +
               "get_and_post_filename = ptr1;" + nl + "redirect_filename = ptr2;" + nl +
               "norv_stdlib_init( get_and_post_filename );";
    return "if (argc < 3)" + nl + "{" + nl + "\tptr1 = NULL;" + nl + "\tptr2 = NULL;" + nl + "}" + nl + "else" + nl +
           "{" + nl + "\tptr1 = argv[1];" + nl + "\tptr2 = argv[2];" + nl + "}" + nl +
           "get_and_post_filename = \"\";" + nl + "redirect_filename = \"\";" + nl + "norv_stdlib_init( ptr1 );";
}

// The profile file, written after the main function returns, as the runtime writes a file whole
// (a folder, a full disk or a FIFO no one reads is reported, and the program ends with status 1).
// Each module counts the calls its own code makes and the statements run in its own functions, so
// a linked module lists a function that was called or ticked, as the main module does: the ticks
// of a library function that only the main module calls are in the library's arrays, its calls in
// the main module's.
void write_profile_file_code(Compile &c) {
    const std::string &module = c.scan.gsmodule_name;
    const std::string profile_name = quoted("exec_profile_" + c.scan.ginput_filename + ".csv");
    line(c, "fp_ep = _norvsys_open_exec_profile( " + profile_name + " );");
    line(c, "fputs( \"Function,Times called,Ticks\\n\", fp_ep );");
    const std::string called = "_norvsys_" + module + "_function_times_called";
    const std::string ticks = "_norvsys_" + module + "_function_ticks";
    for (const auto &[name, f] : c.decl.functions) {
        const std::string k = "[" + std::to_string(f.function_number) + "]";
        line(c, "if (" + called + k + " != 0 || " + ticks + k + " != 0)");
        line(c, "{");
        line(c, "\tfprintf( fp_ep, \"%s,%ld,%ld\\n\", " + quoted(name) + ", " + called + k + ", " + ticks + k +
                    " );");
        line(c, "}");
    }
    for (const std::string &m : c.scan.linked_module_names) {
        line(c, "fputs( " + quoted(m + "\n") + ", fp_ep );");
        line(c, "for (i=0; i < MAX_EP_FUNCTIONS; i++)");
        line(c, "{");
        line(c, "\tif (_norvsys_" + m + "_function_times_called[i] != 0 || _norvsys_" + m + "_function_ticks[i] != 0)");
        line(c, "\t{");
        line(c, "\t\tfprintf( fp_ep, \"%s,%ld,%ld\\n\", _norvsys_" + m + "_ep_function_name[i], _norvsys_" + m +
                    "_function_times_called[i], _norvsys_" + m + "_function_ticks[i] );");
        line(c, "\t}");
        line(c, "}");
    }
    line(c, "_norvsys_close_exec_profile( " + profile_name + " );");
}

void write_main_start(Compile &c) {
    const ScanState &st = c.scan;
    line(c, "int i;");
    line(c, "rarray *rarray_ptr;");
    line(c, "long int _argc, exit_code;");
    line(c, "char *ptr1, *ptr2, *ptr3;");
    if (st.ggenerate_exec_profile) {
        line(c, "FILE *fp_ep;");
    }
    line(c, "var _argv2;");
    if (st.is_web_page) line(c, "norv_page_start( argc, argv );");
    for (const char *text : {"\t_norvsys_ascii_only = 0;", "\t_norvsys_bytes_per_char = 4;", "for (i=0; i < argc; i++)",
                             "{", "\tif (strcmp( argv[i], \":ascii_only\" ) == 0)", "{",
                             "\t_norvsys_ascii_only = 1;", "\t_norvsys_bytes_per_char = 1;", "}", "}"})
        line(c, text);
    line(c, "str_u8_to_u32( u32_empty_string, \"\" );");
    line(c, "str_u8_to_u32( u32_null_date, \"0000-00-00\" );");
    line(c, "str_u8_to_u32( u32_null_time, \"99:99:99\" );");
    line(c, "str_u8_to_u32( u32_null_datetime, \"0000-00-00 99:99:99\" );");
    line(c, st.gshow_large_strings_warnings ? "show_large_strings_warnings = 1;" : "show_large_strings_warnings = 0;");
    if (st.gshow_execution_trace) line(c, "_norvsys_gexecution_trace_item = 1;");
    line(c, st.is_web_page ? "is_web_page = true;" : "is_web_page = false;");
    line(c, "_norvsys_call_level = 0;");
    line(c, st.gsmodule_name + kModuleSetupSuffix + "();");
    for (const std::string &m : st.linked_module_names) line(c, m + kModuleSetupSuffix + "();");
}

void write_argument_array(Compile &c) {
    const std::string s = std::to_string(kVarSize);
    line(c, "rarray_ptr = _malloc( sizeof( rarray ) );");
    line(c, "rarray_ptr->number_of_dimensions = 1;");
    line(c, "rarray_ptr->sizeof_array_element = " + s + ";");
    line(c, "rarray_ptr->index_size[0] = argc;");
    line(c, "rarray_ptr->total_size = argc * " + s + ";");
    line(c, "ptr2 = _malloc( rarray_ptr->total_size );");
    line(c, "ptr3 = ptr2;");
    line(c, "memset( ptr2, 0, rarray_ptr->total_size );");
    line(c, "rarray_ptr->datap = ptr2;");
    line(c, "for (i=0; i < argc && i < MAX_ARGC; i++)");
    line(c, "{");
    line(c, "\t_norvsys_var_set_s( (var *) (ptr2 + i * " + s + "), argv[i], " + src(c) + " );");
    line(c, "}");
    line(c, "_argv2.var_type = VAR_RESIZABLE_ARRAY;");
    line(c, "_argv2.data.pvalue = rarray_ptr;");
    line(c, "_argc = argc;");
    line(c, "if (argc > MAX_ARGC)");
    line(c, "\targc = MAX_ARGC;");
}

// The array argv holds when main returns: main may have resized it, or copied another array
// into it, so the elements and blocks it started with may be gone.
void write_argument_array_free(Compile &c) {
    const std::string s = std::to_string(kVarSize);
    line(c, "rarray_ptr = (rarray *) _argv2.data.pvalue;");
    line(c, "if (_argv2.var_type == VAR_RESIZABLE_ARRAY && rarray_ptr != NULL)");
    line(c, "{");
    line(c, "\tptr3 = rarray_ptr->datap;");
    line(c, "\tfor (i=0; i < rarray_ptr->total_size / " + s + "; i++)");
    line(c, "\t\tfree_curr_mem_1( (var *) (ptr3 + i * " + s + "), " + src(c) + " );");
    line(c, "\t_free( ptr3 );");
    line(c, "\t_free( rarray_ptr );");
    line(c, "}");
}

void write_main(Compile &c) {
    ScanState &st = c.scan;
    line(c, "int _main_link_variable;");
    line(c, "int _norvsys_ascii_only;");
    line(c, "int _norvsys_bytes_per_char;");
    line(c, "int main( int argc, char *argv[] )");
    line(c, "{");
    ++st.indent_level;
    write_main_start(c);
    write_argument_array(c);
    line(c, start_runtime_text(c));
    line(c, "exit_code = _norv_" + st.token_text_main + "( &_argc, (char *) &_argv2, \"\" );");
    if (st.ggenerate_exec_profile) write_profile_file_code(c);
    line(c, "norv_stdlib_exit( get_and_post_filename );");
    write_argument_array_free(c);
    line(c, "exit( exit_code );");
    --st.indent_level;
    line(c, "}");
}

// ---- Pass 2 ----

void write_header(Compile &c) {
    const ScanState &st = c.scan;
    for (const char *text : {kGeneratedFileMark, "", "#include <string.h>",
                             "#include \"norv.h\"", "", "int printf(const char *restrict format, ...);",
                             "void exit( int status );", ""})
        line(c, text);
    if (st.gshow_execution_trace) line(c, "int _norvsys_gexecution_trace_item;");
    for (const char *name : {"u32_empty_string", "u32_null_date", "u32_null_time", "u32_null_datetime"})
        line(c, std::string("char ") + name + "[200];");
    line(c, "char " + str_const(c, 0) + "[ 152 ];");
    for (const auto &[text, number] : st.gbst_string_constants) line(c, "char " + str_const(c, number) + "[ 152 ];");
}

std::string argument_spelling(Compile &c, const FunctionDetails &f, const FunctionArgument &a) {
    if (a.name == "_norvsys_member_ptr" || !is_direct_c_type(c, a.type)) return "char *" + a.name;
    if (!f.is_external_c) return c_type_text_unaligned_pointer_to(c, a.type) + a.name;
    if (a.is_ref) return c_type_text_pointer_to(c, a.type) + a.name;
    return c_type_text(c, a.type) + a.name;
}

// The C head of function f under the given name, without ";".
std::string function_signature(Compile &c, const FunctionDetails &f, const std::string &name) {
    const ScanState &st = c.scan;
    std::string text = f.return_type == st.token_text_void ? "void "
                       : is_direct_c_type(c, f.return_type) ? c_type_text(c, f.return_type)
                                                            : "char *";
    text += name + "( ";
    for (std::size_t k = 0; k < f.arguments.size(); ++k) {
        if (k > 0) text += ", ";
        text += argument_spelling(c, f, f.arguments[k]);
    }
    return text + (f.arguments.empty() ? " char *_norvsys_source_file_id_txt )" : ", char *_norvsys_source_file_id_txt )");
}

void write_prototype(Compile &c, const FunctionDetails &f) {
    if (f.function_name == c.scan.token_text_main) {
        line(c, "int main( int argc, char *argv[] );");
        return;
    }
    line(c, function_signature(c, f, f.function_name) + ";");
}

// A function with a large frame (kLargeFrameBytes) is written as two: under its own name an entry
// that checks the stack with the frame's size and calls the second, which holds the locals and the
// body. The entry's small frame leaves the report room to run; the second must stay a function
// of its own, or its frame would be taken at the entry again.
bool has_frame_check(Compile &c, const FunctionDetails &f) {
    return c.scan.gruntime_checks && f.body_defined && f.local_bytes >= kLargeFrameBytes;
}

std::string frame_function_name(const FunctionDetails &f) { return "_norvsys_frame" + f.function_name; }

// At the start marker of such a function: the rest of the entry, and the second function's head.
void write_frame_check(Compile &c, const FunctionDetails &f) {
    line(c, "\t_norvsys_check_frame_room( " + std::to_string(f.local_bytes) + ", _norvsys_source_file_id_txt );");
    std::string call = frame_function_name(f) + "( ";
    for (const FunctionArgument &a : f.arguments) call += a.name + ", ";
    call += "_norvsys_source_file_id_txt )";
    line(c, (f.return_type == c.scan.token_text_void ? "\t" : "\treturn ") + call + ";");
    line(c, "}");
    line(c, "");
    line(c, "static " + function_signature(c, f, frame_function_name(f)));
    line(c, "{");
}

void write_prototypes(Compile &c) {
    for (const auto &[name, f] : c.decl.functions) {
        if (f.is_called) write_prototype(c, f);
        if (has_frame_check(c, f))
            line(c, "static __attribute__((noinline)) " + function_signature(c, f, frame_function_name(f)) + ";");
    }
    write_type_helper_prototypes(c);
    if (!c.scan.ggenerate_exec_profile) return;
    const std::string &module = c.scan.gsmodule_name;
    line(c, "#define MAX_EP_FUNCTIONS 10000");
    line(c, "long int _norvsys_" + module + "_function_times_called[MAX_EP_FUNCTIONS];");
    line(c, "long int _norvsys_" + module + "_function_ticks[MAX_EP_FUNCTIONS];");
    line(c, "char *_norvsys_" + module + "_ep_function_name[MAX_EP_FUNCTIONS];");
    for (const std::string &m : c.scan.linked_module_names) {
        line(c, "extern long int _norvsys_" + m + "_function_times_called[MAX_EP_FUNCTIONS];");
        line(c, "extern long int _norvsys_" + m + "_function_ticks[MAX_EP_FUNCTIONS];");
        line(c, "extern char *_norvsys_" + m + "_ep_function_name[MAX_EP_FUNCTIONS];");
    }
}

// The head of a function body: its locals, its registers, the checks of its link parameters.
void write_function_head(Compile &c, FunctionDetails &f) {
    DeclState &d = c.decl;
    d.avail(RegisterKind::p) = f.count(RegisterKind::p);
    d.avail(RegisterKind::i) = f.count(RegisterKind::i);
    d.current_function = &f;
    if (has_frame_check(c, f)) write_frame_check(c, f);
    std::string collected;
    for (const LocalVariableDetails *v : function_locals(c, f.function_number)) {
        std::string rest;
        write_variable_declaration(c, v->type, v->var_name, true, false, v->initialise_variable, v->initial_value, rest);
        collected += rest + "\n";
    }
    declare_registers2(c, f);
    line(c, collected);
    const std::string general = link_to_general_text(c);
    for (const FunctionArgument &a : f.arguments) {
        if (a.name == "_norvsys_member_ptr" || !is_link_type(c, a.type) || a.type == general) continue;
        line(c, "if (" + a.name + " != NULL)");
        line(c, "{");
        line(c, "\tif (*(" + a.name + ") != NULL)");
        line(c, "\t\t_norvsys_check_link_type( " + quoted(f.function_name) + ", " + quoted(make_type_map(c, a.type)) +
                    ", (long) *" + a.name + " < 0 ? \"\" : ((dyn_block *) *" + a.name +
                    ")->type_map, _norvsys_source_file_id_txt );\n");
        line(c, "}");
    }
}

std::string trimmed(const std::string &text) {
    const char *blanks = " \t\r\n";
    const std::size_t from = text.find_first_not_of(blanks);
    if (from == std::string::npos) return {};
    return text.substr(from, text.find_last_not_of(blanks) - from + 1);
}

bool read_line(std::FILE *fp, std::string &out) {
    out.clear();
    int ch;
    while ((ch = std::fgetc(fp)) != EOF) {
        out.push_back(static_cast<char>(ch));
        if (ch == '\n') break;
    }
    return !out.empty();
}

void copy_pass1_file(Compile &c, std::FILE *temp_file) {
    std::string text, name, number;
    while (read_line(temp_file, text)) {
        if (text.starts_with("#function_start")) {
            read_line(temp_file, name);
            read_line(temp_file, number);
            if (FunctionDetails *f = find_function(c, trimmed(name))) write_function_head(c, *f);
        } else if (text.starts_with("#function_end")) {
            continue;
        } else if (text.starts_with("#function_declarations")) {
            write_prototypes(c);
        } else {
            write_output_raw(c, text);
        }
    }
}

}  // namespace

void write_prototypes_marker(Compile &c) { write_output_raw(c, "#function_declarations\n"); }

void write_shared_globals(Compile &c) {
    const char *const kLines[] = {
        "int is_web_page;",
        "char *get_and_post_filename;",
        "char *redirect_filename;",
        "int show_large_strings_warnings;",
        "char *_norvsys_err_source_file_id_txt[MAX_NESTED_FUNCTION_CALLS];",
        "char *_norvsys_err_function_name[MAX_NESTED_FUNCTION_CALLS];",
        "int _norvsys_call_level;",
        "int _norvsys_num_function_table_items;",
        "char *_norvsys_function_table_name[MAX_FUNCTION_TABLE_ITEMS];",
        "long int (*_norvsys_function_table_ptr[MAX_FUNCTION_TABLE_ITEMS])();",
    };
    const bool is_main = c.scan.goutput_file_type == c.scan.token_text_main;
    for (const char *text : kLines) line(c, is_main ? std::string(text) : std::string("extern ") + text);
}

void write_module_end(Compile &c, bool has_main_function) {
    line(c, "");
    line(c, "");
    write_type_helpers(c);
    write_module_initialiser(c, has_main_function);
    line(c, "");
    line(c, "");
    write_linked_module_declarations(c);
    if (has_main_function) write_main(c);
}

// The C goes into the temporary file as it is made and then replaces the output file as
// core/whole_file.h tells; a FIFO or character device takes it as a stream. Anything else (a
// folder, a block device, a socket) is not written. Memory that runs out on the way is the
// compile's out-of-memory report.
bool write_output_file(Compile &c, std::FILE *temp_file) {
    const std::string &path = c.scan.output_filename;
    std::string why;
    norv::files::WholeFile whole;
    if (!whole.open(path, why, norv::files::Kept{c.scan.input_identities, false})) {
        if (errno == ENOMEM) throw std::bad_alloc();
        print_open_failure("Can't open output file 3.", path, why);
        return false;
    }
    std::FILE *out = whole.fp();
    c.scan.fp_output_program = out;
    c.scan.output_write_errno = 0;
    write_header(c);
    copy_pass1_file(c, temp_file);
    c.scan.fp_output_program = nullptr;
    // The messages are part of the compile's result: where they could not be written (standard
    // output, or standard error where the C goes to standard output, closed or full), the status is
    // 1 and the C is not put in place.
    if (!norv::files::flush_standard_output() || std::ferror(stdout) != 0 || std::ferror(stderr) != 0) return false;
    const bool written = whole.commit(why, c.scan.output_write_errno);
    if (!written && errno == ENOMEM) throw std::bad_alloc();
    if (!written) print_open_failure("Can't write output file.", path, why);
    return written;
}

}  // namespace norvc
