// Bit-keyed tree: insertion with path compression, search, unmarking delete, free,
// and the ordered walks (pre-order ascending, its exact reverse descending); exact look-ups
// go through a hash index of the set nodes kept beside the tree.
#include "bitkey_tree.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

[[noreturn]] void fatal(const char *text, bool line)
{
    std::fputs(text, stdout);
    if (line)
        std::fputc('\n', stdout);
    std::exit(1);
}

inline int bit_at(const char *key, int pos)
{
    return (static_cast<unsigned char>(key[pos >> 3]) >> (7 - (pos & 7))) & 1;
}

// First bit position in [from, to) where keys a and b differ, or `to` when they agree.
// Both keys hold at least `to` bits. Whole words are compared where possible.
int first_differing_bit(const char *a, const char *b, int from, int to)
{
    int p = from;
    while (p < to && (p & 7) != 0) {
        if (bit_at(a, p) != bit_at(b, p))
            return p;
        ++p;
    }
    while (p + 64 <= to) {
        std::uint64_t x, y;
        std::memcpy(&x, a + (p >> 3), 8);
        std::memcpy(&y, b + (p >> 3), 8);
        if (x != y)
            return p + __builtin_clzll(__builtin_bswap64(x ^ y));
        p += 64;
    }
    while (p + 8 <= to) {
        unsigned d = static_cast<unsigned char>(a[p >> 3] ^ b[p >> 3]);
        if (d != 0)
            return p + __builtin_clz(d) - 24;
        p += 8;
    }
    while (p < to) {
        if (bit_at(a, p) != bit_at(b, p))
            return p;
        ++p;
    }
    return to;
}

// The hash index of a tree: every node that holds an item, found by its whole key, so that an
// exact look-up reads a slot and one node instead of a node for every branch on the way down.
// Open addressing with linear probing; a removal shifts the entries behind it back.
struct IndexSlot {
    std::uint64_t hash;
    bst_tree_node *node; // NULL: an empty slot
};

struct KeyIndex {
    std::size_t mask; // slots - 1; the slot count is a power of two
    std::size_t used;
    IndexSlot *slots;
};

std::uint64_t key_hash(const char *key, int nbytes)
{
    constexpr std::uint64_t kMul = 0x9E3779B97F4A7C15ULL;
    std::uint64_t h = static_cast<std::uint64_t>(nbytes) * kMul;
    int i = 0;
    for (; i + 8 <= nbytes; i += 8) {
        std::uint64_t w;
        std::memcpy(&w, key + i, 8);
        h = (h ^ w) * kMul;
        h ^= h >> 29;
    }
    if (i < nbytes) {
        std::uint64_t w = 0;
        std::memcpy(&w, key + i, static_cast<std::size_t>(nbytes - i));
        h = (h ^ w) * kMul;
        h ^= h >> 29;
    }
    return h ^ (h >> 32);
}

KeyIndex *index_of(const bst_tree *tree)
{
    return static_cast<KeyIndex *>(tree->key_index);
}

bst_tree_node *index_find(const bst_tree *tree, const char *key, int nbytes, std::uint64_t h)
{
    const KeyIndex *ix = index_of(tree);
    if (!ix)
        return nullptr;
    for (std::size_t i = h & ix->mask;; i = (i + 1) & ix->mask) {
        const IndexSlot &s = ix->slots[i];
        if (!s.node)
            return nullptr;
        if (s.hash == h && s.node->num_key_bytes == nbytes && std::memcmp(s.node->key_bits, key, nbytes) == 0)
            return s.node;
    }
}

void index_place(KeyIndex *ix, std::uint64_t h, bst_tree_node *node)
{
    std::size_t i = h & ix->mask;
    while (ix->slots[i].node)
        i = (i + 1) & ix->mask;
    ix->slots[i] = {h, node};
}

// Adds a node that has just been set; the index grows to keep at most half its slots used.
void index_add(bst_tree *tree, std::uint64_t h, bst_tree_node *node)
{
    KeyIndex *ix = index_of(tree);
    if (!ix) {
        ix = static_cast<KeyIndex *>(std::malloc(sizeof(KeyIndex)));
        ix->mask = 7;
        ix->used = 0;
        ix->slots = static_cast<IndexSlot *>(std::calloc(ix->mask + 1, sizeof(IndexSlot)));
        tree->key_index = ix;
    }
    if (2 * (ix->used + 1) > ix->mask + 1) {
        IndexSlot *old = ix->slots;
        std::size_t old_count = ix->mask + 1;
        ix->mask = 2 * old_count - 1;
        ix->slots = static_cast<IndexSlot *>(std::calloc(ix->mask + 1, sizeof(IndexSlot)));
        for (std::size_t i = 0; i < old_count; ++i)
            if (old[i].node)
                index_place(ix, old[i].hash, old[i].node);
        std::free(old);
    }
    index_place(ix, h, node);
    ++ix->used;
}

// The slot that holds node (which is in the index), found by the hash of its own key.
IndexSlot *index_slot_of(const bst_tree *tree, const bst_tree_node *node)
{
    KeyIndex *ix = index_of(tree);
    std::size_t i = key_hash(node->key_bits, node->num_key_bytes) & ix->mask;
    while (ix->slots[i].node != node)
        i = (i + 1) & ix->mask;
    return &ix->slots[i];
}

void index_remove(bst_tree *tree, const bst_tree_node *node)
{
    KeyIndex *ix = index_of(tree);
    std::size_t i = static_cast<std::size_t>(index_slot_of(tree, node) - ix->slots);
    // Move back every entry of the run behind the gap whose home slot does not lie between
    // the gap and itself, so that no probe sequence is cut by the empty slot.
    for (std::size_t j = (i + 1) & ix->mask; ix->slots[j].node; j = (j + 1) & ix->mask) {
        std::size_t home = ix->slots[j].hash & ix->mask;
        bool stays = i <= j ? (i < home && home <= j) : (i < home || home <= j);
        if (!stays) {
            ix->slots[i] = ix->slots[j];
            i = j;
        }
    }
    ix->slots[i].node = nullptr;
    --ix->used;
}

void index_free(bst_tree *tree)
{
    KeyIndex *ix = index_of(tree);
    if (!ix)
        return;
    std::free(ix->slots);
    std::free(ix);
    tree->key_index = nullptr;
}

bst_tree_node *new_node()
{
    auto *n = static_cast<bst_tree_node *>(std::malloc(sizeof(bst_tree_node)));
    bst_node_init(n);
    return n;
}

bst_tree_node *&child_on(bst_tree_node *n, int side)
{
    return side ? n->rchild : n->lchild;
}

// Hangs a new node with a run of `run` bits under `parent` on `side`.
bst_tree_node *hang_new(bst_tree_node *parent, int side, int run)
{
    bst_tree_node *n = new_node();
    n->num_key_bits_this_node = static_cast<short>(run);
    n->parent_ptr = parent;
    child_on(parent, side) = n;
    return n;
}

// Splits n at bit p (p lies inside n's run, which ends at `end`): a copy takes the part
// of the run from p on, n's children and its item; n keeps the upper part as a branch.
void split(bst_tree *tree, bst_tree_node *n, int p, int end)
{
    bst_tree_node *m = new_node();
    bst_node_copy(m, n);
    if (n->is_set)
        index_slot_of(tree, n)->node = m;
    m->num_key_bits_this_node = static_cast<short>(end - p);
    m->parent_ptr = n;
    if (m->lchild)
        m->lchild->parent_ptr = m;
    if (m->rchild)
        m->rchild->parent_ptr = m;
    int side = bit_at(n->key_bits, p);
    n->lchild = side ? nullptr : m;
    n->rchild = side ? m : nullptr;
    n->is_set = 0;
    n->num_key_bits_this_node = static_cast<short>(n->num_key_bits_this_node - m->num_key_bits_this_node);
}

// The node whose run ends at the key's last bit and whose path spells it, made if needed.
bst_tree_node *place_for(bst_tree *tree, const char *key, int nbytes)
{
    const int bits = 8 * nbytes;
    bst_tree_node *root = tree->root_node;
    int side = bit_at(key, 0);
    bst_tree_node *n = child_on(root, side);
    if (!n)
        return hang_new(root, side, bits);
    int end = n->num_key_bits_this_node;
    int p = 0;
    for (;;) {
        if (p == end) {
            if (p == bits)
                return n;
            side = bit_at(key, p);
            bst_tree_node *c = child_on(n, side);
            if (!c)
                return hang_new(n, side, bits - p);
            n = c;
            end += n->num_key_bits_this_node;
            continue;
        }
        int stop = end < bits ? end : bits;
        int d = first_differing_bit(key, n->key_bits, p, stop);
        if (d < stop) {
            split(tree, n, d, end);
            return hang_new(n, bit_at(key, d), bits - d);
        }
        p = stop;
        if (p < end) { // the key ends inside n's run
            split(tree, n, p, end);
            return n;
        }
    }
}

// The node holding the key, or NULL: a look-up in the tree's hash index of set nodes, which
// finds exactly the node the walk down the runs would end at.
bst_tree_node *locate(const bst_tree *tree, const char *key, int nbytes)
{
    if (nbytes < 0 || nbytes > BST_MAX_KEY_BYTES)
        return nullptr; // no such key can have been stored
    return index_find(tree, key, nbytes, key_hash(key, nbytes));
}

void check_args(const bst_tree *tree, const char *key, int nbytes, const char *null_tree, const char *null_key,
                const char *zero_length)
{
    if (!tree)
        fatal(null_tree, true);
    if (!key)
        fatal(null_key, true);
    if (nbytes == 0)
        fatal(zero_length, true);
}

// Pre-order successor: each node before its subtrees, the 0 side before the 1 side.
bst_tree_node *preorder_next(bst_tree_node *q)
{
    if (q->lchild)
        return q->lchild;
    if (q->rchild)
        return q->rchild;
    for (bst_tree_node *p = q->parent_ptr; p; q = p, p = p->parent_ptr)
        if (p->lchild == q && p->rchild)
            return p->rchild;
    return nullptr;
}

// Last node of q's subtree in pre-order.
bst_tree_node *subtree_last(bst_tree_node *q)
{
    while (q->lchild || q->rchild)
        q = q->rchild ? q->rchild : q->lchild;
    return q;
}

// Pre-order predecessor.
bst_tree_node *preorder_prev(bst_tree_node *q)
{
    bst_tree_node *p = q->parent_ptr;
    if (!p)
        return nullptr;
    if (p->rchild == q && p->lchild)
        return subtree_last(p->lchild);
    return p;
}

bst_tree_node *skip_unset(bst_tree_node *n, int ascending)
{
    while (n && !n->is_set)
        n = ascending ? preorder_next(n) : preorder_prev(n);
    return n;
}

} // namespace

extern "C" {

bst_tree *c_bst_init2(int options)
{
    auto *tree = static_cast<bst_tree *>(std::malloc(sizeof(bst_tree)));
    tree->options = options;
    tree->scan_available = 0;
    tree->total_items_in_tree = 0;
    tree->unique_items_in_tree = 0;
    tree->root_node = new_node();
    tree->key_index = nullptr;
    return tree;
}

void bst_node_init(bst_tree_node *bst_nptr)
{
    std::memset(bst_nptr, 0, sizeof(*bst_nptr));
}

void bst_node_copy(bst_tree_node *bst_nptr2, bst_tree_node *bst_nptr)
{
    std::free(bst_nptr2->key_bits);
    *bst_nptr2 = *bst_nptr;
    if (bst_nptr->key_bits) {
        bst_nptr2->key_bits = static_cast<char *>(std::malloc(bst_nptr->num_key_bytes));
        std::memcpy(bst_nptr2->key_bits, bst_nptr->key_bits, bst_nptr->num_key_bytes);
    }
}

int c_bst_insert(bst_tree *tree_ptr, const char *key_bits, int num_key_bytes, void *data_ptr)
{
    check_args(tree_ptr, key_bits, num_key_bytes, "Error: NULL tree pointer in c_bst_insert()",
               "Error: NULL key pointer in c_bst_insert()",
               "Error: Can't insert an item into a bst_tree with a key length of 0.");
    if (num_key_bytes < 0 || num_key_bytes > BST_MAX_KEY_BYTES) {
        // A longer key's bit count no longer fits a node's 16-bit run.
        std::printf("Error: Can't insert an item into a bst_tree with a key length of %d; keys hold 1 to %d bytes.\n",
                    num_key_bytes, BST_MAX_KEY_BYTES);
        std::exit(1);
    }
    std::uint64_t h = key_hash(key_bits, num_key_bytes);
    bst_tree_node *x = index_find(tree_ptr, key_bits, num_key_bytes, h);
    if (!x)
        x = place_for(tree_ptr, key_bits, num_key_bytes);
    x->data_ptr = data_ptr;
    ++tree_ptr->total_items_in_tree;
    if (x->is_set) {
        ++x->duplicate_count;
        return 1;
    }
    ++tree_ptr->unique_items_in_tree;
    x->duplicate_count = 0;
    x->is_set = 1;
    if (x->num_key_bytes != num_key_bytes) {
        std::free(x->key_bits);
        x->key_bits = static_cast<char *>(std::malloc(num_key_bytes));
    }
    std::memcpy(x->key_bits, key_bits, num_key_bytes);
    x->num_key_bytes = static_cast<short>(num_key_bytes);
    index_add(tree_ptr, h, x);
    return 0;
}

bst_tree_node *c_bst_search(bst_tree *tree_ptr, const char *key_bits, int num_key_bytes, int *found)
{
    check_args(tree_ptr, key_bits, num_key_bytes, "Error: NULL tree pointer in c_bst_search()",
               "Error: NULL key pointer in c_bst_search()",
               "Error: Can't search for an item in a bst_tree with a key length of 0, c_bst_search()");
    bst_tree_node *n = locate(tree_ptr, key_bits, num_key_bytes);
    *found = n != nullptr;
    return n ? static_cast<bst_tree_node *>(n->data_ptr) : nullptr;
}

int c_bst_key_is_in_tree(bst_tree *tree_ptr, const char *key_bits, int num_key_bytes)
{
    check_args(tree_ptr, key_bits, num_key_bytes, "Error: NULL tree pointer in c_bst_key_is_in_tree()",
               "Error: NULL key pointer in c_bst_key_is_in_tree()",
               "Error: Can't search for an item in a bst_tree with a key length of 0, c_bst_key_is_in_tree()");
    return locate(tree_ptr, key_bits, num_key_bytes) != nullptr;
}

int c_bst_delete_item(bst_tree *tree_ptr, const char *key_bits, int num_key_bytes)
{
    check_args(tree_ptr, key_bits, num_key_bytes, "Error: NULL tree pointer in c_bst_delete_item()",
               "Error: NULL key pointer in c_bst_delete_item()",
               "Error: Can't delete an item from a bst_tree with a key length of 0, c_bst_delete_item()");
    bst_tree_node *n = locate(tree_ptr, key_bits, num_key_bytes);
    if (!n)
        return 0;
    index_remove(tree_ptr, n);
    n->is_set = 0;
    --tree_ptr->unique_items_in_tree;
    tree_ptr->total_items_in_tree -= n->duplicate_count + 1;
    return 1;
}

void c_bst_tree_free2(bst_tree_node *nptr)
{
    // Post-order through the parent links: a key may be 32760 bits deep, too deep to recurse safely.
    bst_tree_node *n = nptr;
    while (n) {
        if (n->lchild) {
            bst_tree_node *c = n->lchild;
            n->lchild = nullptr;
            n = c;
        } else if (n->rchild) {
            bst_tree_node *c = n->rchild;
            n->rchild = nullptr;
            n = c;
        } else {
            bst_tree_node *up = n == nptr ? nullptr : n->parent_ptr;
            std::free(n->key_bits);
            std::free(n);
            n = up;
        }
    }
}

void c_bst_free(bst_tree *tree_ptr)
{
    if (!tree_ptr)
        return;
    c_bst_tree_free2(tree_ptr->root_node);
    index_free(tree_ptr);
    std::free(tree_ptr);
}

bst_tree_node *c_bst_tree_first_item(bst_tree *tree_ptr, int ascending, char *source_file_id_txt)
{
    (void)source_file_id_txt;
    if (!tree_ptr)
        fatal("NULL passed to c_bst_tree_first_item()", false);
    bst_tree_node *root = tree_ptr->root_node;
    return skip_unset(ascending ? preorder_next(root) : subtree_last(root), ascending);
}

bst_tree_node *c_bst_tree_next_item(bst_tree_node *bst_current_nptr, int ascending)
{
    if (!bst_current_nptr)
        fatal("Error: null link passed to bst_next_item()", false);
    bst_tree_node *n = ascending ? preorder_next(bst_current_nptr) : preorder_prev(bst_current_nptr);
    return skip_unset(n, ascending);
}

int bget_bit1(const char *key_bits, int pos)
{
    return bit_at(key_bits, pos);
}

int bget_bit(const char *key_bits, int pos1, int pos2)
{
    return (static_cast<unsigned char>(key_bits[pos1]) & pos2) != 0;
}

} // extern "C"
