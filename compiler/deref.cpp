// Dereference chains after a variable or a call result: `.member`, `.f(...)`, `[i, ...]` on
// fixed and resizable arrays, and link steps `p..x` with optional casts `q{link to T}..x`.
// The whole chain is one C expression of byte addresses, with the link and index checks inline.
#include "stat_internal.h"

namespace norvc {
namespace {

constexpr size_t kMaxArrayIndexes = 10;
// A cast reaches the linked value only through the '.' after its '}' (`g{link to t}..x`).
constexpr const char *kCastWithoutDot = "Expected '.' after the '}' of a link cast.";

struct Chain {
    Compile &c;
    int64_t fn;
    const std::string &name;
    std::string &type;      // type of the item reached so far
    std::string &text;      // its C text: the link value at a first link step, else an address
    bool &has_function_call;
    bool is_first_deref = true;
    bool ended_by_call = false;
    std::string indexes_start;  // see order_step
    OperandMark start = mark_operand(c);
    // Each link step wraps the C of the chain so far in one more call: the steps count against
    // the nesting limit, as nested calls do, so that no chain is too deep for the C compiler.
    NestingGuard link_steps{c, NestingGuard::Level::Statement, 0};

    // link step: the link's target, with the type-map check; an optional cast first. False when
    // a cast is not followed by its '.', which ends the chain at the cast, on the cast's line.
    bool link_step() {
        link_steps.deeper();
        if (cur_tok(c) == norv::TOK_LBRACKET)
            syntax_error(c, 371, "A link variable cannot be immediately followed by a '['");
        if (cur_tok(c) == norv::TOK_LBRACE) {
            cast();
            if (cur_tok(c) != norv::TOK_DOT) {
                semantic_error(c, 373, kCastWithoutDot);
                return false;
            }
        }
        type = get_link_destination_type(c, type);
        if (!is_first_deref) text = "*((_norvsys_unaligned_link *) (" + text + "))";
        if (c.scan.gruntime_checks)
            text = "_norvsys_check_link( " + text + ", \"" + make_type_map(c, link_to_text(c, type)) + "\", " +
                   quoted_src(c) + " )";
        else
            text = "_norvsys_check_link_no_checks( " + text + " )";
        is_first_deref = false;
        next_token(c);  // the "." that led here, or the one after a cast's "}"
        return true;
    }

    // "{" link type "}": a `link to general` value seen as a typed link.
    void cast() {
        if (type != link_to_general_text(c))
            semantic_error(c, 351, "Expected a 'link to general' variable for the '{ type' operator: '" + type + "'");
        next_token(c);
        int64 size = 0;
        type = parse_data_type(c, false, size, "");
        if (!is_link_type(c, type))
            semantic_error(c, 372, "Expected a link type for the '{ type' operator: '" + type + "'");
        check_for_expected_token(c, norv::TOK_RBRACE, 373, "Expected '}'");
        next_token(c);
    }

    // The chain so far, as the first operand of a step's list; a chain on a call's result
    // (no name) holds that call.
    Operand chain_operand(const OperandMark &step_before) {
        Operand chain = operand_between(c, text, start, step_before, false);
        chain.calls = chain.calls || name.empty();
        chain.effects = chain.effects || name.empty();
        return chain;
    }

    // The indexes of a step run from the left where one of them, or the chain so far, runs a
    // call or an increment, with the chain so far located before them. Where an index runs a
    // call that could free or move the storage the chain so far reaches (`a[1].v[g()]`), the
    // indexes run first and the chain is located after them. indexes_start holds the start of
    // that statement expression, which located_after_indexes closes around the step's text.
    void order_step(const OperandMark &step_before, std::vector<Operand> &indexes) {
        bool index_calls = false;
        for (const Operand &index : indexes) index_calls = index_calls || index.calls;
        if (index_calls && reaches_storage(text)) {
            indexes_start = left_order_start(c, indexes);
            return;
        }
        std::vector<Operand> operands{chain_operand(step_before)};
        operands.insert(operands.end(), indexes.begin(), indexes.end());
        if (!needs_left_order(operands)) return;
        indexes_start = left_order_start(c, operands);
        text = operands[0].text;
        for (size_t k = 0; k < indexes.size(); k++) indexes[k].text = operands[k + 1].text;
    }

    void located_after_indexes() {
        if (indexes_start.empty()) return;
        text = indexes_start + text + "; })";
        indexes_start.clear();
    }

    // "[" num_expr { "," num_expr } "]" on a resizable array.
    void resizable_array_step() {
        NestingGuard level(c, NestingGuard::Level::Index);
        is_first_deref = false;
        next_token(c);
        const OperandMark step_before = mark_operand(c);
        std::vector<Operand> indexes;
        for (;;) {
            std::string index;
            bool flag = false;
            const OperandMark before = mark_operand(c);
            std::string index_type = parse_num_expr(c, fn, flag, index);
            if (!is_int_type(c, index_type))
                semantic_error(c, 280, "Expected an 'int' expression for the index size of a resizable array.");
            indexes.push_back(take_operand(c, index, before, false));
            if (cur_tok(c) != norv::TOK_COMMA) break;
            next_token(c);
        }
        if (indexes.size() > kMaxArrayIndexes)
            semantic_error(c, 280, "A resizable array reference takes at most 10 indexes.");
        order_step(step_before, indexes);
        std::string reg = "&" + reg_name("p", alloc_register_p(c));
        std::string count = to_dec(static_cast<int64_t>(indexes.size()));
        text = c.scan.gruntime_checks ? "rarray_deref( " + reg + ", " + text + ", " + quoted_src(c) + ", " + count
                                      : "rarray_deref_no_debug( " + reg + ", " + text + ", " + count;
        for (const Operand &index : indexes) text += ", (long int) " + index.text;
        text += " )";
        located_after_indexes();
        check_for_expected_token(c, norv::TOK_RBRACKET, 278, "Expected ']'");
        next_token(c);
        type = array_element_type(c, type);
    }

    Operand fixed_index(int64_t position) {
        NestingGuard level(c, NestingGuard::Level::Index);
        std::string index;
        bool flag = false;
        const OperandMark before = mark_operand(c);
        std::string index_type = parse_num_expr(c, fn, flag, index);
        if (!is_int_type(c, index_type))
            semantic_error(c, 246, "Expected an 'int' expression as an array index, index number " + to_dec(position));
        return take_operand(c, index, before, false);
    }

    void report_index_count(int64_t dimensions, int64_t count) {
        std::string text41;
        if (count == 1)
            text41 = "Expected " + to_dec(dimensions) + " indicies for variable '" + name + "' but received 1 index.";
        else if (dimensions == 1)
            text41 = "Expected 1 index for variable '" + name + "' but received " + to_dec(count) + " indicies.";
        else
            text41 = "Expected " + to_dec(dimensions) + " indicies for variable '" + name + "' but received " +
                     to_dec(count) + " indicies.";
        semantic_error(c, 41, text41);
    }

    // The brackets of an index on what is no array, up to the "]" that closes them (or the end
    // of the statement): the refusal is one report, whatever the index holds.
    void pass_over_index() {
        int64 depth = 0;
        do {
            depth += cur_tok(c) == norv::TOK_LBRACKET ? 1 : cur_tok(c) == norv::TOK_RBRACKET ? -1 : 0;
            next_token(c);
        } while (depth > 0 && cur_tok(c) != norv::TOK_SEMICOLON && cur_tok(c) != norv::TOK_LBRACE &&
                 cur_tok(c) != norv::TOK_RBRACE && cur_tok(c) != norv::TOK_EOF);
    }

    // "[" num_expr { "," num_expr } "]" on a fixed array: the first index varies fastest.
    void fixed_array_step() {
        is_first_deref = false;
        if (!is_array_type(c, type)) {
            if (!left_by_failed_member(c, type))
                semantic_error(c, 370, "Expected an array expression for '[' '" + type + "'");
            pass_over_index();
            return;
        }
        std::string array_type = type;
        int64 dimensions = 0;
        int64 elements = 0;
        std::vector<int64> sizes = get_array_details(c, array_type, dimensions, elements);
        auto size_of = [&](int64_t p) { return p >= 1 && p <= int64_t(sizes.size()) ? sizes[p - 1] : 0; };
        bool checks = c.scan.garray_bounds_checks;
        next_token(c);
        const OperandMark step_before = mark_operand(c);
        std::vector<Operand> indexes{fixed_index(1)};
        std::vector<std::string> places{quoted_src(c)};
        while (cur_tok(c) == norv::TOK_COMMA) {
            next_token(c);
            indexes.push_back(fixed_index(int64_t(indexes.size()) + 1));
            places.push_back(quoted_src(c));
        }
        order_step(step_before, indexes);
        text = checks ? "(" + text + " + (_norvsys_array_bounds_check( 1, " + to_dec(size_of(1)) + ", " +
                            indexes[0].text + ", " + places[0] + " )"
                      : "(" + text + " + (" + indexes[0].text;
        const int64_t count = int64_t(indexes.size());
        for (int64_t p = 2; p <= count; p++) {
            const std::string &index = indexes[size_t(p - 1)].text;
            int64_t subarray_size = 1;
            if (p - 1 <= dimensions)
                for (int64_t k = 1; k < p; k++) subarray_size *= size_of(k);
            text += checks ? " + _norvsys_array_bounds_check( " + to_dec(p) + ", " + to_dec(size_of(p)) + ", " +
                                 index + ", " + places[size_t(p - 1)] + " ) * " + to_dec(subarray_size)
                           : " + (" + index + " ) * " + to_dec(subarray_size);
        }
        text += ") * " + to_dec(get_array_element_size(c, array_type)) + ")";
        located_after_indexes();
        if (count != dimensions) report_index_count(dimensions, count);
        if (cur_tok(c) != norv::TOK_RBRACKET) syntax_error(c, 42, "Expected ']' & ");
        next_token(c);
        type = array_element_type(c, array_type);
    }

    // The user type name whose object the member call belongs to.
    std::string object_type_name(const std::string &user_definition) {
        if (!user_definition.empty()) return type;
        const std::string prefix = "_norvsys_object_";
        if (type.compare(0, prefix.size(), prefix) != 0) return "";
        int64 number = std::strtoll(type.c_str() + prefix.size(), nullptr, 10);
        for (const UserDefinedType &u : c.decl.user_types)
            if (u.is_object && u.object_number == number) return u.type_name;
        return "";
    }

    // "." NAME [ "(" arguments ")" ]
    void member_step(const std::string &user_definition) {
        is_first_deref = false;
        next_token(c);
        if (cur_tok(c) != norv::TOK_NAME) {
            check_for_expected_token(c, norv::TOK_NAME, 130,
                                     "Expected a name after '.': " + current_token_as_reported(c) + ", type: " + type);
            return;
        }
        std::string member = cur_text(c);
        if (lookahead_tok(c) == norv::TOK_LPARENTHESIS) {
            has_function_call = true;
            next_token(c);
            std::string type_name = object_type_name(user_definition);
            if (type_name.empty()) {
                // Only an object has member functions: the call is passed over.
                operand_error(c, 352, "Attempting to access an object member on a simple data type: '" + type +
                                           "' , item '" + member + "'");
                next_token(c);
                skip_to_matching_parenthesis(c);
                c.stat.call_result_is_value = true;
                type = kw(c, norv::TOK_VOID);
                ended_by_call = true;
                return;
            }
            const Operand object = chain_operand(mark_operand(c));
            type = parse_function_call(c, fn, text, member_function_c_name(c, type_name, member), text, type_name,
                                       &object);
            ended_by_call = true;
            return;
        }
        std::string member_type;
        int64 offset = 0;
        bool found = false;
        get_object_item_details(c, type, member, member_type, offset, found, true);
        text = offset == 0 ? "(" + text + ")" : "(" + text + " + " + to_dec(offset) + ")";
        type = member_type;
        next_token(c);
    }

    void run() {
        has_function_call = false;
        while (!ended_by_call) {
            TokenCode t = cur_tok(c);
            if (t != norv::TOK_LBRACKET && t != norv::TOK_DOT && t != norv::TOK_LBRACE) break;
            std::string user_definition;
            if (is_user_defined_type(c, type, user_definition) &&
                (is_array_type(c, user_definition) || is_resizable_array_type(c, user_definition)))
                type = user_definition;
            if (is_link_type(c, type)) {
                if (!link_step()) break;
            }
            else if (t == norv::TOK_LBRACKET && is_resizable_array_type(c, type))
                resizable_array_step();
            else if (t == norv::TOK_LBRACKET)
                fixed_array_step();
            else if (t == norv::TOK_DOT)
                member_step(user_definition);
            else
                break;  // a "{" after a value that is not a link ends the chain
        }
        if (ended_by_call)
            text = "(" + text + ")";
        else if (is_direct_c_type(c, type))
            text = "(*((" + c_type_text_unaligned_pointer_to(c, type) + ")(" + text + ")))";
        else
            text = "(" + text + ")";
    }
};

}  // namespace

std::string parse_dereference(Compile &c, std::string &expression_type, int64_t fn, const std::string &name,
                              bool &has_function_call, std::string &output_text) {
    Chain chain{c, fn, name, expression_type, output_text, has_function_call, true, false, ""};
    chain.run();
    return expression_type;
}

}  // namespace norvc
