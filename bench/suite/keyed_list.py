# A keyed list of 200,000 string keys, then 600,000 lookups, two in three of them hits.
class Payload:
    __slots__ = ('value',)

l = {}
for i in range(200000):
    k = i * 7919 % 200000
    p = Payload()
    p.value = k
    l['key' + str(k)] = p
hits = total = 0
for i in range(600000):
    p = l.get('key' + str(i * 31 % 300000))
    if p is not None:
        hits += 1
        total += p.value
print('hits %d total %d' % (hits, total))
