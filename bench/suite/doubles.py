# Nested loops over doubles: the points of a 500 x 500 grid inside the Mandelbrot set.
size, max_iter = 500, 100
fs = float(size)
inside = 0
for y in range(size):
    for x in range(size):
        cr = 3.0 * x / fs - 2.0
        ci = 2.0 * y / fs - 1.0
        zr = zi = 0.0
        it = 0
        while it < max_iter and zr * zr + zi * zi <= 4.0:
            t = zr * zr - zi * zi + cr
            zi = 2.0 * zr * zi + ci
            zr = t
            it += 1
        if it == max_iter:
            inside += 1
print('inside %d' % inside)
