// Deep copy generator: inline C that copies a value of a type from one address register to another,
// member by member and element by element, and the pending-offset flushes shared with the free and
// init generators.
#include "decl_util.h"
#include "scanner.h"

namespace norvc {

using namespace declutil;

namespace {

std::string p(int64 r) { return "_norvsys_register_p_" + std::to_string(r); }

// "((rarray *) ((var *) _norvsys_register_p_<r>)->data.pvalue)"
std::string rarray_of(int64 r) { return "((rarray *) ((var *) " + p(r) + ")->data.pvalue)"; }

// Texts 11 and 12: x walks the data of the resizable array at r, up to its end.
void walk_start(std::string &out, int64 x, int64 r) { out += p(x) + " = " + rarray_of(r) + "->datap;\t\n"; }
void walk_end(std::string &out, int64 x, int64 r) {
    out += p(x) + " = " + rarray_of(r) + "->datap + " + rarray_of(r) + "->total_size;\t\n";
}
// Text 13: while (a < b) {
void while_open(std::string &out, int64 a, int64 b) {
    out += "\r\n\t\t\t\t\r\n\t\t\t\t\twhile (" + p(a) + " < " + p(b) +
           ")\t\n\r\n\t\t\t\t\t{\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\n\r\n\t\t\t\t";
}
// Text 14.
void while_close(std::string &out) { out += "\r\n\t\t\t\t\r\n\t\t\t\t\t}\n\r\n\t\t\t\t"; }

// What the values inside a destination are: the parts of the program's value on the left of an
// assignment, or what the destination itself is.
CopyInto inside(CopyInto into) { return into == CopyInto::program_values ? CopyInto::program_parts : into; }


void copy_fixed_array(Compile &c, int64 fn, const std::string &type1, int64 r1, int64 r2, std::string &out,
                      int64 &pos_inc, CopyInto into) {
    const int64 size = get_type_total_size(c, type1);
    int64 indexes = 0, count = 1;
    get_array_details(c, type1, indexes, count);
    std::string work = type1;
    const std::string element = array_element_type(c, work);
    if (is_numeric_type(c, element) || element == c.scan.token_text_bool) {
        inc_if_necessary2(out, r1, r2, pos_inc);
        out += "memcpy( " + p(r1) + ", " + p(r2) + ", " + std::to_string(size) + " ); \n";
        pos_inc += size;
        return;
    }
    const std::string i = "_norvsys_register_i_" + std::to_string(alloc_register_i(c));
    inc_if_necessary2(out, r1, r2, pos_inc);
    out += "\r\n\t\t\t\t\r\n\t\t\t\t\tfor (" + i + "= " + std::to_string(count) + "; " + i + " != 0; " + i +
           "--)\t\n\r\n\t\t\t\t\t{\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\n\r\n\t\t\t\t\t\t";
    copy_data_type(c, fn, element, r1, r2, out, pos_inc, inside(into));
    inc_if_necessary2(out, r1, r2, pos_inc);
    out += "}";
}

// The copy of one element from w2 into the emptied element at w1, both registers then moved to
// the next. Elements that own values of their own type are copied by a function that calls itself.
void copy_element(Compile &c, int64 fn, const std::string &element, int64 w1, int64 w2, std::string &out) {
    int64 element_inc = 0;
    if (leads_back_to_itself(c, element)) {
        out += copy_helper_call(c, element, w1, w2);
        element_inc = get_type_total_size(c, element);
    } else {
        copy_data_type(c, fn, element, w1, w2, out, element_inc, CopyInto::emptied_values);
    }
    inc_if_necessary2(out, w1, w2, element_inc);
}

// The array at r1, which has no size, becomes one of the shape of the array at r2: a copy of its
// descriptor and a data block of its size, zero-filled when asked, so that every element a copy
// then meets is an empty value or a NULL link.
void take_shape_of(std::string &out, int64 r1, int64 r2, bool zero_filled) {
    const std::string v1 = "((var *) " + p(r1) + ")", v2 = "((var *) " + p(r2) + ")";
    out += v1 + "->var_type = VAR_RESIZABLE_ARRAY; \n";
    out += v1 + "->data.pvalue = _malloc( sizeof( rarray ) ); \n";
    out += "memcpy( " + v1 + "->data.pvalue, " + v2 + "->data.pvalue, sizeof( rarray ) ); \n";
    out += rarray_of(r1) + "->datap = " + (zero_filled ? "_malloc_initialised( " : "_malloc( ") + rarray_of(r2) +
           "->total_size ); \n";
}

// A resizable array copied into an emptied one (see CopyInto): a new descriptor and data block
// for a source that has been given a size; an empty destination for one that has not.
void copy_into_emptied_array(Compile &c, int64 fn, const std::string &element, int64 r1, int64 r2, int64 w1,
                             int64 w2, int64 w3, std::string &out) {
    const std::string d1 = rarray_of(r1), d2 = rarray_of(r2);
    out += "if (((var *) " + p(r2) + ")->var_type == VAR_RESIZABLE_ARRAY) \n{ \n";
    const bool numbers = is_numeric_type(c, element) || element == c.scan.token_text_bool;
    take_shape_of(out, r1, r2, !numbers);
    if (numbers) {
        out += "memcpy( " + d1 + "->datap, " + d2 + "->datap, " + d2 + "->total_size ); \n";
    } else {
        walk_start(out, w1, r1);
        walk_start(out, w2, r2);
        walk_end(out, w3, r2);
        while_open(out, w2, w3);
        copy_element(c, fn, element, w1, w2, out);
        while_close(out);
    }
    out += "} \n";
}

void copy_resizable_array(Compile &c, int64 fn, const std::string &type1, int64 r1, int64 r2, std::string &out,
                          int64 &pos_inc, CopyInto into) {
    const std::string pos = quoted_position(c);
    if (into == CopyInto::moved_values) {
        inc_if_necessary2(out, r1, r2, pos_inc);
        out += "memcpy( " + p(r1) + ", " + p(r2) + ", sizeof( var ) ); ((var *) " + p(r2) +
               ")->var_type = VAR_EMPTY; \n";
        pos_inc += 152;
        return;
    }
    if (c.scan.gshow_large_strings_warnings) {
        syntax_warning(c, 15, "Copy of a resizable array, may slow program performance.");
    }
    std::string work = type1;
    const std::string element = array_element_type(c, work);
    const int64 w1 = alloc_register_p(c), w2 = alloc_register_p(c), w3 = alloc_register_p(c), w4 = alloc_register_p(c);
    inc_if_necessary2(out, r1, r2, pos_inc);
    if (into == CopyInto::emptied_values) {
        copy_into_emptied_array(c, fn, element, r1, r2, w1, w2, w3, out);
        pos_inc += 152;
        return;
    }
    if (into == CopyInto::program_values) {
        out += "if (((var *) " + p(r1) + ")->var_type != VAR_RESIZABLE_ARRAY) \n";
        out += "runtime_error( " + pos +
               ", 1135, \"Receiving variable is not a resizable array. Call 'setsize'.\", \"\" );\t\t\n";
        out += "if (((var *) " + p(r2) + ")->var_type != VAR_RESIZABLE_ARRAY) \n";
        out += "runtime_error( " + pos +
               ", 1136, \"Sending variable is not a resizable array. Call 'setsize'.\", \"\" );\t\t\n";
    } else {
        // Part of the left side: without a size where the source has none, else a copy of the
        // source's, into the array it holds or, when it has none, into a new one of that shape.
        out += "if (((var *) " + p(r2) + ")->var_type != VAR_RESIZABLE_ARRAY) \n{ \n";
        int64 free_inc = 0;
        free_data_type(c, type1, r1, out, free_inc);
        out += "} \nelse \n{ \n";
        out += "if (((var *) " + p(r1) + ")->var_type != VAR_RESIZABLE_ARRAY) \n{ \n";
        take_shape_of(out, r1, r2, true);
        out += "} \n";
    }
    // Assigning an array to itself must keep its contents: freeing the destination's elements
    // would free the source's. Any other assignment replaces the destination's elements, even
    // where their storage is reused: a running call must not hold an address among them.
    out += "if (" + p(r1) + " != " + p(r2) + ") \n{ \n";
    const std::string d1 = rarray_of(r1), d2 = rarray_of(r2);
    out += held_refs_check(d1, pos) + " \n";
    if (is_numeric_type(c, element) || element == c.scan.token_text_bool) {
        out += "if (" + d1 + "->total_size != " + d2 + "->total_size)";
        out += "{";
        out += "\t_free( " + d1 + "->datap );";
        out += "\t" + d1 + "->datap = _malloc( " + d2 + "->total_size );";
        out += "}";
        out += "memcpy( " + d1 + "->datap, " + d2 + "->datap, " + d2 + "->total_size ); \n";
    } else {
        walk_start(out, w1, r1);
        walk_end(out, w3, r1);
        while_open(out, w1, w3);
        int64 free_inc = 0;
        free_data_type(c, element, w1, out, free_inc);
        inc_if_necessary1(out, w1, free_inc);
        while_close(out);
        walk_start(out, w2, r2);
        walk_end(out, w3, r2);
        out += "if (" + d1 + "->total_size != " + d2 + "->total_size) \n";
        out += "{ \n";
        out += "\t_free( " + d1 + "->datap ); \n";
        // Zero-filled, so that every element the copy meets is an empty value or a NULL link.
        out += "\t" + d1 + "->datap = _malloc_initialised( " + d2 + "->total_size ); \n";
        out += "} \n";
        walk_start(out, w1, r1);
        while_open(out, w2, w3);
        copy_element(c, fn, element, w1, w2, out);
        while_close(out);
    }
    out += p(w4) + " = " + d1 + "->datap; \n";
    out += "memcpy( ((var *) " + p(r1) + ")->data.pvalue, ((var *) " + p(r2) + ")->data.pvalue, sizeof( rarray ) ); \n";
    out += d1 + "->datap = " + p(w4) + "; \n";
    out += "} \n";
    if (into == CopyInto::program_parts) out += "} \n";
    pos_inc += 152;
}

// An object, in place or by its function.
void copy_object(Compile &c, int64 fn, int64 n, int64 r1, int64 r2, std::string &out, int64 &pos_inc,
                 CopyInto into) {
    const ObjectType *o = object_type(c, n);
    if (o == nullptr || !object_in_function(c, n)) {
        copy_object_members(c, fn, n, r1, r2, out, pos_inc, into);
        return;
    }
    inc_if_necessary2(out, r1, r2, pos_inc);
    out += copy_helper_call(c, std::string(kObjectPrefix) + std::to_string(n), r1, r2, into);
    pos_inc += o->total_size;
}

}  // namespace

void copy_object_members(Compile &c, int64 fn, int64 n, int64 r1, int64 r2, std::string &out, int64 &pos_inc,
                         CopyInto into) {
    const ObjectType *o = object_type(c, n);
    if (o == nullptr) return;
    for (const ObjectMember &m : o->members) {
        if (m.member_type == "padding") pos_inc += m.member_size;
        else copy_data_type(c, fn, m.member_type, r1, r2, out, pos_inc, inside(into));
    }
}

void inc_if_necessary2(std::string &out, int64 r1, int64 r2, int64 &pos_inc) {
    if (pos_inc == 0) return;
    const std::string n = std::to_string(pos_inc);
    out += "\t\t\t\t\t\t\t\t\t\t\t\t\t\t\n\r\n\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\n\r\n\t\t\t\t" + p(r1) +
           " += " + n + ";\t\t\t\t\t\t\t\t\n\r\n\t\t\t\t" + p(r2) + " += " + n +
           ";\t\t\t\t\t\t\t\t\n\r\n\t\t\t\t\t\t\t\t\t\t\t\t\t\r\n\t\t\t";
    pos_inc = 0;
}

void inc_if_necessary1(std::string &out, int64 r1, int64 &pos_inc) {
    if (pos_inc == 0) return;
    out += "\t\t\t\t\t\t\t\t\t\t\t\t\t\t\n\r\n\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\n\r\n\t\t\t\t" + p(r1) +
           " += " + std::to_string(pos_inc) + ";\t\t\t\t\t\t\t\t\n\r\n\t\t\t\t\t\t\t\t\t\t\t\t\t\r\n\t\t\t";
    pos_inc = 0;
}

void copy_simple_data_item(Compile &c, const std::string &type1, int64 r1, int64 r2, std::string &out,
                           int64 &pos_inc) {
    inc_if_necessary2(out, r1, r2, pos_inc);
    if (is_link_type(c, type1) || is_numeric_type(c, type1) || type1 == c.scan.token_text_bool) {
        // A link copies as its pointer; the target is shared.
        const std::string ptype = c_type_text_unaligned_pointer_to(c, type1);
        out += "\r\n\t\t\t\r\n\t\t\t\t*((" + ptype + ") " + p(r1) + ") = *((" + ptype + ") " + p(r2) +
               ");\t\t\n\r\n\t\t\t\t\t\t\t\r\n\t\t\t";
    } else if (c.scan.gruntime_checks) {
        out += "\r\n\t\t\t\t\r\n\t\t\t\t\tcopy_var( (var *) " + p(r1) + ", (var *) " + p(r2) + ", " +
               quoted_position(c) + " );\t\t\n\r\n\t\t\t\t\t\r\n\t\t\t\t";
    } else {
        out += "\r\n\t\t\t\t\r\n\t\t\t\t\tcopy_var_no_debug( (var *) " + p(r1) + ", (var *) " + p(r2) +
               " );\t\t\n\r\n\t\t\t\t\t\r\n\t\t\t\t";
    }
    pos_inc += get_type_total_size(c, type1);
}

void copy_data_type(Compile &c, int64 fn, const std::string &type1, int64 r1, int64 r2, std::string &out,
                    int64 &pos_inc, CopyInto into) {
    if (type1.empty()) return;
    check_type_walk_room(c);
    if (is_simple_data_type(c, type1) || is_link_type(c, type1)) {
        copy_simple_data_item(c, type1, r1, r2, out, pos_inc);
        return;
    }
    if (is_resizable_array_type(c, type1)) {
        copy_resizable_array(c, fn, type1, r1, r2, out, pos_inc, into);
        return;
    }
    if (is_array_type(c, type1)) {
        copy_fixed_array(c, fn, type1, r1, r2, out, pos_inc, into);
        return;
    }
    int64 n = 0;
    if (object_number_of(type1, n)) {
        copy_object(c, fn, n, r1, r2, out, pos_inc, into);
        return;
    }
    if (const UserDefinedType *u = find_user_type(c, type1)) {
        if (u->is_object) copy_object(c, fn, u->object_number, r1, r2, out, pos_inc, into);
        else copy_data_type(c, fn, u->stands_for, r1, r2, out, pos_inc, into);
    }
}

}  // namespace norvc
