// Tree built-ins through the dispatch, and the tree handle classes the front end keeps its
// symbol tables in. Each tree made here is freed with bst_free, so the sanitizer build's leak
// check shows that bst_free releases every node and key (a link's header lies with the objects'
// headers, which are never released and stay reachable).
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "calls.h"
#include "tree_handles.h"

namespace norvi::test {
namespace {

// The numbers are written out because the key kinds do not sit together: the binary delete is 298,
// while the string and integer deletes are 307 and 308, and 303 is not used here.
enum : int {
    C_BST_INIT = 289,
    BST_GET_KEY = 290,
    BST_GET_DATA_PTR = 291,
    BST_INSERT_B = 292,
    BST_INSERT_S = 293,
    BST_SEARCH_B = 294,
    BST_SEARCH_S = 295,
    BST_KEY_IS_IN_TREE_B = 296,
    BST_KEY_IS_IN_TREE_S = 297,
    BST_DELETE_ITEM_B = 298,
    BST_TREE_FIRST_ITEM2 = 299,
    BST_TREE_NEXT_ITEM2 = 300,
    BST_TOTAL_ITEMS = 301,
    BST_UNIQUE_ITEMS = 302,
    BST_INSERT_I = 304,
    BST_SEARCH_I = 305,
    BST_KEY_IS_IN_TREE_I = 306,
    BST_DELETE_ITEM_S = 307,
    BST_DELETE_ITEM_I = 308,
    BST_FREE = 309,
};

// Argument slots for links and binaries, kept until the next use of the same slot.
ni_var* spare_slot() {
    // Static storage keeps the slot's address valid after P or B has returned its argument. The
    // sixteen slots are handed out in turn, so the seventeenth request overwrites the first; no
    // argument may be kept across that many requests.
    static Slot slots[16];
    static int next = 0;
    ni_var* v = &slots[next++ % 16].v;
    // Emptying the slot drops what its last user left. The cases for a key without a record depend
    // on this, as they pass the slot on unfilled.
    ni_var_set_as_empty(v);
    return v;
}

Arg P(void* p) {
    ni_var* v = spare_slot();
    ni_var_set_p(v, p);
    return R(v);
}

Arg B(const std::string& bytes) {
    ni_var* v = spare_slot();
    // The length is passed along, so a key may contain zero bytes, such as the three bytes of
    // "k\0y".
    ni_var_set_b_2(v, bytes.data(), static_cast<int>(bytes.size()));
    return R(v);
}

// The key bytes of a string: one 4-byte cell per character.
std::string cells_of(const std::string& ascii) {
    std::string out;
    // "ab" becomes eight bytes: 'a', three zeros, 'b', three zeros. Each byte of the input gets
    // its own cell, so this fits ASCII text only.
    for (char ch : ascii) out += std::string(1, ch) + std::string(3, '\0');
    return out;
}

std::string le_bytes(uint64_t v) {
    std::string out(8, '\0');
    // Byte b is the value shifted right by 8 * b and cut to its low eight bits, so 256 becomes 00
    // 01 followed by six zeros.
    for (int b = 0; b < 8; ++b) out[b] = static_cast<char>(v >> (8 * b));
    return out;
}

// A tree made by c_bst_init; freed by bst_free at the end.
struct Tree {
    void* link;
    Tree() : link(call(C_BST_INIT, {I(0)})->pvalue) {}
    // Freeing in the destructor also covers a test that a failed ASSERT leaves early.
    ~Tree() { call(BST_FREE, {P(link)}); }
    // The number is that of a counting built-in that takes only the link, BST_TOTAL_ITEMS or
    // BST_UNIQUE_ITEMS.
    int_64 count(int number) { return call(number, {P(link)})->ivalue; }
};

// Marker addresses to store as item data. They are compared but point at nothing usable, so they
// must not be read through. For the numbers used here they are never null, which keeps a found
// item distinct from the null of a failed search.
void* tag(int n) { return reinterpret_cast<void*>(static_cast<intptr_t>(0x1000 + n)); }

// Collects the keys in walk order by asking for the first node and then for the next one until a
// null node ends the loop. An empty tree gives an empty list.
std::vector<std::string> walk(void* link, bool ascending) {
    std::vector<std::string> keys;
    for (void* node = call(BST_TREE_FIRST_ITEM2, {P(link), I(ascending)})->pvalue; node != nullptr;
         node = call(BST_TREE_NEXT_ITEM2, {P(node), I(ascending)})->pvalue) {
        const ni_var* key = call(BST_GET_KEY, {P(node)});
        EXPECT_EQ(key->var_type, VAR_BINARY);
        // Copied by the record's length, not up to a zero byte: integer and string keys are full
        // of zeros.
        keys.emplace_back(ni_rec_data(key->bvalue), static_cast<size_t>(ni_rec_len(key->bvalue)));
    }
    return keys;
}

TEST(TreeBuiltins, IntKeysAreLittleEndianAndWalkByTheirFirstByte) {
    Tree t;
    // Insert answers 0 for a key that was not in the tree and 1 for one that was.
    for (int_64 k : {1, 256, 2, -1}) EXPECT_EQ(call(BST_INSERT_I, {P(t.link), I(k), P(tag(static_cast<int>(k)))})->ivalue, 0);
    // The order is that of the stored bytes, not of the numbers. 256 begins with byte 00 and so
    // comes before 1 and 2, while -1 is eight FF bytes and comes last, which shows that bytes
    // compare as unsigned.
    EXPECT_EQ(walk(t.link, true), (std::vector<std::string>{le_bytes(256), le_bytes(1), le_bytes(2), le_bytes(~0ull)}));
    EXPECT_EQ(walk(t.link, false), (std::vector<std::string>{le_bytes(~0ull), le_bytes(2), le_bytes(1), le_bytes(256)}));

    // Binary and string keys of the same bytes are the same key.
    Slot found;
    EXPECT_EQ(call(BST_SEARCH_B, {P(t.link), B(le_bytes(256)), R(&found.v)})->pvalue, tag(256));
    EXPECT_EQ(found.v.ivalue, 1);
    // The string key "ab" is stored as eight bytes of cells. The binary key with those eight bytes
    // therefore finds it, the two-byte "ab" does not, and inserting the cells as binary counts as
    // a duplicate that replaces tag 7 with tag 8.
    EXPECT_EQ(call(BST_INSERT_S, {P(t.link), S("ab"), P(tag(7))})->ivalue, 0);
    EXPECT_EQ(call(BST_KEY_IS_IN_TREE_B, {P(t.link), B(cells_of("ab"))})->ivalue, 1);
    EXPECT_EQ(call(BST_KEY_IS_IN_TREE_B, {P(t.link), B("ab")})->ivalue, 0);
    EXPECT_EQ(call(BST_INSERT_B, {P(t.link), B(cells_of("ab")), P(tag(8))})->ivalue, 1);
    EXPECT_EQ(call(BST_SEARCH_S, {P(t.link), S("ab"), R(&found.v)})->pvalue, tag(8));
}

TEST(TreeBuiltins, DuplicatesAndDeletesKeepBothCountsForEveryKeyKind) {
    // The key is a function rather than a stored argument because binary keys live in the rotating
    // slots: one made when the table is built could be overwritten before its last use.
    struct Kind {
        const char* name;
        int insert, search, is_in, del;
        Arg (*key)();
    };
    // Each kind uses a key that careless handling would spoil: a zero byte in the middle, a
    // character outside ASCII, and a negative number.
    const Kind kinds[] = {
        {"binary", BST_INSERT_B, BST_SEARCH_B, BST_KEY_IS_IN_TREE_B, BST_DELETE_ITEM_B,
         [] { return B(std::string("k\0y", 3)); }},
        {"string", BST_INSERT_S, BST_SEARCH_S, BST_KEY_IS_IN_TREE_S, BST_DELETE_ITEM_S, [] { return S("clé"); }},
        {"int", BST_INSERT_I, BST_SEARCH_I, BST_KEY_IS_IN_TREE_I, BST_DELETE_ITEM_I, [] { return I(-42); }},
    };
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.name);
        Tree t;
        // This other key must survive everything done to the key under test. With it and three
        // inserts of one key the total is 4 and the unique count 2.
        EXPECT_EQ(call(BST_INSERT_I, {P(t.link), I(5), P(tag(5))})->ivalue, 0);
        EXPECT_EQ(call(k.insert, {P(t.link), k.key(), P(tag(1))})->ivalue, 0);
        EXPECT_EQ(call(k.insert, {P(t.link), k.key(), P(tag(2))})->ivalue, 1);
        EXPECT_EQ(call(k.insert, {P(t.link), k.key(), P(tag(3))})->ivalue, 1);
        EXPECT_EQ(t.count(BST_TOTAL_ITEMS), 4);
        EXPECT_EQ(t.count(BST_UNIQUE_ITEMS), 2);
        Slot found;
        EXPECT_EQ(call(k.search, {P(t.link), k.key(), R(&found.v)})->pvalue, tag(3));  // the last data wins
        EXPECT_EQ(found.v.ivalue, 1);
        EXPECT_EQ(call(k.is_in, {P(t.link), k.key()})->ivalue, 1);

        // One delete removes the key with all three of its inserts, so the total falls from 4 to 1
        // and the unique count from 2 to 1.
        EXPECT_EQ(call(k.del, {P(t.link), k.key()})->ivalue, 1);
        EXPECT_EQ(t.count(BST_TOTAL_ITEMS), 1);
        EXPECT_EQ(t.count(BST_UNIQUE_ITEMS), 1);
        // Deleting a key that is gone answers 0 and must not lower the counts again.
        EXPECT_EQ(call(k.del, {P(t.link), k.key()})->ivalue, 0);
        EXPECT_EQ(t.count(BST_TOTAL_ITEMS), 1);
        EXPECT_EQ(call(k.is_in, {P(t.link), k.key()})->ivalue, 0);
        EXPECT_EQ(call(k.search, {P(t.link), k.key(), R(&found.v)})->pvalue, nullptr);
        EXPECT_EQ(found.v.ivalue, 0);
        EXPECT_EQ(walk(t.link, true), std::vector<std::string>{le_bytes(5)});  // the deleted key is not walked

        // Inserted again after the delete it counts as new.
        EXPECT_EQ(call(k.insert, {P(t.link), k.key(), P(tag(4))})->ivalue, 0);
        EXPECT_EQ(t.count(BST_TOTAL_ITEMS), 2);
        EXPECT_EQ(t.count(BST_UNIQUE_ITEMS), 2);
    }
}

TEST(TreeBuiltins, SearchWritesTheFoundFlagIntoTheCallersSlot) {
    Tree t;
    call(BST_INSERT_S, {P(t.link), S("here"), P(tag(1))});
    Slot found;
    // The slot starts as a string, so the search has to replace the variable's type as well as its
    // value.
    ni_var_set_s(&found.v, "was a string");
    const ni_var* r = call(BST_SEARCH_S, {P(t.link), S("gone"), R(&found.v)});
    // A failed search still returns a pointer value, only a null one, and the found flag tells it
    // from an item whose data is null.
    EXPECT_EQ(r->var_type, VAR_POINTER);
    EXPECT_EQ(r->pvalue, nullptr);
    EXPECT_EQ(found.v.var_type, VAR_INT);
    EXPECT_EQ(found.v.ivalue, 0);
    EXPECT_EQ(call(BST_SEARCH_S, {P(t.link), S("here"), R(&found.v)})->pvalue, tag(1));
    EXPECT_EQ(found.v.ivalue, 1);
    // An integer key may be looked up in a tree of string keys: it is just eight other bytes,
    // which are not there.
    EXPECT_EQ(call(BST_SEARCH_I, {P(t.link), I(3), R(&found.v)})->pvalue, nullptr);
    EXPECT_EQ(found.v.ivalue, 0);
}

TEST(TreeBuiltins, NodeValuesGiveKeyAndDataAndAnEmptyTreeHasNoFirstNode) {
    Tree t;
    EXPECT_EQ(call(BST_TREE_FIRST_ITEM2, {P(t.link), I(1)})->pvalue, nullptr);
    // "b" goes in before "a", so that the walk below shows key order and not the order of
    // insertion.
    call(BST_INSERT_S, {P(t.link), S("b"), P(tag(2))});
    call(BST_INSERT_S, {P(t.link), S("a"), P(tag(1))});
    void* first = call(BST_TREE_FIRST_ITEM2, {P(t.link), I(1)})->pvalue;
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(call(BST_GET_DATA_PTR, {P(first)})->pvalue, tag(1));
    void* second = call(BST_TREE_NEXT_ITEM2, {P(first), I(1)})->pvalue;
    EXPECT_EQ(call(BST_GET_DATA_PTR, {P(second)})->pvalue, tag(2));
    EXPECT_EQ(call(BST_TREE_NEXT_ITEM2, {P(second), I(1)})->pvalue, nullptr);
    // A bool argument is its low byte: 256 reads as false, a descending walk.
    EXPECT_EQ(call(BST_TREE_FIRST_ITEM2, {P(t.link), I(256)})->pvalue, second);
}

// A node value kept past bst_free is known for one without the freed node being read: a walk
// from it ends, and reading its key or data stops with run-time error 226. So does a node value
// of a tree that was freed and made again.
TEST(TreeBuiltins, ANodeOfAFreedTreeEndsItsWalkAndIsNotRead) {
    // A plain link instead of a Tree, because the tree is freed in the middle of the test.
    void* link = call(C_BST_INIT, {I(0)})->pvalue;
    call(BST_INSERT_S, {P(link), S("a"), P(tag(1))});
    call(BST_INSERT_S, {P(link), S("b"), P(tag(2))});
    void* first = call(BST_TREE_FIRST_ITEM2, {P(link), I(1)})->pvalue;
    void* again = call(BST_TREE_FIRST_ITEM2, {P(link), I(1)})->pvalue;
    EXPECT_EQ(first, again);  // one node, one value
    call(BST_FREE, {P(link)});
    EXPECT_EQ(call(BST_TREE_NEXT_ITEM2, {P(first), I(1)})->pvalue, nullptr);
    // The new tree holds the same key and may get the memory of the old one. The old node value
    // must still not count as a node of it, in either walk direction.
    Tree t;
    call(BST_INSERT_S, {P(t.link), S("a"), P(tag(3))});
    EXPECT_NE(call(BST_TREE_FIRST_ITEM2, {P(t.link), I(1)})->pvalue, nullptr);
    EXPECT_EQ(call(BST_TREE_NEXT_ITEM2, {P(first), I(0)})->pvalue, nullptr);
    const char* freed = "Runtime error: 226: Attempt to access an item of a list or tree that has been freed\\.";
    // Only reading is fatal. Stepping on from the stale node, as above, returns null, so a loop
    // over a freed tree ends quietly.
    EXPECT_EXIT(
        {
            stdout_to_stderr();
            call(BST_GET_KEY, {P(first)});
        },
        testing::ExitedWithCode(1), freed);
    EXPECT_EXIT(
        {
            stdout_to_stderr();
            call(BST_GET_DATA_PTR, {P(first)});
        },
        testing::ExitedWithCode(1), freed);
}

// Misuse: a fixed line on standard output and status 1.
std::string exactly(const std::string& text) {
    // The characters with a meaning in a regular expression. Each gets a backslash in front, where
    // $& stands for the matched character, so "bst_free()." becomes "bst_free\(\)\.". The ^ and $
    // added around the result require the whole output to match, so extra text before or after the
    // message fails the test.
    static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
    return "^" + std::regex_replace(text, special, R"(\$&)") + "$";
}

struct Misuse {
    const char* what;
    // A plain function pointer, so the lambdas in the tables can capture nothing. It is called
    // only inside EXPECT_EXIT, in the child process, and the trees and blocks it makes go away
    // with that process.
    void (*run)();
    std::string message;
};

void* live_tree() { return call(C_BST_INIT, {I(0)})->pvalue; }

// Returns the link after its tree is gone. The link's header outlives the tree, so the built-ins
// can still look at it and report the misuse.
void* freed_tree() {
    void* t = live_tree();
    call(BST_FREE, {P(t)});
    return t;
}

// Returns a node value, which is a link too, but not one to a tree. Its tree stays alive, so a
// refusal is due to the kind of link and not to freed memory.
void* a_node() {
    void* t = live_tree();
    call(BST_INSERT_S, {P(t), S("k"), P(nullptr)});
    return call(BST_TREE_FIRST_ITEM2, {P(t), I(1)})->pvalue;
}

// The block of a Norv object (whole slots), here a freed one.
void* an_object(char status) {
    // The block is made directly, not by a tree built-in, so it is neither a tree nor a node. The
    // cases pass 1 or 2 as its status, and both must be refused.
    auto* block = new dyn_block;
    block->status = status;
    block->block_size = 32;
    return block;
}

Arg no_binary() { return R(spare_slot()); }  // a binary variable that holds no record

TEST(TreeBuiltinsDeathTest, MisusePrintsItsLineAndExits) {
    // The rows follow the order of the checks: the link first, then a key without a record, then a
    // key of zero length. Messages are compared whole, and some differ from the pattern:
    // BST_INSERT_B reports bst_insert_bkey, two of the missing-key texts have no parentheses, and
    // BST_UNIQUE_ITEMS calls itself bst_unique_items_in_list for an invalid link. Changing a
    // message in the interpreter means changing its row.
    const Misuse cases[] = {
        // A null tree link.
        {"insert_b", [] { call(BST_INSERT_B, {P(nullptr), B("k"), P(nullptr)}); }, "NULL tree in bst_insert_bkey()"},
        {"insert_s", [] { call(BST_INSERT_S, {P(nullptr), S("k"), P(nullptr)}); }, "NULL tree in bst_insert_s()"},
        {"insert_i", [] { call(BST_INSERT_I, {P(nullptr), I(1), P(nullptr)}); }, "NULL tree in bst_insert_i()"},
        {"search_b", [] { Slot f; call(BST_SEARCH_B, {P(nullptr), B("k"), R(&f.v)}); }, "NULL tree in bst_search_b()"},
        {"search_s", [] { Slot f; call(BST_SEARCH_S, {P(nullptr), S("k"), R(&f.v)}); }, "NULL tree in bst_search_s()"},
        {"search_i", [] { Slot f; call(BST_SEARCH_I, {P(nullptr), I(1), R(&f.v)}); }, "NULL tree in bst_search_i()"},
        {"is_in_b", [] { call(BST_KEY_IS_IN_TREE_B, {P(nullptr), B("k")}); }, "NULL tree in bst_key_is_in_tree_b()"},
        {"is_in_s", [] { call(BST_KEY_IS_IN_TREE_S, {P(nullptr), S("k")}); }, "NULL tree in bst_key_is_in_tree_s()"},
        {"is_in_i", [] { call(BST_KEY_IS_IN_TREE_I, {P(nullptr), I(1)}); }, "NULL tree in bst_key_is_in_tree_i()"},
        {"delete_b", [] { call(BST_DELETE_ITEM_B, {P(nullptr), B("k")}); }, "NULL tree in bst_delete_item_b()"},
        {"delete_s", [] { call(BST_DELETE_ITEM_S, {P(nullptr), S("k")}); }, "NULL tree in bst_delete_item_s()"},
        {"delete_i", [] { call(BST_DELETE_ITEM_I, {P(nullptr), I(1)}); }, "NULL tree in bst_delete_item_i()"},
        {"first", [] { call(BST_TREE_FIRST_ITEM2, {P(nullptr), I(1)}); }, "NULL tree in bst_tree_first_item2()"},
        {"total", [] { call(BST_TOTAL_ITEMS, {P(nullptr)}); }, "NULL tree value in bst_total_items_in_tree()"},
        {"unique", [] { call(BST_UNIQUE_ITEMS, {P(nullptr)}); }, "NULL tree value in bst_unique_items_in_tree()"},
        // The tree is checked before the key.
        {"tree first", [] { call(BST_INSERT_S, {P(nullptr), R(spare_slot()), P(nullptr)}); }, "NULL tree in bst_insert_s()"},
        // A null node.
        {"next", [] { call(BST_TREE_NEXT_ITEM2, {P(nullptr), I(1)}); }, "NULL tree in bst_tree_next_item2()"},
        {"get_key", [] { call(BST_GET_KEY, {P(nullptr)}); }, "NULL node ptr in bst_get_key()"},
        {"get_data", [] { call(BST_GET_DATA_PTR, {P(nullptr)}); }, "NULL node ptr in bst_get_data_ptr()"},
        // A key value without a record.
        {"key insert_b", [] { call(BST_INSERT_B, {P(live_tree()), no_binary(), P(nullptr)}); }, "NULL key in bst_insert_bkey"},
        {"key insert_s", [] { call(BST_INSERT_S, {P(live_tree()), R(spare_slot()), P(nullptr)}); }, "NULL key in bst_insert_s"},
        {"key search_b", [] { Slot f; call(BST_SEARCH_B, {P(live_tree()), no_binary(), R(&f.v)}); }, "NULL key in bst_search_b()"},
        {"key search_s", [] { Slot f; call(BST_SEARCH_S, {P(live_tree()), R(spare_slot()), R(&f.v)}); }, "NULL key in bst_search_s()"},
        {"key is_in_b", [] { call(BST_KEY_IS_IN_TREE_B, {P(live_tree()), no_binary()}); }, "NULL key in bst_key_is_in_tree_b()"},
        {"key is_in_s", [] { call(BST_KEY_IS_IN_TREE_S, {P(live_tree()), R(spare_slot())}); }, "NULL key in bst_key_is_in_tree_s()"},
        {"key delete_b", [] { call(BST_DELETE_ITEM_B, {P(live_tree()), no_binary()}); }, "NULL key in bst_delete_item_b()"},
        {"key delete_s", [] { call(BST_DELETE_ITEM_S, {P(live_tree()), R(spare_slot())}); }, "NULL key in bst_delete_item_s()"},
        // An empty key has a record and reaches the tree, which refuses it.
        {"empty insert", [] { call(BST_INSERT_S, {P(live_tree()), S(""), P(nullptr)}); },
         "Error: Can't insert an item into a bst_tree with a key length of 0."},
        {"empty is_in", [] { call(BST_KEY_IS_IN_TREE_S, {P(live_tree()), S("")}); },
         "Error: Can't search for an item in a bst_tree with a key length of 0, c_bst_key_is_in_tree()"},
        {"empty search", [] { Slot f; call(BST_SEARCH_B, {P(live_tree()), B(""), R(&f.v)}); },
         "Error: Can't search for an item in a bst_tree with a key length of 0, c_bst_search()"},
        {"empty delete", [] { call(BST_DELETE_ITEM_B, {P(live_tree()), B("")}); },
         "Error: Can't delete an item from a bst_tree with a key length of 0, c_bst_delete_item()"},
        // A key longer than the tree holds.
        {"long key", [] { call(BST_INSERT_B, {P(live_tree()), B(std::string(4096, 'x')), P(nullptr)}); },
         "Error: Can't insert an item into a bst_tree with a key length of 4096; keys hold 1 to 4095 bytes."},
        // A freed tree: the link holds no tree any more.
        {"freed insert", [] { call(BST_INSERT_I, {P(freed_tree()), I(1), P(nullptr)}); },
         "Error: NULL tree pointer in c_bst_insert()"},
        {"freed search", [] { Slot f; call(BST_SEARCH_S, {P(freed_tree()), S("k"), R(&f.v)}); },
         "Error: NULL tree pointer in c_bst_search()"},
        {"freed total", [] { call(BST_TOTAL_ITEMS, {P(freed_tree())}); }, "NULL tree value in bst_total_items_in_tree()"},
        // A link that is no tree: a node value, a live or a freed object.
        {"node as tree", [] { call(BST_INSERT_S, {P(a_node()), S("k"), P(nullptr)}); },
         "Invalid tree link in bst_insert_s()."},
        {"object as tree", [] { call(BST_UNIQUE_ITEMS, {P(an_object(1))}); },
         "Invalid tree link in bst_unique_items_in_list()."},
        {"freed object", [] { call(BST_TREE_FIRST_ITEM2, {P(an_object(2)), I(1)}); },
         "Invalid tree link in bst_tree_first_item2()."},
        {"free object", [] { call(BST_FREE, {P(an_object(1))}); }, "Invalid tree link in bst_free()."},
        // A link that is no node: a tree, an object.
        {"tree as node", [] { call(BST_GET_KEY, {P(live_tree())}); }, "Invalid node link in bst_get_key()."},
        {"object as node", [] { call(BST_GET_DATA_PTR, {P(an_object(1))}); }, "Invalid node link in bst_get_data_ptr()."},
        {"object walked", [] { call(BST_TREE_NEXT_ITEM2, {P(an_object(1)), I(1)}); },
         "Invalid node link in bst_tree_next_item2()."},
    };
    for (const Misuse& m : cases) {
        SCOPED_TRACE(m.what);
        // The messages in the table carry no line end; it is added here, before escaping. The
        // freed-tree walk is therefore tested apart from the table, as its message has none.
        EXPECT_EXIT(
            {
                stdout_to_stderr();
                m.run();
            },
            testing::ExitedWithCode(1), exactly(m.message + "\n"));
    }
    // The tree's walk messages have no line end.
    EXPECT_EXIT(
        {
            stdout_to_stderr();
            call(BST_TREE_FIRST_ITEM2, {P(freed_tree()), I(1)});
        },
        testing::ExitedWithCode(1), exactly("NULL passed to c_bst_tree_first_item()"));
}

TEST(TreeBuiltins, FreeingTwiceOrANullLinkTouchesNothing) {
    // The destructor of t frees the same link once more at the end, so that call too has to be
    // harmless.
    Tree t;
    call(BST_INSERT_S, {P(t.link), S("k"), P(nullptr)});
    call(BST_FREE, {P(t.link)});
    call(BST_FREE, {P(t.link)});
    call(BST_FREE, {P(nullptr)});
    // The header is read after the free, which works because headers are not released. Its null
    // data_ptr is what marks the link as holding no tree.
    EXPECT_EQ(static_cast<dyn_block*>(t.link)->data_ptr, nullptr);
}

// ---- The handle classes ----

x3 unmade_handle;  // static storage: not created

// A handle's tree, freed when the test ends.
struct Handle {
    x3 h{};
    // create has to come before any other use of the handle; the misuse cases further down show
    // that a handle without it stops the program.
    Handle() { h.create(0); }
    ~Handle() { h.free_list(); }
};

TEST(TreeHandles, DuplicateInsertReplacesDataAndCountsOnce) {
    Handle t;
    int a = 1, b = 2;
    EXPECT_EQ(t.h.insert_s("name", &a), 0);
    EXPECT_EQ(t.h.insert_s("name", &b), 1);
    // The total counts both inserts of "name" and the unique count only one key. A single delete
    // takes both to 0.
    EXPECT_EQ(t.h.bst->total_items_in_tree, 2);
    EXPECT_EQ(t.h.bst->unique_items_in_tree, 1);
    bool found = false;
    // The address of b shows that the second insert replaced the data of the first.
    EXPECT_EQ(t.h.search_s("name", found), &b);
    EXPECT_TRUE(found);
    EXPECT_EQ(t.h.search_s("other", found), nullptr);
    EXPECT_FALSE(found);
    EXPECT_TRUE(t.h.key_is_in_tree_s("name"));
    EXPECT_TRUE(t.h.delete_item_s("name"));
    EXPECT_FALSE(t.h.delete_item_s("name"));
    EXPECT_EQ(t.h.bst->total_items_in_tree, 0);
    EXPECT_EQ(t.h.bst->unique_items_in_tree, 0);
}

TEST(TreeHandles, WalkEndsWithANullNodeAndTheFreeFunctionsLeaveTheNodeWhereItIs) {
    Handle t;
    x2 node{};
    // On an empty tree first_item answers false and also sets the node to null.
    EXPECT_FALSE(t.h.first_item(node, true));
    EXPECT_EQ(node.node_ptr, nullptr);
    EXPECT_FALSE(bst_tree_first_item(t.h, node, true));

    int a = 1, b = 2;
    t.h.insert_s("b", &b);
    t.h.insert_s("a", &a);
    ASSERT_TRUE(t.h.first_item(node, true));
    EXPECT_EQ(node.get_key_s(), "a");
    EXPECT_EQ(node.get_data_ptr(), &a);
    // The free functions only answer whether there is a first or next node, while the members
    // first_item and next_item also move the node handle. A loop that steps with the free function
    // would stay on the same node forever.
    EXPECT_TRUE(bst_tree_next_item(node, true));
    EXPECT_EQ(node.get_key_s(), "a");  // not moved
    x2 other{};
    EXPECT_TRUE(bst_tree_first_item(t.h, other, true));
    EXPECT_EQ(other.node_ptr, nullptr);  // not moved either
    ASSERT_TRUE(t.h.next_item(node, true));
    EXPECT_EQ(node.get_key_s(), "b");
    EXPECT_EQ(bst_get_data_ptr(node.node_ptr), &b);
    // At the last node both forms answer false, but only the member then sets the node to null.
    EXPECT_FALSE(bst_tree_next_item(node, true));
    EXPECT_FALSE(t.h.next_item(node, true));
    EXPECT_EQ(node.node_ptr, nullptr);
}

TEST(TreeHandles, KeyTextStopsAtAZeroByteAndFitsBelowTenThousandBytes) {
    Handle t;
    // The explicit length of 5 carries the zero byte into the string; without it the text would
    // end at "ab" before reaching the tree, and the check below would prove nothing.
    t.h.insert_s(std::string("ab\0cd", 5), nullptr);
    x2 node{};
    ASSERT_TRUE(t.h.first_item(node, true));
    EXPECT_EQ(node.get_key_s(), "ab");

    // The tree holds keys of at most 4095 bytes; a node with a longer key is made by hand.
    std::string key(10000, 'k');
    // The node belongs to no tree and borrows its bytes from key, which is 10000 long, so both
    // lengths tried here stay inside the buffer. The handle t frees only its own tree and never
    // touches this node.
    bst_tree_node fake{};
    fake.key_bits = key.data();
    fake.num_key_bytes = 9999;
    node.node_ptr = &fake;
    EXPECT_EQ(node.get_key_s(), std::string(9999, 'k'));
    // 9999 bytes is the longest key that get_key_s returns; one more stops the program with error
    // 155.
    fake.num_key_bytes = 10000;
    EXPECT_EXIT(
        {
            stdout_to_stderr();
            (void)node.get_key_s();
        },
        testing::ExitedWithCode(1), "Runtime error: 155: BST key overflow");
}

TEST(TreeHandlesDeathTest, MisusePrintsItsLineAndExits) {
    // Unlike the table for the built-ins, the messages here include their line end, so the loop
    // adds none.
    const std::string not_created = "bst tree has not been initialised, call varname.create(0);\n";
    // The check for a created handle comes before the check of the key, which is why an empty key
    // on an unmade handle reports the handle. On a created one, insert_s and search_s refuse an
    // empty key with messages of their own, while key_is_in_tree_s and delete_item_s pass it on
    // and the tree's message appears.
    const Misuse cases[] = {
        {"insert", [] { unmade_handle.insert_s("k", nullptr); }, not_created},
        {"insert empty", [] { unmade_handle.insert_s("", nullptr); }, not_created},  // handle before key
        {"search", [] { bool f; unmade_handle.search_s("k", f); }, not_created},
        {"is_in", [] { unmade_handle.key_is_in_tree_s("k"); }, not_created},
        {"delete", [] { unmade_handle.delete_item_s("k"); }, not_created},
        {"free", [] { unmade_handle.free_list(); }, not_created},
        {"first", [] { x2 n{}; unmade_handle.first_item(n, true); }, not_created},
        {"next", [] { x2 n{}; unmade_handle.next_item(n, true); }, not_created},
        {"free first", [] { x2 n{}; bst_tree_first_item(unmade_handle, n, true); }, not_created},
        {"empty insert", [] { x3 h{}; h.create(0); h.insert_s("", nullptr); },
         "Can't insert an empty string key into a bst_tree.\n"},
        {"empty search", [] { x3 h{}; h.create(0); bool f; h.search_s("", f); },
         "Can't search for an empty string key in a bst_tree.\n"},
        {"empty is_in", [] { x3 h{}; h.create(0); h.key_is_in_tree_s(""); },
         "Error: Can't search for an item in a bst_tree with a key length of 0, c_bst_key_is_in_tree()\n"},
        {"empty delete", [] { x3 h{}; h.create(0); h.delete_item_s(""); },
         "Error: Can't delete an item from a bst_tree with a key length of 0, c_bst_delete_item()\n"},
        {"null node", [] { bst_get_data_ptr(nullptr); }, "NULL node ptr in bst_get_data_ptr()\n"},
    };
    for (const Misuse& m : cases) {
        SCOPED_TRACE(m.what);
        // The child process is needed because each misuse ends the program with status 1. The
        // message goes to standard output, so it is redirected first to where EXPECT_EXIT looks.
        EXPECT_EXIT(
            {
                stdout_to_stderr();
                m.run();
            },
            testing::ExitedWithCode(1), exactly(m.message));
    }
}

}  // namespace
}  // namespace norvi::test
