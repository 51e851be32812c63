-- The work of bench/compiled/workload.norv in Lua; prints the same line.
local function mix(a, b) return (a * 31 + b) % 1000003 end

local n = tonumber(arg[1] or "1000000") // 1
local h = 0
for i = 1, n do h = mix(h, i) end
local a, r = {}, {}
for j = 0, 999 do a[j] = 0; r[j] = 0 end
for i = 0, n - 1 do
  local j = i % 1000
  a[j] = a[j] + i % 7
  r[j] = r[j] + a[j]
end
local total = 0
for j = 0, 999 do total = (total + r[j]) % 1000000007 end
local x = 0.0
for i = 1, n do x = x + 1.0 / i end
local scaled = math.tointeger(math.floor(x * 1000))
local length = 0
for i = 1, n // 1000 do
  local s = ""
  for j = 1, 100 do
    local part = "k" .. j
    s = s .. part
  end
  length = length + #s
end
print(string.format("%d %d %d %d", h, total, scaled, length))
