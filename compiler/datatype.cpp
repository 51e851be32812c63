// The data-type parser (every type a program names goes through it), the packed object layout, the
// `type` statement and the expected-token check the compiler's parsers share.
#include <cstdio>
#include <limits>

#include "decl_util.h"
#include "machine_limits.h"
#include "scanner.h"
#include "stat.h"

namespace norvc {

using namespace declutil;
using namespace norv;

namespace {

// Dimensions recorded in a fixed-array type text; further ones are reported once and dropped.
constexpr int64 kMaxArrayDimensions = 9;
// Types nested inside one another in one type (links, arrays, resizable arrays, objects, and the
// simple type or `general` at the bottom), counted with every type it names written out in place,
// whether written in place or named: what the generators walk, recursively, for each value.
constexpr int64 kMaxTypeNesting = 200;
// The stack the generators and the type maps take at most per level of a type as they walk a value
// of it (measured, with room to spare): a type whose walk a smaller stack (ulimit -s) could not
// hold is refused where it is formed, like one past the limit.
constexpr int64 kTypeLevelStackBytes = 2048;

std::string parse_type_form(Compile &c, bool allow_void, int64 &size, const std::string &type_name);

// Places one entry by the layout rule (norv::layout::member_start), after a "padding" filler
// where the entry starts a new 8-byte word.
void place_member(Compile &c, ObjectType &o, const std::string &type, const std::string &name, int64 size) {
    c.decl.type_tables_changed();
    const int64 start = norv::layout::member_start(o.total_size, size);
    if (start != o.total_size) {
        o.members.push_back(ObjectMember{"padding", "", start - o.total_size, o.total_size});
        o.total_size = start;
    }
    o.members.push_back(ObjectMember{type, name, size, o.total_size});
    o.total_size += size;
}

// True when a value of type text `t` holds an instance of type `name` inside it, looking through
// members, fixed arrays and the user types that stand for other types; with through_resizable
// also through the elements of resizable arrays, which a value does not hold inside it but owns.
// Links lead nowhere. With skip_self `t` itself does not count, only what lies inside it. A type
// named again after a clash stands for its last definition, so an earlier type can lead back to
// the one being defined: such a loop must be refused here, before sizes and generated code walk
// it. Each object and user type is opened once, which also ends any other loop. Without
// open_user_types the types other names stand for are not opened: they were all defined before
// `name`, and when `name` was no type's name then, none of them can hold it.
bool holds_type(Compile &c, const std::string &t, const std::string &name, bool through_resizable, bool skip_self,
                bool open_user_types = true) {
    if (name.empty()) return false;
    std::vector<bool> object_seen(c.decl.object_types.size()), user_seen(c.decl.user_types.size());
    std::vector<std::string> todo{t};
    const std::string of = " " + c.scan.token_text_of + " ";
    bool is_start = true;
    while (!todo.empty()) {
        const std::string w = std::move(todo.back());
        todo.pop_back();
        const bool counts = !(is_start && skip_self);
        is_start = false;
        if (w.empty() || is_link_type(c, w)) continue;
        if (counts && w == name) return true;
        const bool resizable = is_resizable_array_type(c, w);
        if (is_array_type(c, w) || resizable) {
            const std::size_t at = w.find(of);
            if (at != std::string::npos && (through_resizable || !resizable)) todo.push_back(w.substr(at + of.size()));
            continue;
        }
        int64 n = -1;
        if (!object_number_of(w, n)) {
            if (!open_user_types) continue;
            auto u = c.decl.user_type_index.find(w);
            if (u == c.decl.user_type_index.end() || user_seen[u->second]) continue;
            user_seen[u->second] = true;
            const UserDefinedType &type = c.decl.user_types[u->second];
            if (!type.is_object) {
                todo.push_back(type.definition);
                continue;
            }
            n = type.object_number;
        }
        if (n < 0 || n >= static_cast<int64>(object_seen.size()) || object_seen[n]) continue;
        object_seen[n] = true;
        for (const ObjectMember &m : c.decl.object_types[n].members) todo.push_back(m.member_type);
    }
    return false;
}

// An instance of `name` inside a value of type `t`: a resizable array holds its elements apart,
// as a link holds its target, so a type may own a resizable array of itself.
bool contains_type(Compile &c, const std::string &t, const std::string &name) {
    const UserDefinedType *defined = find_user_type(c, name);
    return holds_type(c, t, name, false, false, defined == nullptr || defined->named_again);
}

// The token before the current one becomes the current token, read as usual (an un-read
// makes the next read give the current token again; a second steps one further back).
void step_back(Compile &c) {
    prev_token(c);
    prev_token(c);
    next_token(c);
}

std::string parse_link_type(Compile &c, bool allow_void) {
    next_token(c);
    check_for_expected_token(c, TOK_TO, 288, "Expected 'to'.");
    std::string text = c.scan.token_text_link + " " + c.scan.token_text_to + " ";
    next_token(c);
    if (c.scan.gcurr_token_text == c.scan.token_text_general) {
        text += c.scan.token_text_general;
        next_token(c);
        c.decl.parsed_type_depth = 2;  // the link and `general` below it, as a link to a simple type
    } else {
        int64 size = 0;
        text += parse_data_type(c, allow_void, size, "");
        ++c.decl.parsed_type_depth;
    }
    return text;
}

std::string parse_resizable_type(Compile &c, bool allow_void) {
    next_token(c);
    check_for_expected_token(c, TOK_ARRAY, 281, "Expected 'array'.");
    next_token(c);
    check_for_expected_token(c, TOK_OF, 282, "Expected 'of'.");
    next_token(c);
    int64 size = 0;
    const std::string element = parse_data_type(c, allow_void, size, "");
    ++c.decl.parsed_type_depth;
    const ScanState &s = c.scan;
    return s.token_text_resizable + " " + s.token_text_array + " " + s.token_text_of + " " + element;
}

std::string parse_array_type(Compile &c, bool allow_void, int64 &size) {
    next_token(c);
    check_for_expected_token(c, TOK_LBRACKET, 66, "Expected a '['");
    std::string text = c.scan.token_text_array + " [";
    int64 count = 1, dimensions = 0;
    bool too_large = false;
    do {
        next_token(c);
        const int64 v = parse_const_numerical_expr_i(c);
        if (v == 0) semantic_error(c, 412, "Array index size cannot be zero.");
        else if (v < 0) semantic_error(c, 413, "Array index size cannot be negative.");
        if (++dimensions > kMaxArrayDimensions) {
            if (dimensions == kMaxArrayDimensions + 1) semantic_error(c, 340, "Too many array indicies.");
            continue;
        }
        if (dimensions == 1) count = v;
        else if (__builtin_mul_overflow(count, v, &count)) too_large = true;
        text += " " + std::to_string(v);
    } while (c.scan.gcurr_tok == TOK_COMMA);
    if (c.scan.gcurr_tok != TOK_RBRACKET) syntax_error(c, 69, "Expected ']'");
    text += " ]";
    next_token(c);
    check_for_expected_token(c, TOK_OF, 275, "Expected 'of'.");
    next_token(c);
    int64 element_size = 0;
    const std::string element = parse_data_type(c, allow_void, element_size, "");
    ++c.decl.parsed_type_depth;
    text += " " + c.scan.token_text_of + " " + element;
    if (too_large || __builtin_mul_overflow(element_size, count, &size)) {
        semantic_error(c, kErrorArrayTooLarge, "Array size too large.");
        size = 0;
    }
    return text;
}

// The names of one member declaration, placed in object n.
void parse_member_names(Compile &c, int64 n, const std::string &member_type, int64 member_size) {
    while (c.scan.gcurr_tok != TOK_SEMICOLON && c.scan.gcurr_tok != TOK_EOF) {
        const std::string name = c.scan.gcurr_token_text;
        if (is_reserved_word(c, name)) semantic_error(c, 337, "Cannot use a reserved word as a type member name.");
        for (const ObjectMember &m : c.decl.object_types[n].members) {
            if (m.member_name == name) semantic_error(c, 305, "Variable '" + name + "' has been added to type twice.");
        }
        if (is_type_name(c, name)) {
            semantic_error(c, 334, "Cannot define a type member with the name '" + name +
                                       "' because there is a type with this name.");
        }
        if (is_const_name(c, name)) {
            semantic_error(c, 335, "Cannot define a type member with the name '" + name +
                                       "' because there is a constant defined with that name.");
        }
        if (is_function_name(c, "_norv_" + name)) {
            semantic_error(c, 336, "Cannot define a type member with the name '" + name +
                                       "' because there is a function defined with that name.");
        }
        // The object's size, fillers included, must stay a number generated code can hold. A
        // member whose own size overflowed has been refused already; either keeps its name, with
        // no room, so that what follows is checked as usual.
        int64 end = 0;
        const bool refused = member_size == std::numeric_limits<int64>::max();
        if (refused || __builtin_add_overflow(c.decl.object_types[n].total_size, member_size, &end) ||
            end > std::numeric_limits<int64>::max() - 8) {
            if (!refused) semantic_error(c, kErrorArrayTooLarge, "Array size too large.");
            place_member(c, c.decl.object_types[n], member_type, name, 0);
        } else {
            place_member(c, c.decl.object_types[n], member_type, name, member_size);
        }
        next_token(c);
        if (c.scan.gcurr_tok != TOK_COMMA && c.scan.gcurr_tok != TOK_SEMICOLON) {
            syntax_error(c, 128, "Expected ',' or ';' after an object item declaration");
        }
        if (c.scan.gcurr_tok == TOK_COMMA) next_token(c);
    }
}

// object_type = "object" "{" { member_function | type NAME { "," NAME } ";" } "}"
std::string parse_object_type(Compile &c, int64 &size, const std::string &type_name) {
    const int64 n = static_cast<int64>(c.decl.object_types.size());
    c.decl.object_types.emplace_back();
    c.decl.type_tables_changed();
    int64 deepest_member = 0;
    next_token(c);
    check_for_expected_token(c, TOK_LBRACE, 127, "Expected '{' after 'object': " + c.scan.token_text_object);
    next_token(c);
    while (c.scan.gcurr_tok != TOK_RBRACE && c.scan.gcurr_tok != TOK_EOF) {
        if (c.scan.gcurr_tok == TOK_FUNCTION) {
            c.decl.in_function = true;
            int64 function_number = 0;
            bool is_member = true;
            const std::string result = parse_function_definition(c, function_number, false, is_member, type_name);
            c.decl.in_function = false;
            if (!type_name.empty() && result == type_name) {
                semantic_error(c, 415, "An member function cannot return the same type object as it resides in.: '" +
                                           type_name + "'");
            }
            continue;
        }
        int64 member_size = 0;
        const int64 failed_before = c.decl.failed_types;
        const std::string member_type = parse_data_type(c, false, member_size, "");
        deepest_member = std::max(deepest_member, c.decl.parsed_type_depth);
        const bool failed = c.decl.failed_types != failed_before;
        // A member of a type that was refused has been reported: it takes no room, and its names
        // are read from the token after the refused name, which the report passed over, so that
        // nothing more is reported about it, as in the interpreter.
        if (failed) step_back(c);
        member_size = failed ? 0 : get_type_total_size(c, member_type);
        if (contains_type(c, member_type, type_name)) {
            semantic_error(c, 414, "An object can contain a link to itself but not an actual instance of itself: '" +
                                       type_name + "'");
            while (c.scan.gcurr_tok != TOK_SEMICOLON && c.scan.gcurr_tok != TOK_EOF) next_token(c);
        } else {
            parse_member_names(c, n, member_type, member_size);
        }
        if (c.scan.gcurr_tok == TOK_SEMICOLON) next_token(c);
    }
    bool has_member = false;
    for (const ObjectMember &m : c.decl.object_types[n].members) has_member |= !m.member_name.empty();
    if (!has_member) semantic_error(c, 386, "An object must have at least one member variable.");
    next_token(c);
    size = c.decl.object_types[n].total_size;
    c.decl.parsed_type_depth = 1 + deepest_member;
    return std::string(kObjectPrefix) + std::to_string(n);
}

void check_type_name_clashes(Compile &c, const std::string &name) {
    if (is_global_variable(c, -1, name)) {
        semantic_error(c, 318, "Cannot define a type with the name '" + name +
                                   "' because there is a global variable with this name.");
    }
    if (is_type_name(c, name)) {
        semantic_error(c, 319, "Cannot define a type with the name '" + name +
                                   "' because there is already a type with this name.");
    }
    if (is_const_name(c, name)) {
        semantic_error(c, 320, "Cannot define a type with the name '" + name +
                                   "' because there is a constant defined with that name.");
    }
    if (is_function_name(c, "_norv_" + name)) {
        semantic_error(c, 322, "Cannot define a type with the name '" + name +
                                   "' because there is a function defined with that name.");
    }
}

}  // namespace

void check_type_walk_room(Compile &c) {
    if (norv::limits::stack_room_left()) return;
    // A type was measured against the stack where it was written, so a walk that runs out under a
    // statement nested deeper than any type may be (a long chain of calls on call results) ran out
    // for the statement: the report names what is nested deeper.
    if (c.stat.nesting_depth > kMaxTypeNesting) stop_nesting_beyond_stack(c);
    semantic_error_and_stop(c, kErrorTypeTooDeep, "Type nested too deeply.");
}

bool leads_back_to_itself(Compile &c, const std::string &type1) {
    auto [known, added] = c.decl.self_owning.try_emplace(type1, false);
    if (added) known->second = holds_type(c, type1, type1, true, true);
    return known->second;
}

void check_for_expected_token(Compile &c, int64 exp_tok, int64 error_number, const std::string &text) {
    if (c.scan.gcurr_tok == exp_tok) return;
    syntax_error(c, error_number, text);
    prev_token(c);
}

bool starts_top_level_statement(int64 tok) {
    return tok == TOK_EXTERN || tok == TOK_VAR || tok == TOK_FUNCTION || tok == TOK_TYPE || tok == TOK_CONST ||
           tok == TOK_LINK_MODULE;
}

// data_type = "void" | "link" "to" ("general" | data_type) | "resizable" "array" "of" data_type
//           | "array" "[" dims "]" "of" data_type | object_type | simple_type | NAME
std::string parse_data_type(Compile &c, bool allow_void, int64 &size, const std::string &type_name) {
    // Types nest by recursion: a program that nests them absurdly deep, or deeper than a small
    // stack (ulimit -s) holds, is refused before the compiler's stack runs out.
    if (c.decl.type_nesting >= kMaxTypeNesting || !norv::limits::stack_room_left()) {
        semantic_error(c, kErrorTypeTooDeep, "Type nested too deeply.");
        while (c.scan.gcurr_tok != TOK_SEMICOLON && c.scan.gcurr_tok != TOK_EOF) next_token(c);
        size = 0;
        c.decl.parsed_type_depth = 0;  // refused: the levels around it do not report again
        return "";
    }
    ++c.decl.type_nesting;
    std::string text = parse_type_form(c, allow_void, size, type_name);
    --c.decl.type_nesting;
    // The types it names count with their own levels: a type is refused where it is formed, used
    // or not, so that no value of it can reach the generators. Only the level that goes past
    // the limit reports; the levels around it see a refused type.
    const int64 depth = c.decl.parsed_type_depth;
    if (depth > kMaxTypeNesting || !norv::limits::stack_room_for(static_cast<std::size_t>(depth * kTypeLevelStackBytes))) {
        semantic_error(c, kErrorTypeTooDeep, "Type nested too deeply.");
        size = 0;
        c.decl.parsed_type_depth = 0;
        return "";
    }
    return text;
}

namespace {

std::string parse_type_form(Compile &c, bool allow_void, int64 &size, const std::string &type_name) {
    const ScanState &s = c.scan;
    size = 0;
    switch (s.gcurr_tok) {
        case TOK_VOID:
            c.decl.parsed_type_depth = 1;
            if (!allow_void) semantic_error(c, 247, "Keyword 'void' not allowed in this context.");
            next_token(c);
            return s.token_text_void;
        case TOK_LINK:
            size = 8;
            return parse_link_type(c, allow_void);
        case TOK_RESIZABLE:
            size = 152;
            return parse_resizable_type(c, allow_void);
        case TOK_ARRAY:
            return parse_array_type(c, allow_void, size);
        case TOK_OBJECT:
            return parse_object_type(c, size, type_name);
        default:
            break;
    }
    std::string text = s.gcurr_token_text;
    const UserDefinedType *named = find_user_type(c, text);
    c.decl.parsed_type_depth = named != nullptr && s.gcurr_tok == TOK_NAME ? named->depth : 1;
    if (!is_data_type(c, s.gcurr_tok, text)) {
        if (s.gcurr_tok == TOK_NAME) semantic_error(c, 254, "Type '" + text + "' has not been declared.");
        text.clear();
        syntax_error(c, 70, "Expected a data type or user-defined type");
        ++c.decl.failed_types;
    }
    next_token(c);
    // A type that failed has been reported above; it has no size to ask for.
    size = text.empty() ? 0 : get_type_total_size(c, text);
    return text;
}

}  // namespace

// type_statement = "type" NAME data_type ";"
void parse_type_definition(Compile &c) {
    DeclState &d = c.decl;
    next_token_with_check(c, TOK_NAME, 125, "Expected a name after 'type': " + c.scan.gcurr_token_text);
    const std::string name = c.scan.gcurr_token_text;
    if (is_reserved_word(c, name)) semantic_error(c, 182, "Cannot use a reserved word as a type name");
    const bool is_object = c.scan.glookahead_token_text == c.scan.token_text_object;
    const bool named_again = is_type_name(c, name);
    check_type_name_clashes(c, name);
    const int64 k = static_cast<int64>(d.user_types.size());
    d.user_types.push_back(UserDefinedType{name, 0, is_object,
                                           is_object ? static_cast<int64>(d.object_types.size()) : -1, "", "", 1,
                                           named_again});
    d.type_tables_changed();
    // Registered before its definition is parsed, so that members may link to the type itself.
    d.user_type_index[name] = k;
    next_token(c);
    int64 size = 0;
    std::string definition = parse_data_type(c, false, size, name);
    const int64 depth = c.decl.parsed_type_depth;
    // The lookahead promised an object, but error recovery may have parsed another type from
    // here: only an object parsed now owns the number, which the next object would take.
    if (is_object && definition != std::string(kObjectPrefix) + std::to_string(d.user_types[k].object_number)) {
        d.user_types[k].is_object = false;
        d.user_types[k].object_number = -1;
    }
    bool contains_itself = !d.user_types[k].is_object && contains_type(c, definition, name);
    if (contains_itself) {
        semantic_error(c, kErrorTypeContainsItself,
                       "A type cannot contain an instance of itself, only a link to itself: '" + name + "'");
        definition.clear();
        size = 0;
    }
    d.user_types[k].definition = definition;
    d.user_types[k].size = size;
    d.user_types[k].depth = depth;
    const UserDefinedType *named = find_user_type(c, definition);
    d.user_types[k].stands_for = named != nullptr && named != &d.user_types[k] && !named->is_object
                                     ? named->stands_for
                                     : definition;
    d.type_tables_changed();
    if (!contains_itself && (is_simple_data_type(c, definition) || is_link_type(c, definition))) {
        // A simple or link definition is held as a one-member object: its value is member "data".
        d.user_types[k].is_object = true;
        d.user_types[k].object_number = static_cast<int64>(d.object_types.size());
        ObjectType wrapped;
        wrapped.members.push_back(ObjectMember{definition, "data", size, 0});
        wrapped.total_size = size;
        d.object_types.push_back(std::move(wrapped));
    }
    check_for_expected_token(c, TOK_SEMICOLON, 304, "Expected ';' after a type definition");
    if (c.scan.gmemory_report && size > 152) std::printf("%s,%lld,(bytes)\n", name.c_str(), static_cast<long long>(size));
    next_token(c);
}

}  // namespace norvc
