<?php
// A decimal ledger in integer hundredths; products round to the nearest hundredth, a tie going up.
function mul(int $a, int $b): int { $p = $a * $b; $q = intdiv(abs($p) + ($p < 0 ? 49 : 50), 100); return $p >= 0 ? $q : -$q; }
function cents(int $v): string { return ($v < 0 ? '-' : '') . intdiv(abs($v), 100) . '.' . sprintf('%02d', abs($v) % 100); }
$balance = 100000; $fees = 0;
for ($i = 1; $i <= 5000000; $i++) {
    $amount = 123 * ($i % 17) - 749;
    $fee = mul($amount, 2);
    $balance += $amount - $fee;
    $fees += $fee;
    if ($i % 5000 == 0) $balance += mul($balance, 1);
}
echo "balance ", cents($balance), " fees ", cents($fees), "\n";
