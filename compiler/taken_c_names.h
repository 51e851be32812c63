// C names that a program's names may not take: what the generated C's headers declare and define
// and what the runtime's objects define, listed when the compiler is built (taken_c_names.py).
#pragma once

#include <span>
#include <string_view>

namespace norvc {

struct TakenCName {
    std::string_view name;
    std::string_view module;  // the module whose generated object defines it; empty for the rest
};

// Sorted by name.
std::span<const TakenCName> taken_c_names();

}  // namespace norvc
