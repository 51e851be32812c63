// Conditional compilation over the token array: #set statements and #if / #else / #end
// blocks clear the active flag of every token they remove. Names come from the command
// line, the predefined compiler / interpreter / embedded, and earlier #set statements.
#include "errors.h"
#include "front.h"

namespace norvi {

using namespace norv;

void t_front::process_conditional_comp() {
    int pos = 0;
    process_conditional_comp_1_section(pos, 1);
}

void t_front::check_for_not_eof(int error_number, int pos, const std::string& msg) {
    if (pos >= gnum_tokens - 1) input_error2(error_number, gnum_tokens - 1, msg);
}

void t_front::input_error2(int error_number, int pos, const std::string& msg) {
    const t_token& t = tokens[pos];
    ni_print("Error " + std::to_string(error_number) + ": " + rd->ginput_filenames[t.file] + ": Line: " +
             std::to_string(t.line) + ": " + msg);
    fe_fatal("");
}

// An active section: runs up to its own #else, #end or the end of the tokens. The #end that
// closes the outermost block may be the program's last token.
void t_front::process_conditional_comp_1_section(int& pos, int level) {
    t_nesting nested(*this, pos);
    for (;;) {
        int tok = tokens[pos].tok;
        if (tok == TOK_HASH_ELSE || tok == TOK_HASH_END || pos >= gnum_tokens) break;
        if (tok == TOK_HASH_SET) {
            check_for_not_eof(421, pos, "incomplete #set at end of file");
            check_for_not_eof(421, pos + 1, "incomplete #set at end of file");
            const std::string name(tok_text(pos + 1));
            if (tokens[pos + 2].tok != TOK_BOOLEAN_CONSTANT)
                input_error2(422, pos, "Expected 'true' or 'false' after #set variable name: " + name + " " +
                                           std::string(tok_text(pos + 2)));
            // The keyword file's spelling of true decides, as in the compiler, so that `#set x vrai`
            // is true in a French program.
            const std::string_view word = tok_text(pos + 2);
            const char* value = word == token_text_true || word == token_text_true_uppercase ? "true" : "false";
            bool set = false;
            for (size_t k = 0; k < cc_constants.size(); k++) {
                if (cc_constants[k] == name) {
                    cc_constants_value[k] = value;
                    set = true;
                }
            }
            if (!set) {
                cc_constants.push_back(name);
                cc_constants_value.push_back(value);
            }
            clear_token(pos);
            clear_token(pos + 1);
            clear_token(pos + 2);
            pos += 3;
            continue;
        }
        if (tok != TOK_HASH_IF) {
            pos++;
            continue;
        }
        check_for_not_eof(429, pos, "#if at end of file");
        clear_token(pos);
        pos++;
        bool value = parse_cc_expr(pos);
        if (value)
            process_conditional_comp_1_section(pos, level + 1);
        else
            process_conditional_comp_set_not_active_code(pos);
        if (tokens[pos].tok == TOK_HASH_ELSE) {
            clear_token(pos);
            check_for_not_eof(427, pos, "#else at end of file");
            pos++;
            if (value)
                process_conditional_comp_set_not_active_code(pos);
            else
                process_conditional_comp_1_section(pos, level + 1);
            if (tokens[pos].tok == TOK_HASH_ELSE) input_error2(430, pos, "Duplicated #else");
            if (pos >= gnum_tokens) input_error2(427, pos > 0 ? pos - 1 : 0, "#else at end of file");
            clear_token(pos);
            pos++;
        } else if (pos >= gnum_tokens) {
            input_error2(430, gnum_tokens - 1, "Expected #end");
        } else {
            clear_token(pos);  // the block's #end
            pos++;
        }
    }
    if (level > 1 && pos >= gnum_tokens) input_error2(426, gnum_tokens - 1, "No closing #end at end of file");
}

// A false region: every token up to the region's own #else or #end is cleared, nested
// blocks included.
void t_front::process_conditional_comp_set_not_active_code(int& pos) {
    int counter = 1;
    while (pos < gnum_tokens) {
        int tok = tokens[pos].tok;
        if (counter == 1 && (tok == TOK_HASH_END || tok == TOK_HASH_ELSE)) return;
        if (tok == TOK_HASH_IF) counter++;
        if (tok == TOK_HASH_END) counter--;
        clear_token(pos);
        pos++;
    }
    input_error2(423, gnum_tokens - 1, "No closing #end at end of file");
}

bool t_front::parse_cc_expr(int& pos) {
    bool value = parse_cc_item_expr(pos);
    while (tokens[pos].tok == TOK_AND || tokens[pos].tok == TOK_OR) {
        bool is_and = tokens[pos].tok == TOK_AND;
        next_cc_expr_item(pos);
        bool right = parse_cc_item_expr(pos);
        value = is_and ? (value && right) : (value || right);
    }
    return value;
}

bool t_front::parse_cc_item_expr(int& pos) {
    t_nesting nested(*this, pos);
    if (tokens[pos].tok == TOK_NOT) {
        next_cc_expr_item(pos);
        return !parse_cc_item_expr(pos);
    }
    if (tokens[pos].tok == TOK_LPARENTHESIS) {
        next_cc_expr_item(pos);
        bool value = parse_cc_expr(pos);
        if (tokens[pos].tok != TOK_RPARENTHESIS) {
            ni_print("Expected an ')' in #if expression.");
            fe_fatal("");
        }
        next_cc_expr_item(pos);
        return value;
    }
    const std::string name(tok_text(pos));
    int found = -1;
    for (size_t k = 0; k < cc_constants.size(); k++)
        if (cc_constants[k] == name) found = static_cast<int>(k);
    if (found < 0) {
        ni_print("#if variable '" + name + "' has not been defined using #set");
        fe_fatal("");
    }
    bool value = cc_constants_value[found] == "true" || cc_constants_value[found] == "TRUE";
    next_cc_expr_item(pos);
    return value;
}

void t_front::next_cc_expr_item(int& pos) {
    clear_token(pos);
    pos++;
    if (pos >= gnum_tokens) {
        ni_print("Unexpected end-of-file in #if expression");
        fe_fatal("");
    }
}

}  // namespace norvi
