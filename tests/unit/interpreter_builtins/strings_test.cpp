// String built-ins through the dispatch: parts, search, case, trim, replace, splits, codes.
#include "calls.h"

namespace norvi::test {
namespace {

// The names count up from SLENGTH at 21 to SINT_TO_CHAR at 38, so their order here is part of the
// test: swapping two names makes the rows call the wrong built-ins.
enum { SLENGTH = 21, SLEFT, SRIGHT, SRIGHT_FROM_POS, SMID, SCHAR, STOUPPER, STOLOWER, SCASEIEQ, SSEARCH,
       SRSEARCH, STRIM, SREPLACE, SEXPLODE, SEXPLODE_WHITESPACE, SEXPLODE_CSV, SCHAR_TO_INT, SINT_TO_CHAR };

TEST(StringBuiltins, TextResults) {
    struct Case { int number; std::vector<Arg> args; std::string expected; };
    const std::string long_new(600, 'x');
    // Lengths and positions count characters, not bytes: the left 2 of "héllo" is "hé", three
    // bytes in UTF-8. Case changes touch ASCII letters only, so ß and À stay. Replacement runs
    // left to right without overlap, turning "aaa" into "ba", and an empty search text changes
    // nothing. The code of é is its UTF-8 bytes with the first one lowest: 0xC3 + 0xA9 * 256 =
    // 43459.
    const Case cases[] = {
        {SLEFT, {S("abc"), I(5)}, "abc"},
        {SLEFT, {S("abc"), I(0)}, ""},
        {SLEFT, {S("héllo"), I(2)}, "hé"},
        {SRIGHT, {S("héllo"), I(4)}, "éllo"},
        {SRIGHT, {S("abc"), I(9)}, "abc"},
        {SRIGHT_FROM_POS, {S("abc"), I(3)}, ""},
        {SRIGHT_FROM_POS, {S("abc"), I(1)}, "bc"},
        {SMID, {S("abc"), I(1), I(10)}, "bc"},
        {SMID, {S("abcdef"), I(2), I(2)}, "cd"},
        {SCHAR, {S("abc"), I(3)}, ""},
        {SCHAR, {S("aéc"), I(1)}, "é"},
        {STOUPPER, {S("straße")}, "STRAßE"},
        {STOLOWER, {S("ÀBC")}, "Àbc"},
        {STRIM, {S(" \t a b \r\n")}, "a b"},
        {STRIM, {S("   ")}, ""},
        {SREPLACE, {S("aaa"), S("aa"), S("b")}, "ba"},
        {SREPLACE, {S("a"), S("a"), S(long_new)}, long_new},
        {SREPLACE, {S("abc"), S(""), S("x")}, "abc"},
        {SINT_TO_CHAR, {I(65)}, "A"},
        {SINT_TO_CHAR, {I(43459)}, "é"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "built-in " << c.number << " -> " << c.expected);
        ni_var* r = nullptr;
        // The argument list is written out per count, and the default branch reads three
        // arguments, so a row needs one to three.
        switch (c.args.size()) {
            case 1: r = call(c.number, {c.args[0]}); break;
            case 2: r = call(c.number, {c.args[0], c.args[1]}); break;
            default: r = call(c.number, {c.args[0], c.args[1], c.args[2]}); break;
        }
        EXPECT_EQ(text_of(r), c.expected);
    }
}

TEST(StringBuiltins, NumberResults) {
    struct Case { int number; std::vector<Arg> args; int_64 expected; };
    // Positions start at 0 and count characters, so "llo" is found at 2 in "héllo" although it
    // starts at byte 3. An empty search text matches at the first place looked at: 0 from the
    // left, and 3, the length of "abc", from the right. A search in an integer answers -1 instead
    // of stopping the run.
    const Case cases[] = {
        {SLENGTH, {S("héllo")}, 5},
        {SLENGTH, {S("")}, 0},
        {SCASEIEQ, {S("ABC"), S("abc")}, 1},
        {SCASEIEQ, {S("abc"), S("abcd")}, 0},
        {SSEARCH, {S("banana"), S("na")}, 2},
        {SRSEARCH, {S("banana"), S("na")}, 4},
        {SSEARCH, {S("abc"), S("")}, 0},
        {SRSEARCH, {S("abc"), S("")}, 3},
        {SSEARCH, {S("ab"), S("abc")}, -1},
        {SSEARCH, {S("héllo"), S("llo")}, 2},
        {SSEARCH, {I(5), S("x")}, -1},
        {SCHAR_TO_INT, {S("A")}, 65},
        {SCHAR_TO_INT, {S("é")}, 43459},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "built-in " << c.number << " -> " << c.expected);
        ni_var* r = c.args.size() == 1 ? call(c.number, {c.args[0]}) : call(c.number, {c.args[0], c.args[1]});
        EXPECT_EQ(r->var_type, VAR_INT);
        EXPECT_EQ(r->ivalue, c.expected);
    }
}

TEST(StringBuiltins, Splits) {
    struct Case { int number; std::string text; std::string sep; int_64 size; std::vector<std::string> items; };
    // The splitters differ on empty items. SEXPLODE keeps each one, so "a,b," gives three items;
    // SEXPLODE_CSV keeps leading and inner ones but drops the one after a final separator, giving
    // two. SEXPLODE_WHITESPACE treats a run of blanks as one break and ignores blanks at the ends.
    const Case cases[] = {
        {SEXPLODE, "a,b,", ",", 5, {"a", "b", ""}},
        {SEXPLODE, ",,", ",", 5, {"", "", ""}},
        {SEXPLODE, "", ",", 5, {}},
        {SEXPLODE_WHITESPACE, "a b ", "", 5, {"a", "b"}},
        {SEXPLODE_WHITESPACE, " a  b", "", 5, {"a", "b"}},
        {SEXPLODE_CSV, "a,,b", ",", 5, {"a", "", "b"}},
        {SEXPLODE_CSV, "a,b,", ",", 5, {"a", "b"}},
        {SEXPLODE_CSV, "\"x,y\",z", ",", 5, {"x,y", "z"}},
        {SEXPLODE_CSV, ",a", ",", 5, {"", "a"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Slot arr;
        make_array(&arr.v, c.size);
        // The whitespace split takes no separator, so the array moves up to second place and the
        // row's sep is unused.
        ni_var* r = c.number == SEXPLODE_WHITESPACE ? call(c.number, {S(c.text), R(&arr.v)})
                                                    : call(c.number, {S(c.text), S(c.sep), R(&arr.v)});
        // A wrong count ends the test here, before the loop reads elements that the split may not
        // have filled.
        ASSERT_EQ(r->ivalue, static_cast<int_64>(c.items.size()));
        for (size_t k = 0; k < c.items.size(); ++k) EXPECT_EQ(element_text(&arr.v, k), c.items[k]);
        // With no items expected the loop above checks nothing, so the first element is read to
        // show that it is still empty.
        if (c.items.empty()) {
            EXPECT_EQ(element_text(&arr.v, 0), "");
        }
    }
}

TEST(StringBuiltinsDeathTest, Errors) {
    struct Case { int number; std::vector<Arg> args; std::string report; };
    // Each report is a regular expression searched for in the output, so a prefix with the error
    // number is enough. In smid() the start must be below the length: 3 fails for "abc", and so
    // does 0 for an empty string, even with a length of 0. Number 59 is shared with schar(), where
    // only the text tells the two apart.
    const Case cases[] = {
        {SLEFT, {S("abc"), I(-1)}, "Runtime error: 54: Negative length in sleft()."},
        {SRIGHT, {S("abc"), I(-1)}, "Runtime error: 55: Negative length in sright()."},
        {SRIGHT_FROM_POS, {S("abc"), I(-1)}, "Runtime error: 56: "},
        {SMID, {S("abc"), I(-1), I(1)}, "Runtime error: 57: "},
        {SMID, {S("abc"), I(0), I(-1)}, "Runtime error: 58: "},
        {SMID, {S("abc"), I(3), I(1)}, "Runtime error: 59: Start position exceeds string length in smid()."},
        {SMID, {S(""), I(0), I(0)}, "Runtime error: 59: "},
        {SCHAR, {S("abc"), I(-1)}, "Runtime error: 59: Negative position in schar()."},
        {SLENGTH, {I(3)}, "Runtime error: 161: "},
        {SEXPLODE, {S("a"), S(","), S("not an array")}, "Runtime error: 60: Variable type is not a resizable array in sexplode\\(\\). Call setsize."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.report);
        // The built-in ends the process, so it runs in a child. EXPECT_EXIT matches only standard
        // error, hence the redirect before the call.
        EXPECT_EXIT(
            {
                stdout_to_stderr();
                switch (c.args.size()) {
                    case 1: call(c.number, {c.args[0]}); break;
                    case 2: call(c.number, {c.args[0], c.args[1]}); break;
                    default: call(c.number, {c.args[0], c.args[1], c.args[2]}); break;
                }
            },
            testing::ExitedWithCode(1), c.report);
    }
}

TEST(StringBuiltinsDeathTest, FullArrayStopsAtTheItemThatDoesNotFit) {
    // Each text holds three items for an array of two. The error number depends on how the third
    // item ends: at a separator it is 61 or 64, at the end of the text 62 or 65. For the CSV split
    // either 67 or 68 is accepted.
    const struct { int number; const char* text; const char* error; } cases[] = {
        {SEXPLODE, "a,b,c", "Runtime error: 62: The number of items exceeds"},
        {SEXPLODE, "a,b,c,", "Runtime error: 61: The number of items exceeds"},
        {SEXPLODE_WHITESPACE, "a b c", "Runtime error: 65: "},
        {SEXPLODE_WHITESPACE, "a b c ", "Runtime error: 64: "},
        {SEXPLODE_CSV, "a,b,c", "Runtime error: 6[78]: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EXIT(
            {
                stdout_to_stderr();
                Slot arr;
                make_array(&arr.v, 2);
                if (c.number == SEXPLODE_WHITESPACE) call(c.number, {S(c.text), R(&arr.v)});
                else call(c.number, {S(c.text), S(","), R(&arr.v)});
            },
            testing::ExitedWithCode(1), c.error);
    }
}

}  // namespace
}  // namespace norvi::test
