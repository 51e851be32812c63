// Keyword-language lines: which lines define keywords, and how their codes are read.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "keyword_file.h"
#include "tokens.h"

namespace {

// One input line and what parse_keyword_line should make of it. The keyword and the code are
// compared only when is_keyword is true; in the other rows they are fillers.
struct LineCase {
    const char *line;
    bool is_keyword;
    const char *keyword;
    // Wide enough for codes that would look valid if cut short: 4294967461 is 2^32 + 165 and would
    // read as 165 in 32 bits.
    std::int64_t code;
};

TEST(KeywordFile, LinesAndCodes) {
    // Parsing splits a line into fields and reads the number, but does not judge it: an empty
    // keyword or a code out of range still counts as a keyword line and is left to the later
    // check. Digits that do not fit in 64 bits read as -1; 18446744073709551716 is 2^64 + 100 and
    // would otherwise wrap round to 100, a real keyword code.
    const LineCase cases[] = {
        {"token_text,var,162\n", true, "var", 162},
        {"token_text,var,162\r\n", true, "var", 162},           // CR LF ends the line
        {"token_text,var,162", true, "var", 162},               // last line without line end
        {"token_text, var,162\n", true, " var", 162},           // field kept exactly
        {"token_text,plus,  +7 \t\n", true, "plus", 7},         // blanks and a sign around digits
        {"token_text,neg,-3\n", true, "neg", -3},
        {"token_text,zero,-0\n", true, "zero", 0},
        {"token_text,x,7x\n", true, "x", 7},                    // reading stops at the first non-digit
        {"token_text,and,100 // and\n", true, "and", 100},
        {"token_text,and,100\t# note\r\n", true, "and", 100},
        {"token_text,and,0000000000000000000000100\n", true, "and", 100},
        {"token_text,none,abc\n", true, "none", 0},              // no digits reads 0
        {"token_text,none,\n", true, "none", 0},
        {"token_text,big,4294967461\n", true, "big", 4294967461},
        {"token_text,big,1234567890123456789\n", true, "big", 1234567890123456789},
        {"token_text,huge,9223372036854775808\n", true, "huge", -1},  // too large for a code: never wrapped
        {"token_text,huge,18446744073709551716\n", true, "huge", -1},
        {"token_text,,5\n", true, "", 5},                       // empty keyword: the check refuses it
        {"token_text,a,1,2\n", false, "", 0},                   // four fields
        {"token_text,if,125 // if, the condition\n", false, "", 0},  // a note's comma makes a fourth
        {"token_text,si,125 // si, french\r\n", false, "", 0},
        {"token_text,a\n", false, "", 0},                       // two fields
        {"TOKEN_TEXT,a,1\n", false, "", 0},                     // first field exact
        {"# comment\n", false, "", 0},
        {"\n", false, "", 0},
    };
    for (const LineCase &k : cases) {
        // A fresh result for each line, so a field that the parser fails to set cannot pass on the
        // value of the line before.
        norv::KeywordLine out{};
        EXPECT_EQ(norv::parse_keyword_line(k.line, out), k.is_keyword) << k.line;
        if (k.is_keyword) {
            EXPECT_EQ(out.keyword, k.keyword) << k.line;
            EXPECT_EQ(out.code, k.code) << k.line;
        }
    }
}

TEST(KeywordFile, WordsThatCanBeKeywords) {
    // The last-but-one word is written as two literals because a \x escape takes in all hex digits
    // that follow, and the "e" is one. An empty result means that the word has no problem.
    for (const char *word : {"if", "_x", "x2", "f\xC3\xBCr", "gr\xC3\xB6\xC3\x9F" "e", "object_de"})
        EXPECT_EQ(norv::keyword_word_problem(word), "") << word;
    // The last three are not valid UTF-8: FF occurs in no encoded character, C3 alone lacks its
    // second byte, and ED A0 80 encodes a surrogate. The text of the problem is left open; it just
    // has to be there.
    for (const char *word : {"", "6", "6x", ";", "{", "#if", "\"x\"", "a b", "a\tb", " a", "a-b", "a'b", "a$b",
                             "x\xFFy", "\xC3", "\xED\xA0\x80"})
        EXPECT_NE(norv::keyword_word_problem(word), "") << word;
}

// The English keyword file's lines, with one replaced, one added or one left out.
std::string english_file(const std::string &replace_line = "", const std::string &by = "") {
    std::string text = "comment line, with commas, and more\n";
    for (norv::TokenCode code = norv::kFirstKeywordCode; code <= norv::kLastKeywordCode; ++code) {
        std::string line = "token_text,kw" + std::to_string(code) + "," + std::to_string(code);
        // The line to replace must be given in full as built above; any other text matches nothing
        // and the file stays whole. An empty replacement drops the line, and the lines after it
        // move up by one.
        if (line == replace_line) line = by;
        if (!line.empty()) text += line + "\n";
    }
    return text;
}

// The file a case is written to: one for each process, as the suite's tests run side by side.
std::string test_file() { return testing::TempDir() + "kw_test_" + std::to_string(getpid()) + ".norvlanguage"; }

// Writes the text to a file, has it loaded and removes it again. The returned text is the problem
// found, empty when the file was accepted.
std::string load(const std::string &text, std::vector<norv::KeywordLine> &lines) {
    const std::string path = test_file();
    {
        // The inner block closes the stream, so the whole text is written out before the loader
        // opens the file. Binary mode keeps the CR LF line ends and the byte order mark as the
        // cases give them.
        std::ofstream f(path, std::ios::binary);
        f << text;
    }
    std::string problem = norv::load_keyword_file(path, lines);
    std::remove(path.c_str());
    return problem;
}

TEST(KeywordFile, AGoodFileGivesEveryKeywordCodeAWord) {
    struct GoodCase {
        std::string text;
        std::size_t lines;  // keyword lines kept, in file order
        std::string last_word;
        norv::TokenCode last_code;
    };
    const std::string and_line = "token_text,kw100,100";
    // The file has 66 keyword lines, one for each code from 100 to 165. An added line is kept even
    // if it repeats another one exactly, hence 67. Codes outside that range are accepted for some
    // operators, here 7 and 62, and a note may follow the code as long as it holds no comma.
    const GoodCase cases[] = {
        {english_file(), 66, "kw165", norv::TOK_XOR},
        {"\xEF\xBB\xBF" + english_file(), 66, "kw165", norv::TOK_XOR},
        {english_file() + and_line + "\r\n", 67, "kw100", norv::TOK_AND},     // a line given twice exactly
        {english_file() + "token_text,et,100\n", 67, "et", norv::TOK_AND},     // two words for one code
        {english_file() + "token_text,plus,7\n", 67, "plus", norv::TOK_PLUS},  // a word for an operator
        {english_file(and_line, and_line + " // and\t# note") + "token_text,pt,62 .\n", 67, "pt", norv::TOK_DOT},
        {english_file(and_line, "token_text,kw100,0000000000000000000100"), 66, "kw165", norv::TOK_XOR},
    };
    for (const GoodCase &k : cases) {
        std::vector<norv::KeywordLine> lines;
        // A fatal check, like the one on the count, because the lines after them read the first
        // and last element and must not do so on an empty vector.
        ASSERT_EQ(load(k.text, lines), "") << k.text;
        ASSERT_EQ(lines.size(), k.lines);
        EXPECT_EQ(lines[0].keyword, "kw100");
        EXPECT_EQ(lines[0].code, norv::TOK_AND);
        EXPECT_EQ(lines[0].line, 2);
        EXPECT_EQ(lines.back().keyword, k.last_word);
        EXPECT_EQ(lines.back().code, k.last_code);
    }
}

TEST(KeywordFile, ABadFileIsRefusedByNameAndLine) {
    struct BadCase {
        std::string text;
        // The start of the report, after the common opening and the file name. It may stop early,
        // as only the beginning is compared.
        std::string report;
    };
    const std::string xor_line = "token_text,kw165,165";
    const BadCase cases[] = {
        {english_file(xor_line, "token_text,,165"), "line 67: the keyword is empty."},
        {english_file(xor_line, "token_text,kw125,165"),
         "line 67: the keyword 'kw125' is given the code 165, and line 27 gives it the code 125"},
        {english_file(xor_line, "token_text,kw165,4294967461"), "line 67: the code '4294967461' is not a keyword code"},
        {english_file(xor_line, "token_text,kw165,18446744073709551781"),
         "line 67: the code '18446744073709551781' is not a keyword code"},
        {english_file(xor_line, "token_text,kw165,166 #if"), "line 67: the code '166 #if' is not a keyword code"},
        {english_file(xor_line, "token_text,kw165,0"), "line 67: the code '0' is not a keyword code"},
        {english_file(xor_line, "token_text,kw165,11"), "line 67: the code '11' is not a keyword code"},
        {english_file(xor_line, "token_text,kw165,83"), "line 67: the code '83' is not a keyword code"},
        {english_file(xor_line, "token_text,kw165,-165"), "line 67: the code '-165' is not a keyword code"},
        {english_file(xor_line, "token_text,k;w,165"), "line 67: the keyword 'k;w' cannot be scanned as a name"},
        {english_file(xor_line, "token_text,k\x01w,165"), "line 67: the keyword 'k\\x01w' cannot be scanned"},
        {english_file(xor_line, "token_text," + std::string(100, 'w') + " ,165"),
         "line 67: the keyword '" + std::string(40, 'w') + "...' cannot be scanned"},
        {english_file(xor_line, ""), "no line gives a keyword the code 165 (TOK_XOR)"},
        // A line of more than three fields is passed over; the report names it.
        {english_file(xor_line, "token_text,kw165,165 // exclusive, or"),
         "no line gives a keyword the code 165 (TOK_XOR): each of the codes 100 to 165 needs one (line 67 gives it, "
         "but has more than three fields, and such a line is passed over: a note after the code may not hold a "
         "',')."},
        {"", "it has no keyword line"},
    };
    for (const BadCase &k : cases) {
        std::vector<norv::KeywordLine> lines;
        const std::string problem = load(k.text, lines);
        const std::string file = test_file();
        // rfind with position 0 looks at the start alone, so this asks whether the problem begins
        // with the expected text.
        EXPECT_EQ(problem.rfind("Can't use source code language file: " + file + ": " + k.report, 0), 0u) << problem;
        // A refused file must hand over nothing, although 65 or more of its lines may have been
        // good.
        EXPECT_TRUE(lines.empty());
    }
    std::vector<norv::KeywordLine> lines;
    // A file that cannot be opened gets a message of its own, distinct from the one for a file
    // with bad contents.
    EXPECT_EQ(norv::load_keyword_file(testing::TempDir() + "kw_missing.norvlanguage", lines).rfind(
                  "Can't open source code language file: ", 0),
              0u);
}

// A name is found by constant or by plain number alike; a number that stands for no token, such as
// 12, gives an empty name.
TEST(Tokens, NamesComeFromTheOneTable) {
    EXPECT_EQ(norv::token_name(norv::TOK_HASH_ELSE), "TOK_HASH_ELSE");
    EXPECT_EQ(norv::token_name(162), "TOK_VAR");
    EXPECT_TRUE(norv::token_name(12).empty());
}

}  // namespace
