<?php
// The work of bench/compiled/workload.norv in PHP; prints the same line.
function mix($a, $b) { return ($a * 31 + $b) % 1000003; }

$n = $argc > 1 ? intval($argv[1]) : 1000000;
$h = 0;
for ($i = 1; $i <= $n; $i++) $h = mix($h, $i);
$a = array_fill(0, 1000, 0);
$r = array_fill(0, 1000, 0);
for ($i = 0; $i <= $n - 1; $i++) {
    $j = $i % 1000;
    $a[$j] = $a[$j] + $i % 7;
    $r[$j] = $r[$j] + $a[$j];
}
$total = 0;
for ($j = 0; $j <= 999; $j++) $total = ($total + $r[$j]) % 1000000007;
$x = 0.0;
for ($i = 1; $i <= $n; $i++) $x = $x + 1.0 / $i;
$scaled = (int) ($x * 1000);
$length = 0;
for ($i = 1; $i <= intdiv($n, 1000); $i++) {
    $s = "";
    for ($j = 1; $j <= 100; $j++) {
        $part = "k" . $j;
        $s .= $part;
    }
    $length += strlen($s);
}
echo "$h $total $scaled $length\n";
