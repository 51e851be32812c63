// Symbol tables of one program: function numbers with their details and parameters, locals
// per function with their frame slots, globals with their segment slots, named constants,
// and the initialisation records the initialisation blocks are emitted from.
#include <cmath>

#include "front.h"
#include "numconv.h"
#include "values.h"

namespace norvi {

// Keeps the names of a program and gives each variable its slot. Declarations add a record, a name
// table entry pointing at it and an initialisation record; the lookups then go through the name
// tables. Records are owned by the unique_ptr lists, while the tables hold raw pointers into them,
// so both must be emptied together. Inside a function a name is resolved as local, parameter,
// member and then global. Offsets come from running sizes, so the order of declaration fixes the
// layout, and this function has to run before the first global is added.
void t_front::create_global_variables_segment() {
    rd->gglobal_variables_section_size = 0;
    global_c_bytes = 0;
    rd->largest_global_slots = 0;
    rd->largest_global_file = -1;
    rd->largest_global_line = 0;
    gnumber_of_global_variables = 0;
    // The strings of the initialisation records are released by hand before the array drops the
    // records that point to them.
    for (t_var_init& v : gglobal_variables_array) free_var_init(v);
    gglobal_variables_array.clear();
    global_records.clear();
    global_variables.clear();
    gbst_type_cache.clear();
}

void t_front::free_var_init(t_var_init& v) {
    if (v.init_str_u32 != nullptr) _ni_free(v.init_str_u32);
    // Clearing the pointer lets the same record be freed again or refilled without releasing the
    // string twice.
    v.init_str_u32 = nullptr;
}

void t_front::fill_var_init(t_var_init& v, const std::string& type, int offset, bool initialise, int_64 ivalue,
                            int_64 dvalue, double nvalue, const std::string& svalue) {
    // The record may hold a string from earlier use, which has to go before the assignment below
    // overwrites its pointer.
    free_var_init(v);
    v = t_var_init{};
    v.type1 = type;
    v.offset = offset;
    v.initialise_variable = initialise;
    // Type and offset are recorded even without an initial value; the value fields then keep their
    // defaults.
    if (!initialise) return;
    v.init_ivalue = ivalue;
    v.init_dvalue = dvalue;
    v.init_nvalue = nvalue;
    // The text is turned into a new string record that v holds until free_var_init releases it.
    // Other types ignore svalue.
    if (is_string_like(type)) v.init_str_u32 = make_u32_record(svalue);
}

int t_front::function_number_of(const std::string& name, bool& found) {
    // An empty name is never looked up and counts as not found. Functions, globals and constants
    // are filed under scope 0 of their tables, locals under their function number.
    const int* number = name.empty() ? nullptr : function_numbers.find(0, name);
    found = number != nullptr;
    return found ? *number : -1;
}

int t_front::check_or_add_new_function(const std::string& name, const std::string& result_type,
                                       bool& already_defined) {
    bool found = false;
    int number = function_number_of(name, found);
    // A known name gives back its number and changes nothing, not even the result type;
    // already_defined tells the caller which case it was.
    if (found) {
        already_defined = true;
        return number;
    }
    already_defined = false;
    number = gnumber_of_user_functions;
    // Numbers are handed out from 0, so the last one allowed is MAX_FUNCTIONS - 1. Staying below
    // the limit is also what keeps the reserved room below from being outgrown.
    if (number >= MAX_FUNCTIONS) fe_fatal("Too many functions defined.");
    gnumber_of_user_functions++;
    function_numbers.set(0, name, number);
    // Room for every function at once: the details never move, and the pages of the room
    // are touched only as functions are added.
    if (rd->gfunction_details.capacity() < static_cast<size_t>(MAX_FUNCTIONS)) rd->gfunction_details.reserve(MAX_FUNCTIONS);
    if (static_cast<int>(rd->gfunction_details.size()) <= number) rd->gfunction_details.resize(number + 1);
    // Unlike the details, these two arrays have no room reserved here and may move as they grow,
    // so a reference into them must not be kept across the adding of a function.
    if (static_cast<int>(gfunction_arguments.size()) <= number) gfunction_arguments.resize(number + 1);
    if (static_cast<int>(glocal_variables_array.size()) <= number) glocal_variables_array.resize(number + 1);
    gfunction_arguments[number].clear();
    int size = get_type_total_size(result_type);
    auto local = std::make_unique<t_local_variable>();
    // The result is an ordinary local named "result" at offset 0, ahead of the others. It is
    // marked as accessed from the start, whether or not the body mentions it.
    local->name = "result";
    local->function_number = number;
    local->type1 = result_type;
    local->size = size;
    local->offset = 0;
    local->has_been_accessed = true;
    // The raw pointer stays good after the move below: only the owner changes, and the record
    // itself keeps its place when local_records grows.
    set_local(number, "result", local.get());
    local_records.push_back(std::move(local));
    for (t_var_init& v : glocal_variables_array[number]) free_var_init(v);
    glocal_variables_array[number].assign(1, t_var_init{});
    glocal_variables_array[number][0].type1 = result_type;
    t_function_details& d = rd->gfunction_details[number];
    d = t_function_details{};
    d.function_name = name;
    d.return_variable_type = result_type;
    d.return_variable_size = size;
    // Both counters already include "result", so the next local gets record 1 and begins behind
    // the result. With a result of 2 slots, that local has offset 2.
    d.number_of_local_variables = 1;
    d.local_variables_stackframe_size = size;
    return number;
}

bool t_front::function_has_been_defined(const std::string& name) { return is_function_name(name); }

bool t_front::is_function_name(const std::string& name) {
    bool found = false;
    function_number_of(name, found);
    return found;
}

void t_front::norv_function_parameter_offsets(int fn) {
    auto& args = gfunction_arguments[fn];
    int offset = 1;
    // Counts from the last parameter back to the first, one slot for each: three parameters get 3,
    // 2 and 1. The number of parameters must be final by now, since one more would shift the
    // earlier ones.
    for (int k = details(fn).number_of_function_arguments - 1; k >= 0; k--) args[k].offset = offset++;
}

void t_front::add_local_variable(int fn, const std::string& name, const std::string& type, int size, bool accessed,
                                 bool initialise, int_64 ivalue, int_64 dvalue, double nvalue,
                                 const std::string& svalue) {
    t_function_details& d = details(fn);
    auto local = std::make_unique<t_local_variable>();
    local->name = name;
    local->function_number = fn;
    local->type1 = type;
    local->size = size;
    // The new local starts where the frame ends so far. With a frame of 5 slots and a size of 3,
    // it gets offset 5 and the frame grows to 8.
    local->offset = d.local_variables_stackframe_size;
    local->has_been_accessed = accessed;
    set_local(fn, name, local.get());
    // Copied out because the move on the next line leaves local empty.
    int offset = local->offset;
    local_records.push_back(std::move(local));
    // The record index is the running count of locals, with 0 taken by "result", so records and
    // frame slots follow the same order.
    int k = d.number_of_local_variables;
    if (k >= MAX_LOCAL_VARIABLES) fe_fatal("Too many local variables in function " + d.function_name);
    auto& inits = glocal_variables_array[fn];
    if (static_cast<int>(inits.size()) <= k) inits.resize(k + 1);
    std::string init_type = type;
    std::string underlying;
    // A named type is initialised as the type it stands for, except an object type, which keeps
    // its own name. The cheap tests come first and leave the built-in forms as they are.
    if (!is_simple_data_type(type) && !is_link_type(type) && !is_array_type(type) && !is_resizable_array_type(type) &&
        is_user_defined_type(type, underlying)) {
        int u = user_type_number(type);
        if (u < 0 || !rd->guser_defined_types[u].is_object) init_type = underlying;
    }
    fill_var_init(inits[k], init_type, offset, initialise, ivalue, dvalue, nvalue, svalue);
    d.number_of_local_variables++;
    // The sum is made in 64 bits and then clamped, so a huge variable cannot wrap the frame size
    // round to a small or negative number.
    d.local_variables_stackframe_size = clamp_slots(int_64{d.local_variables_stackframe_size} + size);
}

int t_front::add_global_variable(const std::string& name, const std::string& type, bool accessed, bool initialise,
                                 int_64 ivalue, int_64 dvalue, double nvalue, const std::string& svalue) {
    int size = get_type_total_size(type);
    // The section size before the addition is the slot of this variable: with 10 slots in use, the
    // new global sits at 10.
    int offset = static_cast<int>(rd->gglobal_variables_section_size);
    auto global = std::make_unique<t_global_variable>();
    global->name = name;
    global->type1 = type;
    global->size = size;
    global->offset = offset;
    global->initialise_variable = initialise;
    global->has_been_accessed = accessed;
    global_variables.set(0, name, global.get());
    global_records.push_back(std::move(global));
    if (static_cast<int>(gglobal_variables_array.size()) <= gnumber_of_global_variables)
        gglobal_variables_array.resize(gnumber_of_global_variables + 1);
    fill_var_init(gglobal_variables_array[gnumber_of_global_variables], type, offset, initialise, ivalue, dvalue,
                  nvalue, svalue);
    rd->gglobal_variables_section_size = clamp_slots(rd->gglobal_variables_section_size + size);
    // Only a larger size replaces the record, so among globals of equal size the first declared
    // keeps its place in the source. A variable of size 0 is never recorded.
    if (size > rd->largest_global_slots) {
        rd->largest_global_slots = size;
        rd->largest_global_file = cur_file();
        rd->largest_global_line = cur_line();
    }
    // Raised last, as the count served as the index of the new initialisation record.
    gnumber_of_global_variables++;
    return offset;
}

void t_front::add_constant(const std::string& name, const std::string& value, const std::string& type1) {
    auto c = std::make_unique<t_constants>();
    c->name = name;
    // The value is kept as text, with its type beside it.
    c->value = value;
    c->type1 = type1;
    constants.set(0, name, c.get());
    constant_records.push_back(std::move(c));
}

t_constants* t_front::lookup_constant(std::string_view name, bool& found) {
    // The table gives a pointer to its stored pointer, hence the second dereference; a missing
    // name gives null and sets found to false.
    t_constants* const* c = name.empty() ? nullptr : constants.find(0, name);
    found = c != nullptr;
    return found ? *c : nullptr;
}

bool t_front::is_const_name(const std::string& name) {
    bool found = false;
    lookup_constant(name, found);
    return found;
}

t_local_variable* t_front::find_local(int fn, const std::string& name) {
    t_local_lookup& last = last_local_lookup;
    // Repeated questions about one name are answered from the last lookup. A miss is remembered
    // too, as null, and stays the answer for that function and name until the entry is replaced or
    // made invalid.
    if (last.valid && last.fn == fn && same_text(last.name, name)) return last.local;
    t_local_variable* const* local = name.empty() ? nullptr : local_variables.find(fn, name);
    last.valid = true;
    last.fn = fn;
    last.name = name;
    last.local = local != nullptr ? *local : nullptr;
    return last.local;
}

t_global_variable* t_front::find_global(const std::string& name) {
    t_global_variable* const* global = name.empty() ? nullptr : global_variables.find(0, name);
    return global != nullptr ? *global : nullptr;
}

namespace {

// The last parameter of the function with the name, or null.
t_function_argument* find_parameter(t_front& f, int fn, const std::string& name) {
    if (fn < 0 || fn >= static_cast<int>(f.gfunction_arguments.size())) return nullptr;
    auto& args = f.gfunction_arguments[fn];
    t_function_argument* hit = nullptr;
    int n = f.details(fn).number_of_function_arguments;
    // The loop does not stop at a match, so with a repeated name the later parameter wins. It is
    // bounded by both the declared count and the array.
    for (int k = 0; k < n && k < static_cast<int>(args.size()); k++)
        if (same_text(args[k].name, name)) hit = &args[k];
    return hit;
}

}  // namespace

void t_front::check_var_declaration(int fn, std::string& type, const std::string& name, bool& is_global) {
    is_global = false;
    if (gin_function && fn >= 0) {
        // The order of these tests is the shadowing rule: a local hides a parameter, a parameter
        // hides a member, and a member hides a global of the same name. Outside a function only
        // globals are tried.
        if (t_local_variable* local = find_local(fn, name)) {
            type = local->type1;
            return;
        }
        if (t_function_argument* arg = find_parameter(*this, fn, name)) {
            type = arg->type1;
            return;
        }
        if (is_member_variable(fn, name)) {
            int offset = 0;
            bool found = false;
            get_object_item_details(details(fn).member_of, name, type, offset, found, false);
            return;
        }
    }
    if (t_global_variable* global = find_global(name)) {
        type = global->type1;
        is_global = true;
        return;
    }
    gerror_occured = true;
    bool is_constant = false;
    lookup_constant(name, is_constant);
    // The function name is only for the message and stays empty when fn names no function.
    std::string fname = fn >= 0 && fn < static_cast<int>(rd->gfunction_details.size()) ? details(fn).function_name : "";
    // A constant is read where it is named; only a statement that would change it gets here.
    if (is_constant)
        semantic_error(97, "'" + name + "' is a constant: it cannot be assigned a value.");
    else
        semantic_error(97, "Variable '" + name + "' in function '" + fname + "' has not been declared.");
    // An empty type tells the caller that the name was not resolved; is_global is false then.
    type.clear();
}

int t_front::get_variable_offset(int fn, const std::string& name) {
    if (!gin_function) return 0;
    // The offsets have different bases: locals count from the start of the frame, parameters
    // backwards from 1, globals from the start of their section. The caller must know which kind
    // it has, and a 0 does not tell whether the name was found.
    if (t_local_variable* local = find_local(fn, name)) return local->offset;
    if (t_function_argument* arg = find_parameter(*this, fn, name)) return arg->offset;
    if (t_global_variable* global = find_global(name)) return global->offset;
    return 0;
}

void t_front::set_var_as_accessed(int fn, bool is_global, const std::string& name) {
    if (is_global) {
        if (t_global_variable* global = find_global(name)) global->has_been_accessed = true;
        return;
    }
    bool matched = false;
    if (fn >= 0 && fn < static_cast<int>(gfunction_arguments.size())) {
        int n = details(fn).number_of_function_arguments;
        for (int k = 0; k < n && k < static_cast<int>(gfunction_arguments[fn].size()); k++) {
            // There is no early exit, so parameters that share the name are all marked. A local is
            // marked only when no parameter matched.
            if (!same_text(gfunction_arguments[fn][k].name, name)) continue;
            gfunction_arguments[fn][k].has_been_accessed = true;
            matched = true;
        }
    }
    if (!matched)
        if (t_local_variable* local = find_local(fn, name)) local->has_been_accessed = true;
}

bool t_front::is_local_variable(int fn, const std::string& name) { return gin_function && find_local(fn, name); }

bool t_front::is_function_parameter(int fn, const std::string& name) {
    return gin_function && find_parameter(*this, fn, name) != nullptr;
}

bool t_front::is_member_variable(int fn, const std::string& name) {
    // The range test stands first because details may be read only for a valid function number.
    if (fn < 0 || fn >= static_cast<int>(rd->gfunction_details.size()) || !details(fn).is_member_function) return false;
    std::string item_type;
    int offset = 0;
    bool found = false;
    get_object_item_details(details(fn).member_of, name, item_type, offset, found, false);
    return found;
}

bool t_front::is_global_variable(int fn, const std::string& name) {
    // The name is global only if nothing nearer hides it. An fn of -1 means there is no function,
    // so the tests for members, locals and parameters are skipped.
    if (fn != -1 && is_member_variable(fn, name)) return false;
    if (gin_function && fn != -1 && (is_local_variable(fn, name) || is_function_parameter(fn, name))) return false;
    return find_global(name) != nullptr;
}

}  // namespace norvi
