/* The work of workload.norv written directly in C; it prints the same line. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Times four kinds of work for a count n: a hash-like mix, array updates, a floating-point sum and
   text building. Printing the four results keeps each loop's work needed. */
static long mix(long a, long b) { return (a * 31 + b) % 1000003; }

int main(int argc, char **argv) {
    long n = argc > 1 ? atol(argv[1]) : 1000000;
    long h = 0;
    for (long i = 1; i <= n; i++) h = mix(h, i);
    static long a[1000];
    long *r = calloc(1000, sizeof(long));
    for (long i = 0; i <= n - 1; i++) {
        long j = i % 1000;
        a[j] = a[j] + i % 7;
        r[j] = r[j] + a[j];
    }
    long total = 0;
    for (long j = 0; j <= 999; j++) total = (total + r[j]) % 1000000007;
    double x = 0.0;
    for (long i = 1; i <= n; i++) x = x + 1.0 / i;
    long scaled = (long) (x * 1000);
    long length = 0;
    /* Each round joins k1 to k100: 9*2 + 90*3 + 4 = 292 characters, so n = 1000000 gives a length
       of 292000. */
    for (long i = 1; i <= n / 1000; i++) {
        char s[1024];
        size_t used = 0;
        s[0] = 0;
        for (long j = 1; j <= 100; j++) {
            char part[32];
            int k = snprintf(part, sizeof part, "k%ld", j);
            memcpy(s + used, part, (size_t) k + 1);
            used += (size_t) k;
        }
        length += (long) strlen(s);
    }
    printf("%ld %ld %ld %ld\n", h, total, scaled, length);
    free(r);
    return 0;
}
