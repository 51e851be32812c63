/* The sieve of Eratosthenes over an array of 10,000,001 ints. */
#include <stdio.h>
#include <stdlib.h>

int main(void)
{
    long n = 10000000, count = 0;
    long *composite = calloc(n + 1, sizeof *composite);
    for (long i = 2; i <= n; i++)
        if (composite[i] == 0) {
            count++;
            if (i <= n / i)
                for (long j = i * i; j <= n; j += i) composite[j] = 1;
        }
    printf("primes %ld\n", count);
    free(composite);
    return 0;
}
