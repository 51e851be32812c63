# Appends: a text built from 1,000,000 results of calls, half of a library function, half of
# one of the program's own. Inside a function, as Python appends to a local in place.
def letter(i):
    return 'abcdefghij'[i % 10]


def main():
    s = ''
    for i in range(1, 500001):
        s += 'X'.lower()
        s += letter(i)
    print('length %d last %s' % (len(s), s[-10:]))


main()
