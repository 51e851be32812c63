/* Strings: one long text built from 20,000 pieces, then 1,000 searches in it. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Appends each piece to a doubling buffer, then sums the offsets at which strstr finds every
   nineteenth piece. */
int main(void)
{
    size_t cap = 16, len = 0;
    char *s = malloc(cap), piece[32];
    s[0] = 0;
    for (long i = 1; i <= 20000; i++) {
        int n = snprintf(piece, sizeof piece, "item%ld;", i);
        if (len + n + 1 > cap) {
            while (len + n + 1 > cap) cap *= 2;
            s = realloc(s, cap);
        }
        /* n + 1 copies the terminator too, which strstr needs; the next piece overwrites it. */
        memcpy(s + len, piece, n + 1);
        len += n;
    }
    long total = 0;
    for (long i = 1; i <= 1000; i++) {
        /* The ';' keeps item19 from matching inside item190. */
        snprintf(piece, sizeof piece, "item%ld;", i * 19);
        char *at = strstr(s, piece);
        total += at ? at - s : -1;
    }
    printf("length %zu total %ld\n", len, total);
    free(s);
    return 0;
}
