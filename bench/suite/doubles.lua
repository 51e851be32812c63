-- Nested loops over doubles: the points of a 500 x 500 grid inside the Mandelbrot set.
local size, max_iter, inside = 500, 100, 0
local fs = size + 0.0
for y = 0, size - 1 do
  for x = 0, size - 1 do
    local cr, ci = 3.0 * x / fs - 2.0, 2.0 * y / fs - 1.0
    local zr, zi, iter = 0.0, 0.0, 0
    while iter < max_iter and zr * zr + zi * zi <= 4.0 do
      local t = zr * zr - zi * zi + cr
      zi = 2.0 * zr * zi + ci
      zr = t
      iter = iter + 1
    end
    if iter == max_iter then inside = inside + 1 end
  end
end
print(string.format("inside %d", inside))
