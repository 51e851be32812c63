/* Nested loops over doubles: the points of a 500 x 500 grid inside the Mandelbrot set. */
#include <stdio.h>

int main(void)
{
    long size = 500, max_iter = 100, inside = 0;
    double fs = (double)size;
    for (long y = 0; y < size; y++)
        for (long x = 0; x < size; x++) {
            double cr = 3.0 * x / fs - 2.0, ci = 2.0 * y / fs - 1.0, zr = 0.0, zi = 0.0;
            long iter = 0;
            while (iter < max_iter && zr * zr + zi * zi <= 4.0) {
                double t = zr * zr - zi * zi + cr;
                zi = 2.0 * zr * zi + ci;
                zr = t;
                iter++;
            }
            if (iter == max_iter) inside++;
        }
    printf("inside %ld\n", inside);
    return 0;
}
