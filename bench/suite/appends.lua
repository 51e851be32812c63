-- Appends: a text built from 1,000,000 results of calls, half of a library function, half of
-- one of the program's own. Lua strings are immutable: the pieces are gathered in a table and
-- joined once, as Lua does it.
local function letter(i)
  local k = i % 10 + 1
  return string.sub("abcdefghij", k, k)
end

local parts = {}
for i = 1, 500000 do
  parts[#parts + 1] = string.lower("X")
  parts[#parts + 1] = letter(i)
end
local s = table.concat(parts)
print(string.format("length %d last %s", #s, string.sub(s, -10)))
