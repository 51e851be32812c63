<?php
// The sieve of Eratosthenes over an array of 10,000,001 ints.
ini_set('memory_limit', '1G');
$n = 10000000; $composite = array_fill(0, $n + 1, 0); $count = 0;
for ($i = 2; $i <= $n; $i++) {
    if ($composite[$i] == 0) {
        $count++;
        if ($i <= intdiv($n, $i))
            for ($j = $i * $i; $j <= $n; $j += $i) $composite[$j] = 1;
    }
}
echo "primes $count\n";
