/* Quicksort of 1,000,000 pseudo-random ints. */
#include <stdio.h>
#include <stdlib.h>

/* Sorts in place by partitioning around a pivot value, then recursing into both parts. When the
   loop ends j < i, and an element left between them equals the pivot. */
static void sort_range(long *a, long lo, long hi)
{
    long i = lo, j = hi, pivot = a[(lo + hi) / 2];
    while (i <= j) {
        while (a[i] < pivot) i++;
        while (a[j] > pivot) j--;
        /* Elements equal to the pivot are swapped too, so both indexes move on and the loop ends. */
        if (i <= j) {
            long t = a[i];
            a[i] = a[j];
            a[j] = t;
            i++;
            j--;
        }
    }
    if (lo < j) sort_range(a, lo, j);
    if (i < hi) sort_range(a, i, hi);
}

int main(void)
{
    long n = 1000000, seed = 42;
    long *a = calloc(n, sizeof *a);
    for (long k = 0; k < n; k++) {
        seed = (seed * 1103515245 + 12345) % 2147483648;
        a[k] = seed % 1000000;
    }
    sort_range(a, 0, n - 1);
    printf("sorted %ld %ld %ld\n", a[0], a[n / 2], a[n - 1]);
    free(a);
    return 0;
}
