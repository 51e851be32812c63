// Compile state of the declarations and types area: types, symbol tables, function records, registers.
//
// Keyed tables are std::map over std::string: std::string compares keys as unsigned bytes and a key
// sorts before its extensions, which is the order in which every table walk of the compiler
// (prototypes, local declarations, global start values, unused-name warnings) must visit entries.
// std::map never moves its nodes, so pointers to records stay valid while the tables grow.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

namespace norvc {

using int64 = std::int64_t;

// At most this many argument slots per function, the implicit result and member slots included.
inline constexpr int64 kMaxFunctionArguments = 200;
// At most this many aggregate-result (`o`) registers per function.
inline constexpr int64 kMaxRegistersO = 1000;

// Where a name is declared: the reports about the name (an unused variable) point there.
struct SourcePlace {
    int64 line = 0;
    std::string file;  // as opened
    std::string token;  // the name's own token text, appended as a report's token
};

// One argument slot of a function record.
struct FunctionArgument {
    std::string name;  // "result" and "_norvsys_member_ptr" for the implicit slots
    std::string type;  // type text
    bool is_ref = false;
    bool has_been_accessed = false;
    SourcePlace declared{};  // of the function's definition once it has one
};

// Register kinds of a generated C function; the order is the order of their declarations.
enum class RegisterKind { o, s, p, i, ld, b, n, d, f, si, mi };
inline constexpr int kRegisterKinds = 11;

// One function of the compile, keyed by its C name.
struct FunctionDetails {
    std::string function_name;  // C name, equal to the key
    int64 function_number = 0;
    bool is_external_c = false;
    bool is_member_function = false;
    bool has_result_parameter = false;
    std::string member_of;  // owning type of a member function
    bool body_defined = false;
    SourcePlace defined;  // the name's place where the body is written
    bool c_name_refused = false;  // error 450 reported at the body: the C name is taken
    bool is_called = false;
    std::string return_type;  // "void" spelling for none
    int64 return_size = 0;
    int64 number_of_arguments = 0;     // filled slots of `arguments`, implicit ones included
    std::vector<FunctionArgument> arguments;  // exactly number_of_arguments slots
    std::vector<std::string> register_o_types;  // one per `o` register, in register order
    std::vector<int64> register_o_sizes;
    int64 register_count[kRegisterKinds] = {};  // high-water count per RegisterKind
    int64 local_bytes = 0;  // the sizes of its locals and `o` registers together

    int64 &count(RegisterKind k) { return register_count[static_cast<int>(k)]; }
    int64 count(RegisterKind k) const { return register_count[static_cast<int>(k)]; }
};

// A local variable, keyed "<function number>&<name>".
struct LocalVariableDetails {
    std::string var_name;
    std::string function_name;  // C name of the owning function
    std::string type;
    bool initialise_variable = false;
    std::string initial_value;  // C text: a number, "NULL" or a string-constant number
    bool has_been_accessed = false;
    int64 size = 0;
    SourcePlace declared{};
};

// A global variable, keyed by its name.
struct GlobalVariableDetails {
    std::string name;
    std::string type;
    bool is_extern = false;
    bool has_been_accessed = false;
    bool initialise_variable = false;
    std::string initial_value;
    int64 size = 0;
    SourcePlace declared{};
};

// A named constant, keyed by its name. Value texts: decimal integer (int family), long double text
// (float, double, long_double), string-constant number (string), "1"/"0" (bool), the literal's own
// text otherwise (decimal, date, time, datetime: with a leading "-" when written).
struct ConstantDetails {
    std::string name;
    std::string value;
    std::string type;
};

// One `type` statement, in order of definition.
struct UserDefinedType {
    std::string type_name;
    int64 size = 0;  // 0 while the definition is being parsed
    bool is_object = false;
    int64 object_number = -1;
    std::string definition;  // the type text the name stands for
    // The text at the end of a chain of names that stand for one another (`type b a;`, `type c b;`):
    // the first that is not the name of such a type. Kept, so that no use walks the chain again.
    std::string stands_for;
    // Levels of types nested in the definition, with every type it names written out in place
    // (1 while the definition is being parsed).
    int64 depth = 1;
    bool named_again = false;  // the name was already a type's (error 319)
};

// One entry of an object layout: a member, or a "padding" filler with an empty name.
struct ObjectMember {
    std::string member_type;
    std::string member_name;
    int64 member_size = 0;
    int64 member_offset = 0;
};

struct ObjectType {
    std::vector<ObjectMember> members;  // in layout order, fillers included
    int64 total_size = 0;
    int64 number_of_members() const { return static_cast<int64>(members.size()); }
};

// What generating the free or the init code of one value of a type does, without its text:
// whether there is any code (a pending offset flushed counts), how many `i` and `p` registers it
// takes, and whether an offset is left pending after it.
struct GeneratedEffect {
    bool has_code = false;
    int64 registers_i = 0, registers_p = 0;
    bool pending_after = false;
};

// A type whose free, copy or start-value code is a function of the generated file, written at the
// module's end once requested: an element type whose values own values of the same type (through
// resizable arrays), or an object type whose code written in place would be too long.
struct TypeHelper {
    std::string type;  // the type text
    bool wants_free = false, wants_copy = false;
    bool free_written = false, copy_written = false;
    int copy_into = 2;  // what the copy's destination holds: a CopyInto, emptied values unless told
    bool wants_init = false, init_written = false;
};

struct DeclState {
    // Symbol tables.
    std::map<std::string, FunctionDetails> functions;         // key: C function name
    std::map<std::string, ConstantDetails> constants;         // key: constant name
    std::map<std::string, GlobalVariableDetails> globals;     // key: variable name
    std::map<std::string, LocalVariableDetails> locals;       // key: "<function number>&<name>"
    std::unordered_map<std::string, int64> type_cache;        // fixed-array sizes, "element_size&" keys too

    // Type tables: user types in definition order, object layouts by object number.
    std::vector<UserDefinedType> user_types;
    std::unordered_map<std::string, int64> user_type_index;   // name -> index of its last definition
    std::vector<ObjectType> object_types;

    // Counters.
    int64 number_of_user_functions = 0;
    int64 number_of_global_variables = 0;
    int64 global_bytes = 0;  // the storage of this module's global variables together
    int64 num_constants = 0;

    // The function being compiled (or the last one); nullptr before the first record exists.
    FunctionDetails *current_function = nullptr;
    bool in_function = false;
    int64 type_nesting = 0;  // depth of the data-type parser's recursion
    int64 parsed_type_depth = 1;  // levels of the type the data-type parser read last (UserDefinedType::depth)
    int64 failed_types = 0;  // type names the data-type parser refused (254/70), counted
    std::string failed_member_place;  // source position of the last variable or member lookup reported as failed

    // Register counters of the function being compiled: next free number per RegisterKind.
    int64 avail_register[kRegisterKinds] = {};
    std::vector<std::string> register_o_type;  // indexed by `o` register number
    std::vector<int64> register_o_size;

    int64 &avail(RegisterKind k) { return avail_register[static_cast<int>(k)]; }

    // The functions that free, copy and start values of a type, by number; and while one of their
    // bodies is generated, the C name of its parameter holding the caller's source position.
    std::vector<TypeHelper> type_helpers;
    // type text -> number; a copy into other than emptied values: "<CopyInto>&" and the type text
    std::unordered_map<std::string, int64> type_helper_index;
    std::string position_parameter;

    // Answers about type texts that depend only on the type tables, kept until a table changes.
    // Keyed by whether an offset is pending before the value ('1' or '0') and the type text.
    std::unordered_map<std::string, GeneratedEffect> free_effects, init_effects;
    std::unordered_map<std::string, bool> self_owning;  // leads_back_to_itself
    std::unordered_map<int64, int64> object_walk_items;  // by object number (walk_items_of_object)
    void type_tables_changed() {
        if (!object_walk_items.empty()) object_walk_items.clear();
        if (!free_effects.empty()) free_effects.clear();
        if (!init_effects.empty()) init_effects.clear();
        if (!self_owning.empty()) self_owning.clear();
    }
};

}  // namespace norvc
