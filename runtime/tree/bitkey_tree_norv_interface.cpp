// The Norv-callable wrappers of the bit-keyed tree: unpack a key var into its record's
// bytes, check the pointers Norv code hands over, and call the tree.
#include "bitkey_tree_norv_interface.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bitkey_tree.h"

namespace {

[[noreturn]] void fatal_line(const char *text)
{
    std::fputs(text, stdout);
    std::fputc('\n', stdout);
    std::exit(1);
}

bst_tree *tree_of(void *p, const char *null_text)
{
    if (!p)
        fatal_line(null_text);
    return static_cast<bst_tree *>(p);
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

long insert(char *tree, var *key, char *data, const char *null_tree, const char *null_key)
{
    bst_tree *t = tree_of(tree, null_tree);
    Key k = key_of(key, null_key);
    return c_bst_insert(t, k.bytes, k.length, data);
}

char *search(char *tree, var *key, char *found, const char *null_tree, const char *null_key)
{
    bst_tree *t = tree_of(tree, null_tree);
    Key k = key_of(key, null_key);
    int hit = 0;
    char *data = reinterpret_cast<char *>(c_bst_search(t, k.bytes, k.length, &hit));
    *found = static_cast<char>(hit != 0);
    return data;
}

char key_is_in_tree(void *tree, var *key, const char *null_tree, const char *null_key)
{
    bst_tree *t = tree_of(tree, null_tree);
    Key k = key_of(key, null_key);
    return static_cast<char>(c_bst_key_is_in_tree(t, k.bytes, k.length) != 0);
}

} // namespace

extern "C" {

char *_norv_c_bst_init(long var_arg1, char *)
{
    return reinterpret_cast<char *>(c_bst_init2(static_cast<int>(var_arg1)));
}

long _norv_bst_insert_s(char *var_arg1, var *var_arg2, char *var_arg3, char *)
{
    return insert(var_arg1, var_arg2, var_arg3, "NULL tree in bst_insert_key_s()", "NULL key in bst_insert_key_s");
}

long _norv_bst_insert_b(char *var_arg1, var *var_arg2, char *var_arg3, char *)
{
    return insert(var_arg1, var_arg2, var_arg3, "NULL tree in bst_insert_b()", "NULL key in bst_insert_b");
}

char *_norv_bst_search_s(char *var_arg1, var *var_arg2, char *var_arg3, char *)
{
    return search(var_arg1, var_arg2, var_arg3, "NULL tree in bst_search_key_s()", "NULL key in bst_search_key_s()");
}

char *_norv_bst_search_b(char *var_arg1, var *var_arg2, char *var_arg3, char *)
{
    return search(var_arg1, var_arg2, var_arg3, "NULL tree in bst_search_b()", "NULL key in bst_search_b()");
}

char _norv_bst_key_is_in_tree_s(char *var_arg1, var *var_arg2, char *)
{
    return key_is_in_tree(var_arg1, var_arg2, "NULL tree in bst_key_is_in_tree_key_s()",
                          "NULL key in bst_key_is_in_tree_key_s()");
}

char _norv_bst_key_is_in_tree_b(unsigned char *var_arg1, var *var_arg2, char *)
{
    return key_is_in_tree(var_arg1, var_arg2, "NULL tree in bst_key_is_in_tree_b()",
                          "NULL key in bst_key_is_in_tree_b()");
}

char _norv_bst_delete_item_b(unsigned char *var_arg1, var *var_arg2, char *)
{
    bst_tree *t = tree_of(var_arg1, "NULL tree in bst_delete_item_b()");
    Key k = key_of(var_arg2, "NULL key in bst_delete_item_b()");
    return static_cast<char>(c_bst_delete_item(t, k.bytes, k.length) != 0);
}

void _norv_bst_free(char *var_arg1, char *)
{
    c_bst_free(tree_of(var_arg1, "NULL tree in bst_free()"));
}

char *_norv_bst_tree_first_item2(char *var_arg1, char var_arg2, char *source_file_id_txt)
{
    bst_tree *t = tree_of(var_arg1, "NULL tree in bst_tree_first_item2()");
    return reinterpret_cast<char *>(c_bst_tree_first_item(t, var_arg2, source_file_id_txt));
}

char *_norv_bst_tree_next_item2(char *var_arg1, char var_arg2, char *)
{
    if (!var_arg1)
        fatal_line("NULL tree in bst_tree_next_item2()");
    return reinterpret_cast<char *>(c_bst_tree_next_item(reinterpret_cast<bst_tree_node *>(var_arg1), var_arg2));
}

void _norv_bst_get_key(var *result, var *var_arg1, char *source_file_id_txt)
{
    if (!var_arg1)
        fatal_line("NULL node ptr in bst_get_key()");
    // The argument is a node, which the interface types as a var: its address is taken over
    // as it is (a var may sit at any address, a node never does).
    const bst_tree_node *node;
    std::memcpy(&node, &var_arg1, sizeof node);
    var_set_b_2(result, node->key_bits, node->num_key_bytes, source_file_id_txt);
}

char *_norv_bst_get_data_ptr(char *var_arg1, char *)
{
    if (!var_arg1)
        fatal_line("NULL node ptr in bst_get_data_ptr()");
    return static_cast<char *>(reinterpret_cast<bst_tree_node *>(var_arg1)->data_ptr);
}

long _norv_bst_unique_items_in_tree(char *var_arg1, char *)
{
    return tree_of(var_arg1, "NULL tree value in bst_unique_items_in_tree()")->unique_items_in_tree;
}

long _norv_bst_total_items_in_tree(char *var_arg1, char *)
{
    return tree_of(var_arg1, "NULL tree value in bst_total_items_in_tree()")->total_items_in_tree;
}

} // extern "C"
