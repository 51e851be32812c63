-- Quicksort of 1,000,000 pseudo-random ints.
local function sort_range(a, lo, hi)
  local i, j = lo, hi
  local pivot = a[(lo + hi) // 2]
  while i <= j do
    while a[i] < pivot do i = i + 1 end
    while a[j] > pivot do j = j - 1 end
    if i <= j then a[i], a[j] = a[j], a[i]; i = i + 1; j = j - 1 end
  end
  if lo < j then sort_range(a, lo, j) end
  if i < hi then sort_range(a, i, hi) end
end
local n, seed, a = 1000000, 42, {}
for k = 0, n - 1 do
  seed = (seed * 1103515245 + 12345) % 2147483648
  a[k] = seed % 1000000
end
sort_range(a, 0, n - 1)
print(string.format("sorted %d %d %d", a[0], a[n // 2], a[n - 1]))
