// Function headings and bodies, their initialisation blocks, the default initialisation
// of a value of any type, and the global initialisation block.
#include "front.h"

namespace norvi {

using namespace norv;

// Works on a copy, so the name used for look-ups keeps its colons. A member function kept as
// "object:T:f" is listed as "object_T_f", and a plain name comes out unchanged.
std::string t_front::listing_name(const std::string& name) {
    std::string s = name;
    for (char& c : s)
        if (c == ':') c = '_';
    return s;
}

// function = "function" data_type [TYPE ":"] NAME "(" [param {"," param}] ")" (";" | block)
int t_front::parse_function_definition(int, bool builtin_function, int builtin_function_number,
                                       bool is_member_function, const std::string& type_name) {
    // The current token on entry is the word "function"; this steps past it to the result type.
    // Each later step likewise leaves the current token where the next one expects it.
    next_token();
    int size = 0;
    std::string result_type = parse_data_type(true, true, size, false, "", true);
    // The owning type can come from the caller or from the heading itself. A type name in front of
    // a colon wins over the caller's type_name and makes the function a member even when the
    // caller did not say so.
    std::string member_type = is_member_function ? type_name : "";
    std::string plain(gcurr_token_text);
    if (is_type_name(plain)) {
        member_type = gcurr_token_text;
        is_member_function = true;
        next_token();
        check_for_expected_token(TOK_COLON, 378, "Expected ':' after member type name.");
        next_token();
        plain = gcurr_token_text;
    }
    // The function table is keyed by this longer name, so two types can each have a function f:
    // "object:A:f" and "object:B:f" are separate entries. A function that is no member is entered
    // under its plain name.
    std::string member_name = is_member_function ? "object:" + member_type + ":" + plain : "";
    const std::string& full_name = is_member_function ? member_name : plain;
    // Listing names turn ':' into '_', so a plain function called "object_T_f" would be listed
    // just like member f of type T.
    if (plain.size() > token_text_object.size() && plain.compare(0, token_text_object.size(), token_text_object) == 0 &&
        plain[token_text_object.size()] == '_')
        semantic_error(382, "Cannot define a function with a name starting with 'object_' as this is reserved.");
    // The name checks from here on test the plain name, not the full one, so a member function is
    // also refused a name held by a global, a type or a constant. The main function's name is let
    // through even when it counts as reserved.
    if (plain != token_text_main && is_reserved_word(plain))
        semantic_error(10, "'" + full_name + "' cannot be defined as a function name as it is a reserved word.");
    if (is_global_variable(-1, plain))
        semantic_error(324, "Cannot define a function with the name '" + plain + "' because there is a global variable with this name.");
    if (is_type_name(plain))
        semantic_error(325, "Cannot define a function with the name '" + plain + "' because there is a type with this name.");
    if (is_const_name(plain))
        semantic_error(326, "Cannot define a function with the name '" + plain + "' because there is a constant defined with that name.");
    // Tells a first heading from a repeated one. The first records the membership; a later one
    // must agree with the stored result type, and parse_function_parameters compares its arguments
    // instead of storing them.
    bool known = false;
    int fn = check_or_add_new_function(full_name, result_type, known);
    t_function_details& d = details(fn);
    d.builtin_function = builtin_function;
    d.builtin_function_number = builtin_function_number;
    // A built-in's local frame is given the size of its result alone.
    if (builtin_function) d.local_variables_stackframe_size = d.return_variable_size;
    if (!known) {
        d.is_member_function = is_member_function;
        d.member_of = member_type;
    } else if (d.return_variable_type != result_type) {
        semantic_error(329, "Mismatch in the result type in function declarations of function '" + full_name + "': '" +
                                result_type + "' and '" + d.return_variable_type + "'.");
    }
    next_token();
    check_for_expected_token(TOK_LPARENTHESIS, 11, "Expected '(' after a function name.");
    next_token();
    // The names of this heading are kept apart from the stored arguments, because a repeated
    // heading may name its parameters differently. They reach the table only when a body follows.
    std::vector<t_parameter_name> names;
    parse_function_parameters(fn, known, builtin_function, full_name, names);
    check_for_expected_token(TOK_RPARENTHESIS, 13, "Expected a ')' after function parameters.");
    next_token();
    // A declaration without a body: the arguments stay recorded for later calls and headings, no
    // code is emitted, and the current token ends up just after the ';'.
    if (gcurr_tok == TOK_SEMICOLON) {
        next_token();
        return fn;
    }
    emit_function_body(fn, full_name, names);
    return fn;
}

void t_front::parse_function_parameters(int fn, bool known, bool builtin_function, const std::string& full_name,
                                        std::vector<t_parameter_name>& names) {
    // A local list: a broken heading can make the parser recurse into another heading before
    // this one is stored, and the stored count must match the stored parameters.
    std::vector<t_function_argument> parsed;
    int count = 0;
    if (gcurr_tok != TOK_RPARENTHESIS) {  // most functions take a few: one allocation each
        parsed.reserve(4);
        names.reserve(4);
    }
    // Each round begins on the first token of a parameter and reads at least its name, so even a
    // malformed list moves forward until ')' or the end of the text.
    while (gcurr_tok != TOK_RPARENTHESIS && gcurr_tok != TOK_EOF) {
        t_function_argument arg;
        if (gcurr_tok == TOK_REF) {
            arg.is_ref = true;
            if (!builtin_function)
                semantic_error(390, "The 'ref' keyword can only be used in a function declaration for builtin functions.");
            next_token();
        }
        int size = 0;
        arg.type1 = parse_data_type(false, true, size, true, "", true);
        arg.name = gcurr_token_text;
        arg.declared = cur_place();
        const std::string& name = arg.name;
        std::string_view name_text = gcurr_token_text;
        // Every function has its result under the name "result", found before a parameter of that
        // name: such a parameter would never be read, so it is refused as the compiler refuses it.
        if (is_reserved_word(name) || name == "result")
            semantic_error(307, "The name '" + name + "' cannot be used as a function parameter name because it is a reserved word.");
        else if (is_function_name(name))
            semantic_error(330, "Cannot define a function parameter name '" + name + "' because there is a function with this name.");
        else if (is_type_name(name))
            semantic_error(331, "Cannot define a function parameter name '" + name + "' because there is a type with this name.");
        else if (is_const_name(name))
            semantic_error(332, "Cannot define a function parameter name '" + name + "' because there is a constant defined with that name.");
        for (const t_parameter_name& earlier : names)
            if (earlier.text == name_text)
                syntax_error(150, "Cannot declare a function argument with the name '" + name +
                                      "' as there is already a function argument with this name.");
        // Beyond the limit neither parsed nor count grows, and the extra name overwrites the last
        // one. names therefore stays as long as the accepted list, however many parameters the
        // heading has.
        if (count >= MAX_FUNCTION_ARGUMENTS) {
            semantic_error(388, "Too many function arguments.");
            names.back() = {name_text, arg.declared};
        } else {
            names.push_back({name_text, arg.declared});
            count++;
            if (known) {
                // The count is compared before the stored argument is read, which keeps the index
                // in range. With two arguments declared and three given here, the third finds 2 <
                // 3 and is reported without touching entry 2. A heading with too few is caught
                // after the loop.
                int stored = details(fn).number_of_function_arguments;
                if (stored < count)
                    semantic_error(328, "Mismatch in the number of arguments in function declarations of function '" +
                                            full_name + "'.");
                else if (gfunction_arguments[fn][count - 1].type1 != arg.type1)
                    semantic_error(165, "Type mismatch in function declaration: the type of argument " +
                                            std::to_string(count) + " in the function declaration of function '" +
                                            full_name + "' does not match the type in the previous declaration of this function.");
            }
            // arg gives up its contents here, so name, which refers into it, must not be read
            // below this point.
            parsed.push_back(std::move(arg));
        }
        next_token();
        if (gcurr_tok != TOK_COMMA && gcurr_tok != TOK_RPARENTHESIS) {
            syntax_error(12, "Expected a ',' or ')' after function arguments.");
            continue;
        }
        if (gcurr_tok == TOK_COMMA) next_token();
    }
    // The list and its count are stored together, and by the first heading alone. A later heading
    // leaves the stored types as they are and is checked for having neither more nor fewer
    // arguments.
    if (!known) {
        gfunction_arguments[fn] = std::move(parsed);
        details(fn).number_of_function_arguments = count;
    } else if (details(fn).number_of_function_arguments != count) {
        semantic_error(328, "Mismatch in the number of arguments in function declarations of function '" + full_name + "'.");
    }
    norv_function_parameter_offsets(fn);
}

void t_front::emit_function_body(int fn, const std::string& full_name, const std::vector<t_parameter_name>& names) {
    // d and args are used only until the body is parsed. The lines after parse_stat look the
    // function up again, so they do not depend on these references staying valid while the body is
    // read.
    t_function_details& d = details(fn);
    auto& args = gfunction_arguments[fn];
    // The heading with the body decides the names: after "f(int a);" the definition "f(int b)
    // {...}" renames argument 0 to b, the name its body uses. The extra bounds matter after a
    // count mismatch, when names and the stored list differ in length.
    for (size_t k = 0; k < names.size() && k < args.size() && static_cast<int>(k) < d.number_of_function_arguments; k++) {
        args[k].name = names[k].text;
        args[k].declared = names[k].place;
    }
    if (d.function_has_been_defined)
        semantic_error(327, "Function '" + full_name + "' can only be defined with one function body.");
    d.function_has_been_defined = true;
    // The function's entry, its initialisation block and the jumps between them stand under
    // the line the body starts on, its end under the line the body ends on.
    const t_source_place entry = cur_place();
    // The emitted order is entry, jump to init_label, body, function end, then the initialisation
    // block, which jumps back to body_label. The block comes last because the list of locals is
    // read after the body has been parsed, yet it runs before the body.
    gen_code(OP_START_FUNCTION, std::to_string(fn), "");
    // last_ic() is the instruction just emitted, so these fields must be set before anything else
    // is generated.
    last_ic().function_name = listing_name(full_name);
    last_ic().this_function_number = static_cast<short>(fn);
    // The full name is compared, so a member function that happens to be called main is treated as
    // an ordinary function.
    bool is_main = full_name == token_text_main;
    if (is_main) {
        main_entry = entry;
        // Main makes a detour before its own initialisation: it jumps to the global block, which
        // returns to glabel_main_start. Both labels are members because init_global_variables
        // places the first and jumps to the second later on.
        glabel_globals_init_start = new_label();
        glabel_main_start = new_label();
        gen_jump(OP_JMP, glabel_globals_init_start);
        gen_label(glabel_main_start);
    }
    int body_label = new_label();
    int init_label = new_label();
    gen_jump(OP_JMP, init_label);
    gen_label(body_label);
    check_for_expected_token(TOK_LBRACE, 14, "Expected '{' after a function name.");
    parse_stat(fn, details(fn).return_variable_type == token_text_void);
    t_emit_at at_end(*this, last_read_place());
    if (is_main) {
        gen_code(OP_END_MAIN_FUNCTION, "0", "");
        last_ic().function_name = token_text_main;
    } else {
        gen_code(OP_END_FUNCTION, std::to_string(fn), details(fn).return_variable_type);
        last_ic().function_name = listing_name(full_name);
    }
    last_ic().this_function_number = static_cast<short>(fn);
    last_ic().return_variable_size = details(fn).return_variable_size;
    t_emit_at at_entry(*this, entry);
    gen_label(init_label);
    gen_code(OP_VPTR_SET_LOC, "", "");
    // The cursor has just been set to the start of the locals. The preceding block may have ended
    // with an uninitialised variable and left this flag on, which would make the first start value
    // here set the cursor again.
    init_cursor_moved = false;
    const auto& inits = glocal_variables_array[fn];
    for (int k = 0; k < details(fn).number_of_local_variables && k < static_cast<int>(inits.size()); k++)
        emit_var_init(inits[k], OP_VPTR_SET_LOC);
    gen_jump(OP_JMP, body_label);
}

// One local or global: its initial value, or the default initialisation of its type. Each
// initialisation writes the slot under the cursor and moves it on; a variable left without one
// (:dont_initialise_variables) moves nothing, so the next written start value first sets the
// cursor to its own slot with `start_op` (OP_VPTR_SET_LOC or OP_VPTR_SET_GLOBAL) and an offset.
void t_front::emit_var_init(const t_var_init& v, int start_op) {
    t_emit_at at(*this, v.declared.line != 0 ? v.declared : emit_at);
    // The default branch writes at the cursor without looking at init_cursor_moved, so it relies
    // on ginitialise_variables keeping one value throughout a block.
    if (!v.initialise_variable) {
        if (ginitialise_variables) init_data_type2(v.type1);
        else init_cursor_moved = true;
        return;
    }
    // With defaults switched off, "int a; int b = 5; int c = 6;" emits nothing for a, then
    // start_op with b's offset and the write of 5. The write of 6 needs no start_op, since writing
    // b has already moved the cursor to c.
    if (init_cursor_moved) {
        gen_code(start_op, "", "");
        last_ic().ivalue = v.offset;
        init_cursor_moved = false;
    }
    const std::string& t = v.type1;
    if (t == token_text_int || t == token_text_bool) {
        gen_code(OP_VPTR_SET_INT, "", "");
        last_ic().ivalue = v.init_ivalue;
    } else if (t == token_text_double) {
        gen_code(OP_VPTR_SET_DOUBLE, "", "");
        last_ic().nvalue = v.init_nvalue;
    } else if (t == token_text_decimal) {
        // A decimal travels as a whole number of hundredths: a start value of 1.50 is 150 in
        // dvalue.
        gen_code(OP_VPTR_SET_DECIMAL, "", "");
        last_ic().dvalue = v.init_dvalue;
    } else if (is_string_like(t)) {
        // The last branch takes whatever is left, so a further type accepted by is_string_like
        // would be written as a datetime unless it gets a case here.
        int op = t == token_text_string ? OP_VPTR_SET_STRING
                 : t == token_text_date ? OP_VPTR_SET_DATE
                 : t == token_text_time ? OP_VPTR_SET_TIME
                                        : OP_VPTR_SET_DATETIME;
        gen_code(op, "", "");
        last_ic().u32_string_constant_value = copy_u32_record(v.init_str_u32);
    } else {
        fe_fatal("No initialisation available for type '" + t + "'.");
    }
}

void t_front::init_data_type2(const std::string& type) {
    // A type that names itself through a chain of definitions would never end. Types nest at
    // most MAX_NESTING levels, each a few calls deep here; a smaller stack (ulimit -s) stops the
    // run with the nesting report instead of overflowing.
    struct t_depth {
        // Counts the calls now open. The destructor takes the level back on every return below, so
        // sibling items of an object do not add up towards the limit.
        int& d;
        explicit t_depth(int& v) : d(++v) {}
        ~t_depth() { --d; }
    } depth(init_depth);
    if (init_depth > 4 * MAX_NESTING) fe_fatal("Type '" + type + "' not found in 'init_data()'.");
    if (!norv::limits::stack_room_left()) nesting_fatal(-1);
    // The table is built once and shared, so it holds pointers to the keyword members rather than
    // their texts; the texts are read from this object at each call.
    static const struct {
        std::string t_front::*keyword;
        int op;
    } simple[] = {{&t_front::token_text_int, OP_VPTR_SET_INT_TO_0},
                  {&t_front::token_text_bool, OP_VPTR_SET_INT_TO_0},
                  {&t_front::token_text_double, OP_VPTR_SET_DOUBLE_TO_0},
                  {&t_front::token_text_decimal, OP_VPTR_SET_DECIMAL_TO_0},
                  {&t_front::token_text_string, OP_VPTR_SET_STRING_TO_NULL},
                  {&t_front::token_text_date, OP_VPTR_SET_DATE_TO_NULL},
                  {&t_front::token_text_time, OP_VPTR_SET_TIME_TO_NULL},
                  {&t_front::token_text_datetime, OP_VPTR_SET_DATETIME_TO_NULL},
                  {&t_front::token_text_binary, OP_VPTR_SET_BINARY_TO_NULL}};
    // A type whose definition was refused (its error is reported) starts nothing.
    if (type == token_text_void || (type.empty() && gerror_occured)) return;
    for (const auto& s : simple) {
        if (type == this->*s.keyword) {
            gen_code(s.op, "", "");
            return;
        }
    }
    // A link or a resizable array is a single write and its target type is not visited. That is
    // why a type can hold a link to itself without endless recursion here.
    if (is_link_type(type)) return gen_code(OP_VPTR_SET_PTR_TO_NULL, "", "");
    if (is_resizable_array_type(type)) return gen_code(OP_VPTR_SET_AS_EMPTY, "", "");
    if (is_array_type(type)) {
        int number_of_indexes = 0;
        int_64 elements = 1;
        std::vector<int_64> dims;
        get_array_details(type, number_of_indexes, elements, dims);
        std::string t = type;
        std::string element = array_element_type(t);
        // The element's initialisation is emitted once, inside a loop run by the machine. An array
        // of 500 ints gives one OP_VPTR_SET_INT_TO_0 between the two labels, with 500 carried by
        // OP_VPTR_REPEAT_1. Fresh labels per call keep the loops of nested arrays apart.
        int top = new_label();
        int done = new_label();
        gen_code(OP_VPTR_REPEAT_1, "", "");
        last_ic().ivalue = elements;
        gen_label(top);
        gen_jump(OP_VPTR_REPEAT_2, done);
        init_data_type2(element);
        gen_jump(OP_JMP, top);
        gen_label(done);
        // Placed after the done label, so it runs once when the loop ends, not on each round.
        gen_discard(1);
        return;
    }
    int object_number = -1;
    if (is_object_type_text(type)) {
        object_number = object_number_of_text(type);
    } else if (int k = user_type_number(type); k >= 0) {
        const t_user_defined_types& u = rd->guser_defined_types[k];
        // A user type that is no object has no items of its own; the type it stands for is
        // initialised in its place.
        if (!u.is_object) return init_data_type2(standing_for(type));
        object_number = u.object_number;
    }
    // Also catches the -1 left when neither branch above found an object, before the number is
    // used as an index.
    if (object_number < 0 || object_number >= rd->gnum_object_types)
        fe_fatal("Type '" + type + "' not found in 'init_data()'.");
    const t_object_types& o = rd->gobject_types[object_number];
    // Items are written in declaration order because each write moves the cursor to the next slot.
    // An object with an int, a string and an inner object holding a date gives the int, string and
    // date writes in a row.
    for (int k = 0; k < o.num_items; k++) init_data_type2(o.item_type[k]);
}

// Needs main's body to have been emitted first, since main_entry and both labels are set there.
// With init_globals false the label and the jump back are still generated, because main's entry
// jumps here in either case.
void t_front::init_global_variables(bool init_globals) {
    t_emit_at at(*this, main_entry);
    gen_label(glabel_globals_init_start);
    gen_code(OP_VPTR_SET_GLOBAL, "", "");
    init_cursor_moved = false;
    if (init_globals)
        for (int k = 0; k < gnumber_of_global_variables; k++)
            emit_var_init(gglobal_variables_array[k], OP_VPTR_SET_GLOBAL);
    // Back in main, the next instruction is the jump to main's own initialisation block, so
    // globals have their values before main's locals are set.
    gen_jump(OP_JMP, glabel_main_start);
}

}  // namespace norvi
