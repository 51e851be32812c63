// Function declarations and definitions: the calling convention of generated C (result area first,
// member pointer, parameters by address or, for external C, scalars by value, source position
// text last), the function header, the call-stack prologue and epilogue and the temp-file markers.
#include <cstdio>

#include "decl_util.h"
#include "identifiers.h"
#include "scanner.h"
#include "stat.h"

namespace norvc {

using namespace declutil;
using namespace norv;

namespace {

// What one function statement has read so far.
struct FunctionHeader {
    // For "TYPE : NAME" this first holds the type's name and is then overwritten with the
    // member's, so the name checks see the member name without its owner.
    std::string name;            // the function's own name
    std::string unprefixed;      // C name without "_norv_"
    std::string owner;           // owning type of a member function
    std::string result;          // result type text
    std::string return_spelling; // "void ", a direct C spelling, or "char *"
    std::string args_text;       // "( ..." up to the last parameter
    // Starts with the hidden parameters that the header adds, in the order of the C text. A member
    // function with a string result and one parameter x has three entries: result,
    // _norvsys_member_ptr, x.
    std::vector<FunctionArgument> arguments;
    bool is_void = false;
};

// Raw lines (markers) go to the output without indentation.
void write_raw_line(Compile &c, const std::string &text) {
    // With no output program open the marker is dropped silently.
    if (c.scan.fp_output_program != nullptr) write_output_raw(c, text + "\n");
}

// A parameter of a function written in the language may point into an object at any address.
std::string parameter_spelling(Compile &c, const std::string &type, bool external, bool is_ref) {
    // Tested first, so neither 'ref' nor 'external c' changes the spelling of a type that C cannot
    // hold directly.
    if (!is_direct_c_type(c, type)) return "char *";
    if (!external) return c_type_text_unaligned_pointer_to(c, type);
    return is_ref ? c_type_text_pointer_to(c, type) : c_type_text(c, type);
}

// The tests are separate ifs rather than a chain, because one name can clash in several ways and
// each clash has its own message.
void check_function_name(Compile &c, const FunctionHeader &h, bool is_main) {
    // The exemption covers a plain function only: is_main is false for a member function, even one
    // named like the main function.
    if (is_reserved_word(c, h.name) && !is_main) {
        semantic_error(c, 10, "'" + h.unprefixed + "' cannot be defined as a function name as it is a reserved word.");
    }
    if (is_global_variable(c, -1, h.name)) {
        semantic_error(c, 324, "Cannot define a function with the name '" + h.name +
                                   "' because there is a global variable with this name.");
    }
    if (is_type_name(c, h.name)) {
        semantic_error(c, 325, "Cannot define a function with the name '" + h.name +
                                   "' because there is a type with this name.");
    }
    if (is_const_name(c, h.name)) {
        semantic_error(c, 326, "Cannot define a function with the name '" + h.name +
                                   "' because there is a constant defined with that name.");
    }
}

void check_parameter_name(Compile &c, const std::string &name) {
    if (is_reserved_word(c, name)) {
        semantic_error(c, 307, "The name '" + name + "' cannot be used as a function parameter name because it is a reserved word.");
    } else if (is_c_reserved_name(c, name, false)) {
        semantic_error(c, kErrorNameReservedByC,
                       "The name '" + name + "' cannot be used as a function parameter name because C or the runtime library uses it.");
    }
    // Functions are registered under their C names, so the prefix is added for this lookup, while
    // types and constants are looked up by the bare name.
    if (is_function_name(c, "_norv_" + name)) {
        semantic_error(c, 330, "Cannot define a function parameter name '" + name + "' because there is a function with this name.");
    }
    if (is_type_name(c, name)) {
        semantic_error(c, 331, "Cannot define a function parameter name '" + name + "' because there is a type with this name.");
        semantic_error(c, 261, "'" + name + "' cannot be defined as a function parameter name because there is a type with the same name.");
    }
    if (is_const_name(c, name)) {
        semantic_error(c, 332, "Cannot define a function parameter name '" + name +
                                   "' because there is a constant defined with that name.");
    }
}

// param_list = [ ["ref"] data_type NAME { "," ["ref"] data_type NAME } ] ")"
void parse_parameters(Compile &c, FunctionHeader &h, bool external, const FunctionDetails *earlier,
                      const std::string &shown) {
    // An empty list never enters the loop. The end-of-file test stops a source cut off inside the
    // list from looping forever; the caller's check for ')' then reports it.
    while (c.scan.gcurr_tok != TOK_RPARENTHESIS && c.scan.gcurr_tok != TOK_EOF) {
        bool is_ref = false;
        if (c.scan.gcurr_tok == TOK_REF) {
            is_ref = true;
            if (!external) {
                semantic_error(c, 400, "The 'ref' keyword can only be used in function declarations of 'external c' functions.");
            }
            next_token(c);
        }
        int64 size = 0;
        const std::string type = parse_data_type(c, false, size, "");
        const std::string name = c.scan.gcurr_token_text;
        check_parameter_name(c, name);
        // Every hidden parameter adds both its text and an entry in arguments, so an empty list
        // means that args_text is still just "( " and needs no comma.
        if (!h.arguments.empty()) h.args_text += ", ";
        // The spelling and the name are joined without a separator, so the spelling has to end in
        // a space or a '*'.
        h.args_text += parameter_spelling(c, type, external, is_ref) + name;
        bool repeated = false;
        // Compared before the new entry is stored, or the name would match itself. Hidden entries
        // take part, so a parameter called result counts as repeated when the function has a
        // hidden result parameter.
        for (const FunctionArgument &a : h.arguments) repeated |= a.name == name;
        // The limit includes the hidden parameters. A parameter beyond it is reported and not
        // stored, though its text is already in args_text.
        if (static_cast<int64>(h.arguments.size()) >= kMaxFunctionArguments) {
            semantic_error(c, 388, "Too many function arguments.");
        } else {
            h.arguments.push_back(FunctionArgument{name, type, is_ref, false, current_place(c)});
            const int64 position = static_cast<int64>(h.arguments.size()) - 1;
            // Position is an index into a list that includes the hidden entries. The earlier
            // declaration stored its list in the same form, so equal indexes mean the same
            // parameter as long as both headers have the same hidden ones.
            if (earlier != nullptr) {
                // Both bounds are needed: the first compares with the declared count, the second
                // keeps the index below inside the vector. Only surplus parameters show up here;
                // missing ones are found by the caller once the list has ended.
                if (position >= earlier->number_of_arguments || position >= static_cast<int64>(earlier->arguments.size())) {
                    semantic_error(c, 328, "Mismatch in the number of arguments in function declarations of function '" +
                                               shown + "'.");
                } else if (earlier->arguments[position].type != type) {
                    semantic_error(c, 165, "Type mismatch in function declaration: the type of argument " +
                                               std::to_string(position + 1) + " in the function declaration of function '" +
                                               shown + "' does not match the type in the previous declaration of this function.");
                }
            }
        }
        if (repeated) {
            syntax_error(c, 150, "Cannot declare a function argument with the name '" + name +
                                     "' as there is already a function argument with this name.");
            prev_token(c);
        }
        next_token(c);
        if (c.scan.gcurr_tok != TOK_COMMA && c.scan.gcurr_tok != TOK_RPARENTHESIS) {
            syntax_error(c, 12, "Expected a ',' or ')' after function arguments.");
        }
        if (c.scan.gcurr_tok == TOK_COMMA) next_token(c);
    }
}

// The main function is called by the emitted C main() as int f(long int *argc, char *argv, ...).
void check_main_signature(Compile &c, const FunctionHeader &h) {
    const ScanState &s = c.scan;
    // Types are compared as text, so the expected type is put together from the scanner's own
    // keyword texts with single spaces between them.
    const std::string argv_type = s.token_text_resizable + " " + s.token_text_array + " " + s.token_text_of + " " +
                                  s.token_text_string;
    // The size test must come before the two indexed ones. An int result travels as a C return
    // value and adds no hidden entry, so index 0 is argc and index 1 is argv.
    const bool ok = h.result == s.token_text_int && h.arguments.size() == 2 && h.arguments[0].type == s.token_text_int &&
                    h.arguments[1].type == argv_type;
    if (!ok) {
        semantic_error(c, kErrorMainSignature, "The main function must be declared as '" + s.token_text_int + " " +
                                                   s.token_text_main + "(" + s.token_text_int + " argc, " + argv_type +
                                                   " argv)'.");
    }
}

// A result that is not a C scalar lives in the caller's register, which still holds what an
// earlier call left there: every call releases that and starts from the start value of the
// result's type (text "", null dates, a binary of no bytes, object members at theirs), as a
// local does.
void write_result_start(Compile &c, const FunctionHeader &h) {
    if (h.is_void || is_direct_c_type(c, h.result) || !c.scan.ginitialise_variables) return;
    const std::string src = "\"" + c_string_escape(c.scan.gsource_file_id_txt) + "\"";
    // One runtime call for a value held in one var: storing the null text releases a heap text
    // or a binary's record; clearing a binary releases whatever the register held.
    if (h.result == c.scan.token_text_binary) {
        write_output_text(c, "var_clear_b( (var *) result, " + src + " );");
        return;
    }
    // Only string, date, time and datetime have a null text. Other types, such as objects and
    // arrays, get nullptr and go on to the generated release and start code below.
    if (const char *null_text = null_text_of(c, h.result)) {
        write_output_text(c, "_norvsys_var_set_s_u32( (var *) result, " + std::string(null_text) + ", true, " + src +
                                 " );");
        return;
    }
    const int64 r = alloc_register_p(c);
    std::string text;
    int64 pending = 0;
    // The code is generated into text before anything is written, because whether it is empty
    // decides if the register must be loaded a second time.
    free_data_type(c, h.result, r, text, pending);
    write_output_text(c, "_norvsys_register_p_" + std::to_string(r) + " = result;");
    if (!text.empty()) {
        write_output_text(c, text);
        // The release code may have moved the register forward: in an object walked in place with
        // an int before a string, it steps over the int to reach the string. The start code counts
        // from the beginning of the result, so the register is set back. With no release code it
        // never moved.
        write_output_text(c, "_norvsys_register_p_" + std::to_string(r) + " = result;");
    }
    text.clear();
    // The release walk can end with an offset not yet written out. For a resizable array it leaves
    // 152, and without this reset the start code would mark the place 152 bytes past result as
    // empty instead of result itself.
    pending = 0;
    init_data_type(c, h.result, r, text, pending);
    write_output_text(c, text);
}

void write_function_body(Compile &c, FunctionDetails &f, const FunctionHeader &h) {
    check_for_expected_token(c, TOK_LBRACE, 14, "Expected '{' after a function name.");
    write_output_text(c, "{");
    c.scan.indent_level = 1;
    // Three raw lines make up the start record: the marker, the C name and the function number.
    // The end marker carries the name on its own line.
    write_raw_line(c, "#function_start");
    write_raw_line(c, f.function_name);
    write_raw_line(c, std::to_string(f.function_number));
    if (c.scan.gruntime_checks) {
        // The trace slot is filled at the current level before the level goes up, so the entry of
        // the running function is at _norvsys_call_level - 1.
        write_output_text(c, "_norvsys_err_source_file_id_txt[_norvsys_call_level] = _norvsys_source_file_id_txt;");
        write_output_text(c, "_norvsys_err_function_name[_norvsys_call_level] = \"" + norv::name_as_written(h.name) + "\";");
        write_output_text(c, "_norvsys_call_level++;");
        // Ends the program with a run-time error before the trace arrays would overflow.
        write_output_text(c, "_norvsys_check_call_level( _norvsys_source_file_id_txt );");
    }
    // Has to come before the body's code, which may read or assign result and must find it at its
    // start value. For void and direct C results it writes nothing.
    write_result_start(c, h);
    parse_stat(c, f.function_number, h.is_void);
    write_raw_line(c, "#function_end " + f.function_name);
    c.scan.indent_level = 0;
    // Pairs with the increment in the prologue and depends on the same flag; with only one of them
    // written, the level would drift with every call.
    if (c.scan.gruntime_checks) write_output_text(c, "_norvsys_call_level--;");
    // When the result is not a direct C type, this hands back the caller's own pointer, which is
    // why the return spelling is "char *".
    if (!h.is_void) write_output_text(c, "return (result);");
    write_output_text(c, "}");
}

}  // namespace

// Joining with '_' is ambiguous: owner a_b with member c and owner a with member b_c both give
// a_b_c after the prefix. The owner registered first keeps that plain name and gets it again on
// each later lookup. If that was a_b, then owner a gets 0a__b_c; in the opposite order, a_b gets
// 0a_5Fb__c.
std::string member_function_c_name(Compile &c, const std::string &owner, const std::string &member) {
    const std::string plain = std::string(kObjectPrefix) + owner + "_" + member;
    const FunctionDetails *other = find_function(c, "_norv_" + plain);
    if (other == nullptr || !other->is_member_function || other->member_of == owner) return plain;
    std::string spelled = std::string(kObjectPrefix) + "0";
    // Each '_' of the owner becomes _5F, so the spelled owner never contains two underscores in a
    // row and the first "__" marks where it ends.
    for (char ch : owner) spelled += ch == '_' ? std::string("_5F") : std::string(1, ch);
    return spelled + "__" + member;
}

std::string shown_function_name(const std::string &c_name, const std::string &owner) {
    const std::string plain = "_norv_" + std::string(kObjectPrefix) + owner + "_";
    // Only the plain form can be split by cutting off the prefix and owner. A function without an
    // owner, or a member with the spelled-out form, goes through the general cleanup.
    if (owner.empty() || !c_name.starts_with(plain)) return cleanup_function_error_message(c_name);
    return norv::name_as_written(owner) + "_" + norv::name_as_written(std::string_view(c_name).substr(plain.size()));
}

// function = "function" data_type [TYPE ":"] NAME "(" param_list ")" ( ";" | block )
std::string parse_function_definition(Compile &c, int64 &current_function_number, bool external_c_function,
                                      bool &is_member_function, const std::string &type_name) {
    // A reference, not a copy: s.gcurr_token_text is read again after next_token and must show the
    // new token.
    const ScanState &s = c.scan;
    c.scan.indent_level = 0;
    // Register numbers start afresh for each function, so this must precede any code generation
    // for it, including the release of the old result.
    reset_all_registers(c);
    next_token(c);
    FunctionHeader h;
    int64 size = 0;
    h.result = parse_data_type(c, true, size, "");
    h.is_void = h.result == s.token_text_void;
    h.return_spelling = h.is_void ? "void " : is_direct_c_type(c, h.result) ? c_type_text(c, h.result) : "char *";
    c.decl.in_function = true;
    h.name = s.gcurr_token_text;
    // The flag works both ways. A caller that already knows the owner passes true and type_name;
    // otherwise a type name found here starts "TYPE : NAME", and the flag is set to tell the
    // caller.
    if (is_member_function) {
        h.owner = type_name;
    } else if (is_type_name(c, h.name)) {
        is_member_function = true;
        h.owner = h.name;
        next_token_with_check(c, TOK_COLON, 378, "Expected ':' after member type name.");
        next_token(c);
        h.name = s.gcurr_token_text;
    }
    h.unprefixed = is_member_function ? member_function_c_name(c, h.owner, h.name) : h.name;
    const bool is_main = !is_member_function && h.name == s.token_text_main;
    check_function_name(c, h, is_main);
    const std::string c_name = "_norv_" + h.unprefixed;
    const std::string shown = shown_function_name(c_name, h.owner);
    // Taken while the function's name is still the current token, since the place is stored only
    // after the parameters have been read.
    const SourcePlace named = current_place(c);

    bool already_defined = false;
    int64 argument_count = 0;
    std::vector<FunctionArgument> created;
    current_function_number = check_or_add_new_function(c, c_name, h.result, already_defined, argument_count, created);
    FunctionDetails &f = *c.decl.current_function;
    const bool direct = h.is_void || is_direct_c_type(c, h.result);
    // A member function with a string result and one parameter n ends up as "( char *result, char
    // *_norvsys_member_ptr, ...n, char *_norvsys_source_file_id_txt )", where the dots stand for
    // the spelling of n's type.
    h.args_text = direct ? "( " : "( char *result";
    if (!direct) h.arguments.push_back(FunctionArgument{"result", h.result, false, true});
    if (is_member_function) {
        h.args_text += direct ? "char *_norvsys_member_ptr" : ", char *_norvsys_member_ptr";
        h.arguments.push_back(FunctionArgument{"_norvsys_member_ptr", link_to_general_text(c), false, true});
    }
    f.is_external_c = external_c_function;
    if (already_defined) {
        if (f.return_type != h.result) {
            semantic_error(c, 329, "Mismatch in the result type in function declarations of function '" + shown + "': '" +
                                       h.result + "' and '" + f.return_type + "'.");
        }
    } else {
        // Recorded by the first declaration only. member_function_c_name reads both fields to
        // decide which owner holds the plain C name.
        f.is_member_function = is_member_function;
        f.member_of = h.owner;
    }

    next_token(c);
    check_for_expected_token(c, TOK_LPARENTHESIS, 11, "Expected '(' after a function name.");
    next_token(c);
    parse_parameters(c, h, external_c_function, already_defined ? &f : nullptr, shown);
    h.args_text += h.arguments.empty() ? " char *_norvsys_source_file_id_txt )" : ", char *_norvsys_source_file_id_txt )";
    if (!already_defined) {
        // The first header fixes the types and the count that later headers are compared with.
        f.arguments = h.arguments;
        f.number_of_arguments = static_cast<int64>(h.arguments.size());
    } else if (f.number_of_arguments != static_cast<int64>(h.arguments.size())) {
        semantic_error(c, 328, "Mismatch in the number of arguments in function declarations of function '" + shown + "'.");
    }
    if (is_main) check_main_signature(c, h);
    check_for_expected_token(c, TOK_RPARENTHESIS, 13, "Expected a ')' after function parameters.");
    next_token(c);
    // A declaration without a body writes no C here; it only leaves the function registered and
    // the token after ';' current.
    if (c.scan.gcurr_tok == TOK_SEMICOLON) {
        next_token(c);
        return h.result;
    }

    write_output_text(c, h.return_spelling + c_name + h.args_text);
    // The body uses the names of this header, which may differ from those of an earlier
    // declaration, so they replace the stored ones while the stored types stay. Both sizes bound
    // the loop because a mismatch in number has only been reported.
    for (std::size_t i = 0; i < h.arguments.size() && i < f.arguments.size(); ++i) {
        f.arguments[i].name = h.arguments[i].name;
        f.arguments[i].declared = h.arguments[i].declared;
    }
    if (f.body_defined) semantic_error(c, 327, "Function '" + shown + "' can only be defined with one function body.");
    f.body_defined = true;
    f.defined = named;
    // A name taken now stays taken; one a later `link_module` takes is reported after the parse.
    f.c_name_refused = is_taken_c_name(c, c_name, true);
    if (f.c_name_refused) report_taken_function_name(c, f);
    write_function_body(c, f, h);
    return h.result;
}

}  // namespace norvc
