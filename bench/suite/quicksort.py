# Quicksort of 1,000,000 pseudo-random ints.
import sys
sys.setrecursionlimit(10000)

def sort_range(a, lo, hi):
    i, j = lo, hi
    pivot = a[(lo + hi) // 2]
    while i <= j:
        while a[i] < pivot:
            i += 1
        while a[j] > pivot:
            j -= 1
        if i <= j:
            a[i], a[j] = a[j], a[i]
            i += 1
            j -= 1
    if lo < j:
        sort_range(a, lo, j)
    if i < hi:
        sort_range(a, i, hi)

n = 1000000
a = [0] * n
seed = 42
for k in range(n):
    seed = (seed * 1103515245 + 12345) % 2147483648
    a[k] = seed % 1000000
sort_range(a, 0, n - 1)
print('sorted %d %d %d' % (a[0], a[n // 2], a[n - 1]))
