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
        {"token_text,var,162\r\n", true, "var", 162},           // CR stops the number
        {"token_text,var,162", true, "var", 162},               // last line without line end
        {"token_text, var,162\n", true, " var", 162},           // field kept exactly
        {"token_text,plus,  +7x\n", true, "plus", 7},           // atol: blanks, sign, digits
        {"token_text,neg,-3\n", true, "neg", -3},
        {"token_text,none,abc\n", true, "none", 0},             // no digits reads 0
        {"token_text,,5\n", true, "", 5},                       // empty keyword: caller decides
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

TEST(KeywordFile, ReadsLinesInOrderAndReportsMissingFile) {
    const std::string path = testing::TempDir() + "kw_test.norvlanguage";
    {
        std::ofstream f(path, std::ios::binary);
        f << "comment line\ntoken_text,int,128\r\ntoken_text,entier,128\ntoken_text,x,7";
    }
    std::vector<norv::KeywordLine> lines;
    ASSERT_TRUE(norv::read_keyword_file(path, lines));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].keyword, "int");
    EXPECT_EQ(lines[1].keyword, "entier");
    EXPECT_EQ(lines[1].code, norv::TOK_INT);
    EXPECT_EQ(lines[2].code, norv::TOK_PLUS);
    std::remove(path.c_str());
    EXPECT_FALSE(norv::read_keyword_file(path + ".missing", lines));
}

TEST(Tokens, NamesComeFromTheOneTable) {
    EXPECT_EQ(norv::token_name(norv::TOK_HASH_ELSE), "TOK_HASH_ELSE");
    EXPECT_EQ(norv::token_name(162), "TOK_VAR");
    EXPECT_TRUE(norv::token_name(12).empty());
}

}  // namespace
