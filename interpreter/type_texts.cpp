// Type-text tests for initialising values by type: prefixes, element types, bracket
// groups and slot sizes, over the record's keyword spellings and type tables.
#include "type_texts.h"

#include <sstream>
#include <vector>

namespace norvi {

namespace {

// The text must be longer than the keyword, which keeps the index of the following character in
// range. That character must be a space, so neither the bare keyword nor a longer word that begins
// with it matches.
bool starts_with_word(const std::string& text, const std::string& keyword) {
    return text.size() > keyword.size() && text.compare(0, keyword.size(), keyword) == 0 && text[keyword.size()] == ' ';
}

// Splits at white space only, so a bracket is found by the callers only when it stands as a word
// of its own.
std::vector<std::string> words_of(const std::string& text) {
    std::vector<std::string> words;
    std::istringstream in(text);
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

// The underlying type of a user-defined type name (last match), or the text itself.
std::string resolve_user_type(const t_runtime_data& rd, const std::string& type1) {
    // The loop runs on after a match, so that a later entry of the same name replaces an earlier
    // one. Both the count and the vector's size bound the index.
    const std::string* found = nullptr;
    for (int i = 0; i < rd.gnum_user_defined_types && i < static_cast<int>(rd.guser_defined_types.size()); i++)
        if (rd.guser_defined_types[i].type_name == type1) found = &rd.guser_defined_types[i].underlying_type;
    return found ? *found : type1;
}

bool is_simple(const t_type_keywords& k, const std::string& t) {
    return t == k.int_kw || t == k.decimal_kw || t == k.double_kw || t == k.string_kw || t == k.bool_kw ||
           t == k.binary_kw || t == k.date_kw || t == k.time_kw || t == k.datetime_kw;
}

}  // namespace

bool is_link_type(const t_runtime_data& rd, const std::string& type1) {
    return starts_with_word(type1, rd.keywords.link_kw);
}

bool is_resizable_array_type(const t_runtime_data& rd, const std::string& type1) {
    return starts_with_word(type1, rd.keywords.resizable_kw);
}

bool is_array_type(const t_runtime_data& rd, const std::string& type1) {
    return starts_with_word(type1, rd.keywords.array_kw);
}

std::string array_element_type(const t_runtime_data& rd, const std::string& type1) {
    std::string t = resolve_user_type(rd, type1);
    // Only one level of naming has been resolved here: a name that stands for another name, itself
    // an array type, still yields "".
    if (!is_array_type(rd, t) && !is_resizable_array_type(rd, t)) return "";
    std::vector<std::string> words = words_of(t);
    // With the keywords spelled array and of, "array [ 3 ] of array [ 2 ] of int" gives "array [ 2
    // ] of int": the first match wins and the rest is joined again with single spaces.
    for (size_t i = 0; i + 1 < words.size(); i++) {
        if (words[i] != rd.keywords.of_kw) continue;
        std::string element = words[i + 1];
        for (size_t j = i + 2; j < words.size(); j++) element += " " + words[j];
        return element;
    }
    return "";
}

void get_array_details(const std::string& type1, int* number_of_indexes, long long* number_of_elements,
                       long long* index_details) {
    std::vector<std::string> words = words_of(type1);
    *number_of_indexes = 0;
    *number_of_elements = 1;
    size_t i = 0;
    while (i < words.size() && words[i] != "[") i++;
    // The first i++ steps over the "[". Without a bracket i is already at the end, the loop does
    // not run, and the results stay 0 indexes and 1 element.
    for (i++; i < words.size() && words[i] != "]"; i++) {
        long long size = std::atoll(words[i].c_str());
        // The count goes on past 15 though nothing more is stored, so a caller must limit its
        // reads of index_details itself. "[ 3 4 ]" stores 3 and 4, counts 2 and multiplies to 12.
        if (*number_of_indexes < 15) index_details[*number_of_indexes] = size;
        ++*number_of_indexes;
        *number_of_elements *= size;
    }
}

std::string user_type_underlying(const t_runtime_data& rd, const std::string& type1) {
    std::string underlying = resolve_user_type(rd, type1);
    // A name defined as itself gives "" too, just like an unknown one.
    return underlying == type1 ? "" : underlying;
}

int object_number_of_type(const t_runtime_data& rd, const std::string& type1) {
    const std::string prefix = rd.keywords.object_kw + "_";
    // This form is decided before the table is searched: with the keyword spelled object,
    // "object_12" gives 12 without any entry. The bare prefix falls through to the table.
    if (type1.compare(0, prefix.size(), prefix) == 0 && type1.size() > prefix.size())
        return std::atoi(type1.c_str() + prefix.size());
    int number = -1;
    for (int i = 0; i < rd.gnum_user_defined_types && i < static_cast<int>(rd.guser_defined_types.size()); i++) {
        const t_user_defined_types& u = rd.guser_defined_types[i];
        if (u.type_name == type1 && u.is_object) number = u.object_number;
    }
    return number;
}

long long get_type_total_size(const t_runtime_data& rd, const std::string& named_type) {
    const t_type_keywords& k = rd.keywords;
    // A chain of names that stand for one another is followed here, not by recursion.
    std::string type1 = named_type;
    // A chain without repeats has no more links than there are defined types, so this many steps
    // reach its end. A text with a space is a composite type and no longer a plain name to follow.
    for (int steps = 0; steps < rd.gnum_user_defined_types && type1.find(' ') == std::string::npos; steps++) {
        // Object names must stop here, since their size comes from the object table and not from
        // their underlying text.
        if (is_simple(k, type1) || type1 == k.void_kw || object_number_of_type(rd, type1) >= 0) break;
        std::string underlying = resolve_user_type(rd, type1);
        if (underlying == type1) break;
        type1 = std::move(underlying);
    }
    if (type1 == k.void_kw) return 0;
    if (is_simple(k, type1) || is_link_type(rd, type1) || is_resizable_array_type(rd, type1)) return 1;
    if (is_array_type(rd, type1)) {
        int indexes;
        long long elements, sizes[15];
        get_array_details(type1, &indexes, &elements, sizes);
        long long element = get_type_total_size(rd, array_element_type(rd, type1));
        // The test comes before the multiplication because -1 times 3 would give -3 instead of the
        // unknown mark. For "array [ 3 ] of array [ 2 ] of int" the inner call returns 2 and this
        // one 6.
        return element < 0 ? -1 : element * elements;
    }
    int object = object_number_of_type(rd, type1);
    if (object >= 0 && object < static_cast<int>(rd.gobject_types.size())) return rd.gobject_types[object].type_size;
    std::string underlying = resolve_user_type(rd, type1);
    if (underlying != type1) return get_type_total_size(rd, underlying);
    return -1;
}

}  // namespace norvi
