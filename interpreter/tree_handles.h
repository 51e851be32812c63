// Handle classes over the bit-keyed tree: x3 (bst_tree_cpp) holds one tree keyed by the
// bytes of a text, x2 (bst_tree_node_cpp) walks it in key order. The front end keeps every
// symbol table in an x3. The tree built-ins of Norv programs (builtins/trees.cpp) use the
// same tree through links instead.
#pragma once

#include <string>

#include "bitkey_tree.h"

namespace norvi {

inline constexpr int BST_CHECK_NUMBER = 9898;

class x2;

// A tree handle. No constructor: a handle in static storage counts as not created until
// create() has run; every other method first checks that it has.
class x3 {
public:
    bst_tree* bst;
    int check_number;

    void create(int options);
    int insert_s(const std::string& key, void* data);  // 1 when the key was already present
    void* search_s(const std::string& key, bool& found);
    bool key_is_in_tree_s(const std::string& key);
    bool delete_item_s(const std::string& key);
    void free_list();  // frees the tree; the records its data pointers name stay
    bool first_item(x2& node, bool ascending);
    bool next_item(x2& node, bool ascending);
};

// A node handle: the current node of a walk, null after the last item.
class x2 {
public:
    bst_tree_node* node_ptr;

    std::string get_key_s() const;  // key bytes up to the first zero byte
    void* get_data_ptr() const { return node_ptr->data_ptr; }
};

typedef x3 bst_tree_cpp;
typedef x2 bst_tree_node_cpp;

// Walk helpers that leave the caller's node handle where it is.
bool bst_tree_first_item(x3 tree, x2 node, bool ascending);
bool bst_tree_next_item(x2 node, bool ascending);
// The data pointer of a node; a null node ends the process with a message.
void* bst_get_data_ptr(bst_tree_node* node);

}  // namespace norvi
