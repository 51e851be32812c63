// Operands evaluated from the left: C leaves the order of a call's arguments, of an operator's
// operands and of an element's indexes open. Where one operand of such a list runs a call (any
// function: it may read input, print, change a variable, or free or move storage) or an
// increment, another could be read after it, or read through an address it freed, and two such
// operands could run in either order. Such lists take each operand's value (a copy, for a text
// read where a variable lies) or address in turn, from the left. A place used more than once is
// located once.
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

OperandMark mark_operand(const Compile &c) {
    return OperandMark{c.stat.intervening_calls, c.stat.effects};
}

Operand take_operand(Compile &c, std::string text, const OperandMark &before, bool text_value) {
    return operand_between(c, std::move(text), before, mark_operand(c), text_value);
}

Operand operand_between(Compile &c, std::string text, const OperandMark &before, const OperandMark &after,
                        bool text_value) {
    Operand o;
    o.calls = after.calls != before.calls;
    o.effects = after.effects != before.effects;
    // A text is read where it lies only when it is a variable's: a program's text constants are
    // never changed, and a result or a conversion lies in a register of its own.
    o.text_value = text_value && text == c.stat.last_reference_text;
    o.text = std::move(text);
    return o;
}

bool needs_left_order(const std::vector<Operand> &operands) {
    if (operands.size() < 2) return false;
    for (const Operand &o : operands)
        if (o.effects) return true;
    return false;
}

std::string copy_into_register_s(Compile &c, const std::string &text) {
    std::string reg = reg_name("s", alloc_register_s(c));
    if (c.scan.gruntime_checks) return "_norvsys_set_register_s( " + reg + ", (char *) (" + text + "), " + quoted_src(c) + " )";
    return "_norvsys_set_register_s_no_debug( " + reg + ", (char *) (" + text + ") )";
}

std::string take_in_turn(Compile &c, Operand &o) {
    std::string t = "_norvsys_operand_" + to_dec(c.stat.operand_temporary_count++);
    std::string declaration = o.text_value ? "char *" + t + " = " + copy_into_register_s(c, o.text) + "; "
                                           // an array (a text or object variable) becomes its address
                                           : "__auto_type " + t + " = (" + o.text + "); ";
    o.text = t;
    return declaration;
}

void copy_texts_before_effects(std::vector<Operand> &operands) {
    bool later_effects = false;
    for (size_t k = operands.size(); k-- > 0;) {
        operands[k].text_value = operands[k].text_value && later_effects;
        later_effects = later_effects || operands[k].effects;
    }
}

std::string left_order_start(Compile &c, std::vector<Operand> &operands) {
    copy_texts_before_effects(operands);
    std::string start = "({ ";
    for (Operand &o : operands) start += take_in_turn(c, o);
    return start;
}

std::string pair_in_left_order(Compile &c, Operand &left, Operand &right) {
    std::vector<Operand> operands{left, right};
    if (!needs_left_order(operands)) return "";
    std::string start = left_order_start(c, operands);
    left.text = operands[0].text;
    right.text = operands[1].text;
    return start;
}

void WrappedText::wrapped(const std::string &around) {
    const size_t hole = around.find(kHole);
    if (hole == std::string::npos) {
        *this = WrappedText(around);
        return;
    }
    opens_.push_back(around.substr(0, hole));
    closes_.append(around, hole + 1);
}

std::string WrappedText::text() && {
    if (opens_.empty()) return std::move(core_) + closes_;
    size_t size = core_.size() + closes_.size();
    for (const std::string &open : opens_) size += open.size();
    std::string out;
    out.reserve(size);
    for (size_t k = opens_.size(); k-- > 0;) out += opens_[k];
    out += core_;
    out += closes_;
    return out;
}

std::string located_once(Compile &c, const std::string &type1, const std::string &place) {
    std::string reg = reg_name("p", alloc_register_p(c));
    if (!is_direct_c_type(c, type1)) {
        write_output_text(c, reg + " = (char *) " + place + ";");
        return reg;
    }
    write_output_text(c, reg + " = (char *) &" + place + ";");
    return "(*((" + c_type_text_unaligned_pointer_to(c, type1) + ") " + reg + "))";
}

}  // namespace norvc
