// Copy, free and start-value code that is a function of the generated file rather than written in
// place. Two kinds of type need it. Types whose values own values of their own type (a tree whose
// nodes keep their children in a resizable array of nodes): written inline, their code would never
// end, so each such element type gets a function that frees (or copies) one value and calls itself
// for the values that one owns. And object types whose code written in place would be too long: an
// object holding two of the object before it, level upon level, holds a number of members that
// doubles with each level, and so would its code. Pass 1 requests the functions while it generates
// code (the start values of locals, which pass 2 writes, are requested where they are declared),
// writes them at the module's end, and pass 2 declares them with the prototypes.
#include <limits>

#include "decl_util.h"
#include "scanner.h"

namespace norvc {

using namespace declutil;

namespace {

constexpr const char *kPositionParameter = "_norvsys_position";

// The items (members, padding aside, each array counted once with its element) whose code an
// object's value may have written in place; past it, its code is a function. Far more than any
// record a program writes, so that their code stays as it always was.
constexpr int64 kMaxItemsInPlace = 1000;

enum class HelperKind { free, copy, init };

std::string p(int64 r) { return register_name(RegisterKind::p, r); }

std::string helper_name(int64 k, HelperKind kind) {
    const char *prefix = kind == HelperKind::copy   ? "_norvsys_copy_value_"
                         : kind == HelperKind::init ? "_norvsys_init_value_"
                                                    : "_norvsys_free_value_";
    return prefix + std::to_string(k);
}

std::string helper_parameters(HelperKind kind) {
    return kind == HelperKind::copy
               ? "( char *_norvsys_value, char *_norvsys_source_value, const char *" + std::string(kPositionParameter) + " )"
               : "( char *_norvsys_value, const char *" + std::string(kPositionParameter) + " )";
}

bool &wants(TypeHelper &h, HelperKind kind) {
    return kind == HelperKind::copy ? h.wants_copy : kind == HelperKind::init ? h.wants_init : h.wants_free;
}
bool &written(TypeHelper &h, HelperKind kind) {
    return kind == HelperKind::copy ? h.copy_written : kind == HelperKind::init ? h.init_written : h.free_written;
}

TypeHelper &request(Compile &c, const std::string &type1, HelperKind kind, CopyInto into, int64 &k) {
    DeclState &d = c.decl;
    const std::string key =
        into == CopyInto::emptied_values ? type1 : std::to_string(static_cast<int>(into)) + "&" + type1;
    auto [it, added] = d.type_helper_index.try_emplace(key, static_cast<int64>(d.type_helpers.size()));
    if (added) {
        d.type_helpers.push_back(TypeHelper{type1});
        d.type_helpers.back().copy_into = static_cast<int>(into);
    }
    k = it->second;
    TypeHelper &h = d.type_helpers[k];
    wants(h, kind) = true;
    return h;
}

// The body of a function: the members of an object walked in place (a function for an object
// type must not call itself), any other type as the generators write it.
void write_body(Compile &c, const TypeHelper &h, HelperKind kind, int64 r1, int64 r2, std::string &body) {
    int64 pending = 0;
    const int64 n = object_number_for(c, h.type);
    const CopyInto into = static_cast<CopyInto>(h.copy_into);
    if (kind == HelperKind::copy) {
        if (n >= 0) copy_object_members(c, 0, n, r1, r2, body, pending, into);
        else copy_data_type(c, 0, h.type, r1, r2, body, pending, into);
    } else if (kind == HelperKind::init) {
        if (n >= 0) init_object_members(c, n, r1, body, pending);
        else init_data_type(c, h.type, r1, body, pending);
    } else {
        if (n >= 0) free_object_members(c, n, r1, body, pending);
        else free_data_type(c, h.type, r1, body, pending);
    }
}

// While it lives, code is generated for the function `f` with registers of its own, numbered from
// 0; the function being compiled and its registers are as they were after it.
class OwnRegisters {
public:
    OwnRegisters(Compile &c, FunctionDetails &f) : d_(c.decl), outer_function_(d_.current_function) {
        std::copy(std::begin(d_.avail_register), std::end(d_.avail_register), outer_avail_);
        d_.current_function = &f;
        std::fill(std::begin(d_.avail_register), std::end(d_.avail_register), 0);
    }
    ~OwnRegisters() {
        d_.current_function = outer_function_;
        std::copy(std::begin(outer_avail_), std::end(outer_avail_), d_.avail_register);
    }
    OwnRegisters(const OwnRegisters &) = delete;
    OwnRegisters &operator=(const OwnRegisters &) = delete;

private:
    DeclState &d_;
    FunctionDetails *const outer_function_;
    int64 outer_avail_[kRegisterKinds];
};

// One function, generated with registers of its own: the body walks the value from p register 0
// (and copies from p register 1).
void write_helper(Compile &c, int64 k, HelperKind kind) {
    DeclState &d = c.decl;
    written(d.type_helpers[k], kind) = true;
    const TypeHelper h = d.type_helpers[k];

    FunctionDetails helper;
    OwnRegisters own(c, helper);
    const std::string outer_position = d.position_parameter;
    d.position_parameter = kPositionParameter;

    const int64 r1 = alloc_register_p(c);
    const int64 r2 = kind == HelperKind::copy ? alloc_register_p(c) : -1;
    std::string body;
    write_body(c, h, kind, r1, r2, body);

    write_output_text(c, "static void " + helper_name(k, kind) + helper_parameters(kind));
    write_output_text(c, "{");
    declare_registers2(c, helper);
    write_output_text(c, p(r1) + " = _norvsys_value;");
    if (kind == HelperKind::copy) write_output_text(c, p(r2) + " = _norvsys_source_value;");
    write_output_text(c, body);
    write_output_text(c, "}");
    write_output_text(c, "");
    d.position_parameter = outer_position;
}

constexpr HelperKind kKinds[] = {HelperKind::free, HelperKind::copy, HelperKind::init};

int64 saturated_sum(int64 a, int64 b) {
    int64 sum = 0;
    return __builtin_add_overflow(a, b, &sum) ? std::numeric_limits<int64>::max() : sum;
}

int64 walk_items(Compile &c, const std::string &type1);

// The items an object's members would write in place, each object that is a function counting one.
int64 walk_items_of_object(Compile &c, int64 n) {
    if (auto known = c.decl.object_walk_items.find(n); known != c.decl.object_walk_items.end()) return known->second;
    int64 items = 0;
    if (const ObjectType *o = object_type(c, n)) {
        for (const ObjectMember &m : o->members) {
            if (m.member_type != "padding") items = saturated_sum(items, walk_items(c, m.member_type));
        }
    }
    c.decl.object_walk_items.emplace(n, items);
    return items;
}

int64 walk_items(Compile &c, const std::string &type1) {
    if (type1.empty()) return 0;
    check_type_walk_room(c);
    if (is_simple_data_type(c, type1) || is_link_type(c, type1)) return 1;
    if (is_array_type(c, type1) || is_resizable_array_type(c, type1)) {
        std::string work = type1;
        const std::string element = array_element_type(c, work);
        // Elements that own values of their own type are a function already.
        if (is_resizable_array_type(c, type1) && leads_back_to_itself(c, element)) return 1;
        return saturated_sum(1, walk_items(c, element));
    }
    int64 n = -1;
    if (!object_number_of(type1, n)) {
        const UserDefinedType *u = find_user_type(c, type1);
        if (u == nullptr) return 0;
        if (!u->is_object) return walk_items(c, u->stands_for);
        n = u->object_number;
    }
    return object_in_function(c, n) ? 1 : walk_items_of_object(c, n);
}

}  // namespace

bool object_in_function(Compile &c, int64 n) { return walk_items_of_object(c, n) > kMaxItemsInPlace; }

std::string quoted_position(Compile &c) {
    if (!c.decl.position_parameter.empty()) return c.decl.position_parameter;
    return "\"" + c_string_escape(c.scan.gsource_file_id_txt) + "\"";
}

std::string free_helper_call(Compile &c, const std::string &type1, int64 r) {
    int64 k = 0;
    request(c, type1, HelperKind::free, CopyInto::emptied_values, k);
    return helper_name(k, HelperKind::free) + "( " + p(r) + ", " + quoted_position(c) + " );";
}

std::string init_helper_call(Compile &c, const std::string &type1, int64 r) {
    int64 k = 0;
    request(c, type1, HelperKind::init, CopyInto::emptied_values, k);
    return helper_name(k, HelperKind::init) + "( " + p(r) + ", " + quoted_position(c) + " );";
}

std::string copy_helper_call(Compile &c, const std::string &type1, int64 r1, int64 r2, CopyInto into) {
    int64 k = 0;
    request(c, type1, HelperKind::copy, into, k);
    return helper_name(k, HelperKind::copy) + "( " + p(r1) + ", " + p(r2) + ", " + quoted_position(c) + " );";
}

void request_start_value_functions(Compile &c, const std::string &type1) {
    if (!c.scan.ginitialise_variables || type1.empty() || c.scan.gerror_occured) return;
    if (is_simple_data_type(c, type1) || is_link_type(c, type1) || is_resizable_array_type(c, type1)) return;
    // The code is made only for the functions it requests: its registers and text are dropped.
    FunctionDetails scratch;
    OwnRegisters own(c, scratch);
    std::string text;
    int64 pending = 0;
    init_data_type(c, type1, alloc_register_p(c), text, pending);
}

void write_type_helpers(Compile &c) {
    // Writing one function may request others (two types that own each other, an object type's
    // members), so the list is walked again until every request is written.
    for (bool wrote = true; wrote;) {
        wrote = false;
        for (std::size_t k = 0; k < c.decl.type_helpers.size(); ++k) {
            for (const HelperKind kind : kKinds) {
                TypeHelper &h = c.decl.type_helpers[k];
                if (wants(h, kind) && !written(h, kind)) {
                    write_helper(c, static_cast<int64>(k), kind);
                    wrote = true;
                }
            }
        }
    }
}

void write_type_helper_prototypes(Compile &c) {
    for (std::size_t k = 0; k < c.decl.type_helpers.size(); ++k) {
        TypeHelper &h = c.decl.type_helpers[k];
        for (const HelperKind kind : kKinds) {
            if (wants(h, kind))
                write_output_text(c, "static void " + helper_name(static_cast<int64>(k), kind) + helper_parameters(kind) + ";");
        }
    }
}

}  // namespace norvc
