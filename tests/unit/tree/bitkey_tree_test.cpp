// Bit-keyed tree: key order, counting, deletion, fatal texts, and a randomized
// comparison against std::map.
#include "bitkey_tree.h"
#include "exit_capture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

// Checks the bit-keyed tree through its C functions, from small fixed cases up to long random work
// compared with a std::map. Helpers turn std::string keys into pointer and length, gather whole
// walks into vectors, and own the tree of a test. Walks follow byte order, with a prefix before
// its extensions; std::string compares the same way, which is why a map can serve as the model.
// Further tests cover inserts made during a walk, the spread and per-process secret of the key
// hash, and the texts printed on misuse.
std::string key_of(const bst_tree_node *n)
{
    // Built from pointer and length, since a key may contain zero bytes.
    return std::string(n->key_bits, static_cast<size_t>(n->num_key_bytes));
}

// Gathers the keys from the first item in the given direction until the null pointer that ends the
// walk. The node is the only position passed from step to step, which is what lets other tests
// insert between two steps.
std::vector<std::string> walk(bst_tree *t, bool ascending)
{
    std::vector<std::string> keys;
    for (bst_tree_node *n = c_bst_tree_first_item(t, ascending, nullptr); n; n = c_bst_tree_next_item(n, ascending))
        keys.push_back(key_of(n));
    return keys;
}

// Passes on the tree's answer: 0 when the key was new, 1 when it was already present. Leaving out
// `data` stores a null pointer, which is a valid value for an item.
int insert(bst_tree *t, const std::string &k, void *data = nullptr)
{
    return c_bst_insert(t, k.data(), static_cast<int>(k.size()), data);
}

bool present(bst_tree *t, const std::string &k)
{
    return c_bst_key_is_in_tree(t, k.data(), static_cast<int>(k.size())) != 0;
}

// Writes the number as 8 bytes, highest byte first, so that byte order equals the order of the
// unsigned values. 5 becomes seven zero bytes and 05. Negative numbers start with FF and sort
// after the positive ones: -7 ends in F9 and comes before -1, which ends in FF.
std::string int_key(std::int64_t v)
{
    std::string k(8, '\0');
    for (int i = 0; i < 8; ++i)
        k[i] = static_cast<char>(static_cast<std::uint64_t>(v) >> (56 - 8 * i));
    return k;
}

// Owns a tree for one scope, so it is freed even when a failed ASSERT leaves the test early.
struct Tree {
    bst_tree *t = c_bst_init2(0);
    ~Tree() { c_bst_free(t); }
};

// `insert_results` runs parallel to `inserted`: entry i is the answer expected from insert i. The
// descending order is not listed, as the test gets it by reversing `ascending`.
struct OrderCase {
    const char *name;
    std::vector<std::string> inserted;
    std::vector<int> insert_results;
    std::vector<std::string> ascending;
};

TEST(BitkeyTree, WalksInKeyOrderBothWays)
{
    // In the split case, "ab" and "a\xE2" share the 8 bits of "a" and part at bit 8, the top bit
    // of 0x62 against that of 0xE2; "a" then ends exactly where they part. The 127 and 128 case
    // shows that bytes compare as unsigned values.
    const std::vector<OrderCase> cases = {
        {"letters", {"b", "abc", "a", "B", "ab"}, {0, 0, 0, 0, 0}, {"B", "a", "ab", "abc", "b"}},
        {"big-endian ints",
         {int_key(-1), int_key(0), int_key(5), int_key(-7)},
         {0, 0, 0, 0},
         {int_key(0), int_key(5), int_key(-7), int_key(-1)}},
        {"split at bit 8 then the prefix", {"ab", "a\xE2", "a"}, {0, 0, 0}, {"a", "ab", "a\xE2"}},
        {"127 before 128", {"\x80", "\x7f"}, {0, 0}, {"\x7f", "\x80"}},
        {"zero byte extends a key", {std::string("ab\0", 3), "ab"}, {0, 0}, {"ab", std::string("ab\0", 3)}},
        {"prefix moves the item down", {"abc", "a"}, {0, 0}, {"a", "abc"}},
        {"repeat keeps one item", {"x", "y", "x"}, {0, 0, 1}, {"x", "y"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Tree tr;
        for (size_t i = 0; i < c.inserted.size(); ++i)
            EXPECT_EQ(insert(tr.t, c.inserted[i]), c.insert_results[i]) << "insert #" << i;
        EXPECT_EQ(walk(tr.t, true), c.ascending);
        std::vector<std::string> desc(c.ascending.rbegin(), c.ascending.rend());
        EXPECT_EQ(walk(tr.t, false), desc);
        for (const auto &k : c.ascending)
            EXPECT_TRUE(present(tr.t, k));
    }
}

TEST(BitkeyTree, EmptyTreeHasNothing)
{
    Tree tr;
    // Starts at a value that is neither answer, so the 0 checked below must have been written by
    // the search.
    int found = 7;
    EXPECT_EQ(c_bst_search(tr.t, "a", 1, &found), nullptr);
    EXPECT_EQ(found, 0);
    EXPECT_FALSE(present(tr.t, "a"));
    EXPECT_EQ(c_bst_delete_item(tr.t, "a", 1), 0);
    EXPECT_EQ(c_bst_tree_first_item(tr.t, 1, nullptr), nullptr);
    EXPECT_EQ(c_bst_tree_first_item(tr.t, 0, nullptr), nullptr);
    EXPECT_EQ(tr.t->unique_items_in_tree, 0);
    EXPECT_EQ(tr.t->total_items_in_tree, 0);
}

// A repeated key answers 1, raises only the total and replaces the data pointer: after two inserts
// there is 1 unique item, 2 in total, and the search returns &d2.
TEST(BitkeyTree, DuplicatesCountAndReplaceData)
{
    Tree tr;
    int d1 = 0, d2 = 0, found = 0;
    EXPECT_EQ(insert(tr.t, "key", &d1), 0);
    EXPECT_EQ(insert(tr.t, "key", &d2), 1);
    EXPECT_EQ(tr.t->unique_items_in_tree, 1);
    EXPECT_EQ(tr.t->total_items_in_tree, 2);
    EXPECT_EQ(static_cast<void *>(c_bst_search(tr.t, "key", 3, &found)), &d2);
    EXPECT_EQ(found, 1);
    EXPECT_EQ(walk(tr.t, true), std::vector<std::string>{"key"});

    // A present key whose data pointer is NULL is still found.
    insert(tr.t, "nul", nullptr);
    // Reset because the search for "key" left it at 1.
    found = 0;
    EXPECT_EQ(c_bst_search(tr.t, "nul", 3, &found), nullptr);
    EXPECT_EQ(found, 1);
}

TEST(BitkeyTree, DeleteUnmarksAndWalksSkipIt)
{
    Tree tr;
    for (const char *k : {"a", "abc", "abd", "b"})
        insert(tr.t, k);
    // With these two repeats, "abc" has been inserted three times: 4 different keys, 6 inserts.
    insert(tr.t, "abc");
    insert(tr.t, "abc");
    ASSERT_EQ(tr.t->unique_items_in_tree, 4);
    ASSERT_EQ(tr.t->total_items_in_tree, 6);

    EXPECT_EQ(c_bst_delete_item(tr.t, "abc", 3), 1);
    EXPECT_EQ(tr.t->unique_items_in_tree, 3);
    // One delete removes all three inserts of "abc", so the total goes from 6 to 3 while the
    // unique count drops by one.
    EXPECT_EQ(tr.t->total_items_in_tree, 3);
    EXPECT_FALSE(present(tr.t, "abc"));
    int found = 1;
    EXPECT_EQ(c_bst_search(tr.t, "abc", 3, &found), nullptr);
    EXPECT_EQ(found, 0);
    EXPECT_EQ(walk(tr.t, true), (std::vector<std::string>{"a", "abd", "b"}));
    EXPECT_EQ(walk(tr.t, false), (std::vector<std::string>{"b", "abd", "a"}));

    // Absent keys, prefixes of stored keys and repeated deletes change nothing.
    for (const char *k : {"abc", "ab", "abdx", "c"}) {
        // "ab" is where "abc" and "abd" part but was never stored, and "abdx" runs past a stored
        // key. Neither may count as an item.
        EXPECT_EQ(c_bst_delete_item(tr.t, k, static_cast<int>(std::string(k).size())), 0) << k;
        EXPECT_EQ(tr.t->unique_items_in_tree, 3);
        EXPECT_EQ(tr.t->total_items_in_tree, 3);
    }

    // A deleted key counts as new again, hence the answer 0. Its old repeats are gone as well: the
    // total rises from 3 to 4.
    EXPECT_EQ(insert(tr.t, "abc"), 0);
    EXPECT_EQ(tr.t->unique_items_in_tree, 4);
    EXPECT_EQ(tr.t->total_items_in_tree, 4);
    EXPECT_EQ(walk(tr.t, true), (std::vector<std::string>{"a", "abc", "abd", "b"}));

    // Deleting every item leaves walks empty although the nodes stay.
    for (const char *k : {"a", "abc", "abd", "b"})
        c_bst_delete_item(tr.t, k, static_cast<int>(std::string(k).size()));
    EXPECT_EQ(c_bst_tree_first_item(tr.t, 1, nullptr), nullptr);
    EXPECT_EQ(c_bst_tree_first_item(tr.t, 0, nullptr), nullptr);
}

// The walk keeps no list of what lies ahead: each step looks for the next key from the current
// node, so a key stored ahead of the cursor is met and one stored behind it is not.
TEST(BitkeyTree, KeysInsertedDuringAWalkAreWalkedToo)
{
    Tree a, b;
    for (const char *k : {"b", "d"})
        insert(a.t, k);
    bst_tree_node *n = c_bst_tree_first_item(a.t, 1, nullptr);
    ASSERT_EQ(key_of(n), "b");
    // Keys stored into this tree (before and after the cursor, splitting no node of the walk
    // still to come) and into another tree while the walk stands on "b".
    int data = 0;
    // "e" sorts after the cursor and must turn up after "d". "A" is 0x41, before "b", so this walk
    // misses it, but the full walk at the end finds it.
    insert(a.t, "e", &data);
    insert(a.t, "A");
    insert(b.t, "x");
    n = c_bst_tree_next_item(n, 1);
    // An ASSERT, because key_of would read through a null pointer if the walk had ended here.
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(key_of(n), "d");
    n = c_bst_tree_next_item(n, 1);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(key_of(n), "e");
    EXPECT_EQ(n->data_ptr, &data);
    EXPECT_EQ(c_bst_tree_next_item(n, 1), nullptr);
    EXPECT_EQ(walk(a.t, true), (std::vector<std::string>{"A", "b", "d", "e"}));
    EXPECT_EQ(walk(b.t, false), std::vector<std::string>{"x"});
}

// A walk that is interrupted once by inserts. `inserted` must hold keys that are not in `keys`,
// because the test adds the two sizes to get the expected unique count.
struct SplitCase {
    const char *name;
    std::vector<std::string> keys;
    std::string at;       // the walk stands on this key while `inserted` is stored
    std::vector<std::string> inserted;
    bool ascending;
    std::vector<std::string> met; // the whole walk: each key once, in the walk's order
};

// A key stored while a walk stands on a node may split that very node (a key that shares a
// longer prefix with it, or one it begins with): the node keeps its key, and the walk goes on
// after it in either direction, meeting it once and the new key where its order puts it.
TEST(BitkeyTree, AWalkGoesOnFromANodeANewKeySplits)
{
    // Which new keys are met depends on the direction. "abc" sorts before "abcd", so a walk going
    // up from "abcd" passes on to "b", while a walk going down meets "abc" next and then "ab".
    const std::vector<SplitCase> cases = {
        {"next key after the cursor", {"b", "d", "f"}, "d", {"e"}, true, {"b", "d", "e", "f"}},
        {"key before the cursor", {"b", "d", "f"}, "d", {"c"}, true, {"b", "d", "f"}},
        {"keys either side", {"b", "d", "f"}, "d", {"e", "c", "a", "g"}, true, {"b", "d", "e", "f", "g"}},
        {"prefix of the cursor", {"ab", "abcd", "b"}, "abcd", {"abc"}, true, {"ab", "abcd", "b"}},
        {"extension of the cursor", {"ab", "abcd", "b"}, "abcd", {"abcde"}, true, {"ab", "abcd", "abcde", "b"}},
        {"after the cursor, descending", {"b", "d", "f"}, "d", {"e"}, false, {"f", "d", "b"}},
        {"before the cursor, descending", {"b", "d", "f"}, "d", {"c"}, false, {"f", "d", "c", "b"}},
        {"prefix of the cursor, descending", {"ab", "abcd", "b"}, "abcd", {"abc"}, false, {"b", "abcd", "abc", "ab"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Tree tr;
        for (const auto &k : c.keys)
            insert(tr.t, k);
        std::vector<std::string> met;
        for (bst_tree_node *n = c_bst_tree_first_item(tr.t, c.ascending, nullptr); n;
             n = c_bst_tree_next_item(n, c.ascending)) {
            met.push_back(key_of(n));
            if (key_of(n) != c.at)
                continue;
            for (const auto &k : c.inserted)
                insert(tr.t, k);
            // The result is dropped and n stays where it is; the loop's own step then asks the
            // same question again. The two checks that follow make sure this node still holds its
            // key and its item.
            c_bst_tree_next_item(n, c.ascending); // hangs the new keys in
            EXPECT_EQ(key_of(n), c.at);
            EXPECT_TRUE(n->is_set);
        }
        EXPECT_EQ(met, c.met);
        // Counts all the inserted keys, including those behind the cursor that the walk did not
        // meet.
        EXPECT_EQ(tr.t->unique_items_in_tree, static_cast<int>(c.keys.size() + c.inserted.size()));
    }
}

TEST(BitkeyTree, LongestKeysShareLongPrefixes)
{
    Tree tr;
    // a is the longest key allowed, all q; b differs from it in the last byte alone, and c leaves
    // it at byte 4000 with 0x01, which is below 'q'. The order is therefore c, a, b.
    std::string a(BST_MAX_KEY_BYTES, 'q'), b = a, c = a.substr(0, 4000);
    b.back() = 'r';
    c += "\x01";
    // Going in as b, a, c, the keys first part at the very last byte and then much earlier, at
    // byte 4000.
    for (const auto &k : {b, a, c})
        EXPECT_EQ(insert(tr.t, k), 0);
    EXPECT_EQ(walk(tr.t, true), (std::vector<std::string>{c, a, b}));
    EXPECT_TRUE(present(tr.t, a));
    // These 100 bytes begin both a and b, but were never inserted as a key.
    EXPECT_FALSE(present(tr.t, a.substr(0, 100)));
    // Lookups of keys too long to store answer "absent" rather than failing.
    std::string too_long(BST_MAX_KEY_BYTES + 1, 'q');
    // An insert of this length would end the program instead, as the cases in
    // MisuseEndsWithFixedText show.
    EXPECT_FALSE(present(tr.t, too_long));
}

TEST(BitkeyTree, BitReaders)
{
    // Bits count from the top bit of the first byte: position 0 is the 0x80 of byte 0, and
    // position 15 is the lowest bit of byte 1, which is 0x01.
    const char key[] = {'\x80', '\x01'};
    struct {
        int pos, bit;
    } bits[] = {{0, 1}, {1, 0}, {7, 0}, {8, 0}, {15, 1}};
    for (auto b : bits)
        EXPECT_EQ(bget_bit1(key, b.pos), b.bit) << b.pos;
    // bget_bit takes a byte index and a mask, and answers 1 if a masked bit is set, not the masked
    // value: 0x80 under mask 0x80 gives 1, and 0x01 under mask 0x03 gives 1 as well.
    EXPECT_EQ(bget_bit(key, 0, 0x80), 1);
    EXPECT_EQ(bget_bit(key, 0, 0x7f), 0);
    EXPECT_EQ(bget_bit(key, 1, 0x03), 1);
}

// What the map remembers for a key: the data pointer of the latest insert and the number of
// inserts since the key was last absent.
struct Model {
    void *data;
    int count;
};

// Keys from a small alphabet with frequent shared prefixes, so splits happen at every depth.
std::string random_key(std::mt19937 &rng, const std::vector<std::string> &seen)
{
    // With the zero byte, the values on both sides of the top bit and 0xFF, a mistake such as
    // stopping at a zero or comparing signed bytes would show up as a difference from the map.
    static const char alphabet[] = {'\0', '\x01', 'a', 'b', '\x7f', '\x80', '\xff'};
    std::string k;
    if (!seen.empty() && rng() % 2 == 0) {
        k = seen[rng() % seen.size()];
        // The cut lies between 1 and the full length, so at least one byte of the old key stays
        // and the whole key may stay.
        size_t cut = 1 + rng() % k.size();
        k.resize(cut);
    }
    // A fresh key gets 1 to 20 bytes and a reused one 0 to 3 more. A full cut with 0 more repeats
    // an old key exactly, which is how searches and deletes come to hit stored items. The result
    // is never empty, as the tree refuses length 0.
    size_t extra = k.empty() ? 1 + rng() % 20 : rng() % 4;
    for (size_t i = 0; i < extra; ++i)
        k += alphabet[rng() % sizeof alphabet];
    return k;
}

// The map iterates in key order, so its keys are the expected ascending walk. A failed ASSERT
// returns from this helper only; the calling test goes on.
void expect_same_walks(bst_tree *t, const std::map<std::string, Model> &m)
{
    std::vector<std::string> expected;
    for (const auto &[k, v] : m)
        expected.push_back(k);
    ASSERT_EQ(walk(t, true), expected);
    std::reverse(expected.begin(), expected.end());
    ASSERT_EQ(walk(t, false), expected);
}

TEST(BitkeyTree, AgreesWithStdMapOnRandomWork)
{
    // The fixed seed makes each run do the same work, so a failure reported with its step can be
    // repeated.
    std::mt19937 rng(12345);
    Tree tr;
    std::map<std::string, Model> m;
    std::vector<std::string> seen;
    // Only the addresses of these ints are used, as data pointers to tell items apart. The vector
    // is never resized, so the addresses stay valid.
    std::vector<int> data(64);
    int total = 0;
    for (int step = 0; step < 150000; ++step) {
        std::string k = random_key(rng, seen);
        int len = static_cast<int>(k.size());
        auto it = m.find(k);
        // Two of the four outcomes insert, against one that deletes, so the tree tends to grow.
        switch (rng() % 4) {
        case 0:
        case 1: {
            void *d = &data[rng() % data.size()];
            // `it` was looked up before m[k] below can add the key, so it still tells whether the
            // key was there before this step.
            ASSERT_EQ(c_bst_insert(tr.t, k.data(), len, d), it != m.end() ? 1 : 0) << step;
            // For a new key this creates an entry with a null pointer and count 0, which the next
            // lines fill in; for a known key the data is replaced and the count goes up, as in the
            // tree.
            Model &e = m[k];
            e.data = d;
            ++e.count;
            ++total;
            // Keys stay in this list after they are deleted, so later steps also search for them,
            // delete them again and put them back.
            seen.push_back(k);
            break;
        }
        case 2: {
            // Starts at -1, so the search has to write 0 or 1 for the check to pass.
            int found = -1;
            void *d = c_bst_search(tr.t, k.data(), len, &found);
            ASSERT_EQ(found, it != m.end() ? 1 : 0) << step;
            ASSERT_EQ(d, it != m.end() ? it->second.data : nullptr) << step;
            ASSERT_EQ(c_bst_key_is_in_tree(tr.t, k.data(), len), found);
            break;
        }
        case 3:
            ASSERT_EQ(c_bst_delete_item(tr.t, k.data(), len), it != m.end() ? 1 : 0) << step;
            if (it != m.end()) {
                // A delete removes all inserts of the key: one inserted three times takes 3 off
                // the total. The count is read before the erase, which ends the life of the entry.
                total -= it->second.count;
                m.erase(it);
            }
            break;
        }
        ASSERT_EQ(tr.t->unique_items_in_tree, static_cast<int>(m.size()));
        ASSERT_EQ(tr.t->total_items_in_tree, total);
        // A full walk visits each item, so it is done on one step in 2500, 60 times in all; the
        // counters are compared on every step.
        if (step % 2500 == 0)
            expect_same_walks(tr.t, m);
    }
    expect_same_walks(tr.t, m);
    for (bst_tree_node *n = c_bst_tree_first_item(tr.t, 1, nullptr); n; n = c_bst_tree_next_item(n, 1)) {
        const Model &e = m.at(key_of(n));
        ASSERT_EQ(n->data_ptr, e.data);
        // duplicate_count leaves out the first insert, so a key inserted once has 0 there and 1 in
        // the map.
        ASSERT_EQ(n->duplicate_count + 1, e.count);
    }
}

// `text` is the complete output expected, and `call` gets a tree that already holds "k". Being a
// function pointer, it takes only lambdas without captures.
struct FatalCase {
    const char *text;
    void (*call)(bst_tree *t);
};

// At namespace scope, so that the lambdas in the table can use it without capturing it.
const char k1[] = "k";

// 16 bytes whose second word undoes what the first left in an unkeyed hash of multiply and fold
// steps: each such key ends that hash in one state, so all of them share one slot.
std::string key_cancelling_its_first_word(int i)
{
    constexpr std::uint64_t kMul = 0x9E3779B97F4A7C15ULL;
    std::uint64_t first = static_cast<std::uint64_t>(i);
    // The multiplication binds tighter than ^, so the length 16 is mixed in first and then the
    // first word.
    std::uint64_t h = (16 * kMul ^ first) * kMul;
    // This is the folded state itself. A hash that folds in this way and then combines the second
    // word by ^ gets x ^ x = 0, whatever i was.
    std::uint64_t second = h ^ (h >> 32);
    std::string k(16, '\0');
    std::memcpy(&k[0], &first, 8);
    std::memcpy(&k[8], &second, 8);
    return k;
}

// The index takes a key's home slot from the low bits of its hash and its tag from the top byte.
// Keys that differ only in a few bytes, anywhere, must spread over both as random ones would:
// 20,000 keys over 32,768 slots reach about 14,900 slots when spread, and sequential numbers
// whose hash varied only in its top bits once reached 8, so that every insert walked a cluster.
// Keys built to collide under a hash without a secret must spread too.
TEST(BitkeyTree, KeysDifferingInAFewBytesSpreadOverTheSlots)
{
    constexpr int kKeys = 20000;
    // A power of two, so that `kSlots - 1` works as a mask for the low 15 bits.
    constexpr std::size_t kSlots = 1 << 15;
    struct Shape {
        const char *name;
        std::string (*key)(int);
    };
    const Shape shapes[] = {
        {"1..n", [](int i) { return int_key(i); }},
        {"n * 7919", [](int i) { return int_key(std::int64_t{i} * 7919); }},
        {"n * 65536", [](int i) { return int_key(std::int64_t{i} << 16); }},
        {"4-byte 1..n", [](int i) { return int_key(i).substr(4); }},
        {"common prefix", [](int i) { return "customer-record-number-" + std::to_string(i); }},
        {"one byte of 24", [](int i) {
             std::string k(24, 'x');
             // i % 3 picks one of the three 8-byte words, and i goes into bytes 3 and 5 of that
             // word. For i = 4 that is word 1, so byte 11 gets 04 and byte 13 gets 00. Two bytes
             // are enough, as i ends at 20,000.
             k[i % 3 * 8 + 3] = static_cast<char>(i & 0xFF);
             k[i % 3 * 8 + 5] = static_cast<char>(i >> 8);
             return k;
         }},
        {"second word cancels the first", key_cancelling_its_first_word},
    };
    for (const Shape &shape : shapes) {
        std::vector<bool> home(kSlots), tag(256);
        int homes = 0, tags = 0;
        for (int i = 1; i <= kKeys; ++i) {
            std::string k = shape.key(i);
            unsigned long long h = c_bst_key_hash(k.data(), static_cast<int>(k.size()));
            // Counts a slot the first time a key lands on it; later keys on the same slot add
            // nothing.
            if (!home[h & (kSlots - 1)]) {
                home[h & (kSlots - 1)] = true;
                ++homes;
            }
            if (!tag[h >> 56]) {
                tag[h >> 56] = true;
                ++tags;
            }
        }
        // The limit sits below the roughly 14,900 slots expected, because the secret changes from
        // process to process and the exact number changes with it.
        EXPECT_GT(homes, 14000) << shape.name;
        // 20,000 keys over 256 tags is about 78 keys for each, so a good spread leaves no tag
        // unused.
        EXPECT_EQ(tags, 256) << shape.name;
    }
}

// The hash of one key in a new process (key_hash_print.cpp).
std::string key_hash_of_a_new_process()
{
    std::FILE *out = popen(KEY_HASH_PRINT, "r");
    char line[64] = "";
    if (!out)
        return "popen failed";
    // When the child prints nothing, the function returns an empty string. That and "popen
    // failed", with its 12 characters, both fail the caller's check for 17, which prints what came
    // back.
    if (!std::fgets(line, sizeof line, out))
        line[0] = '\0';
    // Closes the pipe and waits for the child to end, so no finished process is left behind.
    pclose(out);
    return line;
}

// No one can tell which keys collide without the secret, as each process chooses its own.
TEST(BitkeyTree, EachProcessHashesWithASecretOfItsOwn)
{
    char here[64];
    // Sixteen hex digits and a newline make the 17 characters also required of the child's line.
    // With a different layout, the comparisons below would find a difference even between equal
    // hashes.
    std::snprintf(here, sizeof here, "%016llx\n", c_bst_key_hash("customer-1", 10));
    std::string first = key_hash_of_a_new_process(), second = key_hash_of_a_new_process();
    ASSERT_EQ(first.size(), 17u) << first;
    ASSERT_EQ(second.size(), 17u) << second;
    EXPECT_NE(first, second);
    EXPECT_NE(first, here);
    EXPECT_NE(second, here);
}

// Sequential keys, inserted in order and in reverse, walk in key order and are all found.
TEST(BitkeyTree, SequentialKeysWalkInOrder)
{
    for (bool reverse : {false, true}) {
        Tree t;
        std::vector<std::string> expected;
        for (int i = 1; i <= 5000; ++i)
            expected.push_back(int_key(i));
        // In reverse, i = 0 takes entry 4999, the largest key, and the last pass takes entry 0.
        for (int i = 0; i < 5000; ++i)
            EXPECT_EQ(insert(t.t, expected[reverse ? 4999 - i : i]), 0);
        // `expected` was filled by counting up, and int_key keeps number order as byte order, so
        // it needs no sorting.
        EXPECT_EQ(walk(t.t, true), expected);
        std::vector<std::string> descending(expected.rbegin(), expected.rend());
        EXPECT_EQ(walk(t.t, false), descending);
        for (const std::string &k : expected)
            EXPECT_TRUE(present(t.t, k));
        // 5001 is 0x1389 and the stored 5000 is 0x1388, so the absent key differs from a present
        // one in its last bit alone.
        EXPECT_FALSE(present(t.t, int_key(5001)));
    }
}

TEST(BitkeyTree, MisuseEndsWithFixedText)
{
    int found = 0;
    // The lambdas can't capture the local `found`, but they can name this static pointer to it.
    static int *found_ptr = &found;
    const FatalCase cases[] = {
        {"Error: NULL tree pointer in c_bst_insert()\n", [](bst_tree *) { c_bst_insert(nullptr, k1, 1, nullptr); }},
        {"Error: NULL key pointer in c_bst_insert()\n", [](bst_tree *t) { c_bst_insert(t, nullptr, 1, nullptr); }},
        {"Error: Can't insert an item into a bst_tree with a key length of 0.\n",
         [](bst_tree *t) { c_bst_insert(t, k1, 0, nullptr); }},
        {"Error: Can't insert an item into a bst_tree with a key length of 4096; keys hold 1 to 4095 bytes.\n",
         [](bst_tree *t) {
             // One byte more than the longest key allowed. The size is real, so the pointer and
             // length passed to the insert agree.
             static char big[4096];
             c_bst_insert(t, big, 4096, nullptr);
         }},
        {"Error: Can't insert an item into a bst_tree with a key length of -1; keys hold 1 to 4095 bytes.\n",
         [](bst_tree *t) { c_bst_insert(t, k1, -1, nullptr); }},
        {"Error: NULL tree pointer in c_bst_search()\n", [](bst_tree *) { c_bst_search(nullptr, k1, 1, found_ptr); }},
        {"Error: NULL key pointer in c_bst_search()\n", [](bst_tree *t) { c_bst_search(t, nullptr, 1, found_ptr); }},
        {"Error: Can't search for an item in a bst_tree with a key length of 0, c_bst_search()\n",
         [](bst_tree *t) { c_bst_search(t, k1, 0, found_ptr); }},
        {"Error: NULL tree pointer in c_bst_key_is_in_tree()\n",
         [](bst_tree *) { c_bst_key_is_in_tree(nullptr, k1, 1); }},
        {"Error: NULL key pointer in c_bst_key_is_in_tree()\n", [](bst_tree *t) { c_bst_key_is_in_tree(t, nullptr, 1); }},
        {"Error: Can't search for an item in a bst_tree with a key length of 0, c_bst_key_is_in_tree()\n",
         [](bst_tree *t) { c_bst_key_is_in_tree(t, k1, 0); }},
        {"Error: NULL tree pointer in c_bst_delete_item()\n", [](bst_tree *) { c_bst_delete_item(nullptr, k1, 1); }},
        {"Error: NULL key pointer in c_bst_delete_item()\n", [](bst_tree *t) { c_bst_delete_item(t, nullptr, 1); }},
        {"Error: Can't delete an item from a bst_tree with a key length of 0, c_bst_delete_item()\n",
         [](bst_tree *t) { c_bst_delete_item(t, k1, 0); }},
        {"NULL passed to c_bst_tree_first_item()", [](bst_tree *) { c_bst_tree_first_item(nullptr, 1, nullptr); }},
        {"Error: null link passed to bst_next_item()", [](bst_tree *) { c_bst_tree_next_item(nullptr, 1); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        Tree tr;
        // The tree holds the same key as k1, so the calls with a bad pointer or length are made on
        // a tree that isn't empty.
        insert(tr.t, "k");
        auto r = norv_test::run_captured([&] { c.call(tr.t); });
        EXPECT_EQ(r.status, 1);
        // The whole output must match, down to the line end: the text for a null tree in
        // c_bst_tree_first_item() has no newline, while the ones from the insert, search and
        // delete functions do.
        EXPECT_EQ(r.out, c.text);
    }
}

} // namespace
