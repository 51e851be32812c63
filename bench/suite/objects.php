<?php
// A binary search tree of 300,000 objects, walked recursively.
class Node { public $left = null; public $right = null; function __construct(public int $key) {} }
function tree_sum(?Node $n): int { return $n === null ? 0 : $n->key + tree_sum($n->left) + tree_sum($n->right); }
function tree_depth(?Node $n): int { return $n === null ? 0 : max(tree_depth($n->left), tree_depth($n->right)) + 1; }
$root = null; $seed = 7;
for ($i = 1; $i <= 300000; $i++) {
    $seed = ($seed * 1103515245 + 12345) % 2147483648;
    $k = $seed % 10000000;
    $q = new Node($k);
    if ($root === null) { $root = $q; continue; }
    $p = $root;
    while (true) {
        if ($k < $p->key) { if ($p->left === null) { $p->left = $q; break; } $p = $p->left; }
        else { if ($p->right === null) { $p->right = $q; break; } $p = $p->right; }
    }
}
echo "sum ", tree_sum($root), " depth ", tree_depth($root), "\n";
