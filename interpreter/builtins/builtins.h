// The interpreter's built-in library: the number table that the stack machine's
// OP_CALL_SYSTEM_FUNCTION dispatches through, the call record a built-in receives, and the
// helpers every family uses to read its arguments and write string results.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "celltext.h"
#include "values.h"

namespace norvi::builtins {

inline constexpr int MAX_BUILTIN_NUMBER = 338;
inline constexpr int MAX_BUILTIN_ARGUMENTS = 20;

// A built-in's view of one call: a[k] is the slot of argument k (0-based, declaration
// order), result the frame's result slot.
struct t_call {
    ni_var* result;
    ni_var* a[MAX_BUILTIN_ARGUMENTS];

    int_64 i(int k) const { return a[k]->ivalue; }
    double n(int k) const { return a[k]->nvalue; }
    void* p(int k) const { return a[k]->pvalue; }
    // A string argument's record, checked (run-time error 161 when the slot is no string).
    const char* s(int k) const;
    // A string argument as character cells.
    norv::core::Cells cells(int k) const;
};

// What a built-in hands back for the dispatch to store by the table's result kind;
// string and binary results (and the few listed in the table) are written by the
// built-in into call.result itself.
union t_word {
    int_64 i;
    double n;
    void* p;
};
inline t_word word_i(int_64 v) { t_word w; w.i = v; return w; }
inline t_word word_n(double v) { t_word w; w.n = v; return w; }
inline t_word word_p(void* v) { t_word w; w.p = v; return w; }
inline t_word word_none() { return word_i(0); }

typedef t_word (*t_builtin_handler)(t_call& call);

// One row of the number table. Kinds, one letter each: i int, h short int, m medium int,
// y byte, b bool, d decimal, n double, f float, l long double, p link, s string, D date,
// T time, X datetime, B binary, A resizable array (As / An / Ai of string / double / int),
// - an argument that is not used, "-" as a result: none. A leading '&' marks an argument
// the built-in writes into the caller's slot. `args` lists the kinds separated by blanks.
struct t_builtin {
    int number;
    const char* name;
    const char* args;
    const char* result;
    t_builtin_handler handler;  // null: not part of this build's library
};

// The dense table, indexed by number 0..MAX_BUILTIN_NUMBER; rows of unassigned numbers
// have a null name.
const t_builtin* builtin_table();

// Called by the machine: takes the arguments off stack 2, runs the built-in and stores its
// result. An unassigned number prints "Unrecognised builtin function number." and exits 1.
void run_builtin_function(ni_var* result, int number);

// Whether built-in `number` only reads its argument k, counted from the last (0), and that
// argument is a text: a string variable passed there may share its record with the slot.
bool builtin_reads_text(int number, int k);

// Installs the library into the machine's services (done once, before the first run).
void install_builtins();

// A string result from character cells (4 bytes each); the cells may lie anywhere, also
// inside what the slot owns.
void set_cells(ni_var* v, const char* cells, size_t len);
inline void set_cells(ni_var* v, std::string_view cells) { set_cells(v, cells.data(), cells.size()); }
// A string result from UTF-8 text.
void set_utf8(ni_var* v, std::string_view utf8);
// A string argument's text as UTF-8.
std::string utf8_of(const char* rec);

}  // namespace norvi::builtins
