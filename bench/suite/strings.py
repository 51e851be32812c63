# Strings: one long text built from 20,000 pieces, then 1,000 searches in it.
s = ''
for i in range(1, 20001):
    s += 'item' + str(i) + ';'
total = 0
for i in range(1, 1001):
    total += s.find('item' + str(i * 19) + ';')
print('length %d total %d' % (len(s), total))
