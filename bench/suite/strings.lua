-- Strings: one long text built from 20,000 pieces, then 1,000 searches in it.
-- Lua strings are immutable: the pieces are gathered in a table and joined once, as Lua does it.
local parts = {}
for i = 1, 20000 do parts[#parts + 1] = "item" .. i .. ";" end
local s = table.concat(parts)
local total = 0
for i = 1, 1000 do
  local at = string.find(s, "item" .. (i * 19) .. ";", 1, true)
  total = total + (at and at - 1 or -1)
end
print(string.format("length %d total %d", #s, total))
