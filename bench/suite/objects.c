/* A binary search tree of 300,000 objects from malloc, walked and freed recursively. */
#include <stdio.h>
#include <stdlib.h>

/* Inserts pseudo-random keys by an iterative descent, then sums, measures and frees the tree by
   recursion. Nothing rebalances it, so the recursion goes as deep as the longest path. Equal keys
   are kept, each going into the right subtree. */
typedef struct node { long key; struct node *left, *right; } node;

static long tree_sum(node *n) { return n ? n->key + tree_sum(n->left) + tree_sum(n->right) : 0; }

static long tree_depth(node *n)
{
    if (!n) return 0;
    long l = tree_depth(n->left), r = tree_depth(n->right);
    return (l > r ? l : r) + 1;
}

static void tree_free(node *n)
{
    if (!n) return;
    tree_free(n->left);
    tree_free(n->right);
    free(n);
}

int main(void)
{
    node *root = NULL;
    long seed = 7;
    for (long i = 1; i <= 300000; i++) {
        seed = (seed * 1103515245 + 12345) % 2147483648;
        long k = seed % 10000000;
        node *q = calloc(1, sizeof *q);
        q->key = k;
        if (!root) { root = q; continue; }
        for (node *p = root;;) {
            /* Points at the link itself, so one store attaches q on either side. */
            node **next = k < p->key ? &p->left : &p->right;
            if (!*next) { *next = q; break; }
            p = *next;
        }
    }
    printf("sum %ld depth %ld\n", tree_sum(root), tree_depth(root));
    tree_free(root);
    return 0;
}
