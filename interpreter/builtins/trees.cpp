// Tree built-ins: Norv programs' keyed trees over the bit-keyed tree. A tree link is a
// dyn_block whose data_ptr is the tree header; a node value is the node's handle (bitkey_tree.h),
// which a freed tree leaves stale without the node's memory being read. Misuse prints a fixed
// line and ends the process with status 1, without a report.
#include <climits>
#include <cstdint>
#include <string>

#include "bitkey_tree.h"
#include "errors.h"
#include "families.h"
#include "links.h"

namespace norvi::builtins {

namespace {

// What each keyed built-in prints for a null tree link and a key value without a record,
// and the name it gives in the message for a link that is no tree.
struct t_texts {
    const char* null_tree;
    const char* null_key;
    const char* name;
};

[[noreturn]] void stop(const char* text) { ni_fatal(std::string(text) + "\n"); }

[[noreturn]] void invalid_link(const char* what, const char* name) {
    ni_fatal(std::string("Invalid ") + what + " link in " + name + "().\n");
}

// The block of a tree link. c_bst_init makes the only blocks of size 1 (every other block
// holds whole 16-byte slots), so a freed object's link is refused here instead of being read
// as a tree header; a node value, a handle, is no address (its top bit is set) and is refused
// before it is read.
dyn_block* tree_block(const t_call& c, const t_texts& t) {
    auto* block = static_cast<dyn_block*>(c.p(0));
    if (block == nullptr) stop(t.null_tree);
    if (ni_is_handle(block) || block->status != 1 || block->block_size != 1)
        invalid_link("tree", t.name);
    return block;
}

// The tree a link holds; null once bst_free has released it, which the tree functions
// then refuse with their own messages.
bst_tree* tree_of(const t_call& c, const t_texts& t) { return reinterpret_cast<bst_tree*>(tree_block(c, t)->data_ptr); }

struct t_key {
    const char* bytes;
    int length;
};

// A string or binary key: the record's bytes as stored (4 bytes a character for a string).
// A length beyond what an int holds is passed on as the largest int, which the tree refuses.
t_key record_key(const t_call& c, int k, const t_texts& t) {
    const ni_var* v = c.a[k];
    if ((v->var_type != VAR_STRING && v->var_type != VAR_BINARY) || v->svalue == nullptr) stop(t.null_key);
    int_64 length = ni_rec_len(v->svalue);
    return {ni_rec_data(v->svalue), length > INT_MAX ? INT_MAX : static_cast<int>(length)};
}

// An int key: its 8 bytes least significant first.
struct t_int_key {
    char bytes[8];
    explicit t_int_key(int_64 v) {
        auto u = static_cast<uint64_t>(v);
        for (int b = 0; b < 8; ++b) bytes[b] = static_cast<char>((u >> (8 * b)) & 0xff);
    }
};

t_word insert(t_call& c, bst_tree* tree, const char* key, int length) {
    return word_i(c_bst_insert(tree, key, length, c.p(2)));
}

t_word search(t_call& c, bst_tree* tree, const char* key, int length) {
    int found = 0;
    void* data = c_bst_search(tree, key, length, &found);
    ni_var_set_i(c.a[2], found != 0 ? 1 : 0);
    return word_p(data);
}

t_word key_is_in_tree(t_call&, bst_tree* tree, const char* key, int length) {
    return word_i(c_bst_key_is_in_tree(tree, key, length) != 0 ? 1 : 0);
}

t_word delete_item(t_call&, bst_tree* tree, const char* key, int length) {
    return word_i(c_bst_delete_item(tree, key, length) != 0 ? 1 : 0);
}

// The keyed built-ins check the tree link before the key.
typedef t_word (*t_keyed_op)(t_call&, bst_tree*, const char*, int);

template <t_keyed_op op>
t_word with_record_key(t_call& c, const t_texts& t) {
    bst_tree* tree = tree_of(c, t);
    t_key key = record_key(c, 1, t);
    return op(c, tree, key.bytes, key.length);
}

template <t_keyed_op op>
t_word with_int_key(t_call& c, const t_texts& t) {
    bst_tree* tree = tree_of(c, t);
    t_int_key key(c.i(1));
    return op(c, tree, key.bytes, 8);
}

// The node of a node value; null for a node of a freed tree.
bst_tree_node* node_of(const t_call& c, const char* null_text, const char* name) {
    const void* link = c.p(0);
    if (link == nullptr) stop(null_text);
    bst_tree_node* node = c_bst_handle_node(reinterpret_cast<uintptr_t>(link));
    if (node == nullptr && !c_bst_is_node_handle(reinterpret_cast<uintptr_t>(link))) invalid_link("node", name);
    return node;
}

// The node whose key or data is read: a node of a freed tree stops the program.
bst_tree_node* read_node(const t_call& c, const char* null_text, const char* name) {
    bst_tree_node* node = node_of(c, null_text, name);
    if (node == nullptr) ni_runtime_error(226, "Attempt to access an item of a list or tree that has been freed.");
    return node;
}

t_word node_word(bst_tree_node* node) { return word_p(reinterpret_cast<void*>(c_bst_node_handle(node))); }

// A count of the tree's header; a freed tree has none to read.
bst_tree* counted_tree(const t_call& c, const char* null_text, const char* name) {
    bst_tree* tree = tree_of(c, {null_text, "", name});
    if (tree == nullptr) stop(null_text);
    return tree;
}

bool low_byte(int_64 v) { return static_cast<char>(v) != 0; }

}  // namespace

// The link's header lies with the objects' headers and, like theirs, is never released: a copy
// of the link kept past bst_free still finds it, holding no tree.
t_word _ni_norv_c_bst_init(t_call& c) {
    dyn_block* block = ni_new_link_header();
    block->block_size = 1;
    block->data_ptr = reinterpret_cast<char*>(c_bst_init2(static_cast<int>(c.i(0))));
    return word_p(block);
}

t_word _ni_norv_bst_get_key(t_call& c) {
    bst_tree_node* node = read_node(c, "NULL node ptr in bst_get_key()", "bst_get_key");
    ni_var_set_b_2(c.result, node->key_bits, node->num_key_bytes);
    return word_none();
}

t_word _ni_norv_bst_get_data_ptr(t_call& c) {
    return word_p(read_node(c, "NULL node ptr in bst_get_data_ptr()", "bst_get_data_ptr")->data_ptr);
}

t_word _ni_norv_bst_insert_b(t_call& c) {
    return with_record_key<insert>(c, {"NULL tree in bst_insert_bkey()", "NULL key in bst_insert_bkey", "bst_insert_b"});
}

t_word _ni_norv_bst_insert_s(t_call& c) {
    return with_record_key<insert>(c, {"NULL tree in bst_insert_s()", "NULL key in bst_insert_s", "bst_insert_s"});
}

t_word _ni_norv_bst_insert_i(t_call& c) {
    return with_int_key<insert>(c, {"NULL tree in bst_insert_i()", "", "bst_insert_i"});
}

t_word _ni_norv_bst_search_b(t_call& c) {
    return with_record_key<search>(c, {"NULL tree in bst_search_b()", "NULL key in bst_search_b()", "bst_search_b"});
}

t_word _ni_norv_bst_search_s(t_call& c) {
    return with_record_key<search>(c, {"NULL tree in bst_search_s()", "NULL key in bst_search_s()", "bst_search_s"});
}

t_word _ni_norv_bst_search_i(t_call& c) {
    return with_int_key<search>(c, {"NULL tree in bst_search_i()", "", "bst_search_i"});
}

t_word _ni_norv_bst_key_is_in_tree_b(t_call& c) {
    return with_record_key<key_is_in_tree>(
        c, {"NULL tree in bst_key_is_in_tree_b()", "NULL key in bst_key_is_in_tree_b()", "bst_key_is_in_tree_b"});
}

t_word _ni_norv_bst_key_is_in_tree_s(t_call& c) {
    return with_record_key<key_is_in_tree>(
        c, {"NULL tree in bst_key_is_in_tree_s()", "NULL key in bst_key_is_in_tree_s()", "bst_key_is_in_tree_s"});
}

t_word _ni_norv_bst_key_is_in_tree_i(t_call& c) {
    return with_int_key<key_is_in_tree>(c, {"NULL tree in bst_key_is_in_tree_i()", "", "bst_key_is_in_tree_i"});
}

t_word _ni_norv_bst_delete_item_b(t_call& c) {
    return with_record_key<delete_item>(
        c, {"NULL tree in bst_delete_item_b()", "NULL key in bst_delete_item_b()", "bst_delete_item_b"});
}

t_word _ni_norv_bst_delete_item_s(t_call& c) {
    return with_record_key<delete_item>(
        c, {"NULL tree in bst_delete_item_s()", "NULL key in bst_delete_item_s()", "bst_delete_item_s"});
}

t_word _ni_norv_bst_delete_item_i(t_call& c) {
    return with_int_key<delete_item>(c, {"NULL tree in bst_delete_item_i()", "", "bst_delete_item_i"});
}

t_word _ni_norv_bst_tree_first_item2(t_call& c) {
    bst_tree* tree = tree_of(c, {"NULL tree in bst_tree_first_item2()", "", "bst_tree_first_item2"});
    return node_word(c_bst_tree_first_item(tree, low_byte(c.i(1)) ? 1 : 0, nullptr));
}

// The walk from a node of a freed tree ends: there is no next node to read.
t_word _ni_norv_bst_tree_next_item2(t_call& c) {
    bst_tree_node* node = node_of(c, "NULL tree in bst_tree_next_item2()", "bst_tree_next_item2");
    return node ? node_word(c_bst_tree_next_item(node, low_byte(c.i(1)) ? 1 : 0)) : word_p(nullptr);
}

t_word _ni_norv_bst_total_items_in_list(t_call& c) {
    return word_i(counted_tree(c, "NULL tree value in bst_total_items_in_tree()", "bst_total_items_in_list")
                      ->total_items_in_tree);
}

t_word _ni_norv_bst_unique_items_in_list(t_call& c) {
    return word_i(counted_tree(c, "NULL tree value in bst_unique_items_in_tree()", "bst_unique_items_in_list")
                      ->unique_items_in_tree);
}

// Frees the nodes, key copies and header; the link's block stays and holds no tree, so a
// second bst_free does nothing. A null link is nothing to free.
t_word _ni_norv_bst_free(t_call& c) {
    if (c.p(0) == nullptr) return word_none();
    dyn_block* block = tree_block(c, {"", "", "bst_free"});
    c_bst_free(reinterpret_cast<bst_tree*>(block->data_ptr));
    block->data_ptr = nullptr;
    return word_none();
}

}  // namespace norvi::builtins
