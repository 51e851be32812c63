# A binary search tree of 300,000 objects, walked recursively.
import sys
sys.setrecursionlimit(10000)

class Node:
    __slots__ = ('key', 'left', 'right')
    def __init__(self, key):
        self.key, self.left, self.right = key, None, None

def tree_sum(n):
    return 0 if n is None else n.key + tree_sum(n.left) + tree_sum(n.right)

def tree_depth(n):
    return 0 if n is None else max(tree_depth(n.left), tree_depth(n.right)) + 1

root = None
seed = 7
for i in range(300000):
    seed = (seed * 1103515245 + 12345) % 2147483648
    k = seed % 10000000
    q = Node(k)
    if root is None:
        root = q
        continue
    p = root
    while True:
        if k < p.key:
            if p.left is None:
                p.left = q
                break
            p = p.left
        else:
            if p.right is None:
                p.right = q
                break
            p = p.right
print('sum %d depth %d' % (tree_sum(root), tree_depth(root)))
