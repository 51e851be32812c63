// Helpers shared by the statement and expression compiler: keyword-built type texts, register
// names, the quoted source position, and the loop-control list.
#include "machine_limits.h"
#include "scan_internal.h"
#include "stat_internal.h"

namespace norvc {

std::string link_to_text(const Compile &c, const std::string &target) {
    return kw(c, norv::TOK_LINK) + " " + kw(c, norv::TOK_TO) + " " + target;
}

bool is_type(const Compile &c, const std::string &type1, TokenCode keyword) {
    return type1 == kw(c, keyword);
}

std::string register_kind(Compile &c, const std::string &type1) {
    return register_kind_name(register_kind_of(c, type1));
}

std::string alloc_register_name(Compile &c, const std::string &type1) {
    return reg_name(register_kind(c, type1), alloc_register(c, type1));
}

std::string reg_name(const std::string &kind, int64_t n) {
    return "_norvsys_register_" + kind + "_" + to_dec(n);
}

// The position text as a C string literal: whatever bytes the file name holds, C reads it as written.
std::string quoted_src(const Compile &c) { return quoted_source_position(c); }

std::string parse_variable_reference(Compile &c, int64_t fn, std::string &text) {
    std::string name = cur_text(c);
    std::string type1;
    bool is_global = false;
    check_var_declaration(c, fn, type1, name, is_global);
    if (c.scan.gshow_warnings) set_var_as_accessed(c, fn, is_global, name);
    next_token(c);
    bool has_function_call = false;
    return parse_aggregate_expression(c, type1, fn, name, has_function_call, text);
}

// The parser recurses at each level: past the limit, or where a smaller stack (ulimit -s) could
// not hold the next levels, the compile stops with a report instead of overflowing the stack.
NestingGuard::NestingGuard(Compile &c, Level level, int64_t levels) : c_(c), level_(level) {
    for (int64_t k = 0; k < levels; k++) deeper();
}

void NestingGuard::deeper() {
    ++levels_;
    const bool too_deep = ++c_.stat.nesting_depth > kMaxNesting;
    if (!too_deep && norv::limits::stack_room_left()) return;
    if (too_deep)
        semantic_error_and_stop(c_, 64, "Statements or expressions nested more than " + to_dec(kMaxNesting) + " levels deep.");
    if (level_ == Level::Index) semantic_error_and_stop(c_, 64, "Array indexes nested more than the stack can hold.");
    // An array's size within a type deeper than its brackets is where a deep type runs out of
    // stack: the report names what is nested deeper.
    if (c_.decl.type_nesting > c_.stat.nesting_depth)
        semantic_error_and_stop(c_, kErrorTypeTooDeep, "Type nested too deeply.");
    stop_nesting_beyond_stack(c_);
}

void stop_nesting_beyond_stack(Compile &c) {
    semantic_error_and_stop(c, 64, "Statements or expressions nested " + to_dec(c.stat.nesting_depth) +
                                       " levels deep: more than the stack can hold.");
}

NestingGuard::~NestingGuard() { c_.stat.nesting_depth -= levels_; }

bool loop_control_has(const Compile &c, const std::string &name) {
    return c.stat.gfor_control_variables.find(":" + name + ":") != std::string::npos;
}

void loop_control_enter(Compile &c, const std::string &name) {
    c.stat.gfor_control_variables += name + ":";
}

void loop_control_leave(Compile &c, const std::string &name) {
    std::string &list = c.stat.gfor_control_variables;
    const std::string entry = ":" + name + ":";
    for (size_t at = list.find(entry); at != std::string::npos; at = list.find(entry, at))
        list.replace(at, entry.size(), ":");
}

}  // namespace norvc
