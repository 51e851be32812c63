// UTF-8 <-> character cells.
#include <gtest/gtest.h>

#include <string>

#include "chars.h"

namespace {

std::string cells(const std::string& utf8) {
  std::string out(4 * utf8.size(), '\xff');
  out.resize(norv::chars::utf8_to_cells(utf8.data(), utf8.size(), out.data()));
  return out;
}

std::string utf8(const std::string& cell_bytes) {
  std::string out(cell_bytes.size(), '\xff');
  out.resize(norv::chars::cells_to_utf8(cell_bytes.data(), cell_bytes.size(), out.data()));
  return out;
}

TEST(Chars, TextBecomesOneCellPerCharacterAndBack) {
  struct Case {
    std::string text, cells;
  } cases[] = {
      {"", ""},
      {"A", std::string("A\0\0\0", 4)},
      {"\xC3\xA9", std::string("\xC3\xA9\0\0", 4)},
      {"\xE2\x82\xAC", std::string("\xE2\x82\xAC\0", 4)},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"a\xC3\xA9z", std::string("a\0\0\0\xC3\xA9\0\0z\0\0\0", 12)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cells(c.text), c.cells) << c.text;
    EXPECT_EQ(norv::chars::cell_count(c.text.data(), c.text.size()) * 4, c.cells.size());
    EXPECT_EQ(utf8(c.cells), c.text);
  }
}

TEST(Chars, MalformedTextKeepsEveryCellAtFourBytes) {
  struct Case {
    std::string text, cells;
  } cases[] = {
      // a stray continuation byte is a cell of its own
      {"\x80", std::string("\x80\0\0\0", 4)},
      // a lead byte takes at most three continuation bytes; the fourth starts a new cell
      {"\xF0\x80\x80\x80\x80", std::string("\xF0\x80\x80\x80\x80\0\0\0", 8)},
      // a lead byte cut short by an ASCII byte
      {"\xE2\x82" "A", std::string("\xE2\x82\0\0" "A\0\0\0", 8)},
      // a lead byte at the very end
      {"a\xC3", std::string("a\0\0\0\xC3\0\0\0", 8)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cells(c.text), c.cells);
    EXPECT_EQ(norv::chars::cell_count(c.text.data(), c.text.size()) * 4, c.cells.size());
    EXPECT_EQ(utf8(c.cells), c.text);
  }
}

}  // namespace
