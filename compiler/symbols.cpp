// Symbol tables: function records, constants, global and local variables; name resolution inside
// a function body (local, parameter, member, global), access marks, reserved words and the
// end-of-compile checks over the tables.
#include <algorithm>
#include <unordered_set>

#include "decl_util.h"
#include "scanner.h"
#include "taken_c_names.h"

namespace norvc {

using namespace declutil;

namespace {

// The number -1 stands for no function. The null test matters to callers that go on to read
// current_function's arguments once this returns true.
bool in_function_body(const Compile &c, int64 function_number) {
    return c.decl.in_function && function_number != -1 && c.decl.current_function != nullptr;
}

}  // namespace

// The '&' ends the number, so the prefix of function 1, "1&", does not match a key of function 12
// such as "12&total".
std::string local_variable_key(int64 function_number, const std::string &name) {
    return std::to_string(function_number) + "&" + name;
}

// A function's keys share the prefix "<n>&", so they lie together in the ordered table, in name
// order.
std::vector<const LocalVariableDetails *> function_locals(const Compile &c, int64 function_number) {
    // The returned pointers refer to the entries in the table itself, so they hold only as long as
    // those entries stay there.
    const auto &locals = c.decl.locals;
    const std::string prefix = std::to_string(function_number) + "&";
    std::vector<const LocalVariableDetails *> found;
    // lower_bound lands on the first key not less than the prefix, and the walk stops at the first
    // key without it. A function with no locals gives an empty list.
    for (auto it = locals.lower_bound(prefix); it != locals.end() && it->first.starts_with(prefix); ++it)
        found.push_back(&it->second);
    return found;
}

// Looks up without inserting: an unknown name gives null and leaves the table as it was, where
// operator[] would create an empty record.
FunctionDetails *find_function(Compile &c, const std::string &c_name) {
    auto it = c.decl.functions.find(c_name);
    return it == c.decl.functions.end() ? nullptr : &it->second;
}

bool function_has_been_defined(Compile &c, const std::string &c_name) { return find_function(c, c_name) != nullptr; }
bool is_function_name(Compile &c, const std::string &c_name) { return find_function(c, c_name) != nullptr; }

// Finds or creates the record for c_name and makes it the current function on both paths, which
// the name lookups below rely on. The caller learns through already_defined which path was taken,
// and gets the function's number either way.
int64 check_or_add_new_function(Compile &c, const std::string &c_name, const std::string &result_type,
                                bool &already_defined, int64 &argument_count,
                                std::vector<FunctionArgument> &arguments) {
    DeclState &d = c.decl;
    // For a known name result_type is not compared with the recorded type and arguments is left
    // untouched; only the recorded argument count is handed back.
    if (FunctionDetails *f = find_function(c, c_name)) {
        d.current_function = f;
        argument_count = f->number_of_arguments;
        already_defined = true;
        return f->function_number;
    }
    already_defined = false;
    FunctionDetails &f = d.functions[c_name];
    f.function_name = c_name;
    // The number is the counter's value before it goes up: with the counter at 4, this function
    // gets 4 and the next new one 5.
    f.function_number = d.number_of_user_functions++;
    f.return_type = result_type;
    f.return_size = get_type_total_size(c, result_type);
    d.current_function = &f;
    argument_count = 0;
    // The result takes one of three forms: a direct C type becomes a local named "result", any
    // other type except void becomes a parameter named "result", and void gets neither.
    if (is_direct_c_type(c, result_type)) {
        // A link result is set up to start as NULL whatever the options say, while other direct
        // types pass on ginitialise_variables to decide whether "0" is used. Both are entered as
        // already accessed, so end_of_compile_checks does not warn about them.
        if (is_link_type(c, result_type)) {
            add_local_variable(c, f.function_number, "result", result_type, f.return_size, true, true, "NULL",
                               current_place(c));
        } else {
            add_local_variable(c, f.function_number, "result", result_type, f.return_size, true,
                               c.scan.ginitialise_variables, "0", current_place(c));
        }
        // add_local_variable records the owner from the current function: this one.
    } else if (result_type != c.scan.token_text_void) {
        // Slot 0 of the caller's list is overwritten with the result parameter, and an empty list
        // is first grown to one entry. The count of 1 set below includes that slot, so further
        // parameters belong after it.
        if (arguments.empty()) arguments.resize(1);
        arguments[0] = FunctionArgument{"result", result_type, false, true};
        f.has_result_parameter = true;
        argument_count = 1;
    }
    return f.function_number;
}

std::string check_function_usage(Compile &c, const std::string &function_name, FunctionDetails &callee,
                                 int64 number_of_arguments) {
    // Only the number of arguments is compared here, not their types. A call with 2 arguments to a
    // function recorded with 3 is reported as 3 expected but 2 supplied.
    if (number_of_arguments != callee.number_of_arguments) {
        semantic_error(c, 98, "Incorrect function usage, " + shown_function_name(function_name, callee.member_of) + ", " +
                                  std::to_string(callee.number_of_arguments) + " arguments expected but " +
                                  std::to_string(number_of_arguments) + " supplied.");
    }
    return callee.return_type;
}

// Stores the variable under its function number and name. There is no test for an existing entry:
// a second call with the same pair overwrites the fields of the first, so a caller that must
// reject duplicates has to look before calling.
void add_local_variable(Compile &c, int64 function_number, const std::string &name, const std::string &type,
                        int64 size, bool has_been_accessed, bool initialise_variable,
                        const std::string &initial_value, const SourcePlace &declared) {
    LocalVariableDetails &l = c.decl.locals[local_variable_key(function_number, name)];
    l.var_name = name;
    // The owner's name comes from current_function and not from function_number, so both must mean
    // the same function when this is called. The name is used later in the warning about unused
    // locals.
    l.function_name = c.decl.current_function != nullptr ? c.decl.current_function->function_name : "";
    l.type = type;
    l.size = size;
    l.has_been_accessed = has_been_accessed;
    l.initialise_variable = initialise_variable;
    l.initial_value = initial_value;
    l.declared = declared;
    request_start_value_functions(c, type);
}

// Adding a name that is already in the table replaces its value and type.
void add_constant(Compile &c, const std::string &name, const std::string &value, const std::string &type) {
    c.decl.constants[name] = ConstantDetails{name, value, type};
}

// The flag and the pointer agree: found is false exactly when null is returned, so testing either
// one is enough before reading the constant.
ConstantDetails *lookup_constant(Compile &c, const std::string &name, bool &found) {
    auto it = c.decl.constants.find(name);
    found = it != c.decl.constants.end();
    return found ? &it->second : nullptr;
}

bool is_const_name(Compile &c, const std::string &name) { return c.decl.constants.count(name) != 0; }
bool is_type_name(Compile &c, const std::string &name) { return find_user_type(c, name) != nullptr; }

// Outside a function body the answer is false even if the table holds such a key, since locals
// stay in the table after their function ends.
bool is_local_variable(Compile &c, int64 function_number, const std::string &name) {
    return in_function_body(c, function_number) && c.decl.locals.count(local_variable_key(function_number, name)) != 0;
}

// The parameters searched are those of current_function; function_number only serves to rule out
// -1. Passing the number of another function would still search the current one.
bool is_function_parameter(Compile &c, int64 function_number, const std::string &name) {
    if (!in_function_body(c, function_number)) return false;
    for (const FunctionArgument &a : c.decl.current_function->arguments) {
        if (a.name == name) return true;
    }
    return false;
}

// Does not go through in_function_body: a current function that is a member function and a number
// other than -1 are enough, whatever in_function says.
bool is_member_variable(Compile &c, int64 function_number, const std::string &name) {
    const FunctionDetails *f = c.decl.current_function;
    if (function_number == -1 || f == nullptr || !f->is_member_function) return false;
    std::string type;
    int64 offset = 0;
    bool found = false;
    // Only found is used here; the type and offset are dropped, which is why check_var_declaration
    // repeats the lookup when it needs the type.
    get_object_item_details(c, f->member_of, name, type, offset, found, false);
    return found;
}

// A member, local or parameter hides a global of the same name: with a global n and a parameter n,
// the answer is false inside that function. It is also false for a name declared nowhere.
bool is_global_variable(Compile &c, int64 function_number, const std::string &name) {
    if (is_member_variable(c, function_number, name)) return false;
    if (is_local_variable(c, function_number, name) || is_function_parameter(c, function_number, name)) return false;
    return c.decl.globals.count(name) != 0;
}

// Resolves a name to its type, trying local, parameter, member and global in that order and
// stopping at the first kind that matches. On return type1 is empty if the name is neither a
// variable nor a constant, and is_global is true only if the global table supplied the type;
// set_var_as_accessed takes such a flag to pick its table.
void check_var_declaration(Compile &c, int64 current_function_number, std::string &type1, const std::string &name,
                           bool &is_global) {
    DeclState &d = c.decl;
    type1.clear();
    is_global = false;
    bool found = false;
    if (in_function_body(c, current_function_number)) {
        auto local = d.locals.find(local_variable_key(current_function_number, name));
        if (local != d.locals.end()) {
            type1 = local->second.type;
            found = true;
        }
        if (!found) {
            for (const FunctionArgument &a : d.current_function->arguments) {
                if (a.name == name) {
                    type1 = a.type;
                    found = true;
                }
            }
        }
        // The member test comes after locals and parameters, so those win over a member of the
        // same name. The second lookup fills type1, which the test itself does not return.
        if (!found && is_member_variable(c, current_function_number, name)) {
            int64 offset = 0;
            get_object_item_details(c, d.current_function->member_of, name, type1, offset, found, false);
        }
    }
    // Reached by names used outside a function body as well as by those that no inner scope knows.
    if (!found) {
        auto g = d.globals.find(name);
        if (g != d.globals.end()) {
            type1 = g->second.type;
            is_global = true;
            found = true;
        }
    }
    if (!found) {
        // Set for both failures below, the assignment to a constant and the undeclared name.
        c.scan.gerror_occured = true;
        bool is_constant = false;
        const ConstantDetails *constant = lookup_constant(c, name, is_constant);
        std::string function = d.current_function != nullptr ? d.current_function->function_name : "";
        // A constant is read where it is named; only a statement that would change it gets here.
        // Its type stands for the variable's, so that no report about the statement follows.
        if (is_constant) {
            semantic_error(c, 97, "'" + name + "' is a constant: it cannot be assigned a value.");
            type1 = constant->type;
        } else {
            semantic_error(c, kUndeclaredVariable, "Variable '" + name + "' in function '" +
                                                      cleanup_function_error_message(function) + "' has not been declared.");
            // The name is reported: its empty type draws no further report in this statement.
            c.decl.failed_member_place = c.scan.gsource_file_id_txt;
            c.scan.undeclared_name_in_statement = true;
        }
    }
}

// Records that a variable is used, so that end_of_compile_checks does not warn about it. A name
// found in none of the tables searched, such as that of a member, changes nothing.
void set_var_as_accessed(Compile &c, int64 current_function_number, bool is_global, const std::string &var_name) {
    DeclState &d = c.decl;
    if (is_global) {
        auto g = d.globals.find(var_name);
        if (g != d.globals.end()) g->second.has_been_accessed = true;
        // Returns even if the global was not found, so a local or parameter with the same name is
        // never marked in its place.
        return;
    }
    bool marked = false;
    if (d.current_function != nullptr) {
        for (FunctionArgument &a : d.current_function->arguments) {
            if (a.name == var_name) {
                a.has_been_accessed = true;
                marked = true;
            }
        }
    }
    // Locals are searched only if no parameter matched. Parameters come from current_function but
    // locals from the number passed in, so the two must refer to the same function.
    if (!marked) {
        auto l = d.locals.find(local_variable_key(current_function_number, var_name));
        if (l != d.locals.end()) l->second.has_been_accessed = true;
    }
}

// The four words are reserved even if the keyword table lacks them. A variable called "result"
// would share its key with the entry that check_or_add_new_function makes for a function's own
// result.
bool is_reserved_word(Compile &c, const std::string &word) {
    return word == "result" || word == "register" || word == "short" || word == "long" ||
           c.scan.gbst_keywords.count(word) != 0;
}

// Tells whether the table of taken names claims this name for C or for a module's object. The
// answer depends on the module being compiled and on the modules linked so far, so the same name
// can be free at one point and taken later.
bool is_taken_c_name(const Compile &c, std::string_view name, bool file_scope) {
    const std::span<const TakenCName> taken = taken_c_names();
    // The binary search needs taken_c_names() sorted by name in the order of the < used here; an
    // entry out of order could be missed.
    const auto at = std::lower_bound(taken.begin(), taken.end(), name,
                                     [](const TakenCName &t, std::string_view n) { return t.name < n; });
    // lower_bound gives the first name not less than the one sought, so equality must still be
    // tested. An entry marked file_scope_only does not count for a name used at a narrower scope.
    if (at == taken.end() || at->name != name || (at->file_scope_only && !file_scope)) return false;
    // An entry without a module is taken in every compile.
    if (at->module.empty()) return true;
    // A module's names are free to it, and to a main program that links no module (nothing then
    // brings the module's object in); any other module may end up linked with it.
    const ScanState &st = c.scan;
    // For an entry of module m: free while compiling m, free in a main program with no linked
    // modules, taken in a main program that links one, even if that one is not m, and taken in any
    // other module.
    return at->module != st.gsmodule_name && (!st.linked_module_names.empty() || st.gsmodule_name != st.token_text_main);
}

// The error is placed at the function's definition, because end_of_compile_checks calls this when
// the current source place has long moved past it.
void report_taken_function_name(Compile &c, const FunctionDetails &f) {
    semantic_error_at(c, kErrorNameReservedByC, f.defined, "'" + shown_function_name(f.function_name, f.member_of) +
                                                       "' cannot be defined as a function name because C or the runtime library uses it.");
}

// Tests the generated prefixes and suffixes first, then the names C reserves by their spelling,
// then the fixed list and the table of taken names. Matching is by exact case: "int" is in the
// list, "Int" is not. The file_scope flag affects only the table.
bool is_c_reserved_name(const Compile &c, const std::string &word, bool file_scope) {
    // Generated C declares variables and parameters under their own names, next to the C keywords,
    // the runtime's globals, functions and macros, and the C library functions that generated code
    // and norv.h use. A Norv name equal to one of them would not compile or would share storage.
    static const std::unordered_set<std::string> kNames = {
        // C keywords (C17 and the GNU extensions gnu17 accepts)
        "auto", "break", "case", "char", "const", "continue", "default", "do", "double", "else", "enum",
        "extern", "float", "for", "goto", "if", "inline", "int", "long", "register", "restrict", "return",
        "short", "signed", "sizeof", "static", "struct", "switch", "typedef", "union", "unsigned", "void",
        "volatile", "while", "_Alignas", "_Alignof", "_Atomic", "_Bool", "_Complex", "_Generic", "_Imaginary",
        "_Noreturn", "_Static_assert", "_Thread_local", "asm", "typeof", "__asm__", "__typeof__", "__inline__",
        "__attribute__", "__extension__", "__restrict", "__volatile__", "__label__", "__builtin_va_list",
        // names the standard headers define as macros or types
        "bool", "true", "false", "NULL", "FILE", "EOF", "size_t", "ssize_t", "errno", "stdin", "stdout", "stderr",
        "offsetof", "va_list", "int64_t", "uint64_t", "int32_t", "uint32_t", "int16_t", "uint16_t", "int8_t",
        "uint8_t", "intptr_t", "uintptr_t", "ptrdiff_t", "wchar_t",
        // C library functions that generated code and norv.h rely on
        "main", "printf", "sprintf", "snprintf", "fprintf", "puts", "fputs", "fgets", "fopen", "fclose", "fflush",
        "fread", "fwrite", "putchar", "getchar", "exit", "abort", "malloc", "calloc", "realloc", "free", "memset",
        "memcpy", "memmove", "memcmp", "strcmp", "strncmp", "strcpy", "strncpy", "strcat", "strncat", "strlen",
        "strchr", "strrchr", "strstr", "strdup", "atoi", "atol", "atof", "strtol", "strtod", "strtold", "qsort",
        "index", "rindex", "bzero", "bcopy",
        // runtime globals shared with generated code
        "is_web_page", "get_and_post_filename", "redirect_filename", "show_large_strings_warnings",
        "u32_empty_string", "u32_null_date", "u32_null_time", "u32_null_datetime",
        // runtime types, macros and helpers that generated code names
        "var", "rarray", "dyn_block", "copy_var", "copy_var_no_debug", "free_curr_mem_1", "str_concat",
        "rarray_deref", "runtime_error", "str_u8_to_u32", "norv_page_start", "norv_stdlib_init", "norv_stdlib_exit",
        "VAR_EMPTY", "VAR_STRING", "VAR_BINARY", "VAR_RESIZABLE_ARRAY", "VAR_DYNAMIC_STORAGE", "VAR_DECIMAL_SCALE",
        "MAX_ARGC", "MAX_NESTED_FUNCTION_CALLS", "MAX_FUNCTION_TABLE_ITEMS", "MAX_RARRAY_DIMENSIONS",
        "MAX_EP_FUNCTIONS", "NORV_H", "VAR_CONSTANT_STORAGE", "VAR_DECIMAL", "VAR_DOUBLE", "VAR_INLINE_STORAGE",
        "VAR_INT", "VAR_POINTER", "VAR_SHORT_STRING_SIZE", "int_8", "int_32", "int_64", "sp", "isset",
        "get_var_type", "set_var_type", "var_check_s", "var_clear_b", "var_set_b", "var_set_b_2", "var_set_p",
        "str_concat_no_debug", "str_u32_cmp", "str_u32_eq", "str_u32_length", "str_u32_to_u8",
        "trim_trailing_zeros", "dec_to_hex_1_nibble2", "op_setsize_1", "op_setsize_2", "rarray_cp_item",
        "rarray_deref_no_debug", "rarray_norv_pos", "x4_warning_only",
    };
    // Every name the compiler or the runtime generates begins with "_norv" or "_malloc"/"_free".
    if (word.starts_with("_norv") || word.starts_with("_malloc") || word == "_free") return true;
    // Any name with one of the two module suffixes is refused, whatever comes before it.
    if (word.ends_with(kModuleSetupSuffix) || word.ends_with(kModuleLinkSuffix)) return true;
    // C keeps "__..." and "_<capital letter>..." for itself: gcc's own keywords and types.
    if (word.starts_with("__") || (word.size() > 1 && word[0] == '_' && word[1] >= 'A' && word[1] <= 'Z')) return true;
    // The list does not change during a compile, but the table's answer can as modules are linked,
    // so a name accepted here may still be refused at the end.
    return kNames.count(word) != 0 || is_taken_c_name(c, word, file_scope);
}

// Runs over the finished tables, since a use or a linked module may come after the declaration it
// affects. The errors are reported whatever the warning settings are; unused globals and
// parameters need both flags, unused locals only gshow_warnings.
void end_of_compile_checks(Compile &c, bool show_additional_warnings) {
    DeclState &d = c.decl;
    const bool warn = c.scan.gshow_warnings;
    if (show_additional_warnings && warn) {
        for (const auto &[name, g] : d.globals) {
            if (!g.has_been_accessed)
                syntax_warning_at(c, 11, g.declared, "Global variable '" + name + "' has been declared but not used.");
        }
        for (const auto &[c_name, f] : d.functions) {
            // A function without a body has had no chance to use its parameters, so it draws no
            // warning.
            if (!f.body_defined) continue;
            for (const FunctionArgument &a : f.arguments) {
                if (a.has_been_accessed) continue;
                syntax_warning_at(c, 11, a.declared, "Function parameter '" + a.name + "' in function '" +
                                                         shown_function_name(c_name, f.member_of) +
                                                         "' has been declared but not used.");
            }
        }
    }
    // Once every `link_module` is read: a module linked after a function's body may own its C name.
    for (const auto &[c_name, f] : d.functions) {
        // Only names defined with a body are tested, as file-scope names. A function whose name is
        // already marked as refused is skipped, so it does not get the same report again here.
        if (f.body_defined && !f.c_name_refused && is_taken_c_name(c, c_name, true)) report_taken_function_name(c, f);
    }
    for (const auto &[c_name, f] : d.functions) {
        if (!f.is_member_function) continue;
        const ObjectType *o = object_type(c, object_number_for(c, f.member_of));
        // Without a type record there are no members to compare with, so the function is passed
        // over.
        if (o == nullptr) continue;
        const std::string shown = shown_function_name(c_name, f.member_of);
        for (const FunctionArgument &a : f.arguments) {
            for (const ObjectMember &m : o->members) {
                // A member without a name cannot clash, and the test also keeps two empty names
                // from counting as equal.
                if (!m.member_name.empty() && m.member_name == a.name) {
                    semantic_error(c, 380, "Cannot declare a function parameter with the name '" + a.name +
                                               "' in function '" + shown +
                                               "' as there is a member variable in the type with that name.");
                }
            }
        }
        for (const ObjectMember &m : o->members) {
            if (m.member_name.empty()) continue;
            // Locals are probed by key instead of being walked: for function 7 and a member size,
            // the key is "7&size".
            if (d.locals.count(local_variable_key(f.function_number, m.member_name)) != 0) {
                semantic_error(c, 381, "Cannot declare a local variable with the name '" + m.member_name +
                                           "' in function '" + shown +
                                           "' as there is a member variable in the type with that name.");
            }
        }
    }
    if (warn) {
        // The table is ordered by key text, not by number, so the locals of function 10 ("10&...")
        // are visited before those of function 2 ("2&...").
        for (const auto &[key, l] : d.locals) {
            if (l.has_been_accessed) continue;
            syntax_warning_at(c, 11, l.declared, "Local variable '" + l.var_name + "' in function '" +
                                                     cleanup_function_error_message(l.function_name) +
                                                     "' has been declared but not used.");
        }
    }
}

}  // namespace norvc
