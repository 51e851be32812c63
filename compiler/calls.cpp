// Function-call emission: callee resolution, the hidden result and object arguments, argument
// passing by reference or through a copy register, named and `ref`/`val` arguments, and the
// execution trace. Functions written in the language take every argument by address; external
// C functions take scalars by value unless a parameter is declared `ref`.
#include "decl_util.h"
#include "stat_internal.h"

namespace norvc {
namespace {

// Escapes text for a printf format inside a C string literal.
std::string printf_literal(const std::string &text) {
    std::string out;
    for (char ch : c_string_escape(text)) {
        if (ch == '%') out += '%';
        out += ch;
    }
    return out;
}

// How the execution trace shows one piece of a call: the parameter, and whether the piece is
// the value, a pointer to it (a C scalar passed by address or copied into a register), or an
// address the trace reads (a text) or only names (an array, object or binary).
struct TracedPiece {
    bool shown = false;  // false for the object of a member call
    std::string ptype, pname;
    bool pointer = false;
    bool first = false;
};

struct Call {
    Compile &c;
    int64_t fn;
    FunctionDetails &f;
    std::string object_text;
    const Operand *object;  // what locating the object of a member call ran and read, if known
    std::string text;     // the call's C text being built
    std::string result_register;  // the hidden result argument, or ""
    std::vector<Operand> pieces;  // the object of a member call, then the arguments, in order
    std::vector<TracedPiece> traced;  // beside pieces
    int64_t counter = 0;  // argument slot, hidden slots counted
    bool trace = false;
    std::string trace_header;  // what the trace prints before the arguments
    bool holds_refs = false;    // an address passed may lie in storage a call could free or move

    Call(Compile &c_, int64_t fn_, FunctionDetails &f_, std::string object_, const Operand *object_operand)
        : c(c_), fn(fn_), f(f_), object_text(std::move(object_)), object(object_operand) {}

    bool param_is_simple_or_link(const std::string &ptype) {
        return !ptype.empty() && (is_simple_data_type(c, ptype) || is_link_type(c, ptype));
    }

    void start() {
        const std::string &rt = f.return_type;
        if (!is_direct_c_type(c, rt) && !is_type(c, rt, norv::TOK_VOID) && !rt.empty()) {
            if (is_string_like_type(c, rt))
                result_register = reg_name("s", alloc_register_s(c));
            else
                result_register = reg_name("o", alloc_register_o(c, rt, f.return_size));
        }
        if (f.is_member_function) {
            Operand piece;
            if (object) piece = *object;
            piece.text = held(object_text, "char *", reaches_storage(object_text));
            piece.text_value = false;
            pieces.push_back(std::move(piece));
            traced.emplace_back();
        }
        counter = (f.has_result_parameter ? 1 : 0) + (f.is_member_function ? 1 : 0);
    }

    // An address a call receives that may lie in storage another call could free or move (a
    // resizable array's elements at any depth, the block of a linked object: `ref a[i]`,
    // `ref g..n`, `g..v`, the object of a member call on either) is held from the moment it is
    // taken until the call returns, so that releasing that storage stops with a run-time error
    // (1167, 1168) instead of leaving the callee, or a later argument, writing into freed memory.
    // Any address computed through an element access or a link counts; one that does not lie in
    // such storage only costs the hold.
    std::string held(const std::string &address, const std::string &pointer_type, bool in_storage) {
        if (!in_storage) return address;
        holds_refs = true;
        std::string hold = "_norvsys_hold_ref( (char *) " + address + " )";
        return pointer_type == "char *" ? hold : "((" + pointer_type + ") " + hold + ")";
    }

    // A built-in receives the variable itself, not a value it only reads, for a `ref` parameter,
    // a binary (which it may resize) and any aggregate (an array, an object).
    bool external_takes_variable(bool is_ref, const std::string &ptype) {
        return is_ref || is_type(c, ptype, norv::TOK_BINARY) || !param_is_simple_or_link(ptype);
    }

    // The by-value copy of a scalar or string argument into a register of the parameter's kind.
    std::string by_value_copy(const std::string &ptype, const std::string &arg) {
        if (is_string_like_type(c, ptype)) {
            std::string reg = reg_name("s", alloc_register_s(c));
            if (c.scan.gruntime_checks) return "_norvsys_set_register_s( " + reg + ", " + arg + ", " + quoted_src(c) + " )";
            return "_norvsys_set_register_s_no_debug( " + reg + ", " + arg + " )";
        }
        if (is_link_type(c, ptype)) return "_norvsys_set_register_p( &" + reg_name("p", alloc_register_p(c)) + ", " + arg + ")";
        std::string kind = register_kind(c, ptype);
        std::string reg = reg_name(kind, alloc_register(c, ptype));
        // The runtime has no setter for these register kinds.
        if (kind == "f" || kind == "si" || kind == "mi") return "(" + reg + " = " + arg + ", &" + reg + ")";
        return "_norvsys_set_register_" + kind + "( &" + reg + ", " + arg + ")";
    }

    std::string trace_lines(const std::string &ptype, const std::string &pname, const std::string &arg, bool first) {
        std::string sep = first ? " " : ", ";
        if (is_numeric_type(c, ptype))
            return "printf( \"" + sep + pname + "=%Lf\", (long double) (" + arg + "));";
        if (is_type(c, ptype, norv::TOK_BOOL))
            return "if (" + arg + ") printf( \"" + sep + "true\" ); else printf( \"" + sep + "false\" ); ";
        if (is_string_like_type(c, ptype) && !is_type(c, ptype, norv::TOK_BINARY)) {
            std::string v = "((var *) (" + arg + "))";
            return "{ char str[1000]; if ( " + v + "->var_type == VAR_STRING) { if (*((_norvsys_unaligned_long *) (" +
                   v + "->data.svalue)) < 300) { str_u32_to_u8( str, " + v + "->data.svalue, 1000 ); printf( \"" + sep +
                   pname + "=\\\"%s\\\"\", str ); } else printf( \"" + sep + "<large string>\" ); } }";
        }
        std::string what = is_array_type(c, ptype)             ? "<Array>"
                           : is_resizable_array_type(c, ptype) ? "<Resizable array>"
                           : is_type(c, ptype, norv::TOK_BINARY) ? "<Binary>"
                                                                  : "<Object>";
        return "printf( \"" + sep + what + "\" );";
    }

    // The argument just parsed, with what it holds; a text a built-in reads by address is
    // copied where the arguments run from the left.
    void append(const std::string &piece, const OperandMark &before, bool text_value, TracedPiece shown) {
        pieces.push_back(take_operand(c, piece, before, text_value));
        traced.push_back(std::move(shown));
    }

    // A surplus argument: parsed so the list stays in step, and counted once.
    void skip_argument() {
        std::string ignored;
        bool flag = false;
        parse_expr(c, fn, flag, ignored);
        if (cur_tok(c) == norv::TOK_COMMA) next_token(c);
        counter++;
    }

    void argument(bool first) {
        const FunctionArgument &param = f.arguments[static_cast<size_t>(counter)];
        if (cur_tok(c) == norv::TOK_NAME && lookahead_tok(c) == norv::TOK_ASSIGN) {
            if (cur_text(c) != param.name)
                semantic_error(c, 420, "Function parameter variable name is not correct: '" + cur_text(c) +
                                           "' (expected '" + param.name + "').");
            next_token(c);
            next_token(c);
        }
        bool scalar_like = param_is_simple_or_link(param.type);
        bool by_ref = !scalar_like;
        bool written_ref = false;
        if (cur_tok(c) == norv::TOK_REF || cur_tok(c) == norv::TOK_VAL) {
            written_ref = scalar_like && cur_tok(c) == norv::TOK_REF;
            if (written_ref) by_ref = true;
            next_token(c);
        }
        // Brackets around a 'ref' argument only group it: ref (i) hands over i itself.
        int brackets = 0;
        for (; written_ref && cur_tok(c) == norv::TOK_LPARENTHESIS; ++brackets) next_token(c);
        bool is_expression = false;
        std::string arg;
        const bool plain_name = cur_tok(c) == norv::TOK_NAME &&
                                (lookahead_tok(c) == norv::TOK_COMMA || lookahead_tok(c) == norv::TOK_RPARENTHESIS);
        // The callee could change a loop's variable through 'ref' as an assignment would.
        const std::string loop_name = written_ref && plain_name && loop_control_has(c, cur_text(c)) ? cur_text(c) : "";
        const OperandMark before = mark_operand(c);
        std::string type1 = parse_expr(c, fn, is_expression, arg);
        const bool grouped = brackets > 0;
        for (; brackets > 0 && cur_tok(c) == norv::TOK_RPARENTHESIS; --brackets) next_token(c);
        const bool unclosed = brackets > 0 && (cur_tok(c) == norv::TOK_SEMICOLON || cur_tok(c) == norv::TOK_EOF);
        for (; unclosed && brackets > 0; --brackets) {
            check_for_expected_token(c, norv::TOK_RPARENTHESIS, 90, "Expected ')' after an expression");
            next_token(c);
        }
        // A bracketed group that more of an expression follows or ends is no variable: the
        // refusal says so, and the rest of the argument is passed over.
        if (grouped && !unclosed && (brackets > 0 || (cur_tok(c) != norv::TOK_COMMA && cur_tok(c) != norv::TOK_RPARENTHESIS &&
                                        cur_tok(c) != norv::TOK_SEMICOLON && cur_tok(c) != norv::TOK_EOF))) {
            is_expression = true;
            for (int depth = brackets; cur_tok(c) != norv::TOK_EOF && cur_tok(c) != norv::TOK_SEMICOLON &&
                                       (depth > 0 || (cur_tok(c) != norv::TOK_COMMA && cur_tok(c) != norv::TOK_RPARENTHESIS));
                 next_token(c))
                depth += cur_tok(c) == norv::TOK_LPARENTHESIS ? 1 : cur_tok(c) == norv::TOK_RPARENTHESIS ? -1 : 0;
        } else if (!loop_name.empty()) {
            semantic_error(c, 174, "Loop control variable '" + loop_name + "' cannot be passed by 'ref' within its loop.");
        }
        if (by_ref && is_expression) {
            semantic_error(c, 385, "Expected a variable name for a 'ref' function parameter.");
            by_ref = false;
        }
        if (!by_ref && !is_expression && c.scan.gdefault_to_by_reference && !f.is_external_c && scalar_like)
            by_ref = true;
        std::string ptype = check_function_parameter_type(c, f, type1, counter, true, arg);
        bool exempt = f.function_name == "_norv_array_index_size" || f.function_name == "_norv_array_number_of_dimensions";
        if (by_ref && type1 != ptype && !is_compatible_link_types(c, ptype, type1) && !exempt)
            semantic_error(c, 389, "Type of variable passed as a 'ref' parameter does not match the function definiton: expected a '" +
                                       ptype + "' type but received a '" + type1 + "' variable.");
        bool direct = is_direct_c_type(c, ptype);
        if (f.is_external_c && param.is_ref && direct && !by_ref && !written_ref)
            semantic_error(c, 385, "Parameter '" + param.name + "' of function '" +
                                       shown_function_name(f.function_name, f.member_of) +
                                       "' is declared 'ref': pass a variable as 'ref " + param.name + "'.");
        // A built-in changes only what it is handed by 'ref' or a binary value, which it always
        // receives itself; any other value it only reads.
        if (f.is_external_c && written_ref && !param.is_ref && !is_type(c, ptype, norv::TOK_BINARY)) {
            semantic_error(c, 385, "Parameter '" + param.name + "' of function '" +
                                       shown_function_name(f.function_name, f.member_of) +
                                       "' is not declared 'ref': pass it without 'ref'.");
            by_ref = false;
        }
        bool pass_address = f.is_external_c ? param.is_ref : by_ref;
        const bool in_storage = reaches_storage(arg);
        // Only a built-in receives a C scalar's value itself; every other scalar piece points to it.
        TracedPiece shown{true, ptype, param.name, direct && (pass_address || !f.is_external_c), first};
        if (f.is_external_c && pass_address && direct)
            append(held("&(" + arg + ")", c_type_text_unaligned_pointer_to(c, ptype), in_storage), before, false,
                   shown);
        else if (f.is_external_c)
            // A text the built-in only reads is a value: copied where the arguments run from the
            // left. A binary or aggregate it is handed is the variable itself, which it may change.
            append(held(arg, "char *", in_storage && external_takes_variable(param.is_ref, ptype)), before,
                   is_string_like_type(c, ptype) && !external_takes_variable(param.is_ref, ptype), shown);
        else if (by_ref)
            append(direct ? held("&(" + arg + ")", c_type_text_unaligned_pointer_to(c, ptype), in_storage)
                          : held(arg, "char *", in_storage),
                   before, false, shown);
        else
            append(by_value_copy(ptype, arg), before, false, shown);
        if (cur_tok(c) != norv::TOK_COMMA && cur_tok(c) != norv::TOK_RPARENTHESIS)
            syntax_error(c, 93, "Expected a ',' or ')' after function arguments.");
        if (cur_tok(c) == norv::TOK_COMMA) next_token(c);
        counter++;
    }

    void arguments() {
        bool first = true;
        while (cur_tok(c) != norv::TOK_RPARENTHESIS && cur_tok(c) != norv::TOK_EOF) {
            if (counter >= f.number_of_arguments || counter >= int64_t(f.arguments.size())) {
                skip_argument();
                continue;
            }
            argument(first);
            first = false;
        }
    }

    void start_trace(const std::string &shown) {
        if (c.stat.gfunction_call_level == 1)
            trace_header += "printf( \"%d: " + printf_literal(src_pos(c)) + "\\n\", _norvsys_gexecution_trace_item ); ";
        trace_header += "printf( \"%d: " + printf_literal(shown) + "(\", _norvsys_gexecution_trace_item ); ";
        trace_header += "_norvsys_gexecution_trace_item++; ";
    }

    // Under the trace each piece is taken in turn into a temporary, which the trace prints and
    // the call receives: each is evaluated once, held from the moment it is taken, in the order
    // the pieces run without the trace; a text is copied only where it is without the trace.
    std::string traced_start() {
        std::string start = "({ " + trace_header;
        copy_texts_before_effects(pieces);
        for (size_t k = 0; k < pieces.size(); k++) {
            Operand &piece = pieces[k];
            start += take_in_turn(c, piece);
            const TracedPiece &t = traced[k];
            if (t.shown)
                start += trace_lines(t.ptype, t.pname, t.pointer ? "(*" + piece.text + ")" : piece.text, t.first) + " ";
        }
        return start + "printf( \" );\\n\"); ";
    }

    // The call with the references it holds let go when it returns.
    std::string releasing_held_refs(const std::string &call) {
        const std::string &rt = f.return_type;
        std::string start = "({ int _norvsys_held = _norvsys_held_ref_count; ";
        if (is_type(c, rt, norv::TOK_VOID) || rt.empty())
            return start + call + "; _norvsys_held_ref_count = _norvsys_held; })";
        std::string spelling = is_direct_c_type(c, rt) ? c_type_text(c, rt) : "char *";
        return start + spelling + " _norvsys_returned = " + call +
               "; _norvsys_held_ref_count = _norvsys_held; _norvsys_returned; })";
    }

    // The call's text, its pieces taken in turn where they must run from the left or are traced.
    std::string finish() {
        const std::string start = trace ? traced_start() : needs_left_order(pieces) ? left_order_start(c, pieces) : "";
        text = f.function_name + "( " + result_register;
        bool has_item = !result_register.empty();
        for (const Operand &piece : pieces) {
            text += (has_item ? ", " : "") + piece.text;
            has_item = true;
        }
        text += std::string(has_item ? "," : "") + " " + quoted_src(c) + " )";
        if (!start.empty()) text = start + text + "; })";
        if (holds_refs) text = releasing_held_refs(text);
        if (f.number_of_arguments != counter)
            semantic_error(c, 170, "Mismatch in function '" + shown_function_name(f.function_name, f.member_of) +
                                       "' number of arguments.");
        return check_function_usage(c, f.function_name, f, counter);
    }
};

FunctionDetails *resolve(Compile &c, const std::string &function_name1) {
    FunctionDetails *current = c.decl.current_function;
    if (current && current->is_member_function) {
        if (FunctionDetails *f = find_function(c, "_norv_" + member_function_c_name(c, current->member_of, function_name1)))
            return f;
    }
    return find_function(c, "_norv_" + function_name1);
}

std::string undeclared(Compile &c, const std::string &function_name1, const std::string &type_name) {
    std::string shown = function_name1;
    if (!type_name.empty()) {
        const std::string prefix = std::string(declutil::kObjectPrefix) + type_name + "_";
        // Or the spelling member_function_c_name gives when another type's function has the plain one.
        const std::string spelled = std::string(declutil::kObjectPrefix) + "0";
        std::string member = function_name1;
        if (member.starts_with(prefix)) member.erase(0, prefix.size());
        else if (member.starts_with(spelled)) member.erase(0, member.find("__") + 2);
        shown = type_name + ":" + member;
    }
    semantic_error(c, kUndeclaredFunction, "Function '" + shown + "()' has not been declared.");
    c.scan.undeclared_name_in_statement = true;
    skip_to_matching_parenthesis(c);
    c.stat.call_result_is_value = true;
    return kw(c, norv::TOK_VOID);
}

std::string compile_call(Compile &c, int64_t fn, const std::string &object_text, const std::string &function_name1,
                         std::string &output_text, const std::string &type_name, const Operand *object) {
    FunctionDetails *f = resolve(c, function_name1);
    if (f && c.scan.ggenerate_exec_profile) {
        if (!c.stat.functions_called.empty()) c.stat.functions_called += " ";
        c.stat.functions_called += to_dec(f->function_number);
    }
    if (!f) return undeclared(c, function_name1, type_name);
    Call call{c, fn, *f, object_text, object};
    call.trace = c.scan.gshow_execution_trace;
    if (call.trace) call.start_trace(shown_function_name(f->function_name, f->member_of));
    f->is_called = true;
    call.start();
    call.arguments();
    if (call_can_intervene(c, *f)) c.stat.intervening_calls++;
    c.stat.effects++;
    std::string result_type = call.finish();
    output_text = call.text;
    next_token(c);  // the ")"
    c.stat.call_result_is_value = is_direct_c_type(c, result_type) || is_type(c, result_type, norv::TOK_VOID);
    TokenCode t = cur_tok(c);
    if (!f->is_external_c && (t == norv::TOK_LBRACKET || t == norv::TOK_DOT || t == norv::TOK_LBRACE)) {
        // A chain on the result may call again (`o.f().f()`): each call is a level, its C
        // holding the call before it.
        NestingGuard level(c);
        bool has_function_call = false;
        std::string type1 = result_type;
        parse_dereference(c, type1, fn, "", has_function_call, output_text);
        if (type1 != result_type || output_text != call.text) c.stat.call_result_is_value = false;
        result_type = type1;
    }
    return result_type;
}

}  // namespace

void skip_to_matching_parenthesis(Compile &c) {
    int depth = 1;
    while (cur_tok(c) != norv::TOK_EOF) {
        if (cur_tok(c) == norv::TOK_LPARENTHESIS) depth++;
        if (cur_tok(c) == norv::TOK_RPARENTHESIS && --depth == 0) {
            next_token(c);
            return;
        }
        next_token(c);
    }
}

std::string parse_function_call(Compile &c, int64_t fn, std::string object_variable_name,
                                const std::string &function_name1, std::string &output_text,
                                const std::string &type_name, const Operand *object) {
    if (object_variable_name.empty()) object_variable_name = "_norvsys_member_ptr";
    c.stat.gfunction_call_level++;
    next_token(c);
    std::string result_type = compile_call(c, fn, object_variable_name, function_name1, output_text, type_name, object);
    c.stat.gfunction_call_level--;
    return result_type;
}

}  // namespace norvc
