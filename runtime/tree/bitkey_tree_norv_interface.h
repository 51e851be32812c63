/* The bit-keyed tree as Norv source calls it: external C functions over link values (tree,
 * node, data as char*) and string or binary keys held in a var. A tree or node travels as its
 * handle (bitkey_tree.h), the data as the caller's pointer. Every wrapper takes the source
 * position text last. Misuse prints a fixed line on standard output and exits 1, like the tree
 * itself; a link that is no tree or node stops with "Invalid tree link in <name>()." or
 * "Invalid node link in <name>().". A freed tree's handle is taken for no tree, so the tree
 * functions stop with their null-tree texts and bst_free frees nothing; a walk from a node of
 * a freed tree ends, and reading such a node's key or data stops with run-time error 1169. */
#ifndef NORV_BITKEY_TREE_NORV_INTERFACE_H
#define NORV_BITKEY_TREE_NORV_INTERFACE_H

#include "norv.h"

#ifdef __cplusplus
extern "C" {
#endif

char *_norv_c_bst_init(long var_arg1, char *source_file_id_txt);
long _norv_bst_insert_s(char *var_arg1, var *var_arg2, char *var_arg3, char *source_file_id_txt);
long _norv_bst_insert_b(char *var_arg1, var *var_arg2, char *var_arg3, char *source_file_id_txt);
/* var_arg3 receives the found flag as one byte, 0 or 1. */
char *_norv_bst_search_s(char *var_arg1, var *var_arg2, char *var_arg3, char *source_file_id_txt);
char *_norv_bst_search_b(char *var_arg1, var *var_arg2, char *var_arg3, char *source_file_id_txt);
char _norv_bst_key_is_in_tree_s(char *var_arg1, var *var_arg2, char *source_file_id_txt);
char _norv_bst_key_is_in_tree_b(unsigned char *var_arg1, var *var_arg2, char *source_file_id_txt);
char _norv_bst_delete_item_b(unsigned char *var_arg1, var *var_arg2, char *source_file_id_txt);
void _norv_bst_free(char *var_arg1, char *source_file_id_txt);
char *_norv_bst_tree_first_item2(char *var_arg1, char var_arg2, char *source_file_id_txt);
char *_norv_bst_tree_next_item2(char *var_arg1, char var_arg2, char *source_file_id_txt);
/* result: a new binary holding a copy of the node's key bytes (var_arg1 is the node). */
void _norv_bst_get_key(var *result, var *var_arg1, char *source_file_id_txt);
char *_norv_bst_get_data_ptr(char *var_arg1, char *source_file_id_txt);
long _norv_bst_unique_items_in_tree(char *var_arg1, char *source_file_id_txt);
long _norv_bst_total_items_in_tree(char *var_arg1, char *source_file_id_txt);

#ifdef __cplusplus
}
#endif

#endif
