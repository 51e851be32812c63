<?php
// Appends: a text built from 1,000,000 results of calls, half of a library function, half of
// one of the program's own, each appended with .= as PHP appends in place.
function letter($i) { return 'abcdefghij'[$i % 10]; }

$s = '';
for ($i = 1; $i <= 500000; $i++) {
    $s .= strtolower('X');
    $s .= letter($i);
}
echo "length ", strlen($s), " last ", substr($s, -10), "\n";
