/* Bit-keyed tree: a path-compressed binary radix tree over the bits of byte keys.
 * Maps a key of 1 to 4095 bytes to one caller-owned data pointer, counts repeated
 * insertions and walks its items in key order. Plain C interface on malloc: shared by
 * the runtime, the compiler's symbol tables and the interpreter's tree handles.
 *
 * Bit i of a key is the bit of value 128 >> (i % 8) in byte i / 8.
 * Order: keys compared byte by byte as unsigned values, a key before every longer
 * key that begins with it. Misuse prints a fixed text on standard output and exits 1. */
#ifndef NORV_BITKEY_TREE_H
#define NORV_BITKEY_TREE_H

#ifdef __cplusplus
extern "C" {
#endif

/* A node's run is a signed 16-bit bit count, so a key holds at most this many bytes. */
#define BST_MAX_KEY_BYTES 4095

/* One node. Every node but the root covers a run of consecutive key bits that begins
 * where its parent's run ends; the run's first bit chose the side it hangs on.
 * All keys at or below a node agree up to the end of its run; key_bits is one of them. */
typedef struct bst_tree_nd2 {
    char *key_bits;               /* own copy of one key passing through; NULL in the root */
    char is_set;                  /* 1 when the node holds an item */
    unsigned char block_kind;     /* where the node and its key copy live: 0 when the key copy is
                                     a block of its own (a caller's node); else the tree's, see
                                     bitkey_tree.cpp */
    short num_key_bytes;          /* bytes of key_bits that count: the whole key in a node that
                                     holds an item, else at least the bytes its path spells */
    short num_key_bits_this_node; /* length of the node's run of bits */
    int duplicate_count;          /* insertions of the key beyond the first */
    unsigned int handle_slot;     /* its slot in the handle table, 0 while no handle was made */
    void *data_ptr;               /* the caller's pointer, never freed by the tree */
    struct bst_tree_nd2 *parent_ptr; /* NULL for the root */
    struct bst_tree_nd2 *lchild;  /* run begins with bit 0 */
    struct bst_tree_nd2 *rchild;  /* run begins with bit 1 */
} bst_tree_node;

typedef struct s_bst_tree {
    int options;                  /* stored at creation, never read */
    char scan_available;          /* unused */
    int total_items_in_tree;      /* insertions held: duplicate_count + 1 over every set node */
    int unique_items_in_tree;     /* set nodes (distinct keys) */
    unsigned int handle_slot;     /* its slot in the handle table, 0 while no handle was made */
    bst_tree_node *root_node;     /* zeroed dummy node that never holds an item */
    void *key_index;              /* the tree's own hash index of its set nodes, for exact
                                     look-ups; NULL while no key was inserted; never read or
                                     written outside the tree */
} bst_tree;

/* A new empty tree. */
bst_tree *c_bst_init2(int options);
/* Zeroes every field of the node. */
void bst_node_init(bst_tree_node *bst_nptr);
/* Frees bst_nptr2's key copy, copies every field of bst_nptr into it and gives it its
 * own copy of bst_nptr's key bytes. bst_nptr2 is the caller's own node (from bst_node_init
 * or an earlier copy), never one of a tree's. */
void bst_node_copy(bst_tree_node *bst_nptr2, bst_tree_node *bst_nptr);

/* Stores the key with data_ptr (replacing an earlier pointer): 1 when the key was
 * already present (its duplicate count rises), 0 when new. */
int c_bst_insert(bst_tree *tree_ptr, const char *key_bits, int num_key_bytes, void *data_ptr);
/* The key's data pointer with *found 1, or NULL with *found 0. */
bst_tree_node *c_bst_search(bst_tree *tree_ptr, const char *key_bits, int num_key_bytes, int *found);
/* 1 when the key is present. */
int c_bst_key_is_in_tree(bst_tree *tree_ptr, const char *key_bits, int num_key_bytes);
/* Unmarks the key's node (nothing is freed): 1 when it was present. */
int c_bst_delete_item(bst_tree *tree_ptr, const char *key_bits, int num_key_bytes);

/* The hash by which the index finds a key: its low bits choose the home slot. */
unsigned long long c_bst_key_hash(const char *key_bits, int num_key_bytes);

/* Frees every node, key copy and the header; NULL does nothing. */
void c_bst_free(bst_tree *tree_ptr);
/* Frees the subtree under and including nptr. */
void c_bst_tree_free2(bst_tree_node *nptr);

/* First node holding an item in ascending (non-zero) or descending order, or NULL.
 * source_file_id_txt is accepted for the callers' convention and not used. */
bst_tree_node *c_bst_tree_first_item(bst_tree *tree_ptr, int ascending, char *source_file_id_txt);
/* Next node holding an item after bst_current_nptr in that order, or NULL. */
bst_tree_node *c_bst_tree_next_item(bst_tree_node *bst_current_nptr, int ascending);

/* Handles: how a program written in Norv holds a tree or a node, as a link value. A handle names
 * a slot of one table and the slot's generation; freeing a tree moves the generation of the
 * slots of the tree and of its nodes on, so that a handle kept past the free is known for one
 * without reading the freed memory. A tree or node has one handle for its life: the same node
 * always gives the same value. The table never shrinks: a generation outlives every handle.
 *
 * A handle is its slot's stamp above the slot number. The stamp holds the mark (the top bit,
 * which no address has), the kind (the next bit, set for a tree) and the generation. */
typedef unsigned long long bst_handle;

typedef struct bst_handle_slot {
    void *target;           /* the node or tree; NULL while the slot is free */
    unsigned int stamp;     /* 0 in slot 0, which no handle names */
    unsigned int next_free; /* while free: the next free slot, 0 at the end */
} bst_handle_slot;

/* The table, read by the look-ups below, which every step of a walk makes: inline, they cost
 * a compare and no call. Only bitkey_tree.cpp writes it. */
extern bst_handle_slot *bst_handle_slots;
extern unsigned int bst_handle_slots_taken; /* slot 0 included */

/* A slot for a node or tree that has none (is_tree 1 for a tree); its number. */
unsigned int c_bst_take_handle_slot(void *target, int is_tree);

/* The target of a live handle whose top two bits are `top` (2 a node, 3 a tree), else NULL. */
static inline void *bst_handle_target(bst_handle handle, unsigned int top)
{
    unsigned int s = (unsigned int) handle;
    if (handle >> 62 != top || s >= bst_handle_slots_taken)
        return 0;
    return bst_handle_slots[s].stamp == (unsigned int) (handle >> 32) ? bst_handle_slots[s].target : 0;
}

/* The handle of a node or tree whose slot number is kept in *slot (0 while it has none). */
static inline bst_handle bst_handle_in(unsigned int *slot, void *target, int is_tree)
{
    if (*slot == 0)
        *slot = c_bst_take_handle_slot(target, is_tree);
    return ((bst_handle) bst_handle_slots[*slot].stamp << 32) | *slot;
}

/* The handle of a node or of a tree; 0 for NULL. */
static inline bst_handle c_bst_node_handle(bst_tree_node *node)
{
    return node ? bst_handle_in(&node->handle_slot, node, 0) : 0;
}

static inline bst_handle c_bst_tree_handle(bst_tree *tree)
{
    return tree ? bst_handle_in(&tree->handle_slot, tree, 1) : 0;
}

/* The node or tree of a handle, or NULL when the value is no handle of a live node or tree. */
static inline bst_tree_node *c_bst_handle_node(bst_handle handle)
{
    return (bst_tree_node *) bst_handle_target(handle, 2);
}

static inline bst_tree *c_bst_handle_tree(bst_handle handle)
{
    return (bst_tree *) bst_handle_target(handle, 3);
}

/* 1 when a value is marked as a node's or a tree's handle (live, or of a freed tree), else 0. */
static inline int c_bst_is_node_handle(bst_handle handle)
{
    return handle >> 62 == 2;
}

static inline int c_bst_is_tree_handle(bst_handle handle)
{
    return handle >> 62 == 3;
}

/* Bit number pos of the key, 0 or 1. */
int bget_bit1(const char *key_bits, int pos);
/* 1 when byte pos1 of the key has any bit of mask pos2 set. */
int bget_bit(const char *key_bits, int pos1, int pos2);

#ifdef __cplusplus
}
#endif

#endif
