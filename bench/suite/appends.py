# Appends: a text built from 1,000,000 results of calls, half of a library function, half of
# one of the program's own.
def letter(i):
    return 'abcdefghij'[i % 10]


s = ''
for i in range(1, 500001):
    s += 'X'.lower()
    s = s + letter(i)
print('length %d last %s' % (len(s), s[-10:]))
