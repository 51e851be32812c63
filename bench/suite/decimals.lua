-- A decimal ledger in integer hundredths; products round to the nearest hundredth, a tie going up.
local function mul(a, b)
  local p = a * b
  local q = (math.abs(p) + (p < 0 and 49 or 50)) // 100
  if p >= 0 then return q else return -q end
end
local function cents(v)
  return string.format("%s%d.%02d", v < 0 and "-" or "", math.abs(v) // 100, math.abs(v) % 100)
end
local balance, fees = 100000, 0
for i = 1, 5000000 do
  local amount = 123 * (i % 17) - 749
  local fee = mul(amount, 2)
  balance = balance + amount - fee
  fees = fees + fee
  if i % 5000 == 0 then balance = balance + mul(balance, 1) end
end
print("balance " .. cents(balance) .. " fees " .. cents(fees))
