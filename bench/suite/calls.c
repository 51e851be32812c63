/* Recursive calls: the naive Fibonacci number of 34. */
#include <stdio.h>

static long fib(long n) { return n < 2 ? n : fib(n - 1) + fib(n - 2); }

int main(void)
{
    printf("fib(34) = %ld\n", fib(34));
    return 0;
}
