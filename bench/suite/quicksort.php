<?php
// Quicksort of 1,000,000 pseudo-random ints.
function sort_range(array &$a, int $lo, int $hi): void {
    $i = $lo; $j = $hi; $pivot = $a[intdiv($lo + $hi, 2)];
    while ($i <= $j) {
        while ($a[$i] < $pivot) $i++;
        while ($a[$j] > $pivot) $j--;
        if ($i <= $j) { $t = $a[$i]; $a[$i] = $a[$j]; $a[$j] = $t; $i++; $j--; }
    }
    if ($lo < $j) sort_range($a, $lo, $j);
    if ($i < $hi) sort_range($a, $i, $hi);
}
$n = 1000000; $seed = 42; $a = array_fill(0, $n, 0);
for ($k = 0; $k < $n; $k++) {
    $seed = ($seed * 1103515245 + 12345) % 2147483648;
    $a[$k] = $seed % 1000000;
}
sort_range($a, 0, $n - 1);
echo "sorted ", $a[0], " ", $a[intdiv($n, 2)], " ", $a[$n - 1], "\n";
