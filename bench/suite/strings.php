<?php
// Strings: one long text built from 20,000 pieces, then 1,000 searches in it.
$s = '';
for ($i = 1; $i <= 20000; $i++) $s .= 'item' . $i . ';';
$total = 0;
for ($i = 1; $i <= 1000; $i++) {
    $at = strpos($s, 'item' . ($i * 19) . ';');
    $total += $at === false ? -1 : $at;
}
echo "length ", strlen($s), " total $total\n";
