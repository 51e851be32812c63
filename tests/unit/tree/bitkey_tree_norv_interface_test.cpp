// The Norv-callable tree wrappers, driven with var values as generated code passes them.
#include "bitkey_tree_norv_interface.h"
#include "exit_capture.h"
#include "test_var.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using norv_test::TestVar;

// Drives the tree functions that generated code calls, with keys passed as var records and trees,
// nodes and data passed as char pointers. The fixture gives each test a new tree in 4-byte
// character mode and frees it afterwards. The tests insert, search, walk and delete through the
// wrappers and compare the results with exact key bytes and data addresses. Calls that end the
// program go through run_captured, which hands back the exit status and the printed text for
// checking.
class TreeWrappers : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The character mode is global state, so it is set again for each test before a key is
        // built. The key bytes the tests expect count on 4 bytes per character.
        _norvsys_ascii_only = 0;
        _norvsys_bytes_per_char = 4;
        tree = _norv_c_bst_init(0, const_cast<char *>(""));
    }
    // A test that needs a freed tree makes one of its own, so the tree freed here is still live.
    void TearDown() override { _norv_bst_free(tree, src); }
    char *tree = nullptr;
    // A writable array, because the wrappers take the source text as char *; a string literal
    // would need the cast seen in SetUp.
    char src[1] = "";
};

// Collects the key bytes of a whole walk. A nonzero `ascending` starts at the smallest key and
// zero at the largest; the null link after the last item ends the loop, so an empty tree gives an
// empty vector.
std::vector<std::string> keys_in_order(char *tree, char ascending, char *src)
{
    std::vector<std::string> keys;
    for (char *n = _norv_bst_tree_first_item2(tree, ascending, src); n; n = _norv_bst_tree_next_item2(n, ascending, src)) {
        TestVar k;
        // The node link itself is passed, cast to var *; it is not a var that holds the link.
        _norv_bst_get_key(&k.v, reinterpret_cast<var *>(n), src);
        // bytes() goes by the stored length, so the zero bytes inside 4-byte cells are kept.
        keys.push_back(k.bytes());
    }
    return keys;
}

// A string key is the bytes of its cells: "ab" becomes an 8-byte key and "é" a 4-byte one. An
// insert answers 0 for a new key and 1 for a key that is already there.
TEST_F(TreeWrappers, StringKeysAreTheirCellBytes)
{
    int a = 1, b = 2;
    TestVar ka("é"), kb("ab");
    EXPECT_EQ(_norv_bst_insert_s(tree, &ka.v, reinterpret_cast<char *>(&a), src), 0);
    EXPECT_EQ(_norv_bst_insert_s(tree, &kb.v, reinterpret_cast<char *>(&b), src), 0);
    EXPECT_EQ(_norv_bst_insert_s(tree, &kb.v, reinterpret_cast<char *>(&b), src), 1);
    // Three inserts of two different keys give 2 unique items and 3 in total.
    EXPECT_EQ(_norv_bst_unique_items_in_tree(tree, src), 2);
    EXPECT_EQ(_norv_bst_total_items_in_tree(tree, src), 3);
    // The cell of "é" holds its UTF-8 bytes C3 A9 padded with zeros, so it sorts after "ab", which
    // starts with 0x61. The lengths are given because a C string would end at the first zero byte.
    const std::vector<std::string> ascending = {std::string("a\0\0\0b\0\0\0", 8), std::string("\xC3\xA9\0\0", 4)};
    EXPECT_EQ(keys_in_order(tree, 1, src), ascending);
    EXPECT_EQ(keys_in_order(tree, 0, src), std::vector<std::string>(ascending.rbegin(), ascending.rend()));

    // The same bytes as a binary key find the string's item; the found flag is one byte.
    TestVar bin(TestVar::Binary{ascending[0]});
    // The search writes to the middle byte. The x on either side is a guard: a flag written as an
    // int would overwrite the last one.
    char flag[3] = {'x', 'x', 'x'};
    EXPECT_EQ(_norv_bst_search_b(tree, &bin.v, flag + 1, src), reinterpret_cast<char *>(&b));
    EXPECT_EQ(std::string(flag, 3), std::string("x\x01x", 3));
    EXPECT_EQ(_norv_bst_key_is_in_tree_b(reinterpret_cast<unsigned char *>(tree), &bin.v, src), 1);
    // "ab" is the smaller key, so the ascending walk starts at its item, which carries the address
    // of b.
    char *first = _norv_bst_tree_first_item2(tree, 1, src);
    EXPECT_EQ(_norv_bst_get_data_ptr(first, src), reinterpret_cast<char *>(&b));

    // The binary form of the key deletes the item that the string form stored. The second call
    // finds nothing and answers 0.
    EXPECT_EQ(_norv_bst_delete_item_b(reinterpret_cast<unsigned char *>(tree), &bin.v, src), 1);
    EXPECT_EQ(_norv_bst_delete_item_b(reinterpret_cast<unsigned char *>(tree), &bin.v, src), 0);
    EXPECT_EQ(_norv_bst_search_s(tree, &kb.v, flag + 1, src), nullptr);
    // The earlier hit left this byte at 1, so reading 0 shows that a miss writes the flag too.
    EXPECT_EQ(flag[1], 0);
    EXPECT_EQ(_norv_bst_key_is_in_tree_s(tree, &kb.v, src), 0);
    EXPECT_EQ(_norv_bst_key_is_in_tree_s(tree, &ka.v, src), 1);
    // The delete took both inserts of "ab" with it, so the total drops from 3 to 1, not to 2.
    EXPECT_EQ(_norv_bst_total_items_in_tree(tree, src), 1);
}

// A tree or node travels as its handle: a node link kept past bst_free is known for one without
// the freed node being read. A walk from it ends, and reading its key or data stops with run-time
// error 1169, also once another tree has taken the freed slots; a freed tree's link frees nothing.
TEST_F(TreeWrappers, LinksOfAFreedTreeAreNotRead)
{
    int a = 1;
    TestVar k("a");
    // A second tree, so that it can be freed while the fixture's tree lives on and takes new
    // items.
    char *old = _norv_c_bst_init(0, src);
    _norv_bst_insert_s(old, &k.v, reinterpret_cast<char *>(&a), src);
    char *node = _norv_bst_tree_first_item2(old, 1, src);
    EXPECT_EQ(_norv_bst_tree_first_item2(old, 1, src), node); // one node, one link
    EXPECT_EQ(_norv_bst_get_data_ptr(node, src), reinterpret_cast<char *>(&a));
    _norv_bst_free(old, src);
    _norv_bst_free(old, src);
    EXPECT_EQ(_norv_bst_tree_next_item2(node, 1, src), nullptr);
    // This insert comes after `old` is freed, so that storage given back may be in use again when
    // the stale link is tried below.
    _norv_bst_insert_s(tree, &k.v, reinterpret_cast<char *>(&a), src);
    EXPECT_NE(_norv_bst_tree_first_item2(tree, 1, src), nullptr);
    // The walk is tried in the other direction this time; both must end at once.
    EXPECT_EQ(_norv_bst_tree_next_item2(node, 0, src), nullptr);
    const std::string freed = "Runtime error: 1169: " + std::string(src) +
                              ": Attempt to access an item of a list or tree that has been freed.";
    // Both reads are expected to end the program, so they run under run_captured, and they run
    // after the insert above so that the link is tested in its later state.
    auto key_read = norv_test::run_captured([&] { _norv_bst_get_key(&k.v, reinterpret_cast<var *>(node), src); });
    auto data_read = norv_test::run_captured([&] { _norv_bst_get_data_ptr(node, src); });
    for (const auto &r : {key_read, data_read}) {
        EXPECT_EQ(r.status, 1);
        // A search within the output and not a comparison of the whole, so the report may hold
        // more than this sentence.
        EXPECT_NE(r.out.find(freed), std::string::npos) << r.out;
    }
}

// One call that must end the program. `text` is the whole output expected, and `call` receives the
// fixture's tree and a valid key. As `call` is a plain function pointer, the lambdas in the table
// can't capture anything.
struct FatalCase {
    const char *text;
    void (*call)(char *tree, var *key);
};

TEST_F(TreeWrappers, MisuseEndsWithFixedText)
{
    // These are static because a lambda without captures can name static locals but not automatic
    // ones.
    static char flag;
    static char src0[1] = "";
    // Plain memory that is neither a tree nor a node, for the cases that pass a wrong link.
    static char object[32];
    // The texts are matched to the character, including their uneven spelling: the _s insert calls
    // itself bst_insert_key_s(), and the null-key texts of both inserts have no parentheses after
    // the name.
    const FatalCase cases[] = {
        {"NULL tree in bst_insert_b()\n", [](char *, var *k) { _norv_bst_insert_b(nullptr, k, nullptr, src0); }},
        {"NULL key in bst_insert_b\n", [](char *t, var *) { _norv_bst_insert_b(t, nullptr, nullptr, src0); }},
        {"NULL tree in bst_insert_key_s()\n", [](char *, var *k) { _norv_bst_insert_s(nullptr, k, nullptr, src0); }},
        {"NULL key in bst_insert_key_s\n", [](char *t, var *) { _norv_bst_insert_s(t, nullptr, nullptr, src0); }},
        {"NULL tree in bst_search_b()\n", [](char *, var *k) { _norv_bst_search_b(nullptr, k, &flag, src0); }},
        {"NULL key in bst_search_b()\n", [](char *t, var *) { _norv_bst_search_b(t, nullptr, &flag, src0); }},
        {"NULL tree in bst_search_key_s()\n", [](char *, var *k) { _norv_bst_search_s(nullptr, k, &flag, src0); }},
        {"NULL key in bst_search_key_s()\n", [](char *t, var *) { _norv_bst_search_s(t, nullptr, &flag, src0); }},
        {"NULL tree in bst_key_is_in_tree_b()\n", [](char *, var *k) { _norv_bst_key_is_in_tree_b(nullptr, k, src0); }},
        {"NULL key in bst_key_is_in_tree_b()\n",
         [](char *t, var *) { _norv_bst_key_is_in_tree_b(reinterpret_cast<unsigned char *>(t), nullptr, src0); }},
        {"NULL tree in bst_key_is_in_tree_key_s()\n", [](char *, var *k) { _norv_bst_key_is_in_tree_s(nullptr, k, src0); }},
        {"NULL key in bst_key_is_in_tree_key_s()\n", [](char *t, var *) { _norv_bst_key_is_in_tree_s(t, nullptr, src0); }},
        {"NULL tree in bst_delete_item_b()\n", [](char *, var *k) { _norv_bst_delete_item_b(nullptr, k, src0); }},
        {"NULL key in bst_delete_item_b()\n",
         [](char *t, var *) { _norv_bst_delete_item_b(reinterpret_cast<unsigned char *>(t), nullptr, src0); }},
        {"NULL tree in bst_free()\n", [](char *, var *) { _norv_bst_free(nullptr, src0); }},
        {"NULL tree in bst_tree_first_item2()\n", [](char *, var *) { _norv_bst_tree_first_item2(nullptr, 1, src0); }},
        {"NULL tree in bst_tree_next_item2()\n", [](char *, var *) { _norv_bst_tree_next_item2(nullptr, 1, src0); }},
        {"NULL node ptr in bst_get_key()\n",
         [](char *, var *k) { _norv_bst_get_key(k, nullptr, src0); }},
        {"NULL node ptr in bst_get_data_ptr()\n", [](char *, var *) { _norv_bst_get_data_ptr(nullptr, src0); }},
        {"NULL tree value in bst_unique_items_in_tree()\n",
         [](char *, var *) { _norv_bst_unique_items_in_tree(nullptr, src0); }},
        {"NULL tree value in bst_total_items_in_tree()\n",
         [](char *, var *) { _norv_bst_total_items_in_tree(nullptr, src0); }},
        // A key var that holds no record counts as a missing key; an empty one reaches the tree.
        {"NULL key in bst_insert_b\n",
         [](char *t, var *) {
             // Static storage starts zeroed, so with the type set to VAR_EMPTY this var has no
             // string or binary record attached.
             static var unset;
             unset.var_type = VAR_EMPTY;
             _norv_bst_insert_b(t, &unset, nullptr, src0);
         }},
        {"Error: Can't insert an item into a bst_tree with a key length of 0.\n",
         [](char *t, var *) {
             // Unlike `unset`, this var gets a string record, of length 0. It passes the wrapper's
             // check for a missing key and is stopped by the tree's own length check.
             static var empty;
             _norvsys_var_set_s(&empty, "", src0);
             _norv_bst_insert_s(t, &empty, nullptr, src0);
         }},
        // A freed tree's link holds no tree: the tree functions refuse it with their null-tree
        // texts. A link that is no tree (a node's), or no node (a tree's, an object's), is
        // refused before it is read.
        {"Error: NULL tree pointer in c_bst_insert()\n",
         [](char *, var *k) {
             // The case makes and frees its own tree, so the fixture's tree is left alone. The
             // valid key `k` makes sure that the tree is what gets refused.
             char *t = _norv_c_bst_init(0, src0);
             _norv_bst_free(t, src0);
             _norv_bst_insert_s(t, k, nullptr, src0);
         }},
        {"NULL tree value in bst_total_items_in_tree()\n",
         [](char *, var *) {
             // For the count, a freed tree gives the same text as the null pointer in the earlier
             // case.
             char *t = _norv_c_bst_init(0, src0);
             _norv_bst_free(t, src0);
             _norv_bst_total_items_in_tree(t, src0);
         }},
        {"NULL passed to c_bst_tree_first_item()",
         [](char *, var *) {
             // Here the text names c_bst_tree_first_item(), whereas a null pointer is reported
             // under the wrapper's name, bst_tree_first_item2().
             char *t = _norv_c_bst_init(0, src0);
             _norv_bst_free(t, src0);
             _norv_bst_tree_first_item2(t, 1, src0);
         }},
        {"Invalid tree link in bst_insert_s().\n",
         [](char *t, var *k) {
             // The first insert makes sure there is a node; its link is then passed where a tree
             // is expected.
             _norv_bst_insert_s(t, k, nullptr, src0);
             _norv_bst_insert_s(_norv_bst_tree_first_item2(t, 1, src0), k, nullptr, src0);
         }},
        {"Invalid tree link in bst_unique_items_in_tree().\n",
         [](char *, var *) { _norv_bst_unique_items_in_tree(object, src0); }},
        {"Invalid node link in bst_get_data_ptr().\n", [](char *t, var *) { _norv_bst_get_data_ptr(t, src0); }},
        {"Invalid node link in bst_tree_next_item2().\n",
         [](char *, var *) { _norv_bst_tree_next_item2(object, 1, src0); }},
    };
    TestVar key("k");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        auto r = norv_test::run_captured([&] { c.call(tree, &key.v); });
        EXPECT_EQ(r.status, 1);
        // Equality, not a search: the program must print this text and nothing else before it
        // ends.
        EXPECT_EQ(r.out, c.text);
    }
}

} // namespace
