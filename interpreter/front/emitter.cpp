// The intermediate-code emitter (gen_code, labels and jumps) and the front end's diagnostics:
// semantic and syntax errors, warnings and the expected-token check.
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "encoding.h"
#include "errors.h"
#include "front.h"
#include "numconv.h"
#include "support.h"
#include "values.h"
#include "whole_file.h"

namespace norvi {

namespace {

bool carries_label(int op) { return op == OP_LABEL || is_jump_op(op); }

}  // namespace

// Appends one instruction and stamps it with the current token's position; the caller then
// completes the fields that depend on the opcode.
void t_front::gen_code(int op, const std::string& value, const std::string& type1) {
    if (ic_pos >= MAX_ICODE_ITEMS) fatal_at(cur_place(), "Too many Icode items.");
    rd->ic.emplace_back();
    t_ic& ic = rd->ic.back();
    ic.op = static_cast<short>(op);
    ic.type1 = type1;
    if (!type1.empty()) ic.size = get_type_total_size(type1);
    if (!value.empty() && carries_label(op)) ic.jump_call_address = static_cast<int>(ni_cstring_to_int(value));
    switch (op) {
        case OP_PUSH_CONST_STRING: ic.u32_string_constant_value = make_u32_record(value); break;
        case OP_PUSH_CONST_INT:
        case OP_PUSH_CONST_BOOL: ic.ivalue = ni_cstring_to_int(value); break;
        case OP_PUSH_CONST_DECIMAL:
            // Read digit by digit, as the compiler reads it; out of range is an error at its line.
            if (!norv::core::text_to_decimal(value, ic.dvalue)) semantic_error(102, "Invalid numeric literal: '" + value + "'");
            break;
        case OP_PUSH_CONST_DOUBLE: ic.nvalue = ni_cstring_to_double(value); break;
        default: break;
    }
    const t_source_place at = emit_at.line != 0 ? emit_at : cur_place();
    ic.input_filenumber = static_cast<short>(at.file);
    ic.line_number = at.line;
    ic_pos++;
    ic_pos_minus_1++;
}

t_source_place t_front::last_read_place() const {
    int p = std::min(gcurr_token_number, static_cast<int>(tokens.size()));
    // Past the last token the reader stays on it (with no current token): it is the one read last.
    const bool stayed = gcurr_tok == norv::TOK_EOF && p < static_cast<int>(tokens.size()) && tokens[p].tok != norv::TOK_EOF;
    if (!stayed) p--;
    while (p >= 0 && !tokens[p].active) p--;
    return p >= 0 ? t_source_place{tokens[p].file, tokens[p].line} : cur_place();
}

void t_front::gen_label(int label) {
    gen_code(OP_LABEL, "", "");
    last_ic().jump_call_address = label;
}

void t_front::gen_jump(int op, int label) {
    gen_code(op, "", "");
    last_ic().jump_call_address = label;
}

void t_front::gen_discard(int_64 slots) {
    gen_code(OP_POP_DISCARD, "", "");
    last_ic().discard_count = slots;
}

void t_front::write_report(const char* kind, int error_number, const std::string& text) {
    write_report_at(kind, error_number, cur_place(), text);
}

void t_front::write_report_at(const char* kind, int error_number, t_source_place place, const std::string& text) {
    std::string file;
    if (place.file >= 0 && place.file < static_cast<int>(rd->ginput_filenames.size()))
        file = rd->ginput_filenames[place.file];
    fe_output(std::string(kind) + " number: " + std::to_string(error_number) + ": Line " + std::to_string(place.line) +
              ": " + file + ": " + text + (gcommand_line_mode ? "\n" : "<br>"));
}

// A semantic error is printed unless an error was already printed for this line of this
// file; either way the parse is marked failed.
void t_front::count_error() {
    gerror_occured = true;
    if (++gerror_count > MAX_ERRORS) fe_fatal(std::string("Too many errors.") + (gcommand_line_mode ? "\n" : "<br>"));
}

void t_front::semantic_error(int error_number, const std::string& text) {
    count_error();
    if (cur_line() == glast_error_line && cur_file() == glast_error_file) return;
    write_report("Error", error_number, text);
    glast_error_line = cur_line();
    glast_error_file = cur_file();
}

void t_front::empty_type_error(const char* function) {
    if (!gerror_occured) semantic_error(254, std::string("Internal error, ") + function + " called with empty string.");
}

void t_front::syntax_error(int error_number, const std::string& text) {
    syntax_error_in_place(error_number, text);
    next_token();
}

void t_front::syntax_error_in_place(int error_number, const std::string& text) {
    count_error();
    write_report("Error", error_number, text);
    glast_error_line = cur_line();
    glast_error_file = cur_file();
}

// Warnings never hide a later error on the same line.
void t_front::syntax_warning(int error_number, const std::string& text) { write_report("Warning", error_number, text); }

void t_front::syntax_warning_at(int error_number, t_source_place place, const std::string& text) {
    write_report_at("Warning", error_number, place, text);
}

// The text is a view: most callers pass a literal, which then costs no string per call.
void t_front::check_for_expected_token(int exp_tok, int error_number, std::string_view text) {
    if (gcurr_tok == exp_tok) return;
    // The error steps back so that the caller reads the unexpected token again, except at the
    // end of the file: stepping back there would have the parser read its last tokens forever.
    const bool at_end = gcurr_tok == norv::TOK_EOF;
    syntax_error(error_number, std::string(text) + ": " + std::to_string(gcurr_tok) + ": " + std::string(gcurr_token_text));
    if (!at_end) prev_token();
}

char* make_u32_record(const std::string& utf8) {
    char* rec = static_cast<char*>(_ni_malloc(4 * (utf8.size() + 2)));
    ni_str_u8_to_u32_n(rec, utf8.data(), utf8.size());
    return rec;
}

char* copy_u32_record(const char* rec) { return rec ? duplicate_u32(rec) : nullptr; }

std::vector<std::string> explode(const std::string& text, char delimiter, size_t max_items) {
    std::vector<std::string> items;
    if (text.empty()) return items;
    size_t start = 0;
    while (items.size() < max_items) {
        size_t at = text.find(delimiter, start);
        items.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos) break;
        start = at + 1;
    }
    return items;
}

void t_front::report_out_of_memory() {
    const t_source_place place = cur_place();
    const bool named = !tokens.empty() && place.file >= 0 && place.file < static_cast<int>(rd->ginput_filenames.size());
    fe_output("norv_interpreter: out of memory" +
              (named ? ": Line " + std::to_string(place.line) + ": " + rd->ginput_filenames[place.file] : std::string()) +
              ".\n");
    norv::files::flush_standard_output();
}

void t_front::nesting_fatal(int pos) {
    const bool on = pos >= 0 && pos < static_cast<int>(tokens.size());
    fatal_at(on ? t_source_place{tokens[pos].file, tokens[pos].line} : cur_place(), "Program nested too deeply.");
}

// A limit of the front end met at a place of the program: the message names its line.
void t_front::fatal_at(t_source_place place, const std::string& text) {
    const bool named = place.file >= 0 && place.file < static_cast<int>(rd->ginput_filenames.size());
    fe_fatal("Error: Line " + std::to_string(place.line) + ": " + (named ? rd->ginput_filenames[place.file] : "") +
             ": " + text + (gcommand_line_mode ? "\n" : "<br>"));
}

void fe_output(const std::string& text) {
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size()) norv::files::note_standard_output_error();
}

namespace {
bool gfatal_stops_compile = false;
}  // namespace

t_fatal_stops_compile::t_fatal_stops_compile() : saved_(gfatal_stops_compile) { gfatal_stops_compile = true; }
t_fatal_stops_compile::~t_fatal_stops_compile() { gfatal_stops_compile = saved_; }

void fe_fatal(const std::string& text) {
    fe_output(norv::encoding::nul_bytes_shown(text));
    norv::files::flush_standard_output();
    if (gfatal_stops_compile) throw t_compile_stopped{};
    if (gni_error_exit_hook != nullptr) gni_error_exit_hook(1);
    std::exit(1);
}

}  // namespace norvi
