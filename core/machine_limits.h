// What the tools do at the machine's limits: a file-size limit is a failed write, and the room
// left on the stack of the running thread.
#pragma once

#include <cstddef>
#include <cstdint>

namespace norv::limits {

// A write past the file-size limit (ulimit -f) then fails with EFBIG like one to a full disk,
// and the writer reports it, instead of the limit's signal ending the process without a word.
void write_past_file_size_limit_fails();

// The lowest address a frame may find itself at: below it the next frames and an error report
// could run past the end of the stack. It keeps a margin of a sixteenth of the stack, at least
// 256 KB and at most half the stack, above the stack's end; 0 when the stack's place is unknown.
// The stack is measured once per process (its size follows ulimit -s).
std::uintptr_t stack_floor();

// The smallest stack (ulimit -s) the two front ends take. Their parsers check the room left at
// each level of nesting, but the work between two checks needs room of its own: on a stack of
// some 20 KB even a hello world could end the tool by a signal before any check reports.
inline constexpr std::size_t kSmallestStack = 64 * 1024;

// False, after the line "<tool>: the stack (ulimit -s) is <n> KB: <tool> needs at least 64 KB."
// on standard output, when the stack limit (ulimit -s) is below kSmallestStack; true when it is
// not, is unlimited or cannot be read.
bool stack_big_enough(const char* tool);

// stack_floor(), measured when the process starts, so that the parsers' check is a plain load.
extern const std::uintptr_t kStackFloor;

// Whether the caller's frame lies above the floor (true when the stack is unknown): a recursive
// parser asks at each level, so that nesting the stack cannot hold is refused with a report.
inline bool stack_room_left() { return reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0)) >= kStackFloor; }

// Whether `bytes` more below the caller's frame stay above the floor: a walk whose depth is known
// before it starts (the levels of a type) asks once, where it is decided, instead of at each level.
inline bool stack_room_for(std::size_t bytes) {
    const auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
    return here >= kStackFloor && here - kStackFloor >= bytes;
}

}  // namespace norv::limits
