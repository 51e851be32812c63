// The tree handle classes: argument checks in front of the bit-keyed tree's C interface.
#include "tree_handles.h"

#include <cstring>

#include "errors.h"

namespace norvi {

namespace {

[[noreturn]] void stop(const char* message) { ni_fatal(std::string(message) + "\n"); }

void check_created(const x3& tree) {
    if (tree.check_number != BST_CHECK_NUMBER) stop("bst tree has not been initialised, call varname.create(0);");
}

}  // namespace

void x3::create(int options) {
    bst = c_bst_init2(options);
    // Set after bst, so a handle that passes check_created already holds the tree that c_bst_init2
    // returned.
    check_number = BST_CHECK_NUMBER;
}

int x3::insert_s(const std::string& key, void* data) {
    check_created(*this);
    if (key.empty()) stop("Can't insert an empty string key into a bst_tree.");
    return c_bst_insert(bst, key.data(), static_cast<int>(key.size()), data);
}

void* x3::search_s(const std::string& key, bool& found) {
    check_created(*this);
    if (key.empty()) stop("Can't search for an empty string key in a bst_tree.");
    int hit = 0;
    void* data = c_bst_search(bst, key.data(), static_cast<int>(key.size()), &hit);
    // The hit flag, not the pointer, decides: a key stored with a null data pointer also returns
    // null, and only found tells it from a missing key.
    found = hit != 0;
    return found ? data : nullptr;
}

bool x3::key_is_in_tree_s(const std::string& key) {
    check_created(*this);
    return c_bst_key_is_in_tree(bst, key.data(), static_cast<int>(key.size())) != 0;
}

bool x3::delete_item_s(const std::string& key) {
    check_created(*this);
    return c_bst_delete_item(bst, key.data(), static_cast<int>(key.size())) != 0;
}

void x3::free_list() {
    check_created(*this);
    c_bst_free(bst);
}

bool x3::first_item(x2& node, bool ascending) {
    check_created(*this);
    node.node_ptr = c_bst_tree_first_item(bst, ascending ? 1 : 0, nullptr);
    return node.node_ptr != nullptr;
}

bool x3::next_item(x2& node, bool ascending) {
    check_created(*this);
    // The position of the walk lives in node alone, and the tree serves only for the check. node
    // must therefore come from an earlier step, and the direction is passed afresh each time.
    node.node_ptr = c_bst_tree_next_item(node.node_ptr, ascending ? 1 : 0);
    return node.node_ptr != nullptr;
}

std::string x2::get_key_s() const {
    // Keys are read through a 10,000-byte buffer closed by a zero byte.
    constexpr int kKeyBuffer = 10000;
    int n = node_ptr->num_key_bytes;
    // The largest length accepted is 9999, which leaves one byte of the buffer for the closing
    // zero; 10000 stops with error 155.
    if (n >= kKeyBuffer) ni_runtime_error(155, "BST key overflow");
    const char* key = node_ptr->key_bits;
    // The search for a zero byte is bounded by n, so a key without one is taken whole. Five bytes
    // "ab", zero, "cd" give "ab", and a null key pointer gives an empty text.
    size_t len = key ? strnlen(key, static_cast<size_t>(n)) : 0;
    return std::string(key ? key : "", len);
}

// Both handles are copies, so the node found is dropped and the caller learns only whether there
// is one.
bool bst_tree_first_item(x3 tree, x2 node, bool ascending) { return tree.first_item(node, ascending); }

bool bst_tree_next_item(x2 node, bool ascending) {
    node.node_ptr = c_bst_tree_next_item(node.node_ptr, ascending ? 1 : 0);
    return node.node_ptr != nullptr;
}

void* bst_get_data_ptr(bst_tree_node* node) {
    if (node == nullptr) stop("NULL node ptr in bst_get_data_ptr()");
    return node->data_ptr;
}

}  // namespace norvi
