# The sieve of Eratosthenes over a list of 10,000,001 ints.
n = 10000000
composite = [0] * (n + 1)
count = 0
for i in range(2, n + 1):
    if composite[i] == 0:
        count += 1
        if i <= n // i:
            for j in range(i * i, n + 1, i):
                composite[j] = 1
print('primes %d' % count)
