// Algorithms on the bytes of a string record: text made of character cells of `w` bytes each
// (4 normally, 1 when a program runs ASCII-only). Every position handed in or out is a byte
// offset on a cell boundary; every comparison and cut falls on whole cells. Used by the
// runtime's string built-ins and by the interpreter.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace norv::core {

// A record's character bytes and the cell width.
struct Cells {
    const char* p;
    size_t len;  // bytes
    size_t w;    // bytes per cell, 4 or 1
    size_t count() const { return len / w; }
};

// Position in cells of the first occurrence of `pat`, or -1; 0 for an empty pattern.
int64_t cells_search(Cells text, std::string_view pat);
// Position in cells of the last occurrence of `pat`, or -1; the text's length for an empty one.
int64_t cells_rsearch(Cells text, std::string_view pat);

// A cell is whitespace when its first byte is a blank, tab, line feed or carriage return.
bool is_white_first_byte(char c);
// Byte range [first, second) left after trimming whitespace cells at both ends.
std::pair<size_t, size_t> cells_trim(Cells text);

// Copies the text into `dest` (text.len bytes) with the first byte of each cell upper-cased
// (or lower-cased); only ASCII letters change.
void cells_change_case(char* dest, Cells text, bool upper);
// Same byte length and, cell by cell, first bytes equal ignoring ASCII case and the other
// bytes equal.
bool cells_equal_ignoring_case(Cells a, Cells b);

// Appends to `out` the text with every occurrence of `search` (scanned from the left, without
// overlap, never in what was put in) replaced by `replacement`. An empty `search` appends the
// text unchanged.
void cells_replace(std::string& out, Cells text, std::string_view search, std::string_view replacement);

// One item of a split: byte offset and byte length inside the text.
struct Span {
    size_t start, len;
};
enum class SplitStatus {
    Ok,          // `items` holds every item
    Empty,       // no items; the first array element is to become the empty string
    Full,        // the capacity was reached while splitting (items holds the first `capacity`)
    FullAtLast,  // the capacity was reached at the last item
    EmptySeparator,  // a non-empty text and an empty separator: nothing to split at
};
// Splits at every occurrence of `sep`; a text ending with the separator ends with an empty
// item. An empty text is Empty; a text without the separator, shorter than it or not, is one
// item. An empty separator would match everywhere without advancing: EmptySeparator.
SplitStatus split_at(Cells text, std::string_view sep, size_t capacity, std::vector<Span>& items);
// Splits at runs of whitespace cells; items are never empty. An empty text is Empty; a text of
// whitespace only gives Ok with no items.
SplitStatus split_whitespace(Cells text, size_t capacity, std::vector<Span>& items);
// Splits comma-separated values at `sep`: an item whose first cell is a double quote runs to
// the next double quote, separators included, and the cell after that quote is skipped in
// place of a separator. A trailing empty item is not stored; a text that ends inside a quoted
// item ends that item. An empty separator is EmptySeparator, as for split_at.
SplitStatus split_csv(Cells text, std::string_view sep, size_t capacity, std::vector<Span>& items);

// What a C number reader (strtod, strtol) can take from the start of a text, NUL-terminated:
// the text's characters up to its first one that is not ASCII, which no number reaches past, one
// byte each (NUL characters left out, as in every conversion to UTF-8). A text of any length is
// read; only a long run of ASCII goes to the heap, and the usual short number stays in the
// inline buffer (the number readers are hot).
class NumberText {
public:
    explicit NumberText(Cells text);
    NumberText(const NumberText&) = delete;
    NumberText& operator=(const NumberText&) = delete;
    const char* c_str() const { return text_; }
    // True when every character of the text was ASCII, so c_str() holds all of it.
    bool whole() const { return whole_; }
    std::string_view view() const { return {text_, size_}; }

private:
    char small_[64];
    std::string big_;
    const char* text_;
    size_t size_;
    bool whole_;
};

// The number of the first character: its cell read as a little-endian signed 32-bit integer
// (one byte, 0-255, for one-byte cells); 0 for an empty text.
int64_t first_char_number(Cells text);
// The cell of character number `n`: its low `w` bytes, least significant first.
void char_of_number(char* cell, int64_t n, size_t w);

}  // namespace norv::core
