// Type-text tests over the current record's keyword spellings and type tables, as the
// machine needs them to initialise values by type. Pure: no diagnostics; the front end's
// reporting versions can wrap them.
#pragma once

#include <string>

#include "runtime_data.h"

namespace norvi {

bool is_link_type(const t_runtime_data& rd, const std::string& type1);
bool is_resizable_array_type(const t_runtime_data& rd, const std::string& type1);
bool is_array_type(const t_runtime_data& rd, const std::string& type1);

// Element type of a fixed or resizable array type (the words after the first "of" that is
// not the last word); a user-defined type name is first replaced by its underlying type.
// "" when the text is no array type.
std::string array_element_type(const t_runtime_data& rd, const std::string& type1);

// The first bracket group of a fixed array type: number of indexes (at most 15 stored),
// the product of the sizes (1 when there are none) and each size.
void get_array_details(const std::string& type1, int* number_of_indexes, long long* number_of_elements,
                       long long* index_details);

// The underlying type text of a user-defined type name (last match), or "".
std::string user_type_underlying(const t_runtime_data& rd, const std::string& type1);

// Slots of a type text; -1 when the type is unknown.
long long get_type_total_size(const t_runtime_data& rd, const std::string& type1);

// Object number named by an object type text ("object_<n>" or a user-defined object type,
// the last match winning), or -1.
int object_number_of_type(const t_runtime_data& rd, const std::string& type1);

}  // namespace norvi
