// Type texts: storage sizes (with the fixed-array size cache), type classes, array and link
// anatomy, object members and the C spellings of direct C types.
#include <charconv>
#include <cstdio>

#include "decl_util.h"
#include "layout.h"
#include "scanner.h"

namespace norvc {

namespace declutil {

// Blanks are the only separators and empty words are kept: "a b" gives two words, "a " gives "a"
// and an empty word, and an empty text gives one empty word. The loop runs while start <= size so
// that this last empty piece is still taken.
std::vector<std::string> split_words(std::string_view text) {
    std::vector<std::string> words;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t blank = text.find(' ', start);
        if (blank == std::string_view::npos) blank = text.size();
        words.emplace_back(text.substr(start, blank - start));
        start = blank + 1;
    }
    return words;
}

// Without the prefix, `number` is left untouched, which is why callers that go on to use it preset
// it to -1. With the prefix the answer is true and the digits right after it are read.
bool object_number_of(std::string_view text, int64 &number) {
    if (!text.starts_with(kObjectPrefix)) return false;
    number = 0;
    std::string_view digits = text.substr(kObjectPrefix.size());
    std::from_chars(digits.data(), digits.data() + digits.size(), number);
    return true;
}

// The result points at the table's own entry rather than at a copy, and is null for a name that is
// not in the index.
const UserDefinedType *find_user_type(const Compile &c, const std::string &name) {
    auto it = c.decl.user_type_index.find(name);
    return it == c.decl.user_type_index.end() ? nullptr : &c.decl.user_types[it->second];
}

// The range check lets a caller pass the -1 of object_number_for straight in and get null back.
const ObjectType *object_type(const Compile &c, int64 n) {
    if (n < 0 || n >= static_cast<int64>(c.decl.object_types.size())) return nullptr;
    return &c.decl.object_types[n];
}

// Accepts both ways of writing an object type, the prefixed number and the name of a user type. A
// user type that is not itself marked as an object gives -1; what it stands for is not followed.
int64 object_number_for(const Compile &c, const std::string &type1) {
    int64 n = -1;
    if (object_number_of(type1, n)) return n;
    const UserDefinedType *u = find_user_type(c, type1);
    return u != nullptr && u->is_object ? u->object_number : -1;
}

// The empty type text these report is what a refused type leaves behind: after a report it is
// no fault of the compiler's, and saying more would only hide what the program did wrong.
void internal_error(Compile &c, int64 error_number, const std::string &text) {
    if (!c.scan.gerror_occured) semantic_error(c, error_number, text);
}

// A char array by itself promises only one-byte alignment, yet the storage may hold wider values.
// A size of 12 therefore gives "char x[12] __attribute__((aligned(8)));", while from 16 bytes on
// no attribute is written.
std::string raw_storage_declaration(const std::string &name, int64 size) {
    std::string text = "char " + name + "[" + std::to_string(size) + "]";
    if (size < 16) text += " __attribute__((aligned(8)))";
    return text + ";";
}

}  // namespace declutil

using namespace declutil;

namespace {

// Size and C spellings of a numeric or bool keyword; false for any other text.
struct ScalarSpelling {
    int64 size;
    const char *c_text;       // with its trailing blank
    const char *c_text_txt2;  // without
    const char *pointer_to;
    const char *unaligned_pointer_to;  // the one-byte-aligned spelling of norv.h
};

// `out` is set only when the result is true. The spelling alone does not tell types apart: decimal
// shares everything with int, and bool everything with byte, so code that must treat them
// differently has to look at the type text. The char types need no special unaligned spelling,
// because a char can lie at any address.
bool scalar_spelling(const Compile &c, const std::string &t, ScalarSpelling &out) {
    const ScanState &s = c.scan;
    using namespace norv;
    using layout::keyword_bytes;
    if (t == s.token_text_int || t == s.token_text_decimal)
        out = {keyword_bytes(TOK_INT), "long int ", "long int", "long int *", "_norvsys_unaligned_long *"};
    else if (t == s.token_text_short_int)
        out = {keyword_bytes(TOK_SHORT_INT), "short int ", "short int", "short int *", "_norvsys_unaligned_short *"};
    else if (t == s.token_text_medium_int)
        out = {keyword_bytes(TOK_MEDIUM_INT), "int ", "int", "int *", "_norvsys_unaligned_int *"};
    else if (t == s.token_text_byte || t == s.token_text_bool)
        out = {keyword_bytes(TOK_BYTE), "char ", "char", "char *", "char *"};
    else if (t == s.token_text_float)
        out = {keyword_bytes(TOK_FLOAT), "float ", "float", "float *", "_norvsys_unaligned_float *"};
    else if (t == s.token_text_double)
        out = {keyword_bytes(TOK_DOUBLE), "double ", "double", "double *", "_norvsys_unaligned_double *"};
    else if (t == s.token_text_long_double)
        out = {keyword_bytes(TOK_LONG_DOUBLE), "long double ", "long double", "long double *",
               "_norvsys_unaligned_long_double *"};
    else return false;
    return true;
}

// The keyword must be followed by a blank, so neither the bare keyword nor a longer word that
// begins with it matches. The size test comes first because it keeps the index of that blank
// inside the text.
bool starts_with_word(const std::string &text, const std::string &keyword) {
    return text.size() > keyword.size() && text.compare(0, keyword.size(), keyword) == 0 &&
           text[keyword.size()] == ' ';
}

// Array sizes come from numbers in the program, and a plain int64 product that overflows is
// undefined behaviour, so they are multiplied through the layout helper.
int64 checked_product(int64 a, int64 b) { return norv::layout::saturated_product(a, b); }

}  // namespace

// These three tests look only at the first word of the text. A user type that stands for a link or
// an array answers false under its own name; it has to be resolved first, as array_element_type
// does.
bool is_link_type(Compile &c, const std::string &type1) { return starts_with_word(type1, c.scan.token_text_link); }
bool is_array_type(Compile &c, const std::string &type1) { return starts_with_word(type1, c.scan.token_text_array); }
bool is_resizable_array_type(Compile &c, const std::string &type1) {
    return starts_with_word(type1, c.scan.token_text_resizable);
}

// Decimal is left out although it is stored as a long int: its start values are parsed and written
// by a different path from those of integers.
bool is_int_type(Compile &c, const std::string &t) {
    const ScanState &s = c.scan;
    return t == s.token_text_int || t == s.token_text_short_int || t == s.token_text_medium_int ||
           t == s.token_text_byte;
}

bool is_numeric_type(Compile &c, const std::string &t) {
    const ScanState &s = c.scan;
    return is_int_type(c, t) || t == s.token_text_decimal || t == s.token_text_float || t == s.token_text_double ||
           t == s.token_text_long_double;
}

// get_type_total_size gives each of these five types the same fixed 152 bytes, whatever the
// value's length.
bool is_string_like_type(Compile &c, const std::string &t) {
    const ScanState &s = c.scan;
    return t == s.token_text_string || t == s.token_text_date || t == s.token_text_time ||
           t == s.token_text_datetime || t == s.token_text_binary;
}

// An empty text answers false, and is reported only if no error has occurred yet. Names of user
// types answer false too.
bool is_simple_data_type(Compile &c, const std::string &t) {
    if (t.empty()) {
        internal_error(c, 254, "Internal error, is_simple_data_type() called with empty string.");
        return false;
    }
    return is_numeric_type(c, t) || is_string_like_type(c, t) || t == c.scan.token_text_bool;
}

// These are exactly the types for which c_type_text gives a spelling. For any other type it
// returns an empty text, and write_variable_declaration falls back on raw char storage.
bool is_direct_c_type(Compile &c, const std::string &t) {
    return is_numeric_type(c, t) || t == c.scan.token_text_bool || is_link_type(c, t);
}

// Built-in types are recognised by their token code and user types by the token's text. A token
// that opens a link or array type is not in the list, so such types need a check of their own.
bool is_data_type(Compile &c, int64 tok, const std::string &token_text) {
    using namespace norv;
    switch (tok) {
        case TOK_INT: case TOK_SHORT_INT: case TOK_MEDIUM_INT: case TOK_BYTE: case TOK_DECIMAL:
        case TOK_FLOAT: case TOK_DOUBLE: case TOK_LONG_DOUBLE: case TOK_STRING: case TOK_BOOL:
        case TOK_BINARY: case TOK_DATE: case TOK_TIME: case TOK_DATETIME:
            return true;
        default:
            return find_user_type(c, token_text) != nullptr;
    }
}

// `underlying_type` is cleared before the lookup, so it is empty when the answer is false. For the
// same reason it must not be the same string as `name`.
bool is_user_defined_type(Compile &c, const std::string &name, std::string &underlying_type) {
    underlying_type.clear();
    const UserDefinedType *u = find_user_type(c, name);
    if (u == nullptr) return false;
    underlying_type = u->definition;
    return true;
}

// Written in the form that get_link_destination_type takes apart again, link word, "to" word,
// destination; make_type_map turns it into "OQ".
std::string link_to_general_text(Compile &c) {
    return c.scan.token_text_link + " " + c.scan.token_text_to + " " + c.scan.token_text_general;
}

// True when the empty type comes from a member lookup that get_object_item_details has already
// reported at the current source position. This keeps a chain of member accesses from drawing a
// second report for one mistake.
bool left_by_failed_member(Compile &c, const std::string &type1) {
    return type1.empty() && c.decl.failed_member_place == c.scan.gsource_file_id_txt;
}

std::string c_type_text(Compile &c, const std::string &type1) {
    ScalarSpelling sp;
    if (scalar_spelling(c, type1, sp)) return sp.c_text;
    return is_link_type(c, type1) ? "char *" : "";
}

// Only the scalar spellings lose their trailing blank here; a link is "char *" in both variants.
std::string c_type_text_txt2(Compile &c, const std::string &type1) {
    ScalarSpelling sp;
    if (scalar_spelling(c, type1, sp)) return sp.c_text_txt2;
    return is_link_type(c, type1) ? "char *" : "";
}

std::string c_type_text_pointer_to(Compile &c, const std::string &type1) {
    ScalarSpelling sp;
    if (scalar_spelling(c, type1, sp)) return sp.pointer_to;
    return is_link_type(c, type1) ? "char **" : "";
}

// For access through addresses that may not be aligned for the type, where dereferencing the plain
// pointer of c_type_text_pointer_to would be undefined in C.
std::string c_type_text_unaligned_pointer_to(Compile &c, const std::string &type1) {
    ScalarSpelling sp;
    if (scalar_spelling(c, type1, sp)) return sp.unaligned_pointer_to;
    return is_link_type(c, type1) ? "_norvsys_unaligned_link *" : "";
}

// Each word between the first "[" and its "]" counts as one dimension: "array [ 2 3 ] of int"
// gives {2, 3}, two indexes and 6 elements. Without brackets the result is no dimensions and 1
// element. The first bracket is taken wherever it stands, so for a resizable array of fixed arrays
// the numbers would be those of the element.
std::vector<int64> get_array_details(Compile &, const std::string &type1, int64 &number_of_indexes,
                                     int64 &number_of_elements) {
    std::vector<int64> dims;
    number_of_indexes = 0;
    number_of_elements = 1;
    std::size_t open = type1.find(" [ ");
    if (open == std::string::npos) return dims;
    std::size_t pos = open + 3;
    while (pos < type1.size()) {
        std::size_t blank = type1.find(' ', pos);
        if (blank == std::string::npos) blank = type1.size();
        std::string_view word(type1.data() + pos, blank - pos);
        if (word == "]") break;
        int64 d = 0;
        std::from_chars(word.data(), word.data() + word.size(), d);
        dims.push_back(d);
        number_of_indexes++;
        number_of_elements = checked_product(number_of_elements, d);
        pos = blank + 1;
    }
    return dims;
}

// `type1` is also an output: a user type's name is replaced by its definition. Callers that still
// need the original text pass a copy.
std::string array_element_type(Compile &c, std::string &type1) {
    if (const UserDefinedType *u = find_user_type(c, type1)) type1 = u->definition;
    if (!is_array_type(c, type1) && !is_resizable_array_type(c, type1)) {
        semantic_error(c, 217, "Not an array type: " + type1);
        return "";
    }
    std::string of = " " + c.scan.token_text_of + " ";
    // The first "of" belongs to the outermost array, so "array [ 2 ] of array [ 3 ] of int" gives
    // "array [ 3 ] of int", one level at a time.
    std::size_t at = type1.find(of);
    if (at == std::string::npos) return "";
    return type1.substr(at + of.size());
}

// An empty text still yields a non-zero size after the report, whereas void, an undeclared type
// and an object not yet laid out yield 0. A result of 0 is thus not proof of an error.
int64 get_type_total_size(Compile &c, const std::string &t) {
    const ScanState &s = c.scan;
    if (t.empty()) {
        internal_error(c, 254, "Internal error, get_type_total_size() called with empty string.");
        return 152;
    }
    if (t == s.token_text_void) return 0;
    ScalarSpelling sp;
    if (scalar_spelling(c, t, sp)) return sp.size;
    if (is_string_like_type(c, t)) return 152;
    if (is_link_type(c, t)) return 8;
    if (is_resizable_array_type(c, t)) return 152;
    if (is_array_type(c, t)) {
        // The cache is keyed by the whole type text. get_array_element_size keeps its sizes in the
        // same table, under a prefix that separates the two kinds of entry.
        auto hit = c.decl.type_cache.find(t);
        if (hit != c.decl.type_cache.end()) return hit->second;
        std::string work = t;
        std::string element = array_element_type(c, work);
        int64 indexes = 0, elements = 1;
        get_array_details(c, t, indexes, elements);
        // With nested arrays this call recurses once per level. For "array [ 2 3 ] of link to int"
        // the element takes 8 bytes and there are 6 of them, so the size is 48.
        int64 size = checked_product(get_type_total_size(c, element), elements);
        // An element type still being defined has size 0 for now: such a size is not kept.
        if (size != 0) c.decl.type_cache.emplace(t, size);
        return size;
    }
    int64 n = 0;
    if (object_number_of(t, n)) {
        const ObjectType *o = object_type(c, n);
        return o != nullptr ? o->total_size : 0;
    }
    if (const UserDefinedType *u = find_user_type(c, t)) return u->size;
    semantic_error(c, 254, "Type '" + t + "' has not been declared.");
    return 0;
}

// Expects the text of a fixed array: a resizable array or a user type's name draws error 255. As
// in get_type_total_size, a size of 0 is not cached, because the element type may still be getting
// its size.
int64 get_array_element_size(Compile &c, const std::string &type1) {
    std::string key = "element_size&" + type1;
    auto hit = c.decl.type_cache.find(key);
    if (hit != c.decl.type_cache.end()) return hit->second;
    if (!is_array_type(c, type1)) semantic_error(c, 255, "Type '" + type1 + "' is not an array.");
    std::string work = type1;
    int64 size = get_type_total_size(c, array_element_type(c, work));
    if (size != 0) c.decl.type_cache.emplace(std::move(key), size);
    return size;
}

std::string get_link_destination_type(Compile &c, const std::string &type1) {
    if (!is_link_type(c, type1)) {
        // Only a compiler fault can get here; it is counted so that no output is produced from it.
        std::printf("Internal error, type %s is not a link type.<br>", type1.c_str());
        c.scan.gerror_occured = true;
    }
    // Everything after the second blank is the destination, so "link to array [ 2 ] of int" gives
    // "array [ 2 ] of int". A user type's name is returned as it stands, unresolved.
    std::size_t first = type1.find(' ');
    if (first == std::string::npos) return "";
    std::size_t second = type1.find(' ', first + 1);
    if (second == std::string::npos) return "";
    return type1.substr(second + 1);
}

// A link to void gives 0. The general type has no case in get_type_total_size, so links to it have
// to be handled before asking for a size.
int64 get_link_destination_size(Compile &c, const std::string &type1) {
    return get_type_total_size(c, get_link_destination_type(c, type1));
}

// The outputs are reset before `type1` is read, so `item_type` must not be the same string as
// `type1`. `show_errors` silences only the report of a missing item; a simple or undeclared type
// is reported regardless.
void get_object_item_details(Compile &c, const std::string &type1, const std::string &item_name,
                             std::string &item_type, int64 &offset, bool &found, bool show_errors) {
    found = false;
    offset = 0;
    item_type.clear();
    // This has to come before is_simple_data_type, which treats an empty text as an internal
    // error.
    if (left_by_failed_member(c, type1)) return;  // the lookup that left no type was reported
    std::string shown = type1;
    if (is_simple_data_type(c, type1)) {
        // That says what is wrong: the type itself is declared, it only has no members.
        operand_error(c, 352, "Attempting to access an object member on a simple data type: '" + type1 +
                                   "' , item '" + item_name + "'");
        return;
    }
    int64 n = -1;
    bool type_found = object_number_of(type1, n);
    bool inline_object = type_found;
    if (!type_found) {
        // Any user type counts as found, even one that is no object, so a failed lookup in it is
        // reported as a missing item and not as an undeclared type.
        if (const UserDefinedType *u = find_user_type(c, type1)) {
            type_found = true;
            n = u->object_number;
        }
    }
    if (type_found) {
        if (const ObjectType *o = object_type(c, n)) {
            for (const ObjectMember &m : o->members) {
                // Members without a name are skipped, so an empty `item_name` cannot match one of
                // them.
                if (m.member_name == item_name && !m.member_name.empty()) {
                    found = true;
                    item_type = m.member_type;
                    offset = m.member_offset;
                }
            }
        }
    }
    if (!type_found || (!found && show_errors)) {
        // An object given by number would mean nothing to the reader of the message, so the name
        // of a user type with that number is shown instead. If none has it, the text stays as it
        // was.
        if (inline_object) {
            for (const UserDefinedType &u : c.decl.user_types) {
                if (u.object_number == n) shown = u.type_name;
            }
        }
    }
    if (!type_found) {
        operand_error(c, 284, "Type '" + shown + "' has not been declared, item '" + item_name + "'");
        // Remembering the position lets left_by_failed_member recognise the empty `item_type`
        // returned here when it is used as the type of a further lookup.
        c.decl.failed_member_place = c.scan.gsource_file_id_txt;
    } else if (!found && show_errors) {
        operand_error(c, 232, "Type '" + shown + "' does not contain an item '" + item_name + "'");
        c.decl.failed_member_place = c.scan.gsource_file_id_txt;
    }
}

}  // namespace norvc
