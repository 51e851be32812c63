<?php
// Recursive calls: the naive Fibonacci number of 34.
function fib($n) { return $n < 2 ? $n : fib($n - 1) + fib($n - 2); }
echo "fib(34) = ", fib(34), "\n";
