-- The sieve of Eratosthenes over a table of 10,000,001 ints.
local n, count = 10000000, 0
local composite = {}
for i = 0, n do composite[i] = 0 end
for i = 2, n do
  if composite[i] == 0 then
    count = count + 1
    if i <= n // i then
      for j = i * i, n, i do composite[j] = 1 end
    end
  end
end
print(string.format("primes %d", count))
