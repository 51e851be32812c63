/* Appends: a text built from 1,000,000 results of calls, half of a library function, half of
   one of the program's own. */
#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static char letter(long i) { return "abcdefghij"[i % 10]; }

int main(void)
{
    size_t cap = 16, len = 0;
    char *s = malloc(cap);
    for (long i = 1; i <= 500000; i++) {
        if (len + 3 > cap) {
            cap *= 2;
            s = realloc(s, cap);
        }
        s[len++] = (char)tolower('X');
        s[len++] = letter(i);
    }
    s[len] = 0;
    printf("length %zu last %s\n", len, s + len - 10);
    free(s);
    return 0;
}
