// Character cells: the 4-byte form in which Norv strings hold one character each.
// A cell holds the character's UTF-8 bytes followed by zero bytes ("A" is 41 00 00 00,
// "é" is C3 A9 00 00). Pure conversions, shared by the compiled runtime and the interpreter.
#pragma once

#include <cstddef>

namespace norv::chars {

constexpr std::size_t kCellBytes = 4;

// Number of cells that utf8_to_cells makes of the n bytes at src.
std::size_t cell_count(const char* src, std::size_t n);

// Writes the cells of the n UTF-8 bytes at src to dest and returns the number of bytes
// written (a multiple of 4, at most 4 * n). A lead byte takes the continuation bytes
// (10xxxxxx) that follow it into its cell, at most three; any other byte, a stray
// continuation byte included, starts a cell of its own. So malformed text never makes
// a cell wider than 4 bytes, and every input byte lands in exactly one cell.
std::size_t utf8_to_cells(const char* src, std::size_t n, char* dest);

// Writes the non-zero bytes of the n record bytes at src (cells) to dest and returns how
// many were written (at most n): the zero padding of every cell is dropped.
std::size_t cells_to_utf8(const char* src, std::size_t n, char* dest);

}  // namespace norv::chars
