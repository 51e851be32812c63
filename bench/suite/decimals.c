/* A decimal ledger in integer hundredths; products round to the nearest hundredth, a tie going up. */
#include <stdio.h>
#include <stdlib.h>

static long mul(long a, long b)
{
    long p = a * b, q = (labs(p) + 50 - (p < 0)) / 100;
    return p >= 0 ? q : -q;
}

static void print_cents(const char *label, long v)
{
    printf("%s%s%ld.%02ld", label, v < 0 ? "-" : "", labs(v) / 100, labs(v) % 100);
}

int main(void)
{
    long balance = 100000, fees = 0;
    for (long i = 1; i <= 5000000; i++) {
        long amount = 123 * (i % 17) - 749, fee = mul(amount, 2);
        balance += amount - fee;
        fees += fee;
        if (i % 5000 == 0) balance += mul(balance, 1);
    }
    print_cents("balance ", balance);
    print_cents(" fees ", fees);
    printf("\n");
    return 0;
}
