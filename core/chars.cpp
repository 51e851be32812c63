// UTF-8 <-> 4-byte character cells.
#include "chars.h"

#include <cstring>

namespace norv::chars {

namespace {

bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Bytes of the cell that starts at src[i] (1 to 4), following the rule of utf8_to_cells.
std::size_t cell_width(const unsigned char* src, std::size_t i, std::size_t n) {
  if (src[i] < 0x80) return 1;
  // Testing i + w against n before the read keeps a character cut off at the end of the text from
  // reading past it.
  std::size_t w = 1;
  while (w < kCellBytes && i + w < n && is_continuation(src[i + w])) ++w;
  return w;
}

}  // namespace

std::size_t cell_count(const char* src, std::size_t n) {
  const auto* s = reinterpret_cast<const unsigned char*>(src);
  std::size_t cells = 0;
  // The width is at least 1, so the loop ends; utf8_to_cells takes the same steps, so it writes 4
  // times this count.
  for (std::size_t i = 0; i < n; i += cell_width(s, i, n)) ++cells;
  return cells;
}

std::size_t utf8_to_cells(const char* src, std::size_t n, char* dest) {
  const auto* s = reinterpret_cast<const unsigned char*>(src);
  std::size_t out = 0;
  for (std::size_t i = 0; i < n;) {
    std::size_t w = cell_width(s, i, n);
    std::memcpy(dest + out, src + i, w);
    // Clears what dest held before, since cells_to_utf8 would keep any leftover non-zero byte as
    // text.
    std::memset(dest + out + w, 0, kCellBytes - w);
    out += kCellBytes;
    i += w;
  }
  return out;
}

std::size_t cells_to_utf8(const char* src, std::size_t n, char* dest) {
  std::size_t out = 0;
  for (std::size_t i = 0; i < n; ++i) {
    // A zero byte in the original text is dropped like padding. As out never passes i, dest may be
    // src itself.
    if (src[i] != 0) dest[out++] = src[i];
  }
  return out;
}

}  // namespace norv::chars
