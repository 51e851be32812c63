// Type texts, sizes, promotion and conversions, type maps, registers and the copy/free/init
// generators of the compiler's declaration area, on hand-built type tables.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "decl.h"

namespace norvc {
namespace {

// Checks what the compiler's declaration functions answer for type texts such as "array [ 3 ] of
// int", and the C code they generate. A test adds object and user types to the tables, calls the
// functions on the shared compile state c and compares exact texts, or the order of fragments
// within a longer text. Generated code addresses data through numbered registers, and several
// generators carry a pending offset, pos_inc, that the caller passes on from one call to the next.
class DeclTest : public ::testing::Test {
protected:
    // googletest builds a new fixture for each test, so register counts, cached sizes, the error
    // flag and changed keywords do not carry over.
    Compile c;

    // The keywords are plain data, which is why later tests can swap in French words. The file id
    // text set here reappears inside the generated calls that the tests look for.
    void SetUp() override {
        ScanState &s = c.scan;
        s.token_text_int = "int";
        s.token_text_short_int = "short_int";
        s.token_text_medium_int = "medium_int";
        s.token_text_byte = "byte";
        s.token_text_decimal = "decimal";
        s.token_text_float = "float";
        s.token_text_double = "double";
        s.token_text_long_double = "long_double";
        s.token_text_string = "string";
        s.token_text_bool = "bool";
        s.token_text_binary = "binary";
        s.token_text_date = "date";
        s.token_text_time = "time";
        s.token_text_datetime = "datetime";
        s.token_text_void = "void";
        s.token_text_array = "array";
        s.token_text_of = "of";
        s.token_text_to = "to";
        s.token_text_link = "link";
        s.token_text_general = "general";
        s.token_text_resizable = "resizable";
        s.token_text_object = "object";
        s.gsource_file_id_txt = "File: t.norv: Line number: 1";
        // Indexing creates the function entry; register counts are kept in it, so it must be set
        // before anything allocates a register.
        c.decl.current_function = &c.decl.functions["_norv_f"];
    }

    // Adds an object type with the given members laid out at the offsets given; returns its number.
    int64 add_object(const std::vector<ObjectMember> &members) {
        // The total is overwritten for each member, so the end of the last one counts: an int at 0
        // and a bool at 8 give 8 + 1 = 9. Members must therefore be listed in offset order.
        ObjectType o;
        o.members = members;
        for (const ObjectMember &m : members) o.total_size = m.member_offset + m.member_size;
        c.decl.object_types.push_back(o);
        // Sizes are cached by type text, so a change to the tables has to be announced before the
        // next query.
        c.decl.type_tables_changed();
        return static_cast<int64>(c.decl.object_types.size()) - 1;
    }
    // An object_number of -1 marks a type that is no object, such as a named array. The index is
    // taken before the push, when the table's size equals the position the new entry will get.
    void add_user_type(const std::string &name, const std::string &definition, int64 size, int64 object_number) {
        c.decl.user_type_index[name] = static_cast<int64>(c.decl.user_types.size());
        c.decl.user_types.push_back(
            UserDefinedType{name, size, object_number >= 0, object_number, definition, definition, 1, false});
        c.decl.type_tables_changed();
    }
    // The text by which an object type is named directly, without a user type.
    static std::string obj(int64 n) { return "_norvsys_object_" + std::to_string(n); }
};

TEST_F(DeclTest, SizesOfTypeTexts) {
    // The bool ends the object at 9 bytes with no padding added, so an array of 100 points takes
    // 900.
    const int64 point = add_object({{"int", "x", 8, 0}, {"bool", "b", 1, 8}});
    add_user_type("point", obj(point), 9, point);
    add_user_type("vec", "array [ 3 ] of int", 24, -1);
    // Fixed arrays multiply out: [ 3 4 ] of int is 3 * 4 * 8 = 96, and 2 arrays of 3 short_int are
    // 2 * 3 * 2 = 12. A resizable array is 152 whatever its elements are, because its data lives
    // elsewhere.
    const struct { const char *type; int64 size; } cases[] = {
        {"int", 8}, {"short_int", 2}, {"medium_int", 4}, {"byte", 1}, {"decimal", 8}, {"float", 4},
        {"double", 8}, {"long_double", 16}, {"bool", 1}, {"string", 152}, {"date", 152}, {"binary", 152},
        {"void", 0}, {"link to general", 8}, {"link to point", 8}, {"resizable array of string", 152},
        {"array [ 3 4 ] of int", 96}, {"array [ 2 ] of array [ 3 ] of short_int", 12},
        {"array [ 3 ] of string", 456}, {"array [ 100 ] of point", 900}, {"point", 9}, {"vec", 24},
        {"resizable array of array [ 4 ] of int", 152},
    };
    for (const auto &tc : cases) EXPECT_EQ(get_type_total_size(c, tc.type), tc.size) << tc.type;
    // Must come before the unknown type below, whose lookup returns 0 and sets this flag.
    EXPECT_FALSE(c.scan.gerror_occured);
    EXPECT_EQ(get_type_total_size(c, obj(point)), 9);
    EXPECT_EQ(get_type_total_size(c, "nosuch"), 0);
    EXPECT_TRUE(c.scan.gerror_occured);
}

TEST_F(DeclTest, ArrayAnatomy) {
    int64 indexes = 0, elements = 0;
    EXPECT_EQ(get_array_details(c, "array [ 3 4 ] of int", indexes, elements), (std::vector<int64>{3, 4}));
    EXPECT_EQ(indexes, 2);
    EXPECT_EQ(elements, 12);
    // Only the outer array is taken apart: two elements, not six. With [ 3 4 ] above, both
    // dimensions belong to one array and give 12.
    EXPECT_EQ(get_array_details(c, "array [ 2 ] of array [ 3 ] of int", indexes, elements), std::vector<int64>{2});
    EXPECT_EQ(elements, 2);
    EXPECT_EQ(get_array_element_size(c, "array [ 3 4 ] of int"), 8);
    // Cached results are keyed by the kind of question, an ampersand and the type text.
    EXPECT_EQ(c.decl.type_cache.at("element_size&array [ 3 4 ] of int"), 8);

    add_user_type("vec", "array [ 3 ] of int", 24, -1);
    // The type text is passed in and out: a user type's name is replaced by its definition while
    // the element type is returned. is_array_type below does no such expansion, so it denies that
    // vec is an array.
    std::string t = "vec";
    EXPECT_EQ(array_element_type(c, t), "int");
    EXPECT_EQ(t, "array [ 3 ] of int");
    t = "resizable array of array [ 2 ] of int";
    EXPECT_EQ(array_element_type(c, t), "array [ 2 ] of int");
    EXPECT_FALSE(is_array_type(c, "vec"));
    EXPECT_EQ(get_link_destination_type(c, "link to array [ 3 ] of int"), "array [ 3 ] of int");
    EXPECT_EQ(get_link_destination_type(c, "link to general"), "general");
}

// The words for array and of come from the scan state, while int keeps its spelling; the size is
// still 2 * 8 = 16.
TEST_F(DeclTest, FrenchSpellingOfOf) {
    c.scan.token_text_of = "de";
    c.scan.token_text_array = "tableau";
    std::string t = "tableau [ 2 ] de int";
    EXPECT_EQ(array_element_type(c, t), "int");
    EXPECT_EQ(get_type_total_size(c, t), 16);
}

TEST_F(DeclTest, CSpellings) {
    // The three spellings serve different places: the first ends in a space after a word but not
    // after a star, the second has no trailing space, and the third is the pointer type. A string
    // has no plain C type, so all three are empty.
    const struct { const char *type, *c_text, *txt2, *pointer; } cases[] = {
        {"int", "long int ", "long int", "long int *"},   {"decimal", "long int ", "long int", "long int *"},
        {"short_int", "short int ", "short int", "short int *"}, {"medium_int", "int ", "int", "int *"},
        {"byte", "char ", "char", "char *"},              {"bool", "char ", "char", "char *"},
        {"float", "float ", "float", "float *"},          {"double", "double ", "double", "double *"},
        {"long_double", "long double ", "long double", "long double *"},
        {"link to general", "char *", "char *", "char **"}, {"string", "", "", ""},
    };
    for (const auto &tc : cases) {
        EXPECT_EQ(c_type_text(c, tc.type), tc.c_text) << tc.type;
        EXPECT_EQ(c_type_text_txt2(c, tc.type), tc.txt2) << tc.type;
        EXPECT_EQ(c_type_text_pointer_to(c, tc.type), tc.pointer) << tc.type;
    }
}

TEST_F(DeclTest, PromotionTable) {
    const char *types[] = {"int", "short_int", "medium_int", "byte", "float", "double", "long_double"};
    // Row L, column R; not symmetric (int with float is float, float with int is double).
    const char *expected[7][7] = {
        {"int", "int", "int", "int", "float", "double", "long_double"},
        {"int", "short_int", "medium_int", "short_int", "float", "double", "long_double"},
        {"int", "medium_int", "medium_int", "medium_int", "float", "double", "long_double"},
        {"int", "short_int", "medium_int", "byte", "float", "double", "long_double"},
        {"double", "float", "double", "float", "float", "double", "long_double"},
        {"double", "double", "double", "double", "double", "double", "long_double"},
        {"long_double", "long_double", "long_double", "long_double", "long_double", "long_double", "long_double"},
    };
    for (int l = 0; l < 7; ++l) {
        for (int r = 0; r < 7; ++r) {
            // Fresh operand texts for each pair, since the call may rewrite them. Between these
            // seven types it must not: a + b still reading ab shows that neither side was wrapped,
            // and C's own conversions do the rest.
            std::string a = "a", b = "b";
            EXPECT_EQ(promote_numeric_type(c, types[l], types[r], a, b), expected[l][r]) << types[l] << " " << types[r];
            EXPECT_EQ(a + b, "ab");
        }
    }
    // Decimal needs explicit conversion calls, and the operand that changes type is the one
    // wrapped. Against a float the result is double, not float. An empty result means the two
    // types have no common one, and both texts are then left alone.
    const struct { const char *l, *r, *result, *left, *right; } decimal_cases[] = {
        {"decimal", "int", "decimal", "a", "_norvsys_conv_int_to_decimal( b)"},
        {"int", "decimal", "decimal", "_norvsys_conv_int_to_decimal( a)", "b"},
        {"decimal", "float", "double", "_norvsys_conv_decimal_to_double( a)", "b"},
        {"double", "decimal", "double", "a", "_norvsys_conv_decimal_to_double( b)"},
        {"decimal", "long_double", "long_double", "_norvsys_conv_decimal_to_long_double( a)", "b"},
        {"decimal", "string", "", "a", "b"},
        {"string", "string", "string", "a", "b"},
        {"string", "int", "", "a", "b"},
    };
    for (const auto &tc : decimal_cases) {
        std::string a = "a", b = "b";
        EXPECT_EQ(promote_numeric_type(c, tc.l, tc.r, a, b), tc.result) << tc.l << " " << tc.r;
        EXPECT_EQ(a, tc.left);
        EXPECT_EQ(b, tc.right);
    }
}

TEST_F(DeclTest, LinkCompatibility) {
    // A general link fits any link on either side, also inside resizable arrays or behind another
    // link, but two links to different named types do not fit. Both sides must be links at the
    // same depth: an array of point is no match for an array of links.
    const struct { const char *a, *b; bool fits; } cases[] = {
        {"link to general", "link to point", true},
        {"link to point", "link to general", true},
        {"link to circle", "link to point", false},
        {"resizable array of link to general", "resizable array of link to point", true},
        {"resizable array of link to general", "resizable array of point", false},
        {"link to link to general", "link to link to array [ 3 ] of int", true},
        {"int", "link to general", false},
    };
    for (const auto &tc : cases) EXPECT_EQ(is_compatible_link_types(c, tc.a, tc.b), tc.fits) << tc.a << " / " << tc.b;
    EXPECT_TRUE(is_compatible_types(c, "int", "double"));
    EXPECT_FALSE(is_compatible_types(c, "point", "link to point"));
}

TEST_F(DeclTest, ConversionTexts) {
    // Plain numbers get a C cast and decimals a runtime call. There is no separate call for float:
    // decimal to float uses the double one, and float to decimal likewise. Equal types and links
    // pass through unchanged.
    const struct { const char *from, *to, *text; } cases[] = {
        {"medium_int", "int", "( (long int) (x))"},
        {"int", "short_int", "( (short int) (x))"},
        {"decimal", "double", "_norvsys_conv_decimal_to_double( x)"},
        {"decimal", "float", "_norvsys_conv_decimal_to_double( x)"},
        {"decimal", "long_double", "_norvsys_conv_decimal_to_long_double( x)"},
        {"int", "decimal", "_norvsys_conv_int_to_decimal( x)"},
        {"float", "decimal", "_norvsys_conv_double_to_decimal( x)"},
        {"long_double", "decimal", "_norvsys_conv_long_double_to_decimal( x)"},
        {"link to general", "link to point", "x"},
        {"int", "int", "x"},
    };
    for (const auto &tc : cases) {
        std::string text = "x";
        generate_type_conversion_if_necessary(c, tc.from, tc.to, text);
        EXPECT_EQ(text, tc.text) << tc.from << " -> " << tc.to;
    }
    // Checked after the valid conversions and before the bad one. Decimal to string is refused by
    // setting this flag, with the text left as it was.
    EXPECT_FALSE(c.scan.gerror_occured);
    std::string text = "x";
    generate_type_conversion_if_necessary(c, "decimal", "string", text);
    EXPECT_EQ(text, "x");
    EXPECT_TRUE(c.scan.gerror_occured);  // 214
}

// The converted text needs a place to live, so the call takes string register 0 and names it as
// its first argument. A date passes through as it is and takes no register, which the final count
// of 1 confirms.
TEST_F(DeclTest, ConversionToStringTakesAStringRegister) {
    std::string text = "n";
    generate_conversion_to_string_if_necessary(c, 0, "int", text);
    EXPECT_EQ(text, "_norvsys_conv_int_to_string( _norvsys_register_s_0, n )");
    text = "d";
    generate_conversion_to_string_if_necessary(c, 0, "date", text);
    EXPECT_EQ(text, "d");
    EXPECT_EQ(c.decl.current_function->count(RegisterKind::s), 1);
}

TEST_F(DeclTest, TypeMaps) {
    // node contains links to itself, so its map would never end if the object were spelled out at
    // each mention. The second and later mentions are written as an empty pair of brackets.
    const int64 node = add_object({{"string", "key", 152, 0},
                                   {"link to general", "data", 8, 152},
                                   {"link to node", "left", 8, 160},
                                   {"link to node", "right", 8, 168}});
    add_user_type("node", obj(node), 176, node);
    const int64 sort = add_object({{"link to general", "a", 8, 0}, {"link to general", "b", 8, 8}, {"int", "n", 8, 16}});
    add_user_type("sort_record", obj(sort), 24, sort);
    const int64 money = add_object({{"decimal", "data", 8, 0}});
    // A user type can have a scalar definition and still own an object; its map is then that
    // object's, so a link to money gives O<E>.
    add_user_type("money", "decimal", 8, money);
    add_user_type("triple", "array [ 3 ] of double", 24, -1);
    const int64 pair = add_object({{"int", "a", 8, 0}, {"string", "s", 152, 8}});
    add_user_type("pair", obj(pair), 160, pair);
    // The same object twice, so the second mention is abbreviated to empty brackets.
    const int64 two = add_object({{"pair", "p", 160, 0}, {"pair", "q", 160, 160}});
    // Equal members but two different object numbers: abbreviation goes by the object, not its
    // shape, so both are spelled out.
    const int64 in1 = add_object({{"int", "a", 8, 0}, {"string", "s", 152, 8}});
    const int64 in2 = add_object({{"int", "a", 8, 0}, {"string", "s", 152, 8}});
    const int64 inline_two = add_object({{obj(in1), "p", 160, 0}, {obj(in2), "q", 160, 160}});
    // The padding fills bytes 1 to 7 so that the int starts at 8; it has no letter in the map.
    const int64 padded = add_object({{"bool", "b", 1, 0}, {"padding", "", 7, 1}, {"int", "i", 8, 8}});

    // Array sizes are written in hexadecimal, one for each dimension: 10 and 20 become A and 14,
    // 255 becomes FF and 1000 becomes 3E8.
    const struct { std::string type, map; } cases[] = {
        {"link to general", "OQ"},
        {"link to node", "O<IOQO<>O<>>"},
        {"link to sort_record", "O<OQOQA>"},
        {"link to array [ 10 20 ] of int", "O-A-14-A"},
        {"link to resizable array of string", "OPI"},
        {"link to money", "O<E>"},
        {"link to array [ 16 ] of double", "O-10-G"},
        {"link to triple", "O-3-G"},
        {"link to " + obj(two), "O<<AI><>>"},
        {"link to " + obj(inline_two), "O<<AI><AI>>"},
        {"array [ 1000 ] of string", "-3E8-I"},
        {"array [ 255 ] of int", "-FF-A"},
        {obj(padded), "<JA>"},
    };
    for (const auto &tc : cases) EXPECT_EQ(make_type_map(c, tc.type), tc.map) << tc.type;
    // Each call starts afresh: the object is spelled out again.
    EXPECT_EQ(make_type_map(c, "link to pair"), "O<AI>");
    EXPECT_EQ(make_type_map(c, "link to pair"), "O<AI>");
}

// The letters of a map stand for the meaning of a type, so the same type written with other
// keywords must give the same map.
TEST_F(DeclTest, TypeMapsIgnoreKeywordLanguage) {
    c.scan.token_text_link = "lien";
    c.scan.token_text_to = "vers";
    c.scan.token_text_general = "general_fr";
    EXPECT_EQ(make_type_map(c, "lien vers general_fr"), "OQ");
}

// Counts non-overlapping occurrences of needle.
int occurrences(const std::string &text, const std::string &needle) {
    int n = 0;
    // The search resumes behind each match, which makes the count non-overlapping. The needle must
    // not be empty, because then the position would never advance.
    for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size())) ++n;
    return n;
}

TEST_F(DeclTest, CopyOfAnObjectFlushesBetweenMembers) {
    const int64 o = add_object({{"int", "i", 8, 0}, {"string", "s", 152, 8}});
    std::string out;
    int64 pos_inc = 0;
    // Register 1 is the receiver and register 2 the sender. The scalar at offset 0 is copied first
    // and leaves 8 bytes pending; these must be added to both registers before copy_var, which
    // needs the string's real address. The 152 bytes of the string remain pending in pos_inc for
    // the caller.
    copy_data_type(c, 0, obj(o), 1, 2, out, pos_inc);
    const std::size_t scalar = out.find("*((_norvsys_unaligned_long *) _norvsys_register_p_1) = "
                                        "*((_norvsys_unaligned_long *) _norvsys_register_p_2);");
    const std::size_t flush = out.find("_norvsys_register_p_1 += 8;");
    const std::size_t string_copy = out.find("copy_var( (var *) _norvsys_register_p_1, (var *) _norvsys_register_p_2, "
                                             "\"File: t.norv: Line number: 1\" );");
    ASSERT_NE(scalar, std::string::npos);
    ASSERT_NE(flush, std::string::npos);
    ASSERT_NE(string_copy, std::string::npos);
    EXPECT_LT(scalar, flush);
    EXPECT_LT(flush, string_copy);
    EXPECT_EQ(occurrences(out, "_norvsys_register_p_2 += 8;"), 1);
    EXPECT_EQ(pos_inc, 152);

    out.clear();
    pos_inc = 0;
    // An array of plain numbers is copied whole, as 10 * 8 = 80 bytes, without a loop.
    copy_data_type(c, 0, "array [ 10 ] of int", 1, 2, out, pos_inc);
    EXPECT_EQ(out, "memcpy( _norvsys_register_p_1, _norvsys_register_p_2, 80 ); \n");
    EXPECT_EQ(pos_inc, 80);
}

TEST_F(DeclTest, ResizableCopyIsSafeOnItselfAndZeroFillsNewBlocks) {
    std::string out;
    int64 pos_inc = 0;
    // The generated code first checks that both sides are resizable arrays, and skips the work
    // when both registers hold the same address. New blocks come from the zero-filling allocator,
    // so string elements do not start with stray bytes; the plain one must not appear at all.
    copy_data_type(c, 0, "resizable array of string", 0, 1, out, pos_inc, CopyInto::program_values);
    EXPECT_NE(out.find("1135, \"Receiving variable is not a resizable array. Call 'setsize'.\""), std::string::npos);
    EXPECT_NE(out.find("1136, \"Sending variable is not a resizable array. Call 'setsize'.\""), std::string::npos);
    EXPECT_NE(out.find("if (_norvsys_register_p_0 != _norvsys_register_p_1)"), std::string::npos);
    EXPECT_NE(out.find("->datap = _malloc_initialised( "), std::string::npos);
    EXPECT_EQ(out.find("= _malloc( "), std::string::npos);
    // Just the array's own 152-byte record is stepped over, however many elements it has.
    EXPECT_EQ(pos_inc, 152);
    // Four walking registers were taken beyond the two the caller holds.
    EXPECT_EQ(c.decl.current_function->count(RegisterKind::p), 4);
}

TEST_F(DeclTest, FreeAndInitWalkMembersWithPendingOffsets) {
    // Numbers need no freeing and merely add to the pending offset. Int a makes it 8, which is
    // applied before s is freed; s and int b then make 152 + 8 = 160, applied before t; the 152 of
    // t stay pending.
    const int64 o = add_object(
        {{"int", "a", 8, 0}, {"string", "s", 152, 8}, {"int", "b", 8, 160}, {"string", "t", 152, 168}});
    std::string out;
    int64 pos_inc = 0;
    free_data_type(c, obj(o), 3, out, pos_inc);
    const std::size_t first = out.find("_norvsys_register_p_3 += 8;");
    const std::size_t second = out.find("_norvsys_register_p_3 += 160;");
    ASSERT_NE(first, std::string::npos);
    ASSERT_NE(second, std::string::npos);
    EXPECT_LT(first, second);
    EXPECT_EQ(occurrences(out, "free_curr_mem_1( (var *) _norvsys_register_p_3, "), 2);
    EXPECT_EQ(pos_inc, 152);

    // Neither numbers nor links are freed with the object that holds them, so no code is written,
    // yet pos_inc must still grow by 16.
    const int64 numbers = add_object({{"int", "a", 8, 0}, {"link to general", "l", 8, 8}});
    out.clear();
    pos_inc = 0;
    free_data_type(c, obj(numbers), 3, out, pos_inc);
    EXPECT_EQ(out, "");
    EXPECT_EQ(pos_inc, 16);

    const int64 mixed = add_object(
        {{"int", "a", 8, 0}, {"link to general", "l", 8, 8}, {"string", "s", 152, 16}, {"date", "d", 152, 168}});
    out.clear();
    pos_inc = 0;
    init_data_type(c, obj(mixed), 3, out, pos_inc);
    // The string is marked VAR_EMPTY before its text is set, so that the setter does not meet
    // whatever the memory held. A date starts as the null date rather than as an empty text.
    const char *in_order[] = {
        "*((_norvsys_unaligned_long *) _norvsys_register_p_3) = 0;",
        "_norvsys_register_p_3 += 8;",
        "*((_norvsys_unaligned_link *) _norvsys_register_p_3) = NULL;",
        "((var *) _norvsys_register_p_3)->var_type = VAR_EMPTY;",
        "_norvsys_var_set_s_u32( (var *)  _norvsys_register_p_3, u32_empty_string, true, ",
        "_norvsys_register_p_3 += 152;",
        "u32_null_date",
    };
    std::size_t at = 0;
    for (const char *piece : in_order) {
        // Each search starts where the previous fragment was found, so a fragment that appears too
        // early fails the test.
        at = out.find(piece, at);
        ASSERT_NE(at, std::string::npos) << piece;
    }
    EXPECT_EQ(pos_inc, 152);
}

// Freeing an array of numbers needs no code; starting one zeroes it with one memset at the
// array's own address (the pending offset is applied first).
TEST_F(DeclTest, FixedArraysOfNumbersAreZeroedNotFreed) {
    std::string out;
    int64 pos_inc = 0;
    free_data_type(c, "array [ 5 ] of int", 0, out, pos_inc);
    EXPECT_EQ(out, "");
    EXPECT_EQ(pos_inc, 40);
    // pos_inc is deliberately not reset after the free call: the 40 bytes left pending must be
    // applied before the memset, and the array's own 40 are pending afterwards.
    init_data_type(c, "array [ 5 ] of int", 0, out, pos_inc);
    const size_t step = out.find("_norvsys_register_p_0 += 40;");
    const size_t zero = out.find("memset( _norvsys_register_p_0, 0, 40 );");
    EXPECT_NE(step, std::string::npos);
    EXPECT_NE(zero, std::string::npos);
    EXPECT_LT(step, zero);
    EXPECT_EQ(pos_inc, 40);
    pos_inc = 0;
    free_data_type(c, "array [ 5 ] of string", 0, out, pos_inc);
    // Strings do need freeing, one element at a time. The loop itself moves the register by 152 on
    // each of its five rounds, so nothing is left pending.
    EXPECT_NE(out.find("for (_norvsys_register_i_0= 5; _norvsys_register_i_0 != 0; _norvsys_register_i_0--)"),
              std::string::npos);
    EXPECT_NE(out.find("_norvsys_register_p_0 += 152;"), std::string::npos);
    EXPECT_EQ(pos_inc, 0);
}

// Runs f with the line writer going to a temporary file and returns what it wrote.
template <typename F>
std::string written(Compile &c, F f) {
    std::FILE *fp = std::tmpfile();
    c.scan.fp_output_program = fp;
    c.scan.indent_level = -1;  // no tabs
    f();
    // The position after writing gives the length of the text, so it has to be read before the
    // rewind.
    std::string text(static_cast<std::size_t>(std::ftell(fp)), '\0');
    std::rewind(fp);
    EXPECT_EQ(std::fread(text.data(), 1, text.size(), fp), text.size());
    std::fclose(fp);
    // The file is closed by now; clearing the pointer keeps a later call from writing to it.
    c.scan.fp_output_program = nullptr;
    return text;
}

TEST_F(DeclTest, RegisterDeclarationsFollowHighWaterCounts) {
    FunctionDetails &f = *c.decl.current_function;
    EXPECT_EQ(alloc_register(c, "int"), 0);
    EXPECT_EQ(alloc_register(c, "int"), 1);
    // The reset makes numbers available again but keeps the highest count reached. Two int
    // registers were in use at once, so two are declared although the next allocation gets number
    // 0.
    reset_statement_registers(c);
    EXPECT_EQ(alloc_register(c, "int"), 0);  // reused after the statement reset
    EXPECT_EQ(f.count(RegisterKind::i), 2);
    // Each number has a register of its own C type (a byte shares the char of a bool).
    EXPECT_EQ(register_kind_of(c, "short_int"), RegisterKind::si);
    EXPECT_EQ(register_kind_of(c, "medium_int"), RegisterKind::mi);
    EXPECT_EQ(register_kind_of(c, "byte"), RegisterKind::b);
    EXPECT_EQ(register_kind_of(c, "float"), RegisterKind::f);
    EXPECT_EQ(register_kind_of(c, "double"), RegisterKind::n);
    EXPECT_EQ(register_kind_of(c, "link to general"), RegisterKind::s);
    alloc_register(c, "float");
    alloc_register(c, "short_int");
    alloc_register(c, "medium_int");
    alloc_register(c, "byte");
    alloc_register_o(c, "array [ 3 ] of int", 24);
    const std::string text = written(c, [&] { declare_registers2(c, f); });
    // Declarations are grouped by register kind, not by order of allocation: the float was taken
    // before the byte but is declared after it. The aggregate register is zeroed right after its
    // declaration.
    EXPECT_EQ(text,
              "char _norvsys_register_o_0[24];\n"
              "memset( _norvsys_register_o_0, 0, 24);\n"
              "long int  _norvsys_register_i_0;\n"
              "long int  _norvsys_register_i_1;\n"
              "char  _norvsys_register_b_0;\n"
              "float  _norvsys_register_f_0;\n"
              "short int  _norvsys_register_si_0;\n"
              "int  _norvsys_register_mi_0;\n");
}

TEST_F(DeclTest, FreeRegistersReleasesStringsAndAggregateResults) {
    // With no registers in use nothing is written, and no pointer register is taken for a walk
    // that is not needed.
    EXPECT_EQ(written(c, [&] { free_registers(c, 0); }), "");
    EXPECT_EQ(c.decl.current_function->count(RegisterKind::p), 0);
    // Three registers of different needs: a string, an array of two strings (2 * 152 = 304 bytes)
    // and an array of two ints. The second is freed through pointer register 0, which is first set
    // to its start.
    alloc_register_s(c);
    alloc_register_o(c, "array [ 2 ] of string", 304);
    alloc_register_o(c, "array [ 2 ] of int", 16);
    const std::string text = written(c, [&] { free_registers(c, 0); });
    EXPECT_NE(text.find("\tfree_curr_mem_1( (var *) _norvsys_register_s_0, \"File: t.norv: Line number: 1\" );\n"),
              std::string::npos);
    EXPECT_NE(text.find("_norvsys_register_p_0 = _norvsys_register_o_0;\n"), std::string::npos);
    EXPECT_EQ(text.find("_norvsys_register_o_1"), std::string::npos);  // nothing to free in it
}

TEST_F(DeclTest, ReservedCNames) {
    for (const bool file_scope : {true, false}) {
        // A mix of C keywords, names of the C library and of the runtime, and a name with the
        // runtime's prefix. They are refused at file scope and inside functions alike, while the
        // ordinary names below are free in both.
        for (const char *name : {"char", "return", "var", "printf", "is_web_page", "_norvsys_x", "index", "VAR_EMPTY"}) {
            EXPECT_TRUE(is_c_reserved_name(c, name, file_scope)) << name;
        }
        for (const char *name : {"total", "x", "customer_name", "size"}) {
            EXPECT_FALSE(is_c_reserved_name(c, name, file_scope)) << name;
        }
    }
}

}  // namespace
}  // namespace norvc
