// Small helpers shared by the files of the declarations and types area (not part of its interface).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "decl.h"

namespace norvc::declutil {

inline constexpr std::string_view kObjectPrefix = "_norvsys_object_";

// Words of a type text (separated by single blanks).
std::vector<std::string> split_words(std::string_view text);

// True when text begins with "_norvsys_object_"; number receives the decimal number after it.
bool object_number_of(std::string_view text, int64 &number);

// The user type of that name (its last definition), or nullptr.
const UserDefinedType *find_user_type(const Compile &c, const std::string &name);

// The object layout of object number n, or nullptr when n is out of range.
const ObjectType *object_type(const Compile &c, int64 n);

// The object number a type text stands for as an object: an inline "_norvsys_object_<n>" or a user
// type with is_object; -1 otherwise.
int64 object_number_for(const Compile &c, const std::string &type1);

// Reports a diagnostic whose text begins "Internal error": it is printed like any other
// semantic error and counts as one.
void internal_error(Compile &c, int64 error_number, const std::string &text);

// The C declaration of size bytes of raw storage, "char <name>[<size>];". Generated code stores
// int_64 values and pointers through it, so storage smaller than 16 bytes (which the C ABI leaves
// byte-aligned) is declared 8-byte aligned; larger arrays are 16-byte aligned by the ABI already.
std::string raw_storage_declaration(const std::string &name, int64 size);

}  // namespace norvc::declutil
