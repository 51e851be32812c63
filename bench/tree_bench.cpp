// Bit-keyed tree against std::map and std::unordered_map: insert then look up N random
// 16-byte keys (default 1,000,000). Usage: tree_bench [N]
#include "bitkey_tree.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Times the same vector of keys on three containers, one after another, and prints a row for each.
// run_tree and run_std follow the same steps: insert all keys, read the clock, look all of them up
// in the same order, read the clock again. The values handed over are pointers into the key
// strings, so the vector must stay unchanged while a container is in use.
double ms_since(Clock::time_point t0)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

struct Result {
    double insert_ms, lookup_ms;
    size_t hits;
};

Result run_tree(const std::vector<std::string> &keys)
{
    bst_tree *t = c_bst_init2(0);
    auto t0 = Clock::now();
    // The length is passed because random bytes may include zeros.
    for (const auto &k : keys)
        c_bst_insert(t, k.data(), static_cast<int>(k.size()), const_cast<char *>(k.data()));
    double ins = ms_since(t0);
    size_t hits = 0;
    t0 = Clock::now();
    for (const auto &k : keys) {
        // Reset for each key, so that an earlier hit cannot be counted again.
        int found = 0;
        c_bst_search(t, k.data(), static_cast<int>(k.size()), &found);
        hits += static_cast<size_t>(found);
    }
    double look = ms_since(t0);
    // Freed after the last clock reading, so teardown is not timed.
    c_bst_free(t);
    return {ins, look, hits};
}

template <class Map> Result run_std(const std::vector<std::string> &keys)
{
    Map m;
    auto t0 = Clock::now();
    for (const auto &k : keys)
        m.emplace(k, k.data());
    double ins = ms_since(t0);
    size_t hits = 0;
    t0 = Clock::now();
    // count gives 0 or 1 for these maps, so the sum reaches keys.size() only if each lookup hits.
    for (const auto &k : keys)
        hits += m.count(k);
    double look = ms_since(t0);
    return {ins, look, hits};
}

} // namespace

int main(int argc, char **argv)
{
    size_t n = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 1000000;
    // The fixed seed gives the same keys on every run with the same N.
    std::mt19937_64 rng(2026);
    std::vector<std::string> keys(n, std::string(16, '\0'));
    for (auto &k : keys) {
        std::uint64_t a = rng(), b = rng();
        std::memcpy(k.data(), &a, 8);
        std::memcpy(k.data() + 8, &b, 8);
    }
    std::printf("%zu random 16-byte keys\n%-20s %12s %12s\n", n, "container", "insert ms", "lookup ms");
    struct Row {
        const char *name;
        Result r;
    } rows[] = {
        {"bitkey tree", run_tree(keys)},
        {"std::map", run_std<std::map<std::string, const char *>>(keys)},
        {"std::unordered_map", run_std<std::unordered_map<std::string, const char *>>(keys)},
    };
    int status = 0;
    for (const auto &row : rows) {
        std::printf("%-20s %12.1f %12.1f\n", row.name, row.r.insert_ms, row.r.lookup_ms);
        if (row.r.hits != n)
            status = 1; // every key was inserted, so every lookup must hit
    }
    return status;
}
