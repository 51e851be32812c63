// Stands in for a front end in the check that the regression replay fails on a sanitizer's
// report: it reads the "program" file it is given and commits the fault that file names
// (heap-overflow, signed-overflow, stack-overflow), or, for any other text, ends with status 1
// as a front end does after a clear error. Built only in the sanitized tree.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Recurses until the stack runs out (n starts above 0); the frame keeps each level a real call.
int depth(int n) {
    volatile char frame[64];
    frame[0] = static_cast<char>(n);
    return n == 0 ? 0 : depth(n + 1) + frame[0];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    std::string fault;
    if (std::FILE* f = std::fopen(argv[1], "rb")) {
        char text[64] = {};
        size_t n = std::fread(text, 1, sizeof text - 1, f);
        std::fclose(f);
        fault.assign(text, n);
    }
    if (fault.starts_with("heap-overflow")) {
        char* block = static_cast<char*>(std::malloc(8));
        std::memset(block, 0, 8);
        volatile int past = 8;
        int byte = block[past];
        std::free(block);
        return byte;
    }
    if (fault.starts_with("signed-overflow")) {
        volatile int big = 2147483647;
        int sum = big;
        sum += 1;
        std::printf("%d\n", sum);
        return 0;
    }
    if (fault.starts_with("stack-overflow")) return depth(1);
    std::puts("Error number: 70: Line 1: probe: Expected a data type or user-defined type");
    return 1;
}
