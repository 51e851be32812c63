# The work of bench/compiled/workload.norv in Python; prints the same line.
import sys


def mix(a, b):
    return (a * 31 + b) % 1000003


def main():
    n = int(sys.argv[1]) if len(sys.argv) > 1 else 1000000
    h = 0
    for i in range(1, n + 1):
        h = mix(h, i)
    a = [0] * 1000
    r = [0] * 1000
    for i in range(0, n):
        j = i % 1000
        a[j] = a[j] + i % 7
        r[j] = r[j] + a[j]
    total = 0
    for j in range(0, 1000):
        total = (total + r[j]) % 1000000007
    x = 0.0
    for i in range(1, n + 1):
        x = x + 1.0 / i
    scaled = int(x * 1000)
    length = 0
    for i in range(1, n // 1000 + 1):
        s = ""
        for j in range(1, 101):
            part = "k" + str(j)
            s += part
        length += len(s)
    print("%d %d %d %d" % (h, total, scaled, length))


main()
