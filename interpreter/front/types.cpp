// Type texts of the interpreter (words of keyword spellings joined by single blanks), their
// predicates, sizes in 16-byte slots with the fixed-array size cache, and type maps.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "front.h"
#include <cstdlib>

namespace norvi {

using namespace norv;

namespace {

// The blank after the word is tested first: most type texts fail there, without a compare.
bool starts_with_word(const std::string& type, const std::string& word) {
    size_t n = word.size();
    return n != 0 && type.size() > n && type[n] == ' ' && same_text(std::string_view(type).substr(0, n), word);
}

}  // namespace

bool t_front::is_simple_data_type(const std::string& type) {
    if (type.empty()) {
        empty_type_error("is_simple_data_type()");
        return false;
    }
    return is_simple_text(type);
}

bool t_front::is_array_type(const std::string& type) const { return starts_with_word(type, token_text_array); }
bool t_front::is_link_type(const std::string& type) const { return starts_with_word(type, token_text_link); }
bool t_front::is_resizable_array_type(const std::string& type) const {
    return starts_with_word(type, token_text_resizable);
}

bool t_front::is_numeric_type(const std::string& type) const {
    return same_text(type, token_text_int) || same_text(type, token_text_double) || same_text(type, token_text_decimal);
}

short t_front::number_kind(const std::string& type) const {
    if (same_text(type, token_text_int)) return VAR_INT;
    if (same_text(type, token_text_decimal)) return VAR_DECIMAL;
    if (same_text(type, token_text_double)) return VAR_DOUBLE;
    return VAR_EMPTY;
}

bool t_front::is_string_like(const std::string& type) const {
    return same_text(type, token_text_string) || same_text(type, token_text_date) || same_text(type, token_text_time) ||
           same_text(type, token_text_datetime);
}

bool t_front::is_user_defined_type(const std::string& name, std::string& underlying) const {
    int k = user_type_number(name);
    if (k < 0) return false;
    underlying = rd->guser_defined_types[k].underlying_type;
    return true;
}

bool t_front::is_type_name(const std::string& name) const { return user_type_number(name) >= 0; }

bool t_front::is_reserved_word(std::string_view text) {
    if (text.empty()) return false;
    return keyword_tokens.find(text) != nullptr;
}

bool t_front::is_data_type(int tok, const std::string& text, int& size) {
    bool simple = tok == TOK_BINARY || tok == TOK_BOOL || tok == TOK_DATE || tok == TOK_DATETIME ||
                  tok == TOK_DECIMAL || tok == TOK_DOUBLE || tok == TOK_INT || tok == TOK_STRING || tok == TOK_TIME;
    bool user = !simple && is_type_name(text);
    size = get_simple_type_size(text);
    return simple || user;
}

bool t_front::is_object_type_text(const std::string& type) const {
    return !token_text_object.empty() && type.size() > token_text_object.size() &&
           type.compare(0, token_text_object.size(), token_text_object) == 0 && type[token_text_object.size()] == '_';
}

int t_front::object_number_of_text(const std::string& type) const {
    // The number after the object keyword and its '_': the keyword itself may hold a '_'.
    if (!is_object_type_text(type)) return -1;
    long long n = std::strtoll(type.c_str() + token_text_object.size() + 1, nullptr, 10);
    return n < 0 || n > INT32_MAX ? -1 : static_cast<int>(n);
}

std::string t_front::object_type_text(int object_number) const {
    return token_text_object + "_" + std::to_string(object_number);
}

int t_front::get_type_total_size(const std::string& type) {
    if (type.empty()) {
        empty_type_error("get_type_total_size()");
        return 0;
    }
    // A simple type (one word, so no link or array) takes one slot, without a look-up.
    if (is_simple_text(type)) return 1;
    if (is_link_type(type) || is_resizable_array_type(type)) return 1;
    if (is_array_type(type)) {
        auto hit = gbst_type_cache.find(type);
        if (hit != gbst_type_cache.end()) return hit->second;
        std::string t = type;
        std::string element = array_element_type(t);
        int number_of_indexes = 0;
        int_64 elements = 1;
        std::vector<int_64> dims;
        get_array_details(type, number_of_indexes, elements, dims);
        int size = clamp_slots(static_cast<int_64>(element.empty() ? 0 : get_type_total_size(element)) * elements);
        gbst_type_cache[type] = size;
        return size;
    }
    if (const int* known = type_sizes.find(0, type)) return *known;
    // A size is kept only when it was found without an error, so that each use of an
    // undeclared type is still reported.
    int errors = gerror_count;
    int size = get_simple_type_size(type);
    if (gerror_count == errors) type_sizes.set(0, type, size);
    return size;
}

// The bytes in generated C of the type the current token names: a type keyword's (one the lexer
// widened to int or double carries its own), else a user-defined type's; and its levels.
int_64 t_front::current_type_c_bytes(int& depth) {
    depth = 1;
    const t_token& token = tokens[gcurr_token_number];
    if (token.c_bytes != 0) return token.c_bytes;
    if (int_64 bytes = layout::keyword_bytes(gcurr_tok)) return bytes;
    int k = user_type_number(gcurr_token_text);
    if (k >= 0 && k < static_cast<int>(user_type_facts.size())) depth = user_type_facts[k].depth;
    return k >= 0 && k < static_cast<int>(user_type_c_bytes.size()) ? user_type_c_bytes[k] : 0;
}

int t_front::get_simple_type_size(const std::string& type) {
    if (type.empty()) {
        empty_type_error("get_simple_type_size()");
        return 0;
    }
    if (same_text(type, token_text_void)) return 0;
    if (is_simple_text(type)) return 1;
    if (is_object_type_text(type)) {
        int n = object_number_of_text(type);
        return n >= 0 && n < rd->gnum_object_types ? rd->gobject_types[n].type_size : 0;
    }
    int k = user_type_number(type);
    if (k < 0) {
        semantic_error(254, "Type '" + type + "' has not been declared.");
        return 0;
    }
    const t_user_defined_types& u = rd->guser_defined_types[k];
    return u.is_object && u.object_number >= 0 ? rd->gobject_types[u.object_number].type_size : u.type_size;
}

int t_front::get_array_element_size(const std::string& type) {
    std::string key = "element_size&" + type;
    auto hit = gbst_type_cache.find(key);
    if (hit != gbst_type_cache.end()) return hit->second;
    if (!is_array_type(type)) semantic_error(255, "Type '" + type + "' is not an array.");
    std::string t = type;
    std::string element = array_element_type(t);
    int size = element.empty() ? 0 : get_type_total_size(element);
    gbst_type_cache[key] = size;
    return size;
}

namespace {

// Type texts are read whole, however many words a type written in place gives them.
constexpr size_t kAllWords = static_cast<size_t>(-1);

// The words of a blank-separated type text after its word k (0-based), joined by blanks as
// they stand; "" when it has no more words.
std::string words_after(const std::string& type, size_t k) {
    size_t at = 0;
    for (size_t w = 0; w <= k; w++) {
        at = type.find(' ', at);
        if (at == std::string::npos) return "";
        at++;
    }
    return type.substr(at);
}

}  // namespace

std::string t_front::get_link_destination_type(const std::string& type) {
    if (!is_link_type(type)) fe_output("Internal error, type " + type + " is not a link type.<br>");
    return words_after(type, 1);
}

std::string t_front::array_element_type(std::string& type) {
    std::string underlying;
    if (is_user_defined_type(type, underlying)) type = underlying;
    if (!is_array_type(type) && !is_resizable_array_type(type)) {
        semantic_error(217, "Not an array type: " + type);
        return "";
    }
    // The words after the first `of` that is not the last word.
    size_t k = 0;
    for (size_t start = 0;; k++) {
        size_t at = type.find(' ', start);
        if (at == std::string::npos) return "";
        if (type.compare(start, at - start, token_text_of) == 0) return words_after(type, k);
        start = at + 1;
    }
}

// True when a value of type text `type` is, or holds inside it, an instance of the type named
// `name`: through fixed arrays, object members and the user types that stand for other types.
// Links and resizable arrays hold their values apart, so they lead nowhere. Each object and
// user type is opened once, which also ends any loop of types. The types other names stand for
// were all defined before `name`: when `name` was no type's name then, none of them can hold it,
// and they are not opened.
bool t_front::holds_type(const std::string& type, const std::string& name) {
    const int defined = user_type_number(name);
    const bool open_user_types =
        defined < 0 || static_cast<size_t>(defined) >= user_type_facts.size() || user_type_facts[defined].named_again;
    std::vector<bool> object_seen(rd->gobject_types.size()), user_seen(rd->guser_defined_types.size());
    std::vector<std::string> todo{type};
    while (!todo.empty()) {
        std::string t = std::move(todo.back());
        todo.pop_back();
        if (t.empty() || is_link_type(t) || is_resizable_array_type(t)) continue;
        if (t == name) return true;
        if (is_array_type(t)) {
            todo.push_back(array_element_type(t));
            continue;
        }
        int n = is_object_type_text(t) ? object_number_of_text(t) : -1;
        int k = n < 0 && open_user_types ? user_type_number(t) : -1;
        if (k >= 0 && static_cast<size_t>(k) < user_seen.size() && !user_seen[k]) {
            user_seen[k] = true;
            const t_user_defined_types& u = rd->guser_defined_types[k];
            if (!u.is_object) todo.push_back(u.underlying_type);
            else n = u.object_number;
        }
        if (n < 0 || static_cast<size_t>(n) >= object_seen.size() || object_seen[n]) continue;
        object_seen[n] = true;
        const t_object_types& o = rd->gobject_types[n];
        todo.insert(todo.end(), o.item_type.begin(), o.item_type.end());
    }
    return false;
}

void t_front::get_array_details(const std::string& type, int& number_of_indexes, int_64& number_of_elements,
                                std::vector<int_64>& index_details) {
    number_of_indexes = 0;
    number_of_elements = 1;
    index_details.clear();
    std::vector<std::string> words = explode(type, ' ', kAllWords);
    size_t k = 0;
    while (k < words.size() && words[k] != "[") k++;
    if (k + 1 >= words.size()) return;
    for (k++; k < words.size() && words[k] != "]"; k++) {
        int_64 d = std::strtoll(words[k].c_str(), nullptr, 10);
        index_details.push_back(d);
        number_of_elements = clamp_slots(number_of_elements * (d < 0 ? 0 : clamp_slots(d)));
        number_of_indexes++;
    }
}

void t_front::get_object_item_details(const std::string& type, const std::string& item_name, std::string& item_type,
                                      int& offset, bool& found, bool show_errors) {
    found = false;
    offset = 0;
    item_type.clear();
    if (is_simple_data_type(type))
        semantic_error(352, "Attempting to access an object member on a simple data type: '" + type + "' , item '" +
                                item_name + "'");
    std::string name;
    int object_number = -1;
    bool type_found = false;
    const bool object_text = is_object_type_text(type);
    if (object_text) {
        object_number = object_number_of_text(type);
        type_found = true;
    } else {
        name = type;
        if (int k = user_type_number(type); k >= 0) {
            object_number = rd->guser_defined_types[k].object_number;
            type_found = true;
        }
    }
    if (type_found && object_number >= 0 && object_number < rd->gnum_object_types) {
        const t_object_types& o = rd->gobject_types[object_number];
        for (int k = 0; k < o.num_items; k++) {
            if (o.item_name[k] != item_name) continue;
            offset = o.offset[k];
            item_type = o.item_type[k];
            found = true;
        }
    }
    if (!type_found) {
        semantic_error(284, "Type '" + name + "' has not been declared, item '" + item_name + "'");
    } else if (!found && show_errors) {
        // The name shown for an object written in place is that of a user type it is.
        if (object_text)
            for (int k = 0; k < rd->gnum_user_defined_types; k++)
                if (rd->guser_defined_types[k].object_number == object_number) name = rd->guser_defined_types[k].type_name;
        semantic_error(232, "Type '" + name + "' does not contain an item '" + item_name + "'");
    }
}

std::string t_front::ni_make_type_map(const std::string& type) {
    // The map of a simple type that no user type shadows is its letter.
    if (is_simple_text(type) && user_type_number(type) < 0) {
        static const std::string t_front::*const simple[] = {
            &t_front::token_text_int,    &t_front::token_text_decimal, &t_front::token_text_double,
            &t_front::token_text_string, &t_front::token_text_bool,    &t_front::token_text_binary,
            &t_front::token_text_date,   &t_front::token_text_time,    &t_front::token_text_datetime};
        for (size_t k = 0; k < std::size(simple); k++)
            if (same_text(type, this->*simple[k])) return std::string(1, "AEGIJKLMN"[k]);
    }
    if (auto known = type_maps.find(type); known != type_maps.end()) return known->second;
    make_map_obj_has_been_processed.assign(rd->gnum_object_types, 0);
    std::string map;
    make_type_map_worker(explode(type, ' ', kAllWords), map);
    type_maps.emplace(type, map);
    return map;
}

namespace {

// The hexadecimal code of one dimension: its eight little-endian bytes, upper-case, leading
// zeros removed.
std::string dimension_code(int_64 d) {
    static const char digits[] = "0123456789ABCDEF";
    std::string hex;
    for (int b = 0; b < 8; b++) {
        unsigned byte = static_cast<unsigned>((static_cast<uint64_t>(d) >> (8 * b)) & 0xFF);
        hex += digits[byte >> 4];
        hex += digits[byte & 15];
    }
    size_t first = hex.find_first_not_of('0');
    return first == std::string::npos ? "0" : hex.substr(first);
}

}  // namespace

void t_front::make_type_map_worker(std::vector<std::string> words, std::string& map) {
    if (!norv::limits::stack_room_left()) nesting_fatal(-1);
    // A user-defined type is always the last word; a non-object one is replaced by the words
    // of the type it stands for, followed to the end of the chain.
    for (int guard = 0; !words.empty() && guard <= rd->gnum_user_defined_types; guard++) {
        std::string underlying;
        const std::string& lastw = words.back();
        if (is_object_type_text(lastw) || !is_user_defined_type(lastw, underlying)) break;
        int named = user_type_number(lastw);
        int object_number = rd->guser_defined_types[named].is_object ? rd->guser_defined_types[named].object_number : -1;
        if (object_number >= 0) {
            words.back() = object_type_text(object_number);
            break;
        }
        std::vector<std::string> tail = explode(standing_for(lastw), ' ', kAllWords);
        words.pop_back();
        words.insert(words.end(), tail.begin(), tail.end());
    }
    static const struct {
        std::string t_front::*keyword;
        char letter;
    } letters[] = {{&t_front::token_text_int, 'A'},    {&t_front::token_text_decimal, 'E'},
                   {&t_front::token_text_double, 'G'}, {&t_front::token_text_string, 'I'},
                   {&t_front::token_text_bool, 'J'},   {&t_front::token_text_binary, 'K'},
                   {&t_front::token_text_date, 'L'},   {&t_front::token_text_time, 'M'},
                   {&t_front::token_text_datetime, 'N'}, {&t_front::token_text_general, 'Q'}};
    size_t i = 0;
    while (i < words.size()) {
        const std::string& w = words[i];
        if (is_object_type_text(w)) {
            int n = object_number_of_text(w);
            map += '<';
            if (n >= 0 && n < rd->gnum_object_types && !make_map_obj_has_been_processed[n]) {
                make_map_obj_has_been_processed[n] = 1;
                const t_object_types& o = rd->gobject_types[n];
                for (int k = 0; k < o.num_items; k++) make_type_map_worker(explode(o.item_type[k], ' ', kAllWords), map);
            }
            map += '>';
            i++;
            continue;
        }
        if (w == token_text_link) {
            map += 'O';
            i += 2;
            continue;
        }
        if (w == token_text_resizable) {
            map += 'P';
            i += 3;
            continue;
        }
        if (w == token_text_array) {
            map += '-';
            for (i++; i < words.size() && words[i] != token_text_of; i++) {
                if (words[i] == "[" || words[i] == "]" || words[i] == ",") continue;
                map += dimension_code(std::strtoll(words[i].c_str(), nullptr, 10)) + "-";
            }
            i++;
            continue;
        }
        bool matched = false;
        for (const auto& l : letters) {
            if (w == this->*l.keyword) {
                map += l.letter;
                matched = true;
                break;
            }
        }
        (void)matched;
        i++;
    }
}

}  // namespace norvi
