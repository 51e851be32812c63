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
 * without reading the freed memory. A handle has its top bit set, which no address has.
 * A tree or node has one handle for its life: the same node always gives the same value. */
typedef unsigned long long bst_handle;
/* The handle of a node or of a tree; 0 for NULL. */
bst_handle c_bst_node_handle(bst_tree_node *node);
bst_handle c_bst_tree_handle(bst_tree *tree);
/* What a handle given to c_bst_handle_node or c_bst_handle_tree designates. */
enum { BST_HANDLE_LIVE = 0, BST_HANDLE_FREED = 1, BST_HANDLE_INVALID = 2 };
/* The node or tree of a handle, with *state BST_HANDLE_LIVE; NULL with BST_HANDLE_FREED when
 * its tree has been freed, or with BST_HANDLE_INVALID when the value is no handle of that kind
 * (0 included). */
bst_tree_node *c_bst_handle_node(bst_handle handle, int *state);
bst_tree *c_bst_handle_tree(bst_handle handle, int *state);

/* Bit number pos of the key, 0 or 1. */
int bget_bit1(const char *key_bits, int pos);
/* 1 when byte pos1 of the key has any bit of mask pos2 set. */
int bget_bit(const char *key_bits, int pos1, int pos2);

#ifdef __cplusplus
}
#endif

#endif
