// The PDF writer the interpreter's PDF built-ins use: documents of pages with text placed in
// the 14 standard fonts, measured with their metrics, saved to a file. Coordinates are PDF
// points from the bottom-left corner of the page; texts are UTF-8. Failures are recorded in the
// document and read back with pdf_get_err, never reported at the call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "whole_file.h"

namespace norvi::pdf {

// The information fields of a new document, written whole. An empty date becomes the creation
// time; otherwise it is "YYYY-MM-DD HH:MM:SS" (any separators, the seconds or the whole time may
// be left out), and a date that cannot be (a month 13, five digits of year) is refused.
struct pdf_info {
    std::string creator, producer, title, author, subject, date;
};

// The numbers the writer can write. A number outside its range (or NaN) is refused: recorded as
// the document's error, nothing drawn or sized with it. The library writes a real beyond ±32767
// as bytes no reader parses (a string left open that swallows the rest of the page), and takes
// no font size or page side outside its limits. It writes a real with five decimals, so a font
// size below 0.00001 would be written as 0, which draws nothing.
struct pdf_range {
    double low, high;
    bool above_low;  // low itself is out of range
};
constexpr pdf_range PDF_COORDINATES{-32767, 32767, false};
constexpr pdf_range PDF_FONT_SIZES{0.00001, 600, false};
constexpr pdf_range PDF_PAGE_SIDES{3, 14400, false};
constexpr pdf_range PDF_COLOURS{0, 0xFFFFFF, false};
constexpr pdf_range PDF_ANY_NUMBER{-std::numeric_limits<double>::infinity(),
                                   std::numeric_limits<double>::infinity(), false};  // only NaN is refused
// The characters of one line of text: a longer string is refused by the library.
constexpr size_t PDF_MAX_LINE_CHARS = 65535;
// The size of a page when the size asked for is refused (A4).
constexpr double PDF_DEFAULT_WIDTH = 595, PDF_DEFAULT_HEIGHT = 842;

struct pdf_doc;
struct pdf_page;  // only a null page is used: the document's last page

// A new document without pages; every page added later takes this size (A4 when it is refused).
// Null when the writer could not start.
pdf_doc* pdf_create(double width, double height, const pdf_info* info);
// Adds a page of the document's default size as its last page.
int pdf_append_page(pdf_doc* doc);
// Sets the size of the page (null: the last page). A page that holds text keeps its top edge
// where it is, and so every text on it keeps its distance from the top: a page turned after text
// was placed on it still shows that text where it was asked, measured from the top.
int pdf_page_set_size(pdf_doc* doc, pdf_page* page, double width, double height);
// The size of the page (null: the last page) in *width and *height.
int pdf_page_get_size(pdf_doc* doc, pdf_page* page, double* width, double* height);
// Chooses the font of the text added after it; any name is accepted here.
int pdf_set_font(pdf_doc* doc, const char* font);
// The font pdf_set_font chose last ("Helvetica" before any).
const char* pdf_get_font(const pdf_doc* doc);
// Draws the text with its baseline starting at x, y from the foot of the page (null: the last
// page), in the chosen font and size; colour is 0xRRGGBB.
int pdf_add_text(pdf_doc* doc, pdf_page* page, const char* text, double size, double x, double y, uint32_t colour);
// The width in points of the text in the named font (any letter case) and size, in *width;
// an unknown font is recorded as the document's error and gives 0.
int pdf_get_font_text_width(pdf_doc* doc, const char* font, const char* text, double size, double* width);

// One character of a text as the writer draws it: where it starts in the UTF-8 text and its
// width in thousandths of the font size (a text's width is the sum, see pdf_width).
struct pdf_char {
    size_t start;
    unsigned width;
};
// The characters of the text in the named font, each with the width of the glyph drawn for it
// (the same table pdf_add_text draws from); an unknown font is recorded and gives none.
int pdf_get_font_chars(pdf_doc* doc, const char* font, const char* text, std::vector<pdf_char>* chars);
// Points of a width in thousandths of the size: the one rounding every measure goes through.
inline double pdf_width(unsigned long long thousandths, double size) {
    return static_cast<double>(thousandths) * size / 1000;
}

// Writes the document to the file whole (core/whole_file.h), leaving what `kept` names as it is.
int pdf_save(pdf_doc* doc, const char* filename, const norv::files::Kept& kept);
// For a number a caller uses before any call above sees it: one outside the range (or NaN) is
// recorded as the error of `what` ("Wrapping text"), naming it, as the calls above record
// theirs, and gives nonzero; one in range gives 0.
int pdf_refuse(pdf_doc* doc, double value, const pdf_range& range, const char* what, const char* name);
// The text of the last recorded error, or null when there is none.
const char* pdf_get_err(const pdf_doc* doc, int* errval);
void pdf_clear_err(pdf_doc* doc);
void pdf_destroy(pdf_doc* doc);

}  // namespace norvi::pdf
