// Type maps: the compact signature of a type that dynamic blocks carry and link checks compare
// byte for byte. One letter per simple type, "O" link, "Q" general, "P" resizable array,
// "-<hex dims>-" fixed array, "<...>" object ("<>" once the object is already spelled in this map).
#include <cstdio>
#include <cstdlib>

#include "decl_util.h"
#include "scanner.h"

namespace norvc {

using namespace declutil;

namespace {

struct MapBuilder {
    Compile &c;
    std::vector<bool> expanded;  // by object number: already spelled out in this map
    std::string map;

    char simple_letter(const std::string &w) const {
        const ScanState &s = c.scan;
        const std::string *spellings[] = {&s.token_text_int,      &s.token_text_short_int, &s.token_text_medium_int,
                                          &s.token_text_byte,     &s.token_text_decimal,   &s.token_text_float,
                                          &s.token_text_double,   &s.token_text_long_double, &s.token_text_string,
                                          &s.token_text_bool,     &s.token_text_binary,    &s.token_text_date,
                                          &s.token_text_time,     &s.token_text_datetime};
        for (int k = 0; k < 14; ++k) {
            if (w == *spellings[k]) return static_cast<char>('A' + k);
        }
        return 0;
    }

    void expand_object(int64 n) {
        map += '<';
        const ObjectType *o = object_type(c, n);
        if (o != nullptr && !expanded[n]) {
            expanded[n] = true;
            for (const ObjectMember &m : o->members) {
                if (m.member_type != "padding") add(m.member_type);
            }
        }
        map += '>';
    }

    // Appends the map of a type text (the recursive worker).
    void add(const std::string &text) {
        if (text.empty()) return;  // a type that failed to parse, already reported
        check_type_walk_room(c);
        std::vector<std::string> words = split_words(text);
        std::size_t pos = 0;
        // A chain of user types standing for one another ends in a non-user text or repeats:
        // the bound keeps a faulty table from looping.
        std::size_t user_steps = 0;
        while (pos < words.size()) {
            const std::string w = words[pos];
            if (pos + 1 == words.size()) {
                int64 n = 0;
                if (object_number_of(w, n)) {
                    expand_object(n);
                    ++pos;
                    continue;
                }
                if (const UserDefinedType *u = find_user_type(c, w)) {
                    if (u->is_object) {
                        expand_object(u->object_number);
                        ++pos;
                        continue;
                    }
                    if (++user_steps > c.decl.user_types.size()) break;
                    words = split_words(u->stands_for);
                    pos = 0;
                    continue;
                }
            }
            if (char letter = simple_letter(w)) {
                map += letter;
                ++pos;
            } else if (w == c.scan.token_text_link) {
                map += 'O';
                pos += 2;
            } else if (w == c.scan.token_text_resizable) {
                map += 'P';
                pos += 3;
            } else if (w == c.scan.token_text_general) {
                map += 'Q';
                ++pos;
            } else if (w == c.scan.token_text_array) {
                map += '-';
                ++pos;
                while (pos < words.size() && words[pos] != c.scan.token_text_of) {
                    const std::string &d = words[pos++];
                    if (d == "[" || d == "]" || d == ",") continue;
                    char hex[32];
                    std::snprintf(hex, sizeof hex, "%llX-", std::strtoull(d.c_str(), nullptr, 10));
                    map += hex;
                }
                ++pos;
            } else {
                // Only a compiler fault produces such a word; it is counted like any diagnostic.
                std::printf("Unrecognised type error in make_type_map: %s\n", w.c_str());
                c.scan.gerror_occured = true;
                ++pos;
            }
        }
    }
};

}  // namespace

std::string make_type_map(Compile &c, const std::string &type1) {
    MapBuilder b{c, std::vector<bool>(c.decl.object_types.size(), false), {}};
    b.add(type1);
    return std::move(b.map);
}

}  // namespace norvc
