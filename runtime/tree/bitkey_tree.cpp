// Bit-keyed tree: insertion with path compression, search, unmarking delete, free,
// and the ordered walks (pre-order ascending, its exact reverse descending); exact look-ups
// go through a hash index of the set nodes kept beside the tree.
#include "bitkey_tree.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>

#include <sys/random.h>
#include <unistd.h>

#include "huge_pages.h"

namespace {

[[noreturn]] void fatal(const char *text, bool line)
{
    std::fputs(text, stdout);
    if (line)
        std::fputc('\n', stdout);
    std::exit(1);
}

// Memory the system refuses ends the run as a failed C++ allocation of the tool would: through
// the handler it installed for them (std::set_new_handler), which reports the out-of-heap
// run-time error at the statement that asked and never returns. A process that installed none
// gets a fixed line.
[[noreturn]] void out_of_memory()
{
    if (std::new_handler report = std::get_new_handler())
        report();
    fatal("Error: out of memory in a bst_tree.", true);
}

void *checked(void *block)
{
    if (!block)
        out_of_memory();
    return block;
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

// A tree's node and its key copy are one block, the key bytes right behind the node. Blocks up
// to kPoolMax bytes come from size-class lists carved out of chunks taken from the C library,
// so that a new key costs no C library call and nodes lie close together; larger blocks are
// C library blocks of their own. When the last pooled node is released every chunk goes back,
// so a program that frees its trees holds no pool memory. block_kind tells them apart:
constexpr unsigned char kOwnKeyBlock = 0;  // a caller's node: the key copy is a block of its own
constexpr unsigned char kLibraryBlock = 1; // one C library block
constexpr unsigned char kFirstClass = 2;   // pool class k is kind k + kFirstClass

constexpr std::size_t kPoolStep = 16;
constexpr std::size_t kPoolMax = 512;
constexpr std::size_t kPoolClasses = kPoolMax / kPoolStep;
constexpr std::size_t kChunkFirst = std::size_t{16} << 10;
constexpr std::size_t kChunkMax = norv::core::kHugePage; // from here on a huge-page region
constexpr std::size_t kChunkHeader = 16; // the link to the previous chunk and the chunk's size

#if defined(__has_feature)
#if __has_feature(address_sanitizer) // clang's spelling
#define NORV_TREE_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(NORV_TREE_SANITIZED)
constexpr bool kPooled = false; // the sanitizer then watches every node on its own
#else
constexpr bool kPooled = true;
#endif

// Zeroed memory: a huge-page region from kChunkMax bytes on (a multiple of it), else a C
// library block.
void *big_or_small_block(std::size_t bytes)
{
    return checked(bytes >= kChunkMax ? norv::core::map_huge_region(bytes) : std::calloc(1, bytes));
}

void release_big_or_small(void *block, std::size_t bytes)
{
    if (bytes >= kChunkMax)
        norv::core::unmap_huge_region(block, bytes);
    else
        std::free(block);
}

struct NodePool {
    void *free_list[kPoolClasses] = {}; // released blocks of each class, linked through their first word
    char *next = nullptr;               // the unused rest of the newest chunk
    char *end = nullptr;
    void *chunks = nullptr;             // every chunk, newest first, linked through its first word
    std::size_t chunk_bytes = 0;        // size of the newest chunk; each new one is twice as large
    std::size_t live = 0;               // pooled blocks not released
};

NodePool pool;

void *pool_take(std::size_t c)
{
    std::size_t bytes = (c + 1) * kPoolStep;
    ++pool.live;
    if (void *b = pool.free_list[c]) {
        std::memcpy(&pool.free_list[c], b, sizeof(void *));
        return b;
    }
    if (static_cast<std::size_t>(pool.end - pool.next) < bytes) {
        pool.chunk_bytes = pool.chunk_bytes == 0 ? kChunkFirst : std::min(2 * pool.chunk_bytes, kChunkMax);
        char *chunk = static_cast<char *>(big_or_small_block(pool.chunk_bytes));
        std::memcpy(chunk, &pool.chunks, sizeof(void *));
        std::memcpy(chunk + sizeof(void *), &pool.chunk_bytes, sizeof(std::size_t));
        pool.chunks = chunk;
        pool.next = chunk + kChunkHeader;
        pool.end = chunk + pool.chunk_bytes;
    }
    void *b = pool.next;
    pool.next += bytes;
    return b;
}

void pool_give_back(void *b, std::size_t c)
{
    std::memcpy(b, &pool.free_list[c], sizeof(void *));
    pool.free_list[c] = b;
    if (--pool.live > 0)
        return;
    while (void *chunk = pool.chunks) {
        std::memcpy(&pool.chunks, chunk, sizeof(void *));
        std::size_t bytes;
        std::memcpy(&bytes, static_cast<char *>(chunk) + sizeof(void *), sizeof bytes);
        release_big_or_small(chunk, bytes);
    }
    pool = NodePool{};
}

// A zeroed node with room for a key copy of key_capacity bytes behind it (none for the root).
bst_tree_node *new_node(int key_capacity)
{
    std::size_t bytes = sizeof(bst_tree_node) + static_cast<std::size_t>(key_capacity);
    void *b;
    unsigned char kind;
    if (kPooled && bytes <= kPoolMax) {
        std::size_t c = (bytes + kPoolStep - 1) / kPoolStep - 1;
        b = pool_take(c);
        kind = static_cast<unsigned char>(c + kFirstClass);
    } else {
        b = checked(std::malloc(bytes));
        kind = kLibraryBlock;
    }
    auto *n = static_cast<bst_tree_node *>(b);
    bst_node_init(n);
    n->block_kind = kind;
    if (key_capacity > 0)
        n->key_bits = reinterpret_cast<char *>(n + 1);
    return n;
}

// A node with its own copy of the first nbytes of key.
bst_tree_node *new_keyed_node(const char *key, int nbytes)
{
    bst_tree_node *n = new_node(nbytes);
    std::memcpy(n->key_bits, key, static_cast<std::size_t>(nbytes));
    n->num_key_bytes = static_cast<short>(nbytes);
    return n;
}

// The handle table (bitkey_tree.h): a slot for every tree and node a program written in Norv
// has been given. A freed tree's slots go back to a free list with their generation moved on, so
// the table never holds more slots than trees and nodes that held a handle at once, and a handle
// kept past the free no longer matches its slot's stamp.
std::uint32_t handle_room = 0;
std::uint32_t first_free_handle = 0;

constexpr std::uint32_t kStampMark = 1u << 31;
constexpr std::uint32_t kStampTree = 1u << 30;
constexpr std::uint32_t kGenerationMask = kStampTree - 1;

void handle_give_up(std::uint32_t s)
{
    bst_handle_slot &slot = bst_handle_slots[s];
    slot.target = nullptr;
    slot.stamp = kStampMark | ((slot.stamp + 1) & kGenerationMask);
    slot.next_free = first_free_handle;
    first_free_handle = s;
}

void release_node(bst_tree_node *n)
{
    if (n->handle_slot != 0)
        handle_give_up(n->handle_slot);
    if (n->block_kind >= kFirstClass) {
        pool_give_back(n, n->block_kind - kFirstClass);
        return;
    }
    if (n->block_kind == kOwnKeyBlock)
        std::free(n->key_bits);
    std::free(n);
}

// The hash index of a tree: every node that holds an item, found by its whole key, so that an
// exact look-up reads a slot and one node instead of a node for every branch on the way down.
// Open addressing with linear probing; a removal shifts the entries behind it back.
// Each slot has three parts in three tables. A byte, a tag of the key's hash (0: the slot is
// empty), is what a probe reads first: the tags are small and mostly stay in the cache, so a key
// that is absent or new costs no read of the rest. The slot proper, read where the tag matches,
// holds the node and the data pointer the node held when it was last stored: a hint only, never
// returned, fetched as soon as the slot is read so that the caller's record arrives while the
// node's key is still on its way. The hash's low 32 bits, which place the slot when the table
// grows or a removal shifts it, are read only then.
struct alignas(16) IndexSlot {
    bst_tree_node *node; // NULL: an empty slot
    void *data_hint;
};

//
// A new key's node is made and indexed at once but hung into the tree only when a walk needs
// the order: finding its place costs a step down the tree per branch, most of them cache
// misses, and programs that only store and find keys never pay it. Until then the node waits
// in its tree's list of pending nodes, outside the tree (parent NULL).
struct KeyIndex {
    std::size_t mask; // slots - 1; the slot count is a power of two
    std::size_t used;
    IndexSlot *slots;
    std::uint8_t *tags;    // one per slot, 0 where the slot is empty
    std::uint32_t *homes;  // one per slot, the low bits of the hash of its key
    bst_tree *tree;
    bst_tree_node **pending; // in the order inserted; a deleted one stays, unset
    std::size_t pending_count;
    std::size_t pending_room;
    KeyIndex *prev_waiting; // the trees with pending nodes, linked both ways
    KeyIndex *next_waiting;
};

KeyIndex *first_waiting = nullptr;

// The hash is keyed by a secret chosen at random once per process, before the first tree is
// made, so that no one can compute in advance a set of keys that share one hash and would turn
// every probe into a walk over all of them (a page that keeps keys a visitor sends). It is
// SipHash-1-3: every bit of the key reaches every bit of the hash, so keys that differ only in a
// few bytes (the numbers 1..n, texts of a common prefix) spread over the slots as random ones do.
// Nothing but the index's slots depends on the hash: walks, their order and every result stay
// the same from run to run.
struct HashSecret {
    std::uint64_t v0, v1, v2, v3; // SipHash's starting state: the key's two words and the constants
};

HashSecret hash_secret;
bool hash_secret_chosen = false;

// 16 bytes from the system's random source; should it fail (no such call in the kernel), the
// clock, the process id and where the system placed this process's stack and code, which differ
// from process to process too.
void random_secret_bytes(std::uint64_t words[2])
{
    unsigned char *at = reinterpret_cast<unsigned char *>(words);
    std::size_t got = 0;
    while (got < 2 * sizeof(std::uint64_t)) {
        ssize_t n = getrandom(at + got, 2 * sizeof(std::uint64_t) - got, 0);
        if (n > 0)
            got += static_cast<std::size_t>(n);
        else if (n < 0 && errno != EINTR)
            break;
    }
    if (got == 2 * sizeof(std::uint64_t))
        return;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    words[0] = static_cast<std::uint64_t>(now.tv_nsec) ^ (static_cast<std::uint64_t>(now.tv_sec) << 30) ^
               reinterpret_cast<std::uintptr_t>(&now);
    words[1] = (static_cast<std::uint64_t>(getpid()) << 32) ^ reinterpret_cast<std::uintptr_t>(&random_secret_bytes);
}

void choose_hash_secret()
{
    if (hash_secret_chosen)
        return;
    std::uint64_t k[2];
    random_secret_bytes(k);
    hash_secret = {k[0] ^ 0x736F6D6570736575ULL, k[1] ^ 0x646F72616E646F6DULL, k[0] ^ 0x6C7967656E657261ULL,
                   k[1] ^ 0x7465646279746573ULL};
    hash_secret_chosen = true;
}

inline std::uint64_t rotate_left(std::uint64_t x, int bits)
{
    return (x << bits) | (x >> (64 - bits));
}

inline void sip_round(std::uint64_t &v0, std::uint64_t &v1, std::uint64_t &v2, std::uint64_t &v3)
{
    v0 += v1;
    v1 = rotate_left(v1, 13);
    v1 ^= v0;
    v0 = rotate_left(v0, 32);
    v2 += v3;
    v3 = rotate_left(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = rotate_left(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = rotate_left(v1, 17);
    v1 ^= v2;
    v2 = rotate_left(v2, 32);
}

// The last n bytes (1 to 7) of a key of nbytes as the low bytes of a word, read without a copy
// of unknown length: a word ending with the key's last byte when there is one, else two
// overlapping halves or single bytes.
inline std::uint64_t tail_word(const char *key, int nbytes, int n)
{
    const char *tail = key + nbytes - n;
    if (nbytes >= 8) {
        std::uint64_t w;
        std::memcpy(&w, key + nbytes - 8, 8);
        return w >> (8 * (8 - n));
    }
    if (n >= 4) {
        std::uint32_t low, high;
        std::memcpy(&low, tail, 4);
        std::memcpy(&high, tail + n - 4, 4);
        return low | (static_cast<std::uint64_t>(high) << (8 * (n - 4)));
    }
    auto byte = [tail](int i) { return static_cast<std::uint64_t>(static_cast<unsigned char>(tail[i])); };
    return byte(0) | byte(n / 2) << (8 * (n / 2)) | byte(n - 1) << (8 * (n - 1));
}

// The key's bytes as little-endian words, the last one holding the length in its top byte.
inline std::uint64_t key_hash(const char *key, int nbytes)
{
    std::uint64_t v0 = hash_secret.v0, v1 = hash_secret.v1, v2 = hash_secret.v2, v3 = hash_secret.v3;
    int i = 0;
    for (; i + 8 <= nbytes; i += 8) {
        std::uint64_t w;
        std::memcpy(&w, key + i, 8);
        v3 ^= w;
        sip_round(v0, v1, v2, v3);
        v0 ^= w;
    }
    std::uint64_t last = static_cast<std::uint64_t>(nbytes) << 56;
    if (i < nbytes)
        last |= tail_word(key, nbytes, nbytes - i);
    v3 ^= last;
    sip_round(v0, v1, v2, v3);
    v0 ^= last;
    v2 ^= 0xFF;
    sip_round(v0, v1, v2, v3);
    sip_round(v0, v1, v2, v3);
    sip_round(v0, v1, v2, v3);
    return v0 ^ v1 ^ v2 ^ v3;
}

std::uint8_t tag_of(std::uint64_t h)
{
    // The top bits: the slot number comes from the bottom ones.
    auto t = static_cast<std::uint8_t>(h >> 56);
    return t != 0 ? t : 1;
}

KeyIndex *index_of(const bst_tree *tree)
{
    return static_cast<KeyIndex *>(tree->key_index);
}

// Whether n bytes of a and b agree, a word at a time: keys are short, and a library call costs
// more than the comparison itself.
bool same_bytes(const char *a, const char *b, int n)
{
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t x, y;
        std::memcpy(&x, a + i, 8);
        std::memcpy(&y, b + i, 8);
        if (x != y)
            return false;
    }
    for (; i < n; ++i)
        if (a[i] != b[i])
            return false;
    return true;
}

// The key copy of a node the tree made, which lies right behind it (new_node): taken from the
// node's address rather than its key_bits field, so that a probe fetches the node's length
// and its key bytes at once instead of waiting for the one before it asks for the other.
const char *own_key(const bst_tree_node *node)
{
    return reinterpret_cast<const char *>(node + 1);
}

// The slot of the node holding the key, or NULL.
IndexSlot *index_find(const bst_tree *tree, const char *key, int nbytes, std::uint64_t h)
{
    const KeyIndex *ix = index_of(tree);
    if (!ix)
        return nullptr;
    const std::uint8_t tag = tag_of(h);
    for (std::size_t i = h & ix->mask;; i = (i + 1) & ix->mask) {
        if (ix->tags[i] == 0)
            return nullptr;
        if (ix->tags[i] != tag)
            continue;
        IndexSlot &s = ix->slots[i];
        __builtin_prefetch(s.data_hint);
        if (s.node->num_key_bytes == nbytes && same_bytes(own_key(s.node), key, nbytes))
            return &s;
    }
}

void index_place(KeyIndex *ix, const IndexSlot &slot, std::uint8_t tag, std::uint32_t home)
{
    std::size_t i = home & ix->mask;
    while (ix->tags[i] != 0)
        i = (i + 1) & ix->mask;
    ix->slots[i] = slot;
    ix->tags[i] = tag;
    ix->homes[i] = home;
}

// The three tables of `count` slots, zeroed. A tree holds fewer than 2^31 keys, so the low 32
// bits of a hash always suffice to place it.
void index_make_room(KeyIndex *ix, std::size_t count)
{
    ix->mask = count - 1;
    ix->slots = static_cast<IndexSlot *>(big_or_small_block(count * sizeof(IndexSlot)));
    ix->tags = static_cast<std::uint8_t *>(big_or_small_block(count));
    ix->homes = static_cast<std::uint32_t *>(big_or_small_block(count * sizeof(std::uint32_t)));
}

void index_release_room(const KeyIndex &room)
{
    std::size_t count = room.mask + 1;
    release_big_or_small(room.slots, count * sizeof(IndexSlot));
    release_big_or_small(room.tags, count);
    release_big_or_small(room.homes, count * sizeof(std::uint32_t));
}

// Adds a node that has just been set; the index grows to keep at most seven in eight of its
// slots used. Probes run over the tags, 64 to a cache line, so the longer runs of a full table
// cost little, while a table half as large halves the memory the system has to clear for it.
void index_add(bst_tree *tree, std::uint64_t h, bst_tree_node *node)
{
    KeyIndex *ix = index_of(tree);
    if (!ix) {
        ix = static_cast<KeyIndex *>(checked(std::calloc(1, sizeof(KeyIndex))));
        index_make_room(ix, 8);
        ix->tree = tree;
        tree->key_index = ix;
    }
    if (8 * (ix->used + 1) > 7 * (ix->mask + 1)) {
        KeyIndex old = *ix;
        index_make_room(ix, 2 * (old.mask + 1));
        for (std::size_t i = 0; i <= old.mask; ++i)
            if (old.tags[i] != 0)
                index_place(ix, old.slots[i], old.tags[i], old.homes[i]);
        index_release_room(old);
    }
    index_place(ix, {node, node->data_ptr}, tag_of(h), static_cast<std::uint32_t>(h));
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
    for (std::size_t j = (i + 1) & ix->mask; ix->tags[j] != 0; j = (j + 1) & ix->mask) {
        std::size_t home = ix->homes[j] & ix->mask;
        bool stays = i <= j ? (i < home && home <= j) : (i < home || home <= j);
        if (!stays) {
            ix->slots[i] = ix->slots[j];
            ix->tags[i] = ix->tags[j];
            ix->homes[i] = ix->homes[j];
            i = j;
        }
    }
    ix->slots[i].node = nullptr;
    ix->tags[i] = 0;
    --ix->used;
}

void stop_waiting(KeyIndex *ix)
{
    (ix->prev_waiting ? ix->prev_waiting->next_waiting : first_waiting) = ix->next_waiting;
    if (ix->next_waiting)
        ix->next_waiting->prev_waiting = ix->prev_waiting;
    ix->prev_waiting = ix->next_waiting = nullptr;
}

// Adds a new node (in the index already) to its tree's pending nodes.
void add_pending(KeyIndex *ix, bst_tree_node *node)
{
    if (ix->pending_count == ix->pending_room) {
        ix->pending_room = ix->pending_room ? 2 * ix->pending_room : 16;
        ix->pending = static_cast<bst_tree_node **>(
            checked(std::realloc(ix->pending, ix->pending_room * sizeof(bst_tree_node *))));
    }
    if (ix->pending_count == 0) {
        ix->next_waiting = first_waiting;
        if (first_waiting)
            first_waiting->prev_waiting = ix;
        first_waiting = ix;
    }
    ix->pending[ix->pending_count++] = node;
}

void index_free(bst_tree *tree)
{
    KeyIndex *ix = index_of(tree);
    if (!ix)
        return;
    if (ix->pending_count > 0)
        stop_waiting(ix);
    for (std::size_t i = 0; i < ix->pending_count; ++i)
        release_node(ix->pending[i]);
    std::free(ix->pending);
    index_release_room(*ix);
    std::free(ix);
    tree->key_index = nullptr;
}

bst_tree_node *&child_on(bst_tree_node *n, int side)
{
    return side ? n->rchild : n->lchild;
}

// Hangs `leaf`, a pending node, with a run of `run` bits under `parent` on `side`.
bst_tree_node *hang_new(bst_tree_node *parent, int side, int run, bst_tree_node *leaf)
{
    bst_tree_node *n = leaf;
    n->num_key_bits_this_node = static_cast<short>(run);
    n->parent_ptr = parent;
    child_on(parent, side) = n;
    return n;
}

// Splits n at bit p (p lies inside n's run, which ends at `end`): `upper`, a node outside the
// tree without children, takes n's place with the part of the run before p, and n hangs under it
// with the rest of its run. n keeps its item, its key copy, its children and its handle, so a
// node holds the same key for its life: a walk that stands on n when a new key splits it goes on
// after n's key instead of meeting it again in a copy below, and a walk down from it does not
// pass over a shorter key that now lies above it.
bst_tree_node *split_above(bst_tree_node *n, int p, int end, bst_tree_node *upper)
{
    bst_tree_node *parent = n->parent_ptr;
    child_on(parent, parent->rchild == n) = upper;
    upper->parent_ptr = parent;
    upper->num_key_bits_this_node = static_cast<short>(n->num_key_bits_this_node - (end - p));
    n->num_key_bits_this_node = static_cast<short>(end - p);
    n->parent_ptr = upper;
    child_on(upper, bit_at(n->key_bits, p)) = n;
    return upper;
}

// The node whose run ends at the key's last bit and whose path spells it: `leaf` (a pending
// node of the key) hung where the key needs a node of its own, else a node of the tree.
bst_tree_node *place_for(bst_tree *tree, const char *key, int nbytes, bst_tree_node *leaf)
{
    const int bits = 8 * nbytes;
    bst_tree_node *root = tree->root_node;
    int side = bit_at(key, 0);
    bst_tree_node *n = child_on(root, side);
    if (!n)
        return hang_new(root, side, bits, leaf);
    int end = n->num_key_bits_this_node;
    int p = 0;
    for (;;) {
        if (p == end) {
            if (p == bits)
                return n;
            side = bit_at(key, p);
            bst_tree_node *c = child_on(n, side);
            if (!c)
                return hang_new(n, side, bits - p, leaf);
            n = c;
            end += n->num_key_bits_this_node;
            continue;
        }
        int stop = end < bits ? end : bits;
        int d = first_differing_bit(key, n->key_bits, p, stop);
        if (d < stop) { // a branch above n, with the key's node on its other side
            bst_tree_node *branch = split_above(n, d, end, new_keyed_node(n->key_bits, n->num_key_bytes));
            return hang_new(branch, bit_at(key, d), bits - d, leaf);
        }
        p = stop;
        if (p < end) // the key ends inside n's run: its node goes above n
            return split_above(n, p, end, leaf);
    }
}

// Hangs a tree's pending nodes into it, in the order they were inserted. Where the tree
// already has the key's node (a branch, or a deleted key), that node takes the item.
void place_pending(KeyIndex *ix)
{
    bst_tree *tree = ix->tree;
    for (std::size_t i = 0; i < ix->pending_count; ++i) {
        bst_tree_node *p = ix->pending[i];
        bst_tree_node *x = p->is_set ? place_for(tree, p->key_bits, p->num_key_bytes, p) : nullptr;
        if (x == p)
            continue;
        if (x) {
            x->is_set = 1;
            x->duplicate_count = p->duplicate_count;
            x->data_ptr = p->data_ptr;
            x->num_key_bytes = p->num_key_bytes; // x's key copy begins with the key
            index_slot_of(tree, p)->node = x;
        }
        release_node(p);
    }
    ix->pending_count = 0;
    stop_waiting(ix);
}

// Before any walk: a walk may step from one tree's node to the next without its tree.
void place_all_pending()
{
    while (first_waiting)
        place_pending(first_waiting);
}

// The node holding the key, or NULL: a look-up in the tree's hash index of set nodes, which
// finds exactly the node the walk down the runs would end at.
bst_tree_node *locate(const bst_tree *tree, const char *key, int nbytes)
{
    if (nbytes < 0 || nbytes > BST_MAX_KEY_BYTES)
        return nullptr; // no such key can have been stored
    IndexSlot *s = index_find(tree, key, nbytes, key_hash(key, nbytes));
    return s ? s->node : nullptr;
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
    choose_hash_secret();
    auto *tree = static_cast<bst_tree *>(checked(std::malloc(sizeof(bst_tree))));
    tree->options = options;
    tree->scan_available = 0;
    tree->total_items_in_tree = 0;
    tree->unique_items_in_tree = 0;
    tree->handle_slot = 0;
    tree->root_node = new_node(0);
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
    bst_nptr2->block_kind = kOwnKeyBlock;
    bst_nptr2->handle_slot = 0; // a copy is not the node a handle names
    if (bst_nptr->key_bits) {
        bst_nptr2->key_bits = static_cast<char *>(checked(std::malloc(bst_nptr->num_key_bytes)));
        std::memcpy(bst_nptr2->key_bits, bst_nptr->key_bits, bst_nptr->num_key_bytes);
    }
}

unsigned long long c_bst_key_hash(const char *key_bits, int num_key_bytes)
{
    choose_hash_secret();
    return key_hash(key_bits, num_key_bytes);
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
    ++tree_ptr->total_items_in_tree;
    if (IndexSlot *s = index_find(tree_ptr, key_bits, num_key_bytes, h)) {
        bst_tree_node *x = s->node;
        x->data_ptr = data_ptr;
        s->data_hint = data_ptr;
        ++x->duplicate_count;
        return 1;
    }
    ++tree_ptr->unique_items_in_tree;
    bst_tree_node *x = new_keyed_node(key_bits, num_key_bytes);
    x->is_set = 1;
    x->data_ptr = data_ptr;
    index_add(tree_ptr, h, x);
    add_pending(index_of(tree_ptr), x);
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
            release_node(n);
            n = up;
        }
    }
}

void c_bst_free(bst_tree *tree_ptr)
{
    if (!tree_ptr)
        return;
    if (tree_ptr->handle_slot != 0)
        handle_give_up(tree_ptr->handle_slot);
    c_bst_tree_free2(tree_ptr->root_node);
    index_free(tree_ptr);
    std::free(tree_ptr);
}

bst_tree_node *c_bst_tree_first_item(bst_tree *tree_ptr, int ascending, char *source_file_id_txt)
{
    (void)source_file_id_txt;
    if (!tree_ptr)
        fatal("NULL passed to c_bst_tree_first_item()", false);
    place_all_pending();
    bst_tree_node *root = tree_ptr->root_node;
    return skip_unset(ascending ? preorder_next(root) : subtree_last(root), ascending);
}

bst_tree_node *c_bst_tree_next_item(bst_tree_node *bst_current_nptr, int ascending)
{
    if (!bst_current_nptr)
        fatal("Error: null link passed to bst_next_item()", false);
    place_all_pending();
    bst_tree_node *n = ascending ? preorder_next(bst_current_nptr) : preorder_prev(bst_current_nptr);
    return skip_unset(n, ascending);
}

bst_handle_slot *bst_handle_slots = nullptr;
unsigned int bst_handle_slots_taken = 0;

unsigned int c_bst_take_handle_slot(void *target, int is_tree)
{
    std::uint32_t s = first_free_handle;
    if (s != 0) {
        first_free_handle = bst_handle_slots[s].next_free;
    } else {
        if (bst_handle_slots_taken == handle_room) {
            if (handle_room > UINT32_MAX / 2)
                out_of_memory();
            handle_room = handle_room ? 2 * handle_room : 256;
            bst_handle_slots = static_cast<bst_handle_slot *>(
                checked(std::realloc(bst_handle_slots, handle_room * sizeof(bst_handle_slot))));
            if (bst_handle_slots_taken == 0)
                bst_handle_slots[bst_handle_slots_taken++] = bst_handle_slot{};
        }
        s = bst_handle_slots_taken++;
        bst_handle_slots[s].stamp = 0;
    }
    bst_handle_slot &slot = bst_handle_slots[s];
    slot.target = target;
    slot.stamp = kStampMark | (is_tree ? kStampTree : 0) | (slot.stamp & kGenerationMask);
    return s;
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
