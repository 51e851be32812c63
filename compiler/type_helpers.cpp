// Copy and free code for types whose values own values of their own type: a tree whose nodes keep
// their children in a resizable array of nodes. Written inline, such code would never end, so each
// such element type gets a function of the generated file that frees (or copies) one value and
// calls itself for the values that one owns. Pass 1 requests the functions while it generates
// code, writes them at the module's end, and pass 2 declares them with the prototypes.
#include "decl_util.h"
#include "scanner.h"

namespace norvc {

namespace {

constexpr const char *kPositionParameter = "_norvsys_position";

std::string p(int64 r) { return register_name(RegisterKind::p, r); }

std::string helper_name(int64 k, bool copy) {
    return std::string(copy ? "_norvsys_copy_value_" : "_norvsys_free_value_") + std::to_string(k);
}

std::string helper_parameters(bool copy) {
    return copy ? "( char *_norvsys_value, char *_norvsys_source_value, const char *" + std::string(kPositionParameter) + " )"
                : "( char *_norvsys_value, const char *" + std::string(kPositionParameter) + " )";
}

TypeHelper &request(Compile &c, const std::string &type1, bool copy, int64 &k) {
    DeclState &d = c.decl;
    auto [it, added] = d.type_helper_index.try_emplace(type1, static_cast<int64>(d.type_helpers.size()));
    if (added) d.type_helpers.push_back(TypeHelper{type1});
    k = it->second;
    TypeHelper &h = d.type_helpers[k];
    (copy ? h.wants_copy : h.wants_free) = true;
    return h;
}

// One function, generated with registers of its own: the body walks the value from p register 0
// (and copies from p register 1).
void write_helper(Compile &c, int64 k, bool copy) {
    DeclState &d = c.decl;
    const std::string type1 = d.type_helpers[k].type;
    (copy ? d.type_helpers[k].copy_written : d.type_helpers[k].free_written) = true;

    FunctionDetails helper;
    FunctionDetails *const outer_function = d.current_function;
    int64 outer_avail[kRegisterKinds];
    std::copy(std::begin(d.avail_register), std::end(d.avail_register), outer_avail);
    const std::string outer_position = d.position_parameter;
    d.current_function = &helper;
    std::fill(std::begin(d.avail_register), std::end(d.avail_register), 0);
    d.position_parameter = kPositionParameter;

    const int64 r1 = alloc_register_p(c);
    const int64 r2 = copy ? alloc_register_p(c) : -1;
    std::string body;
    int64 pending = 0;
    if (copy) copy_data_type(c, 0, type1, r1, r2, body, pending, CopyInto::emptied_values);
    else free_data_type(c, type1, r1, body, pending);

    write_output_text(c, "static void " + helper_name(k, copy) + helper_parameters(copy));
    write_output_text(c, "{");
    declare_registers2(c, helper);
    write_output_text(c, p(r1) + " = _norvsys_value;");
    if (copy) write_output_text(c, p(r2) + " = _norvsys_source_value;");
    write_output_text(c, body);
    write_output_text(c, "}");
    write_output_text(c, "");

    d.current_function = outer_function;
    std::copy(std::begin(outer_avail), std::end(outer_avail), d.avail_register);
    d.position_parameter = outer_position;
}

}  // namespace

std::string quoted_position(Compile &c) {
    if (!c.decl.position_parameter.empty()) return c.decl.position_parameter;
    return "\"" + c_string_escape(c.scan.gsource_file_id_txt) + "\"";
}

std::string free_helper_call(Compile &c, const std::string &type1, int64 r) {
    int64 k = 0;
    request(c, type1, false, k);
    return helper_name(k, false) + "( " + p(r) + ", " + quoted_position(c) + " );";
}

std::string copy_helper_call(Compile &c, const std::string &type1, int64 r1, int64 r2) {
    int64 k = 0;
    request(c, type1, true, k);
    return helper_name(k, true) + "( " + p(r1) + ", " + p(r2) + ", " + quoted_position(c) + " );";
}

void write_type_helpers(Compile &c) {
    // Writing one function may request others (two types that own each other), so the list is
    // walked again until every request is written.
    for (bool wrote = true; wrote;) {
        wrote = false;
        for (std::size_t k = 0; k < c.decl.type_helpers.size(); ++k) {
            for (const bool copy : {false, true}) {
                const TypeHelper &h = c.decl.type_helpers[k];
                if ((copy ? h.wants_copy : h.wants_free) && !(copy ? h.copy_written : h.free_written)) {
                    write_helper(c, static_cast<int64>(k), copy);
                    wrote = true;
                }
            }
        }
    }
}

void write_type_helper_prototypes(Compile &c) {
    for (std::size_t k = 0; k < c.decl.type_helpers.size(); ++k) {
        const TypeHelper &h = c.decl.type_helpers[k];
        for (const bool copy : {false, true}) {
            if (copy ? h.wants_copy : h.wants_free)
                write_output_text(c, "static void " + helper_name(static_cast<int64>(k), copy) + helper_parameters(copy) + ";");
        }
    }
}

}  // namespace norvc
