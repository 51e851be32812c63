// The built-in dispatch: reads a call's arguments off stack 2, runs the numbered built-in
// and stores its result by the table's result kind; installs the library into the machine.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "builtins.h"
#include "errors.h"
#include "runtime_data.h"
#include "whole_file.h"

namespace norvi::builtins {

namespace {

// Per-number facts derived once from the table so that a call does no text work.
struct t_shape {
    t_builtin_handler handler = nullptr;
    int nargs = 0;
    char result = '-';
    bool last_is_flag = false;  // the last argument is an int flag the built-in writes
    unsigned reads_text = 0;    // bit k: argument k from the last is a text only read
};

// Built-ins that only read their text arguments while they run: they neither write nor keep
// the records, nor run code that could, so a string variable passed there can lend its record.
constexpr const char* TEXT_READERS[] = {
    "print", "output", "slength", "sleft", "sright", "sright_from_pos", "smid", "schar", "stoupper", "stolower",
    "scaseieq", "ssearch", "srsearch", "strim", "sreplace", "schar_to_int", "cstring_to_int", "cstring_to_decimal",
    "cstring_to_double", "cstring_to_bool", "bst_insert_s", "bst_search_s", "bst_key_is_in_tree_s",
    "bst_delete_item_s"};

unsigned text_reader_mask(const t_builtin& row, int nargs) {
    unsigned mask = 0;
    int k = 0;
    for (const char* a = row.args; *a != '\0'; ++a)
        if (*a != ' ' && (a == row.args || a[-1] == ' ')) {
            if (a[0] == 's' && (a[1] == ' ' || a[1] == '\0')) mask |= 1u << (nargs - 1 - k);
            ++k;
        }
    // The names are compared only for a built-in with text arguments: the table is built at
    // every start.
    if (mask == 0) return 0;
    for (const char* name : TEXT_READERS)
        if (std::strcmp(name, row.name) == 0) return mask;
    return 0;
}

struct t_shapes {
    t_shape by_number[MAX_BUILTIN_NUMBER + 1];
    t_shapes() {
        const t_builtin* table = builtin_table();
        for (int n = 0; n <= MAX_BUILTIN_NUMBER; ++n) {
            const t_builtin& row = table[n];
            if (row.name == nullptr) continue;
            t_shape& s = by_number[n];
            s.handler = row.handler;
            for (const char* k = row.args; *k != '\0'; ++k)
                if (*k != ' ' && (k == row.args || k[-1] == ' ')) ++s.nargs;
            s.result = row.result[0];
            s.last_is_flag = std::strcmp(row.name, "fopen") == 0 || std::strncmp(row.name, "bst_search_", 11) == 0;
            s.reads_text = text_reader_mask(row, s.nargs);
        }
    }
};

const t_shapes& shapes() {
    static const t_shapes s;
    return s;
}

[[noreturn]] void unrecognised() {
    std::fputs("Unrecognised builtin function number.", stdout);
    norv::files::flush_standard_output();
    std::exit(1);
}

void store_result(ni_var* result, char kind, t_word w) {
    switch (kind) {
        case 'i': ni_var_set_i(result, w.i); break;
        case 'h': ni_var_set_i(result, static_cast<int16_t>(w.i)); break;
        case 'm': ni_var_set_i(result, static_cast<int32_t>(w.i)); break;
        case 'y': ni_var_set_i(result, static_cast<int8_t>(w.i)); break;
        case 'b': ni_var_set_i(result, w.i != 0 ? 1 : 0); break;
        case 'd': ni_var_set_d(result, w.i); break;
        case 'n': case 'f': case 'l': ni_var_set_n(result, w.n); break;
        case 'p': ni_var_set_p(result, w.p); break;
        default: break;  // none, or written by the built-in itself
    }
}

}  // namespace

void run_builtin_function(ni_var* result, int number) {
    if (number < 0 || number > MAX_BUILTIN_NUMBER) unrecognised();
    const t_shape& shape = shapes().by_number[number];
    if (shape.handler == nullptr) unrecognised();
    t_call call;
    call.result = result;
    ni_var** top = gruntime_data->sp2;
    for (int k = 0; k < shape.nargs; ++k) call.a[k] = top[k - shape.nargs];
    if (shape.last_is_flag) {
        ni_var* flag = call.a[shape.nargs - 1];
        if (flag->var_type != VAR_INT) ni_var_set_i(flag, 0);
    }
    store_result(result, shape.result, shape.handler(call));
}

const char* t_call::s(int k) const {
    ni_var_check_s(a[k]);
    return a[k]->svalue;
}

norv::core::Cells t_call::cells(int k) const {
    const char* rec = s(k);
    return {ni_rec_data(rec), static_cast<size_t>(ni_rec_len(rec)), 4};
}

void set_cells(ni_var* v, const char* cells, size_t len) {
    char* rec = static_cast<char*>(_ni_malloc(8 + len));
    ni_rec_set_len(rec, static_cast<int_64>(len));
    if (len != 0) std::memcpy(ni_rec_data(rec), cells, len);
    ni_var_release(v);
    v->svalue = rec;
    v->var_type = VAR_STRING;
    v->is_constant_string = 0;
}

void set_utf8(ni_var* v, std::string_view utf8) {
    std::string text(utf8);
    ni_var_set_s(v, text.c_str());
}

std::string utf8_of(const char* rec) { return ni_str_u32_to_string(rec); }

bool builtin_reads_text(int number, int k) {
    if (number < 0 || number > MAX_BUILTIN_NUMBER || k < 0 || k >= MAX_BUILTIN_ARGUMENTS) return false;
    return (shapes().by_number[number].reads_text >> k & 1u) != 0;
}

void install_builtins() {
    gmachine_services.run_builtin_function = run_builtin_function;
    gmachine_services.builtin_reads_text = builtin_reads_text;
}

namespace {
// The library installs itself when the interpreter is linked with it.
const bool installed = (install_builtins(), true);
}  // namespace

}  // namespace norvi::builtins
