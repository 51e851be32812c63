// Operands evaluated from the left: C leaves the order of a call's arguments and of an operator's
// operands open, so where a list holds a call that can free or move storage (a resizable array's
// elements, a linked object's block) and an operand that reads through or points into such
// storage, an address computed before the call could be used after it. Such lists take each
// operand's value (a copy, for a text) or address in turn, from the left.
#include "stat_internal.h"

namespace norvc {

// A function written in the language may do anything; a built-in only changes what it is
// handed: an argument by `ref`, a link, a binary, or an array, object or list (passed by address).
bool call_can_intervene(Compile &c, const FunctionDetails &f) {
    if (!f.is_external_c || f.is_member_function) return true;
    const size_t first = (f.has_result_parameter ? 1 : 0);
    for (size_t k = first; k < f.arguments.size() && int64_t(k) < f.number_of_arguments; k++) {
        const FunctionArgument &a = f.arguments[k];
        if (a.is_ref || is_link_type(c, a.type) || is_type(c, a.type, norv::TOK_BINARY) ||
            !is_simple_data_type(c, a.type))
            return true;
    }
    return false;
}

bool reaches_storage(const std::string &text) {
    return text.find("rarray_deref") != std::string::npos || text.find("_norvsys_check_link") != std::string::npos;
}

namespace {

Operand operand_of(std::string text, bool calls, bool text_value) {
    Operand o;
    o.calls = calls;
    o.storage = reaches_storage(text);
    // A program's text constants are never freed or moved: read where they lie.
    o.text_value = text_value && text.rfind("_norvsys_str_const_", 0) != 0;
    o.text = std::move(text);
    return o;
}

}  // namespace

Operand take_operand(Compile &c, std::string text, int64_t calls_before, bool text_value) {
    return operand_of(std::move(text), c.stat.intervening_calls != calls_before, text_value);
}

bool needs_left_order(const std::vector<Operand> &operands) {
    bool calls = false, storage = false;
    for (const Operand &o : operands) {
        calls = calls || o.calls;
        storage = storage || o.storage;
    }
    return calls && storage;
}

std::string copy_into_register_s(Compile &c, const std::string &text) {
    std::string reg = reg_name("s", alloc_register_s(c));
    if (c.scan.gruntime_checks) return "_norvsys_set_register_s( " + reg + ", (char *) (" + text + "), " + quoted_src(c) + " )";
    return "_norvsys_set_register_s_no_debug( " + reg + ", (char *) (" + text + ") )";
}

std::string pair_in_left_order(Compile &c, std::string &left, bool left_calls, std::string &right, bool right_calls,
                               bool texts) {
    std::vector<Operand> operands{operand_of(left, left_calls, texts), operand_of(right, right_calls, texts)};
    if (!needs_left_order(operands)) return "";
    std::string start = left_order_start(c, operands);
    left = operands[0].text;
    right = operands[1].text;
    return start;
}

std::string left_order_start(Compile &c, std::vector<Operand> &operands) {
    std::string start = "({ ";
    for (Operand &o : operands) {
        std::string t = "_norvsys_operand_" + to_dec(c.stat.operand_temporary_count++);
        if (o.text_value)
            start += "char *" + t + " = " + copy_into_register_s(c, o.text) + "; ";
        else  // an array (a text or object variable) becomes its address
            start += "__auto_type " + t + " = (" + o.text + "); ";
        o.text = t;
    }
    return start;
}

}  // namespace norvc
