// Free and init generators: inline C that releases the heap parts of a value, or gives a fresh value
// its start state (empty strings, null dates and times, NULL links, zero numbers).
#include <cstdio>

#include "decl_util.h"
#include "scan_internal.h"
#include "scanner.h"

namespace norvc {

using namespace declutil;

namespace {

std::string p(int64 r) { return "_norvsys_register_p_" + std::to_string(r); }
std::string rarray_of(int64 r) { return "((rarray *) ((var *) " + p(r) + ")->data.pvalue)"; }

using Generator = void (*)(Compile &, const std::string &, int64, std::string &, int64 &);

bool is_number_or_bool(Compile &c, const std::string &t) { return is_numeric_type(c, t) || t == c.scan.token_text_bool; }

// Walks the members of object type n, padding only moving the offset.
void walk_members(Compile &c, int64 n, Generator gen, int64 r, std::string &out, int64 &pos_inc) {
    const ObjectType *o = object_type(c, n);
    if (o == nullptr) return;
    for (const ObjectMember &m : o->members) {
        if (m.member_type == "padding") pos_inc += m.member_size;
        else gen(c, m.member_type, r, out, pos_inc);
    }
}

// What the generator `gen` does for one value of type1 when an offset is pending before it or
// not, worked out once per type: whether it writes any text, how many registers it takes
// (counting those of the trial runs below), and whether it leaves an offset pending.
GeneratedEffect effect_of(Compile &c, Generator gen, const std::string &type1, bool pending);

std::string object_text(int64 n) { return std::string(kObjectPrefix) + std::to_string(n); }

// An object, in place or by its function, called where the object's members have any code.
void walk_object(Compile &c, int64 n, Generator gen, int64 r, std::string &out, int64 &pos_inc) {
    const ObjectType *o = object_type(c, n);
    if (o == nullptr || !object_in_function(c, n)) {
        walk_members(c, n, gen, r, out, pos_inc);
        return;
    }
    if (effect_of(c, gen, object_text(n), false).has_code) {
        inc_if_necessary1(out, r, pos_inc);
        out += gen == init_data_type ? init_helper_call(c, object_text(n), r) : free_helper_call(c, object_text(n), r);
    }
    pos_inc += o->total_size;
}

// Objects and user types, shared by both generators; false when type1 is neither.
bool walk_object_or_user_type(Compile &c, const std::string &type1, Generator gen, int64 r, std::string &out,
                              int64 &pos_inc) {
    int64 n = 0;
    if (object_number_of(type1, n)) {
        walk_object(c, n, gen, r, out, pos_inc);
        return true;
    }
    const UserDefinedType *u = find_user_type(c, type1);
    if (u == nullptr) return false;
    if (u->is_object) walk_object(c, u->object_number, gen, r, out, pos_inc);
    else gen(c, u->stands_for, r, out, pos_inc);
    return true;
}

// Before the code of an element is written, the generator asks whether there is any: a trial
// run, whose registers stay taken, as they always have, so that the registers of the code keep
// their numbers. The answer is kept per type (effect_of), and the trial's registers are taken
// without writing its text. A trial's registers double with each level of arrays nested in
// arrays of values that need code, so where they would pass kMaxTrialRegisters a trial takes
// none: a program's C then stays linear in the depth of its types, and no other program's
// changes.
constexpr int64 kMaxTrialRegisters = 1000;

bool trial_takes_registers(const GeneratedEffect &e) { return e.registers_i + e.registers_p <= kMaxTrialRegisters; }

void take_trial_registers(Compile &c, const GeneratedEffect &e) {
    if (!trial_takes_registers(e)) return;
    for (int64 k = 0; k < e.registers_i; ++k) alloc_register_i(c);
    for (int64 k = 0; k < e.registers_p; ++k) alloc_register_p(c);
}

// An element's trial and, when it writes code, the element's code itself, both from no pending
// offset, added to e.
void add_element(GeneratedEffect &e, const GeneratedEffect &element) {
    if (trial_takes_registers(element)) {
        e.registers_i += element.registers_i;
        e.registers_p += element.registers_p;
    }
    if (element.has_code) {
        e.registers_i += element.registers_i;
        e.registers_p += element.registers_p;
    }
}

// The members of an object walked in place, one after another.
GeneratedEffect members_effect(Compile &c, Generator gen, const ObjectType &o, bool pending) {
    GeneratedEffect e{false, 0, 0, pending};
    for (const ObjectMember &m : o.members) {
        if (m.member_type == "padding") {
            e.pending_after = e.pending_after || m.member_size != 0;
            continue;
        }
        const GeneratedEffect member = effect_of(c, gen, m.member_type, e.pending_after);
        e.has_code = e.has_code || member.has_code;
        e.registers_i += member.registers_i;
        e.registers_p += member.registers_p;
        e.pending_after = member.pending_after;
    }
    return e;
}

GeneratedEffect compute_effect(Compile &c, Generator gen, const std::string &type1, bool pending) {
    check_type_walk_room(c);
    const bool init = gen == init_data_type;
    GeneratedEffect e{false, 0, 0, pending};
    if (type1.empty()) return e;
    const int64 size = [&] {
        // Only objects and user types can have no size; for them it is never asked.
        return is_simple_data_type(c, type1) || is_link_type(c, type1) || is_resizable_array_type(c, type1) ||
                       is_array_type(c, type1)
                   ? get_type_total_size(c, type1)
                   : 0;
    }();
    if (is_simple_data_type(c, type1) || is_link_type(c, type1)) {
        // The init code, and the free code of a text, flush the offset and write a line.
        e.has_code = init || is_string_like_type(c, type1);
        e.pending_after = e.has_code ? size != 0 : pending || size != 0;
        return e;
    }
    std::string work = type1;
    if (is_resizable_array_type(c, type1)) {
        e = {true, 0, 0, true};
        if (init) return e;
        const std::string element = array_element_type(c, work);
        e.registers_p = 2;
        if (!is_number_or_bool(c, element) && !leads_back_to_itself(c, element))
            add_element(e, effect_of(c, gen, element, false));
        return e;
    }
    if (is_array_type(c, type1)) {
        const std::string element = array_element_type(c, work);
        if (is_number_or_bool(c, element)) {
            // The init code flushes and clears the array; the free code only moves the offset.
            e.has_code = init;
            e.pending_after = init ? size != 0 : pending || size != 0;
            return e;
        }
        const GeneratedEffect inner = effect_of(c, gen, element, false);
        e.registers_i = 1;
        add_element(e, inner);
        // A pending offset is flushed before the trial; the loop, when there is one, leaves none.
        e.has_code = pending || inner.has_code;
        e.pending_after = inner.has_code ? false : size != 0;
        return e;
    }
    int64 n = -1;
    if (!object_number_of(type1, n)) {
        const UserDefinedType *u = find_user_type(c, type1);
        if (u == nullptr) return e;
        if (!u->is_object) return effect_of(c, gen, u->stands_for, pending);
        n = u->object_number;
    }
    const ObjectType *o = object_type(c, n);
    if (o == nullptr) return e;
    if (object_in_function(c, n)) {
        // A call where the members have code (as walked in the function, from no offset), which
        // takes no register of the caller's; otherwise only the offset moves.
        if (members_effect(c, gen, *o, false).has_code) return {true, 0, 0, o->total_size != 0};
        return {false, 0, 0, pending || o->total_size != 0};
    }
    return members_effect(c, gen, *o, pending);
}

GeneratedEffect effect_of(Compile &c, Generator gen, const std::string &type1, bool pending) {
    auto &known = gen == init_data_type ? c.decl.init_effects : c.decl.free_effects;
    const std::string key = (pending ? "1" : "0") + type1;
    if (auto hit = known.find(key); hit != known.end()) return hit->second;
    const GeneratedEffect e = compute_effect(c, gen, type1, pending);
    known.emplace(key, e);
    return e;
}

// A fixed array: one loop over the elements when an element needs code, otherwise only the offset.
// The init generator zeroes an array of numbers or bools with one memset, so that a local array
// starts at 0 as it does interpreted instead of holding what was on the stack.
void fixed_array(Compile &c, const std::string &type1, Generator gen, int64 r, std::string &out, int64 &pos_inc) {
    std::string work = type1;
    const std::string element = array_element_type(c, work);
    int64 indexes = 0, count = 1;
    get_array_details(c, type1, indexes, count);
    const int64 size = get_type_total_size(c, type1);
    if (is_number_or_bool(c, element)) {
        if (gen == init_data_type) {
            inc_if_necessary1(out, r, pos_inc);
            out += "memset( " + p(r) + ", 0, " + std::to_string(size) + " );";
        }
        pos_inc += size;
        return;
    }
    inc_if_necessary1(out, r, pos_inc);
    const std::string i = "_norvsys_register_i_" + std::to_string(alloc_register_i(c));
    const GeneratedEffect element_effect = effect_of(c, gen, element, false);
    take_trial_registers(c, element_effect);
    if (!element_effect.has_code) {
        pos_inc += size;
        return;
    }
    out += "\r\n\t\t\t\t\t\r\n\t\t\t\t\t\tfor (" + i + "= " + std::to_string(count) + "; " + i + " != 0; " + i +
           "--)\t\n\r\n\t\t\t\t\t\t{\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\n\r\n\t\t\t\t\t\t\t";
    int64 element_inc = 0;
    gen(c, element, r, out, element_inc);
    inc_if_necessary1(out, r, element_inc);
    out += "}";
    pos_inc = 0;
}

void free_resizable_array(Compile &c, const std::string &type1, int64 r, std::string &out, int64 &pos_inc) {
    std::string work = type1;
    const std::string element = array_element_type(c, work);
    const int64 r1 = alloc_register_p(c), r2 = alloc_register_p(c);
    inc_if_necessary1(out, r, pos_inc);
    out += "if (((var *) " + p(r) + ")->var_type == VAR_RESIZABLE_ARRAY) \n";
    out += "{ \n";
    out += held_refs_check(rarray_of(r), quoted_position(c)) + "\n";
    if (!is_number_or_bool(c, element)) {
        const std::string walk = p(r1) + " = " + rarray_of(r) + "->datap;\t\n" + p(r2) + " = " + rarray_of(r) +
                                 "->datap + " + rarray_of(r) + "->total_size;\t\n" +
                                 "\r\n\t\t\t\t\t\r\n\t\t\t\t\t\t\twhile (" + p(r1) + " < " + p(r2) +
                                 ")\t\n\r\n\t\t\t\t\t\t\t{\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\n\r\n\t\t\t\t\t";
        const std::string walk_end = "\r\n\t\t\t\t\t\r\n\t\t\t\t\t\t\t}\n\r\n\t\t\t\t\t";
        if (leads_back_to_itself(c, element)) {
            // Elements that own values of their own type are freed by a function that calls itself.
            int64 element_inc = get_type_total_size(c, element);
            out += walk + free_helper_call(c, element, r1);
            inc_if_necessary1(out, r1, element_inc);
            out += walk_end;
        } else {
            const GeneratedEffect element_effect = effect_of(c, free_data_type, element, false);
            take_trial_registers(c, element_effect);
            if (element_effect.has_code) {
                out += walk;
                int64 element_inc = 0;
                free_data_type(c, element, r1, out, element_inc);
                inc_if_necessary1(out, r1, element_inc);
                out += walk_end;
            }
        }
    }
    out += "\r\n\r\n\t\t\t\t_free( " + rarray_of(r) + "->datap );  \r\n\r\n\t\t\t\t_free( ((var *) " + p(r) +
           ")->data.pvalue );\r\n\t\t\t\t\r\n\t\t\t\t((var *) " + p(r) +
           ")->var_type = VAR_EMPTY; \r\n\r\n\t\t\t ";
    out += "\r\n\r\n\t\t\t\t}\n\r\n\t\t\t";
    pos_inc += 152;
}

void set_s_u32(std::string &out, Compile &c, int64 r, const char *null_string) {
    out += "_norvsys_var_set_s_u32( (var *)  " + p(r) + ", " + null_string + ", true, " + quoted_position(c) + " );";
}

}  // namespace

void free_object_members(Compile &c, int64 n, int64 r, std::string &out, int64 &pos_inc) {
    walk_members(c, n, free_data_type, r, out, pos_inc);
}

void init_object_members(Compile &c, int64 n, int64 r, std::string &out, int64 &pos_inc) {
    walk_members(c, n, init_data_type, r, out, pos_inc);
}

void free_simple_data_item(Compile &c, const std::string &type1, int64 r, std::string &out, int64 &pos_inc) {
    if (is_string_like_type(c, type1)) {
        inc_if_necessary1(out, r, pos_inc);
        out += "\r\n\t\t\t\r\n\t\t\t\tfree_curr_mem_1( (var *) " + p(r) + ", " + quoted_position(c) +
               " );\t\n\r\n\t\t\t\t\r\n\t\t\t";
    }
    pos_inc += get_type_total_size(c, type1);
}

void free_data_type(Compile &c, const std::string &type1, int64 r, std::string &out, int64 &pos_inc) {
    if (type1.empty()) return;
    check_type_walk_room(c);
    if (is_simple_data_type(c, type1) || is_link_type(c, type1)) free_simple_data_item(c, type1, r, out, pos_inc);
    else if (is_resizable_array_type(c, type1)) free_resizable_array(c, type1, r, out, pos_inc);
    else if (is_array_type(c, type1)) fixed_array(c, type1, free_data_type, r, out, pos_inc);
    else walk_object_or_user_type(c, type1, free_data_type, r, out, pos_inc);
}

std::string held_refs_check(const std::string &rarray_text, const std::string &quoted_position) {
    return "if (_norvsys_held_ref_count != 0) _norvsys_check_held_refs( " + rarray_text + "->datap, " + rarray_text +
           "->total_size, " + quoted_position + " );";
}

const char *null_text_of(Compile &c, const std::string &type1) {
    const ScanState &s = c.scan;
    return type1 == s.token_text_string     ? "u32_empty_string"
           : type1 == s.token_text_date     ? "u32_null_date"
           : type1 == s.token_text_time     ? "u32_null_time"
           : type1 == s.token_text_datetime ? "u32_null_datetime"
                                            : nullptr;
}

std::string empty_binary_start(const std::string &address) {
    return "((var *) " + address + ")->var_type = VAR_BINARY; ((var *) " + address + ")->data.bvalue = NULL;";
}

void init_simple_data_item(Compile &c, const std::string &type1, int64 r, std::string &out, int64 &pos_inc) {
    const ScanState &s = c.scan;
    inc_if_necessary1(out, r, pos_inc);
    const std::string empty_mark = "((var *) " + p(r) + ")->var_type = VAR_EMPTY;";
    if (is_link_type(c, type1)) {
        out += "*((_norvsys_unaligned_link *) " + p(r) + ") = NULL;";
    } else if (type1 == s.token_text_string) {
        out += empty_mark;
        set_s_u32(out, c, r, "u32_empty_string");
    } else if (type1 == s.token_text_date) {
        out += empty_mark;
        set_s_u32(out, c, r, "u32_null_date");
    } else if (type1 == s.token_text_time) {
        out += empty_mark;
        set_s_u32(out, c, r, "u32_null_time");
    } else if (type1 == s.token_text_datetime) {
        out += empty_mark;
        set_s_u32(out, c, r, "u32_null_datetime");
    } else if (type1 == s.token_text_binary) {
        out += empty_binary_start(p(r)) + " \n";
    } else if (is_resizable_array_type(c, type1)) {
        out += empty_mark + " \n";
    } else {
        out += "*((" + c_type_text_unaligned_pointer_to(c, type1) + ") " + p(r) + ") = 0;";
    }
    pos_inc += get_type_total_size(c, type1);
}

void init_data_type(Compile &c, const std::string &type1, int64 r, std::string &out, int64 &pos_inc) {
    check_type_walk_room(c);
    if (!type1.empty() &&
        (is_simple_data_type(c, type1) || is_link_type(c, type1) || is_resizable_array_type(c, type1))) {
        init_simple_data_item(c, type1, r, out, pos_inc);
        return;
    }
    if (!type1.empty() && is_array_type(c, type1)) {
        fixed_array(c, type1, init_data_type, r, out, pos_inc);
        return;
    }
    if (!type1.empty() && walk_object_or_user_type(c, type1, init_data_type, r, out, pos_inc)) return;
    // A type that failed to parse has already been reported; no output will be produced from it.
    if (c.scan.gerror_occured) return;
    std::printf("Internal error, init data type not found: %s: %s\n", type1.c_str(), c.scan.gsource_file_id_txt.c_str());
    fatal_exit();
}

}  // namespace norvc
