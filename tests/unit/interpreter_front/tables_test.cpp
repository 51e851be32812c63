// The front end's small text tools: the keyword table (later spelling wins, growth, misses),
// the in-place text compare and the word joiner.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "front.h"

namespace norvi {
namespace {

// Growing has to carry every earlier spelling over, so the words are looked up in a second loop,
// after the last set(), and not each one right after it is stored.
TEST(KeywordTable, FindsEverySpellingAfterGrowing) {
    t_keyword_table table;
    table.clear();
    // A lookup in a table without entries must end with a null pointer, not search on for a free
    // slot or a match.
    EXPECT_EQ(table.find("if"), nullptr);
    // Far more spellings than the first slots hold, names alike in length and outer bytes.
    std::vector<std::string> words;
    for (int k = 0; k < 3000; k++) words.push_back("k" + std::to_string(k) + "z");
    for (size_t k = 0; k < words.size(); k++) table.set(words[k], static_cast<int>(k));
    for (size_t k = 0; k < words.size(); k++) {
        const int* tok = table.find(words[k]);
        ASSERT_NE(tok, nullptr) << words[k];
        EXPECT_EQ(*tok, static_cast<int>(k));
    }
    // Near misses: the first number not stored, a capital letter, a word cut short by one byte and
    // one with a byte too many. A match on a prefix or one that ignores case would find them.
    for (const char* miss : {"k", "kz", "k3000z", "K1z", "k1", "", "k12zz"}) EXPECT_EQ(table.find(miss), nullptr) << miss;
}

TEST(KeywordTable, LaterSpellingKeepsLaterCodeAndClearForgets) {
    t_keyword_table table;
    table.clear();
    table.set("number", 114);
    table.set("double", 114);
    // Setting a spelling again replaces its code, 114 by 83, while "double", which had the same
    // code, keeps its own entry.
    table.set("number", 83);
    ASSERT_NE(table.find("number"), nullptr);
    EXPECT_EQ(*table.find("number"), 83);
    EXPECT_EQ(*table.find("double"), 114);
    table.clear();
    EXPECT_EQ(table.find("number"), nullptr);
}

TEST(SameText, ComparesEveryByteOfEveryLength) {
    // Changing one byte at each position of each length up to 40 catches a compare that takes
    // several bytes at a time and skips some at the end.
    for (size_t n = 0; n <= 40; n++) {
        std::string a(n, 'x');
        for (size_t k = 0; k < n; k++) a[k] = static_cast<char>('a' + k % 26);
        // The copy has its own storage, so equality cannot come from comparing addresses.
        EXPECT_TRUE(same_text(a, std::string(a)));
        EXPECT_FALSE(same_text(a, a + "y"));
        for (size_t k = 0; k < n; k++) {
            std::string b = a;
            // The texts are made of the letters a to z, so "#" differs from whatever byte it
            // replaces.
            b[k] = '#';
            EXPECT_FALSE(same_text(a, b)) << n << " " << k;
        }
    }
}

TEST(JoinWords, OneBlankBetweenEachPairEvenAroundEmptyWords) {
    struct Case {
        std::vector<std::string> words;
        std::string joined;
    } cases[] = {{{"link", "to", "thing"}, "link to thing"},
                 {{"resizable", "array", "of", ""}, "resizable array of "},
                 {{"", "a", "", "b"}, " a  b"},
                 {{"one"}, "one"}};
    for (const Case& c : cases) {
        // The words are passed as a braced list, whose length is fixed in the source, so each
        // length used in the table, 1, 3 and 4, has its own call. A case of another length needs a
        // branch here.
        std::string joined = c.words.size() == 1 ? join_words({c.words[0]})
                             : c.words.size() == 3 ? join_words({c.words[0], c.words[1], c.words[2]})
                                                   : join_words({c.words[0], c.words[1], c.words[2], c.words[3]});
        EXPECT_EQ(joined, c.joined);
    }
}

}  // namespace
}  // namespace norvi
