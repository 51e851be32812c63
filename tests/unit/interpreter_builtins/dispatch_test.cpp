// The dispatch: unassigned numbers, argument order from stack 2, narrow results, and the
// check that stdlib.norvh's interpreter section declares exactly the table.
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include "calls.h"

namespace norvi::test {
namespace {

TEST(DispatchDeathTest, UnassignedNumbersStop) {
    for (int number : {0, 126, 132, 133, 263, 326, 339, -1}) {
        SCOPED_TRACE(number);
        EXPECT_EXIT(
            {
                stdout_to_stderr();
                call(number, {});
            },
            testing::ExitedWithCode(1), "^Unrecognised builtin function number\\.$");
    }
}

TEST(Dispatch, TableHoldsExactlyTheAssignedNumbers) {
    const builtins::t_builtin* table = builtins::builtin_table();
    int assigned = 0;
    for (int n = 0; n <= builtins::MAX_BUILTIN_NUMBER; ++n) {
        bool expected = n != 0 && n != 126 && n != 132 && n != 133 && n != 263 && n != 326;
        EXPECT_EQ(table[n].name != nullptr, expected) << n;
        if (table[n].name != nullptr) {
            EXPECT_EQ(table[n].number, n);
            ++assigned;
        }
    }
    EXPECT_EQ(assigned, 333);
}

// A string variable passed where a built-in only reads a text lends its record to the slot:
// a wrong bit would let a built-in that keeps or changes the text share a variable's record.
TEST(Dispatch, TextReadersByArgumentFromTheLast) {
    struct t_case {
        int number;  // smid 25 "s i i", slength 21 "s", sreplace 33 "s s s", fopen 1 "s i &b"
        int k;
        bool reads;
    };
    const t_case cases[] = {{25, 2, true},  {25, 1, false}, {25, 0, false}, {21, 0, true},  {33, 0, true},
                            {33, 1, true},  {33, 2, true},  {1, 2, false},  {1, 0, false},  {21, 1, false},
                            {21, -1, false}, {-1, 0, false}};
    for (const t_case& c : cases)
        EXPECT_EQ(builtins::builtin_reads_text(c.number, c.k), c.reads) << c.number << " argument " << c.k;
}

TEST(Dispatch, ArgumentsInDeclarationOrder) {
    // smid reads text, start, n: swapped entries would give another part.
    EXPECT_EQ(text_of(call(25, {S("abcdef"), I(1), I(3)})), "bcd");
}

}  // namespace
}  // namespace norvi::test

namespace norvi::test {
namespace {

// The kind letters of a declared type, as the table writes them.
std::string kind_of_type(std::string type) {
    static const std::map<std::string, std::string> kinds = {
        {"int", "i"}, {"short_int", "h"}, {"medium_int", "m"}, {"byte", "y"}, {"bool", "b"},
        {"decimal", "d"}, {"double", "n"}, {"float", "f"}, {"long_double", "l"}, {"link to general", "p"},
        {"string", "s"}, {"date", "D"}, {"time", "T"}, {"datetime", "X"}, {"binary", "B"},
        {"resizable array of int", "Ai"}, {"resizable array of string", "As"},
        {"resizable array of double", "An"}, {"void", "-"},
        // The database handles (stdlib.norvh): query numbers and row handles are ints.
        {"db_query_result", "i"}, {"db_row", "i"}, {"db_connection", "p"}};
    std::string ref;
    if (type.rfind("ref ", 0) == 0) {
        ref = "&";
        type = type.substr(4);
    }
    auto it = kinds.find(type);
    return it == kinds.end() ? "?" + type : ref + it->second;
}

// A table kind and a declared kind agree: "A" takes any array, "-" (unused) any type.
bool kinds_agree(const std::string& table, const std::string& declared) {
    if (table == declared) return true;
    std::string t = table, d = declared;
    if (t[0] == '&' && d[0] == '&') t = t.substr(1), d = d.substr(1);
    return (t == "A" && d[0] == 'A') || (t == "-" && d[0] != '&' && d[0] != '?');
}

TEST(Dispatch, StdlibHeaderDeclaresEveryBuiltinOnceWithItsKinds) {
    std::ifstream in(NORV_STDLIB_HEADER);
    ASSERT_TRUE(in) << NORV_STDLIB_HEADER;
    std::stringstream whole;
    whole << in.rdbuf();
    std::string text = whole.str();
    size_t from = text.find("#if interpreter");
    ASSERT_NE(from, std::string::npos);
    text = text.substr(from, text.find("#end", from) - from);

    const std::regex decl(R"(<< builtin (-?\d+) >> function (.+?) (\w+)\(([^)]*)\);)");
    const std::regex param(R"(\s*(.+) \w+\s*)");
    const builtins::t_builtin* table = builtins::builtin_table();
    std::map<int, int> seen;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), decl); it != std::sregex_iterator(); ++it) {
        const std::smatch& m = *it;
        int number = std::stoi(m[1]);
        SCOPED_TRACE(m.str());
        ++seen[number];
        ASSERT_TRUE(number >= 0 && number <= builtins::MAX_BUILTIN_NUMBER && table[number].name != nullptr);
        const builtins::t_builtin& row = table[number];
        EXPECT_EQ(m[3].str(), row.name);
        EXPECT_TRUE(kinds_agree(row.result, kind_of_type(m[2]))) << row.result;
        std::vector<std::string> declared, expected;
        std::stringstream ps(m[4].str()), ks(row.args);
        for (std::string p; std::getline(ps, p, ',');) {
            std::smatch pm;
            ASSERT_TRUE(std::regex_match(p, pm, param)) << p;
            declared.push_back(kind_of_type(pm[1]));
        }
        for (std::string k; ks >> k;) expected.push_back(k);
        ASSERT_EQ(declared.size(), expected.size());
        for (size_t k = 0; k < expected.size(); ++k)
            EXPECT_TRUE(kinds_agree(expected[k], declared[k])) << "argument " << k + 1;
    }
    int assigned = 0;
    for (int n = 0; n <= builtins::MAX_BUILTIN_NUMBER; ++n) {
        if (table[n].name == nullptr) continue;
        ++assigned;
        EXPECT_EQ(seen[n], 1) << "builtin " << n << " " << table[n].name;
    }
    EXPECT_EQ(seen.size(), static_cast<size_t>(assigned));
}

}  // namespace
}  // namespace norvi::test
