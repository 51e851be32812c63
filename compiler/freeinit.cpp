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

// Objects and user types, shared by both generators; false when type1 is neither.
bool walk_object_or_user_type(Compile &c, const std::string &type1, Generator gen, int64 r, std::string &out,
                              int64 &pos_inc) {
    int64 n = 0;
    if (object_number_of(type1, n)) {
        walk_members(c, n, gen, r, out, pos_inc);
        return true;
    }
    const UserDefinedType *u = find_user_type(c, type1);
    if (u == nullptr) return false;
    if (u->is_object) walk_members(c, u->object_number, gen, r, out, pos_inc);
    else gen(c, u->definition, r, out, pos_inc);
    return true;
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
    std::string trial;
    int64 trial_inc = 0;
    gen(c, element, r, trial, trial_inc);
    if (trial.empty()) {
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
            std::string trial;
            int64 trial_inc = 0;
            free_data_type(c, element, r1, trial, trial_inc);
            if (!trial.empty()) {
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
