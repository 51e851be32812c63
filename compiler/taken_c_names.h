// C names that a program's names may not take: what the generated C's headers declare and define,
// what the runtime's objects define or refer to and what the link of a program binds to a global of
// the name, listed when the compiler is built (taken_c_names.py).
#pragma once

#include <span>
#include <string_view>

namespace norvc {

struct TakenCName {
    std::string_view name;
    std::string_view module;  // the module whose generated object defines it; empty for the rest
    // What the link binds to a global of the name (what the runtime calls, what the start files
    // define, what a shared library's references reach): a variable inside a function may take it.
    bool file_scope_only;
};

// Sorted by name.
std::span<const TakenCName> taken_c_names();

}  // namespace norvc
