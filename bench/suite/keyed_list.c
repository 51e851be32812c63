/* A keyed list of 200,000 string keys in a chained hash table, then 600,000 lookups. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Fills a fixed array of bucket chains with heap entries, then probes it with keys of which a
   third are absent. insert and search must use the same hash and mask, or a stored key would not
   be found. insert does not look for an existing key, so it counts on main to pass each key once. */
typedef struct payload { long value; } payload;
typedef struct entry { struct entry *next; char *key; payload *data; } entry;

enum { BUCKETS = 1 << 18 };
static entry *table[BUCKETS];

static unsigned long hash(const char *s)
{
    unsigned long h = 1469598103934665603UL;
    for (; *s; s++) h = (h ^ (unsigned char)*s) * 1099511628211UL;
    return h;
}

static void insert(const char *key, payload *data)
{
    entry *e = malloc(sizeof *e);
    unsigned long b = hash(key) & (BUCKETS - 1);
    e->key = strdup(key);
    e->data = data;
    e->next = table[b];
    table[b] = e;
}

static payload *search(const char *key)
{
    for (entry *e = table[hash(key) & (BUCKETS - 1)]; e; e = e->next)
        if (strcmp(e->key, key) == 0) return e->data;
    return NULL;
}

int main(void)
{
    char key[32];
    for (long i = 0; i < 200000; i++) {
        /* 7919 shares no factor with 200000, so k takes each value from 0 to 199999 once. */
        long k = i * 7919 % 200000;
        payload *p = malloc(sizeof *p);
        p->value = k;
        snprintf(key, sizeof key, "key%ld", k);
        insert(key, p);
    }
    long hits = 0, total = 0;
    for (long i = 0; i < 600000; i++) {
        /* Each number below 300000 comes up twice, which gives 400,000 hits. */
        snprintf(key, sizeof key, "key%ld", i * 31 % 300000);
        payload *p = search(key);
        if (p) {
            hits++;
            total += p->value;
        }
    }
    printf("hits %ld total %ld\n", hits, total);
    return 0;
}
