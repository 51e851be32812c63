// The top-level statement loop, built-in annotations, type definitions with their object
// layouts, and the data-type parser that every declaration uses.
#include <optional>

#include "front.h"
#include "numconv.h"

namespace norvi {

using namespace norv;

// Appends a blank object type and returns its index. The resize can move the table, so a reference
// into it must not be kept across a call, nor across parsing a type, which may come here.
int t_front::add_object_type() {
    types_changed();
    int n = rd->gnum_object_types++;
    if (static_cast<int>(rd->gobject_types.size()) <= n) rd->gobject_types.resize(n + 1);
    // The slot may already exist, since parse_type_definition prepares one ahead of the count, so
    // it is reset rather than assumed blank.
    rd->gobject_types[n] = t_object_types{};
    return n;
}

// Leaves the token after the ">>" current. The test for the end of the file stops an unclosed
// annotation from looping for ever.
void t_front::skip_to_close_annotation() {
    while (gcurr_tok != TOK_CLOSE_HASH && gcurr_tok != TOK_EOF) next_token();
    next_token();
}

// annotation = "<<" ["builtin" number] ... ">>"
void t_front::parse_builtin_annotation(bool& builtin, int& number) {
    // Passes the "<<". An annotation that does not start with `builtin` leaves both results
    // untouched and is skipped whole.
    next_token();
    if (gcurr_tok == TOK_NAME && gcurr_token_text == "builtin") {
        builtin = true;
        next_token();
        // Without a number the ">>" stays current, so that the annotation still ends there.
        if (gcurr_tok == TOK_NUMBER) {
            number = static_cast<int>(std::strtoll(std::string(gcurr_token_text).c_str(), nullptr, 10));
            next_token();
        } else {
            semantic_error(396, "Expected a number after 'builtin'.");
            number = 0;
        }
    }
    skip_to_close_annotation();
}

// file = { ["<<" annotation ">>"] global_statement }
void t_front::parse_file() {
    gin_function = false;
    gstack3_in_use = false;
    gwaiting = false;
    goutput_file_type = token_text_main;
    while (gcurr_tok != TOK_EOF) {
        // Reset on each round, so a builtin number applies to the statement directly after its
        // annotation. Of the cases below, the function definition is the one that uses it.
        bool builtin = false;
        int builtin_number = 0;
        if (gcurr_tok == TOK_OPEN_HASH) parse_builtin_annotation(builtin, builtin_number);
        switch (gcurr_tok) {
            case TOK_CONST:
                gwaiting = false;
                parse_const_declaration();
                continue;
            case TOK_FUNCTION:
                gwaiting = false;
                // The flag covers the whole definition and is cleared afterwards, which marks the
                // statements that follow as global again.
                gin_function = true;
                parse_function_definition(0, builtin, builtin_number, false, "");
                gin_function = false;
                continue;
            case TOK_LINK_MODULE:
                gwaiting = false;
                // What is kept here is that such a statement occurred; the name is checked and
                // passed over.
                has_link_modules = true;
                next_token();
                check_for_expected_token(TOK_NAME, 223, "Expected a name after 'link_module'.");
                next_token();
                check_for_expected_token(TOK_SEMICOLON, 224, "Expected a ';'.");
                next_token();
                continue;
            case TOK_MODULE_NAME:
                gwaiting = false;
                next_token();
                // `main` is scanned as its own token, so it has to be allowed by name here to
                // serve as a module name.
                if (gcurr_tok != TOK_NAME && gcurr_tok != TOK_MAIN) {
                    // The token in the name's place is passed over as the name would be (a ';'
                    // there ends the statement), so that what follows is read as written.
                    const bool at_end = gcurr_tok == TOK_EOF;
                    const bool no_name = at_end || gcurr_tok == TOK_SEMICOLON;
                    syntax_error(221, "Expected a name after 'module_name'.");
                    if (!at_end) prev_token();
                    if (!no_name) next_token();
                } else {
                    gsmodule_name = gcurr_token_text;
                    next_token();
                }
                check_for_expected_token(TOK_SEMICOLON, 222, "Expected a ';'.");
                next_token();
                continue;
            case TOK_MODULE_TYPE:
                gwaiting = false;
                next_token();
                if (gcurr_tok != TOK_MAIN && gcurr_tok != TOK_SECONDARY)
                    syntax_error(228, "Expected keyword '" + token_text_main + "' or '" + token_text_secondary + "'.");
                goutput_file_type = gcurr_tok == TOK_MAIN ? token_text_main : token_text_secondary;
                next_token();
                check_for_expected_token(TOK_SEMICOLON, 227, "Expected a ';'.");
                next_token();
                continue;
            case TOK_TYPE:
                gwaiting = false;
                parse_type_definition();
                continue;
            case TOK_VAR:
                gwaiting = false;
                parse_variable_declaration(0);
                continue;
            case TOK_RBRACE:
                syntax_error(407, "Too many closing '}' tokens.");
                break;
            default:
                break;
        }
        if (gcurr_tok == TOK_EOF) break;
        // The first token that starts no statement is reported and sets gwaiting. Further ones are
        // passed over in silence until a statement keyword clears it, so a stretch of stray text
        // gives this message once.
        if (!gwaiting) {
            syntax_error(225, "Expected the start of a global Norv statement, possibly too many closing '}': " +
                                  std::string(gcurr_token_text));
            gwaiting = true;
        } else {
            next_token();
        }
    }
}

// type_definition = "type" NAME data_type ";"
void t_front::parse_type_definition() {
    next_token();
    check_for_expected_token(TOK_NAME, 125, "Expected a name after 'type': " + std::string(gcurr_token_text));
    if (is_reserved_word(gcurr_token_text)) semantic_error(182, "Cannot use a reserved word as a type name");
    std::string name(gcurr_token_text);
    // Read while the name is still current, because the entry registered below needs to know about
    // the object before its body is parsed.
    bool is_object = lookahead_text() == token_text_object;
    // Asked before the name is registered; afterwards the answer would be yes for a first
    // definition too. The clashes below are reported, and the definition is still entered.
    const bool named_again = is_type_name(name);
    if (is_global_variable(0, name))
        semantic_error(318, "Cannot define a type with the name '" + name + "' because there is a global variable with this name.");
    if (named_again)
        semantic_error(319, "Cannot define a type with the name '" + name + "' because there is already a type with this name.");
    if (is_const_name(name))
        semantic_error(320, "Cannot define a type with the name '" + name + "' because there is a constant defined with that name.");
    if (is_function_name(name))
        semantic_error(322, "Cannot define a type with the name '" + name + "' because there is a function defined with that name.");
    // The type is entered before its body is parsed, so that the body can name it, as a list node
    // does with a link to its own type.
    int index = rd->gnum_user_defined_types++;
    if (static_cast<int>(rd->guser_defined_types.size()) <= index) rd->guser_defined_types.resize(index + 1);
    t_user_defined_types entry;
    entry.type_name = name;
    entry.is_object = is_object;
    // The number the object will get, not one it has. It holds because parse_object_body calls
    // add_object_type before it parses a member, so nothing may add an object type in between.
    entry.object_number = is_object ? rd->gnum_object_types : -1;
    rd->guser_defined_types[index] = entry;
    user_type_numbers.set(0, name, index);
    if (static_cast<int>(user_type_facts.size()) <= index) user_type_facts.resize(index + 1);
    user_type_facts[index] = t_type_facts{1, "", named_again};
    types_changed();
    // Makes the slot that object_number refers to exist while the count stays as it is; the body's
    // own add_object_type then takes this same index.
    if (is_object) {
        if (static_cast<int>(rd->gobject_types.size()) <= rd->gnum_object_types)
            rd->gobject_types.resize(rd->gnum_object_types + 1);
        rd->gobject_types[rd->gnum_object_types] = t_object_types{};
    }
    next_token();
    int size = 0;
    std::string type_text = parse_data_type(false, false, size, false, name, true);
    // parsed_depth and parsed_c_bytes describe the type parsed last, so both are copied before
    // another one is parsed.
    user_type_facts[index].depth = parsed_depth;
    if (static_cast<int>(user_type_c_bytes.size()) <= index) user_type_c_bytes.resize(index + 1);
    user_type_c_bytes[index] = parsed_c_bytes;
    // Catches definitions such as "type t array [3] of t", where the name resolves because it is
    // already entered. Objects are checked member by member in parse_object_body instead.
    if (!is_object && !type_text.empty() && holds_type(type_text, name)) {
        // Its size and start values would never end: the definition is dropped.
        semantic_error(453, "A type cannot contain an instance of itself, only a link to itself: '" + name + "'");
        type_text.clear();
    }
    rd->guser_defined_types[index].underlying_type = type_text;
    user_type_facts[index].stands_for = standing_for(type_text);
    // Announced before the size is asked, so that the size is worked out with the underlying type
    // in place. A dropped definition has an empty text and gets size 0.
    types_changed();
    rd->guser_defined_types[index].type_size = type_text.empty() ? 0 : get_type_total_size(type_text);
    types_changed();  // the size asked just now may have named the type itself
    if (!type_text.empty() && is_simple_data_type(type_text)) {
        // A simple type is wrapped in a one-member object whose member is named "data".
        int k = add_object_type();
        next_token();
        // For "type age int" the underlying type changes from int to the new object k, whose one
        // member "data" is an int at offset 0, one slot in all.
        rd->guser_defined_types[index].underlying_type = object_type_text(k);
        user_type_facts[index].stands_for = object_type_text(k);
        t_object_types& o = rd->gobject_types[k];
        o.item_type.push_back(type_text);
        o.item_name.push_back("data");
        o.item_size.push_back(1);
        o.item_number_of_indexes.push_back(0);
        o.offset.push_back(0);
        o.num_items = 1;
        o.type_size = 1;
        types_changed();
        return;
    }
    check_for_expected_token(TOK_SEMICOLON, 304, "Expected ';' after a type definition: " + std::string(gcurr_token_text));
    next_token();
    if (is_object) add_object_type();
}

// data_type = "void" | "link" "to" ("general" | data_type) | "resizable" "array" "of" data_type
//           | "array" "[" dims "]" "of" data_type | "object" "{" members "}" | type_name ["<<" "size" ... ">>"]
std::string t_front::parse_data_type(bool allow_void, bool in_function_declaration, int& size,
                                     bool allow_variable_arrays, const std::string& type_name,
                                     bool is_var_declaration) {
    // A type is one level of the statement or expression it is written in; its own levels count
    // on their own, so that a type has its limit wherever it is written. Each is a recursion
    // here, so the stack is asked at each.
    std::optional<t_nesting> statement_level;
    // Opened by the outermost type and held until that call returns, so "link to link to int"
    // costs its statement one level, not three.
    if (type_nesting == 0) statement_level.emplace(*this);
    // Counted before the test, so a type at exactly MAX_NESTING levels still passes. The matching
    // decrement follows the parse of the form.
    if (++type_nesting > MAX_NESTING || !norv::limits::stack_room_left()) nesting_fatal(-1);
    std::string text = parse_type_form(allow_void, in_function_declaration, size, allow_variable_arrays, type_name,
                                       is_var_declaration);
    --type_nesting;
    // The types it names count with their own levels: a type deeper than the limit ends the
    // run where it is formed, used or not, before any walk over its values could go that deep.
    // A walk of a few levels fits in the margin the stack floor keeps (t_nesting has seen this
    // frame above it), so only deeper types ask for room.
    if (parsed_depth > FEW_TYPE_LEVELS &&
        (parsed_depth > MAX_NESTING ||
         !norv::limits::stack_room_for(static_cast<size_t>(parsed_depth) * TYPE_LEVEL_STACK_BYTES)))
        nesting_fatal(-1);
    return text;
}

std::string t_front::parse_type_form(bool allow_void, bool in_function_declaration, int& size,
                                     bool allow_variable_arrays, const std::string& type_name,
                                     bool is_var_declaration) {
    // Defaults for a simple type. The composite forms set parsed_depth and parsed_c_bytes after
    // their inner type, because the nested parse overwrites both.
    size = 1;
    parsed_depth = 1;
    switch (gcurr_tok) {
        case TOK_VOID:
            if (!allow_void) semantic_error(247, "Keyword 'void' not allowed in this context.");
            next_token();
            parsed_c_bytes = 0;
            return token_text_void;
        case TOK_LINK: {
            next_token();
            check_for_expected_token(TOK_TO, 288, "Expected 'to'.");
            next_token();
            parsed_c_bytes = 8;
            if (gcurr_token_text == token_text_general) {
                next_token();
                parsed_depth = 2;  // the link and `general` below it, as a link to a simple type
                return token_text_link_to_general;
            }
            std::string dest =
                parse_data_type(allow_void, in_function_declaration, size, allow_variable_arrays, "", is_var_declaration);
            // Set again, since parsing the destination left that type's bytes here; a link takes 8
            // whatever it points to.
            parsed_c_bytes = 8;
            // One level on top of the destination: "link to int" is 2 and "link to link to int" is
            // 3.
            ++parsed_depth;
            return join_words({token_text_link, token_text_to, dest});
        }
        case TOK_RESIZABLE: {
            next_token();
            check_for_expected_token(TOK_ARRAY, 281, "Expected 'array'.");
            next_token();
            check_for_expected_token(TOK_OF, 282, "Expected 'of'.");
            next_token();
            std::string element =
                parse_data_type(allow_void, in_function_declaration, size, allow_variable_arrays, "", is_var_declaration);
            // A fixed amount whatever the element type is, so the element's own bytes are
            // replaced.
            parsed_c_bytes = layout::kVarBytes;
            ++parsed_depth;
            return join_words({token_text_resizable, token_text_array, token_text_of, element});
        }
        case TOK_ARRAY:
            return parse_array_data_type(allow_void, in_function_declaration, size, allow_variable_arrays,
                                         is_var_declaration);
        case TOK_OBJECT:
            return parse_object_body(in_function_declaration, size, type_name, is_var_declaration);
        default:
            break;
    }
    std::string text(gcurr_token_text);
    int dummy = 0;
    parsed_c_bytes = 0;
    if (!is_data_type(gcurr_tok, text, dummy)) {
        syntax_error(70, "Expected a data type or user-defined type: " + text);
        // The unknown name is still returned as text, so the caller cannot tell from the result.
        // parse_object_body compares this count before and after to notice the failure.
        ++failed_types;
    } else {
        // The size and the bytes are taken while the type's name is still the current token, hence
        // before next_token.
        size = get_simple_type_size(text);
        parsed_c_bytes = current_type_c_bytes(parsed_depth);
        next_token();
    }
    // In a variable declaration a size annotation may follow the name. It is checked for its first
    // word and skipped; nothing in it changes the type returned.
    if (is_var_declaration && gcurr_tok == TOK_OPEN_HASH) {
        next_token();
        if (gcurr_token_text != "size") syntax_error(384, "Expected the word 'size' after a '#' in this location.");
        skip_to_close_annotation();
    }
    return text;
}

std::string t_front::parse_array_data_type(bool allow_void, bool in_function_declaration, int& size,
                                           bool allow_variable_arrays, bool is_var_declaration) {
    next_token();
    check_for_expected_token(TOK_LBRACKET, 66, "Expected a '['");
    std::string text = token_text_array + " [";
    int_64 elements = 1;
    int_64 c_elements = 1;  // not clamped: the compiled layout's count
    bool too_large = false;
    int dims = 0;
    // A round begins on the '[' or on a ',' and passes it before reading a constant expression, so
    // at least one index is read.
    do {
        next_token();
        int_64 d = parse_const_numerical_expr_i(token_text_int);
        if (d == 0) semantic_error(399, "Array index size cannot be zero.");
        if (d < 0) semantic_error(401, "Array index size cannot be negative.");
        // The count is raised first, so 14 indexes pass and the 15th is reported.
        if (++dims >= 15) semantic_error(340, "Too many array indicies.");
        // The text is rebuilt with single spaces and no commas: "array [3, 4] of int" becomes
        // "array [ 3 4 ] of int", which can be split into words at the blanks.
        text += " " + std::to_string(d);
        c_elements = layout::saturated_product(c_elements, d < 0 ? 0 : d);
        // Both factors are clamped, which keeps the product small enough for int_64. A negative
        // index counts as 0 after its report.
        int_64 product = elements * (d < 0 ? 0 : clamp_slots(d));
        // Remembered across rounds, because a later index of 0 would bring the product back to 0
        // and hide that the limit had been reached.
        too_large = too_large || product >= MAX_TYPE_SLOTS;
        elements = clamp_slots(product);
    } while (gcurr_tok == TOK_COMMA);
    if (gcurr_tok != TOK_RBRACKET) syntax_error(69, "Expected ']'");
    text += " ]";
    next_token();
    check_for_expected_token(TOK_OF, 275, "Expected 'of'.");
    next_token();
    text += " " + token_text_of + " ";
    std::string element =
        parse_data_type(allow_void, in_function_declaration, size, allow_variable_arrays, "", is_var_declaration);
    ++parsed_depth;
    text += element;
    // At this point parsed_c_bytes is the element's, so it must be multiplied after the element is
    // parsed and before another type is.
    parsed_c_bytes = layout::saturated_product(parsed_c_bytes, c_elements);
    // Slots of one element times the number of elements: "array [3, 4] of int" gives 1 * 12 = 12.
    // An element without a type text counts as 0.
    int_64 slots = static_cast<int_64>(element.empty() ? 0 : get_type_total_size(element)) * elements;
    if (too_large || slots >= MAX_TYPE_SLOTS) semantic_error(452, "Array size too large.");
    // Clamped even after the error, so the caller gets a size that fits an int.
    size = clamp_slots(slots);
    return text;
}

// object_body = "object" "{" { member_function | data_type NAME {"," NAME} ";" } "}"
std::string t_front::parse_object_body(bool, int& size, const std::string& type_name,
                                       bool is_var_declaration) {
    // The object takes its number before its members are parsed, so an object written inside it
    // gets a higher one. parse_type_definition counts on this order for object_number.
    int n = add_object_type();
    next_token();
    check_for_expected_token(TOK_LBRACE, 127, "Expected '{' after 'object': " + std::string(gcurr_token_text));
    next_token();
    int running = 0;
    int_64 c_bytes = 0;
    int deepest_member = 0;
    while (gcurr_tok != TOK_RBRACE && gcurr_tok != TOK_EOF) {
        if (gcurr_tok == TOK_FUNCTION) {
            // The earlier value is put back rather than cleared as in parse_file, so an object
            // written while a function is being parsed leaves the flag as it found it.
            bool was_in_function = gin_function;
            gin_function = true;
            int fn = parse_function_definition(0, false, 0, true, type_name);
            gin_function = was_in_function;
            // A negative result names no function, so it must be ruled out before details is asked
            // about it.
            if (fn >= 0 && !type_name.empty() && details(fn).return_variable_type == type_name)
                semantic_error(402, "An member function cannot return the same type object as it resides in.: '" +
                                        type_name + "'");
            continue;
        }
        int failed_before = failed_types;
        std::string t = parse_data_type(false, false, size, false, "", is_var_declaration);
        // Taken straight after the member's type is parsed, as the next member overwrites
        // parsed_depth.
        deepest_member = std::max(deepest_member, parsed_depth);
        // A member whose type names no type (reported) has no type: a type of that name
        // declared later is not it, so it cannot make this object hold that type.
        if (failed_types != failed_before) t.clear();
        const int_64 member_c_bytes = parsed_c_bytes;
        // Asked from the type text rather than taken from size: after a link or a resizable array,
        // size holds the figure of the type behind it.
        int member_size = t.empty() ? 0 : get_type_total_size(t);
        // An instance of the object in itself would have no finite size. The names up to the ';'
        // are skipped, so no member is added for it, while a link to the object is accepted.
        if (!type_name.empty() && holds_type(t, type_name)) {
            semantic_error(401, "An object can contain a link to itself but not an actual instance of itself: '" +
                                    type_name + "'");
            while (gcurr_tok != TOK_SEMICOLON && gcurr_tok != TOK_EOF) next_token();
        } else {
            // One declaration can name several members; a round adds one of them with the shared
            // type and size.
            while (gcurr_tok != TOK_SEMICOLON && gcurr_tok != TOK_EOF) {
                std::string name(gcurr_token_text);
                // Looked up again for each name, because parsing a member's type may have added an
                // object and moved the table.
                t_object_types& o = rd->gobject_types[n];
                bool twice = false;
                for (int k = 0; k < o.num_items; k++) twice = twice || o.item_name[k] == name;
                // The chain gives at most one of these reports for a name, and the member is added
                // after a report as well.
                if (is_reserved_word(name)) semantic_error(337, "Cannot use a reserved word as a type member name.");
                else if (twice) semantic_error(305, "Variable '" + name + "' has been added to type twice.");
                else if (is_type_name(name))
                    semantic_error(334, "Cannot define a type member with the name '" + name + "' because there is a type with this name.");
                else if (is_const_name(name))
                    semantic_error(335, "Cannot define a type member with the name '" + name + "' because there is a constant defined with that name.");
                else if (is_function_name(name))
                    semantic_error(336, "Cannot define a type member with the name '" + name + "' because there is a function defined with that name.");
                o.item_type.push_back(t);
                o.item_name.push_back(name);
                o.item_size.push_back(member_size);
                o.item_number_of_indexes.push_back(0);
                // The offset is the sum of the sizes before it, in slots. For "array [3] of int a,
                // b; int c;" a is at 0, b at 3 and c at 6, and type_size ends at 7.
                o.offset.push_back(running);
                o.num_items++;
                // A second layout kept in bytes beside the slots: member_start gives the place
                // where this member begins after the bytes used so far, and its own bytes are
                // added to that.
                c_bytes = layout::saturated_sum(layout::member_start(c_bytes, member_c_bytes), member_c_bytes);
                types_changed();
                // Added as int_64, since the sum of two ints near their limit could overflow
                // before the comparison. The clamp below then keeps running usable for further
                // members.
                if (int_64{running} + member_size >= MAX_TYPE_SLOTS) semantic_error(452, "Array size too large.");
                running = clamp_slots(int_64{running} + member_size);
                o.type_size = running;
                next_token();
                // A ',' is passed and leads to the next name, while a ';' stays current and ends
                // the loop. After an error the loop goes on with whatever token is current.
                if (gcurr_tok != TOK_COMMA && gcurr_tok != TOK_SEMICOLON) {
                    syntax_error(128, "Expected ',' or ';' after an object item declaration: " + std::string(gcurr_token_text));
                    continue;
                }
                if (gcurr_tok == TOK_COMMA) next_token();
            }
        }
        if (gcurr_tok == TOK_SEMICOLON) next_token();
    }
    // Member functions do not count, so an object made up of functions alone is reported here.
    if (rd->gobject_types[n].num_items == 0) semantic_error(386, "An object must have at least one member variable.");
    next_token();
    // Both results are written last, because each member's type overwrote them on its way.
    parsed_c_bytes = c_bytes;
    // An object is one level above its deepest member: with an int and a "link to int" inside, the
    // result is 1 + 2 = 3.
    parsed_depth = 1 + deepest_member;
    // The text refers to the object by its number and not by its members, so two objects with the
    // same members remain different types.
    return object_type_text(n);
}

}  // namespace norvi
