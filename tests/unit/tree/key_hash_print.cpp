// Prints the key index's hash of one fixed key: a test runs it in separate processes to see
// that each process hashes with a secret of its own.
#include <cstdio>

#include "bitkey_tree.h"

int main()
{
    std::printf("%016llx\n", c_bst_key_hash("customer-1", 10));
    return 0;
}
