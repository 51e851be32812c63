<?php
// A keyed list of 200,000 string keys, then 600,000 lookups, two in three of them hits.
class Payload { public int $value = 0; }
$l = [];
for ($i = 0; $i < 200000; $i++) {
    $k = $i * 7919 % 200000;
    $p = new Payload(); $p->value = $k;
    $l['key' . $k] = $p;
}
$hits = 0; $total = 0;
for ($i = 0; $i < 600000; $i++) {
    $p = $l['key' . ($i * 31 % 300000)] ?? null;
    if ($p !== null) { $hits++; $total += $p->value; }
}
echo "hits $hits total $total\n";
