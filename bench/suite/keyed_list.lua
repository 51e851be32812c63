-- A keyed list of 200,000 string keys, then 600,000 lookups, two in three of them hits.
local l = {}
for i = 0, 199999 do
  local k = i * 7919 % 200000
  l["key" .. k] = { value = k }
end
local hits, total = 0, 0
for i = 0, 599999 do
  local p = l["key" .. (i * 31 % 300000)]
  if p then hits = hits + 1; total = total + p.value end
end
print(string.format("hits %d total %d", hits, total))
