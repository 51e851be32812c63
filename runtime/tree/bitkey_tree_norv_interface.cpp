// The Norv-callable wrappers of the bit-keyed tree: unpack a key var into its record's
// bytes, check the pointers Norv code hands over, and call the tree.
#include "bitkey_tree_norv_interface.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bitkey_tree.h"
#include "records.h"

namespace {

[[noreturn]] void fatal_line(const char *text)
{
    std::fputs(text, stdout);
    std::fputc('\n', stdout);
    std::exit(1);
}

[[noreturn]] void invalid_link(const char *what, const char *name)
{
    std::printf("Invalid %s link in %s().\n", what, name);
    std::exit(1);
}

bst_handle handle_value(const void *p)
{
    return reinterpret_cast<std::uintptr_t>(p);
}

// The tree of a link; NULL for a freed tree, which the tree functions refuse with their own texts.
bst_tree *tree_of(void *p, const char *null_text, const char *name)
{
    if (!p)
        fatal_line(null_text);
    bst_tree *t = c_bst_handle_tree(handle_value(p));
    if (!t && !c_bst_is_tree_handle(handle_value(p)))
        invalid_link("tree", name);
    return t;
}

// The node of a link; NULL for a node of a freed tree.
bst_tree_node *node_of(const void *p, const char *null_text, const char *name)
{
    if (!p)
        fatal_line(null_text);
    bst_tree_node *n = c_bst_handle_node(handle_value(p));
    if (!n && !c_bst_is_node_handle(handle_value(p)))
        invalid_link("node", name);
    return n;
}

// The node whose key or data is read: a node of a freed tree stops the program.
bst_tree_node *read_node(const void *p, const char *null_text, const char *name, char *source_file_id_txt)
{
    bst_tree_node *n = node_of(p, null_text, name);
    if (!n)
        runtime_error(source_file_id_txt, 1169, "Attempt to access an item of a list or tree that has been freed.", "");
    return n;
}

char *node_link(bst_tree_node *n)
{
    return reinterpret_cast<char *>(static_cast<std::uintptr_t>(c_bst_node_handle(n)));
}

// A count of the tree's header; a freed tree has none to read.
bst_tree *counted_tree(void *p, const char *null_text, const char *name)
{
    bst_tree *t = tree_of(p, null_text, name);
    if (!t)
        fatal_line(null_text);
    return t;
}

// A key is the bytes of a string or binary record, its 64-bit length cut to int. A var
// that holds neither kind has no record to read and counts as a missing key.
struct Key {
    const char *bytes;
    int length;
};

Key key_of(const var *v, const char *null_text)
{
    if (!v || (v->var_type != VAR_STRING && v->var_type != VAR_BINARY) || !v->data.svalue)
        fatal_line(null_text);
    long long length;
    std::memcpy(&length, v->data.svalue, sizeof length);
    return {v->data.svalue + sizeof length, static_cast<int>(length)};
}

// Every wrapper that can make the tree take memory names its statement first: memory the system
// refuses is then the out-of-heap run-time error at that line.
long insert(char *tree, var *key, char *data, const char *null_tree, const char *null_key, const char *name,
            const char *source_file_id_txt)
{
    norv::rt::HeapPosition position(source_file_id_txt);
    bst_tree *t = tree_of(tree, null_tree, name);
    Key k = key_of(key, null_key);
    return c_bst_insert(t, k.bytes, k.length, data);
}

char *search(char *tree, var *key, char *found, const char *null_tree, const char *null_key, const char *name)
{
    bst_tree *t = tree_of(tree, null_tree, name);
    Key k = key_of(key, null_key);
    int hit = 0;
    char *data = reinterpret_cast<char *>(c_bst_search(t, k.bytes, k.length, &hit));
    *found = static_cast<char>(hit != 0);
    return data;
}

char key_is_in_tree(void *tree, var *key, const char *null_tree, const char *null_key, const char *name)
{
    bst_tree *t = tree_of(tree, null_tree, name);
    Key k = key_of(key, null_key);
    return static_cast<char>(c_bst_key_is_in_tree(t, k.bytes, k.length) != 0);
}

} // namespace

extern "C" {

char *_norv_c_bst_init(long var_arg1, char *source_file_id_txt)
{
    norv::rt::HeapPosition position(source_file_id_txt);
    return reinterpret_cast<char *>(static_cast<std::uintptr_t>(c_bst_tree_handle(c_bst_init2(static_cast<int>(var_arg1)))));
}

long _norv_bst_insert_s(char *var_arg1, var *var_arg2, char *var_arg3, char *source_file_id_txt)
{
    return insert(var_arg1, var_arg2, var_arg3, "NULL tree in bst_insert_key_s()", "NULL key in bst_insert_key_s",
                  "bst_insert_s", source_file_id_txt);
}

long _norv_bst_insert_b(char *var_arg1, var *var_arg2, char *var_arg3, char *source_file_id_txt)
{
    return insert(var_arg1, var_arg2, var_arg3, "NULL tree in bst_insert_b()", "NULL key in bst_insert_b", "bst_insert_b",
                  source_file_id_txt);
}

char *_norv_bst_search_s(char *var_arg1, var *var_arg2, char *var_arg3, char *)
{
    return search(var_arg1, var_arg2, var_arg3, "NULL tree in bst_search_key_s()", "NULL key in bst_search_key_s()",
                  "bst_search_s");
}

char *_norv_bst_search_b(char *var_arg1, var *var_arg2, char *var_arg3, char *)
{
    return search(var_arg1, var_arg2, var_arg3, "NULL tree in bst_search_b()", "NULL key in bst_search_b()",
                  "bst_search_b");
}

char _norv_bst_key_is_in_tree_s(char *var_arg1, var *var_arg2, char *)
{
    return key_is_in_tree(var_arg1, var_arg2, "NULL tree in bst_key_is_in_tree_key_s()",
                          "NULL key in bst_key_is_in_tree_key_s()", "bst_key_is_in_tree_s");
}

char _norv_bst_key_is_in_tree_b(unsigned char *var_arg1, var *var_arg2, char *)
{
    return key_is_in_tree(var_arg1, var_arg2, "NULL tree in bst_key_is_in_tree_b()",
                          "NULL key in bst_key_is_in_tree_b()", "bst_key_is_in_tree_b");
}

char _norv_bst_delete_item_b(unsigned char *var_arg1, var *var_arg2, char *)
{
    bst_tree *t = tree_of(var_arg1, "NULL tree in bst_delete_item_b()", "bst_delete_item_b");
    Key k = key_of(var_arg2, "NULL key in bst_delete_item_b()");
    return static_cast<char>(c_bst_delete_item(t, k.bytes, k.length) != 0);
}

// A freed tree's link frees nothing.
void _norv_bst_free(char *var_arg1, char *)
{
    c_bst_free(tree_of(var_arg1, "NULL tree in bst_free()", "bst_free"));
}

char *_norv_bst_tree_first_item2(char *var_arg1, char var_arg2, char *source_file_id_txt)
{
    norv::rt::HeapPosition position(source_file_id_txt);
    bst_tree *t = tree_of(var_arg1, "NULL tree in bst_tree_first_item2()", "bst_tree_first_item2");
    return node_link(c_bst_tree_first_item(t, var_arg2, source_file_id_txt));
}

// The walk from a node of a freed tree ends: there is no next node to read.
char *_norv_bst_tree_next_item2(char *var_arg1, char var_arg2, char *source_file_id_txt)
{
    norv::rt::HeapPosition position(source_file_id_txt);
    bst_tree_node *n = node_of(var_arg1, "NULL tree in bst_tree_next_item2()", "bst_tree_next_item2");
    return n ? node_link(c_bst_tree_next_item(n, var_arg2)) : nullptr;
}

void _norv_bst_get_key(var *result, var *var_arg1, char *source_file_id_txt)
{
    // The argument is a node's link, which the interface types as a var.
    const bst_tree_node *node = read_node(var_arg1, "NULL node ptr in bst_get_key()", "bst_get_key", source_file_id_txt);
    var_set_b_2(result, node->key_bits, node->num_key_bytes, source_file_id_txt);
}

char *_norv_bst_get_data_ptr(char *var_arg1, char *source_file_id_txt)
{
    return static_cast<char *>(
        read_node(var_arg1, "NULL node ptr in bst_get_data_ptr()", "bst_get_data_ptr", source_file_id_txt)->data_ptr);
}

long _norv_bst_unique_items_in_tree(char *var_arg1, char *)
{
    return counted_tree(var_arg1, "NULL tree value in bst_unique_items_in_tree()", "bst_unique_items_in_tree")
        ->unique_items_in_tree;
}

long _norv_bst_total_items_in_tree(char *var_arg1, char *)
{
    return counted_tree(var_arg1, "NULL tree value in bst_total_items_in_tree()", "bst_total_items_in_tree")
        ->total_items_in_tree;
}

} // extern "C"
