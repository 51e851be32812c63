// The stack of active run-time records (which record is current, which programs are running)
// and the registry of the records that embedded interpreters make, by program name.
#pragma once

#include <string>

namespace norvi {

struct t_runtime_data;

// Stack of active records (1,000 entries): the top entry is gruntime_data. Pushing a record
// that is already on the stack prints "ERROR: Infinite loop, code calls itself." and exits
// with status 1, so a program that runs itself is stopped before the C stack could overflow.
void save_and_set_runtime_data_ptr(t_runtime_data* record);
// Pops the top entry; while entries remain, the new top becomes current.
void restore_runtime_data_ptr();
extern int runtime_data_ptr_level;
// True while the record is on the stack: it is running, or a built-in is working on it.
bool runtime_data_is_active(const t_runtime_data* record);

inline constexpr int MAX_RUNTIME_PROGRAMS = 1000;

// A new, empty record for an embedded program. The process keeps it until it ends, also
// when the registry is emptied, so a link a program holds to it never dangles.
t_runtime_data* make_embedded_record();
// True for a record that make_embedded_record made (a link a program passes may be anything).
bool is_embedded_record(const t_runtime_data* record);

// The registry: entries appended in order, a name may occur more than once.
// register_program returns false when all MAX_RUNTIME_PROGRAMS entries are used.
bool register_program(const std::string& program_name, t_runtime_data* record);
// The record of the last entry with the name, or null.
t_runtime_data* find_program(const std::string& program_name);
// Empties the registry; the records stay alive.
void clear_program_list();

}  // namespace norvi
