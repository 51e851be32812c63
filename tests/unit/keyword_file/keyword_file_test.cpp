// Keyword-language lines: which lines define keywords, and how their codes are read.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "keyword_file.h"
#include "tokens.h"

namespace {

struct LineCase {
    const char *line;
    bool is_keyword;
    const char *keyword;
    std::int64_t code;
};

TEST(KeywordFile, LinesAndCodes) {
    const LineCase cases[] = {
        {"token_text,var,162\n", true, "var", 162},
        {"token_text,var,162\r\n", true, "var", 162},           // CR LF ends the line
        {"token_text,var,162", true, "var", 162},               // last line without line end
        {"token_text, var,162\n", true, " var", 162},           // field kept exactly
        {"token_text,plus,  +7 \t\n", true, "plus", 7},         // blanks and a sign around digits
        {"token_text,neg,-3\n", true, "neg", -1},               // no keyword code is negative
        {"token_text,zero,-0\n", true, "zero", 0},
        {"token_text,x,7x\n", true, "x", -1},                   // a code is digits only
        {"token_text,none,abc\n", true, "none", -1},
        {"token_text,none,\n", true, "none", -1},
        {"token_text,big,4294967461\n", true, "big", 4294967461},
        {"token_text,huge,1234567890123456789\n", true, "huge", -1},  // beyond 18 digits
        {"token_text,,5\n", true, "", 5},                       // empty keyword: the check refuses it
        {"token_text,a,1,2\n", false, "", 0},                   // four fields
        {"token_text,a\n", false, "", 0},                       // two fields
        {"TOKEN_TEXT,a,1\n", false, "", 0},                     // first field exact
        {"# comment\n", false, "", 0},
        {"\n", false, "", 0},
    };
    for (const LineCase &k : cases) {
        norv::KeywordLine out{};
        EXPECT_EQ(norv::parse_keyword_line(k.line, out), k.is_keyword) << k.line;
        if (k.is_keyword) {
            EXPECT_EQ(out.keyword, k.keyword) << k.line;
            EXPECT_EQ(out.code, k.code) << k.line;
        }
    }
}

TEST(KeywordFile, WordsThatCanBeKeywords) {
    for (const char *word : {"if", "_x", "x2", "f\xC3\xBCr", "gr\xC3\xB6\xC3\x9F" "e", "object_de"})
        EXPECT_EQ(norv::keyword_word_problem(word), "") << word;
    for (const char *word : {"", "6", "6x", ";", "{", "#if", "\"x\"", "a b", "a\tb", " a", "a-b", "a'b", "a$b",
                             "x\xFFy", "\xC3", "\xED\xA0\x80"})
        EXPECT_NE(norv::keyword_word_problem(word), "") << word;
}

// The English keyword file's lines, with one replaced, one added or one left out.
std::string english_file(const std::string &replace_line = "", const std::string &by = "") {
    std::string text = "comment line, with commas, and more\n";
    for (norv::TokenCode code = norv::kFirstKeywordCode; code <= norv::kLastKeywordCode; ++code) {
        std::string line = "token_text,kw" + std::to_string(code) + "," + std::to_string(code);
        if (line == replace_line) line = by;
        if (!line.empty()) text += line + "\n";
    }
    return text;
}

std::string load(const std::string &text, std::vector<norv::KeywordLine> &lines) {
    const std::string path = testing::TempDir() + "kw_test.norvlanguage";
    {
        std::ofstream f(path, std::ios::binary);
        f << text;
    }
    std::string problem = norv::load_keyword_file(path, lines);
    std::remove(path.c_str());
    return problem;
}

TEST(KeywordFile, AGoodFileGivesEveryCodeOneWord) {
    std::vector<norv::KeywordLine> lines;
    for (const std::string &text :
         {english_file(), "\xEF\xBB\xBF" + english_file(), english_file() + "token_text,kw100,100\r\n"}) {
        ASSERT_EQ(load(text, lines), "");
        ASSERT_EQ(lines.size(), 66u);
        EXPECT_EQ(lines[0].keyword, "kw100");
        EXPECT_EQ(lines[0].code, norv::TOK_AND);
        EXPECT_EQ(lines[0].line, 2);
        EXPECT_EQ(lines[65].code, norv::TOK_XOR);
    }
}

TEST(KeywordFile, ABadFileIsRefusedByNameAndLine) {
    struct BadCase {
        std::string text;
        std::string report;
    };
    const std::string xor_line = "token_text,kw165,165";
    const BadCase cases[] = {
        {english_file(xor_line, "token_text,,165"), "line 67: the keyword is empty."},
        {english_file(xor_line, "token_text,kw125,165"),
         "line 67: the keyword 'kw125' is given the code 165, and line 27 gives it the code 125"},
        {english_file() + "token_text,other,100\n",
         "line 68: the code 100 is given to 'other', and line 2 gives it to 'kw100'"},
        {english_file(xor_line, "token_text,kw165,4294967461"), "line 67: the code '4294967461' is not a keyword code"},
        {english_file(xor_line, "token_text,kw165,7"), "line 67: the code '7' is not a keyword code"},
        {english_file(xor_line, "token_text,k;w,165"), "line 67: the keyword 'k;w' cannot be scanned as a name"},
        {english_file(xor_line, "token_text,k\x01w,165"), "line 67: the keyword 'k\\x01w' cannot be scanned"},
        {english_file(xor_line, "token_text," + std::string(100, 'w') + " ,165"),
         "line 67: the keyword '" + std::string(40, 'w') + "...' cannot be scanned"},
        {english_file(xor_line, ""), "no line gives a keyword the code 165 (TOK_XOR)"},
        {"", "it has no keyword line"},
    };
    for (const BadCase &k : cases) {
        std::vector<norv::KeywordLine> lines;
        const std::string problem = load(k.text, lines);
        const std::string file = testing::TempDir() + "kw_test.norvlanguage";
        EXPECT_EQ(problem.rfind("Can't use source code language file: " + file + ": " + k.report, 0), 0u) << problem;
        EXPECT_TRUE(lines.empty());
    }
    std::vector<norv::KeywordLine> lines;
    EXPECT_EQ(norv::load_keyword_file(testing::TempDir() + "kw_missing.norvlanguage", lines).rfind(
                  "Can't open source code language file: ", 0),
              0u);
}

TEST(Tokens, NamesComeFromTheOneTable) {
    EXPECT_EQ(norv::token_name(norv::TOK_HASH_ELSE), "TOK_HASH_ELSE");
    EXPECT_EQ(norv::token_name(162), "TOK_VAR");
    EXPECT_TRUE(norv::token_name(12).empty());
}

}  // namespace
