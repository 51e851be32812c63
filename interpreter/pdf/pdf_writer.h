// The PDF writer the interpreter's PDF built-ins use: documents of pages with text placed in
// the 14 standard fonts, measured with their metrics, saved to a file. Coordinates are PDF
// points from the bottom-left corner; texts are UTF-8. Failures are recorded in the document
// and read back with pdf_get_err, never reported at the call.
#pragma once

#include <cstdint>

namespace norvi::pdf {

// The information fields of a new document; each holds at most 63 bytes and a terminator. An
// empty date becomes the creation time; otherwise the digits of "YYYY-MM-DD HH:MM:SS" (or any
// separators, seconds optional) are read.
struct pdf_info {
    char creator[64];
    char producer[64];
    char title[64];
    char author[64];
    char subject[64];
    char date[64];
};

struct pdf_doc;
struct pdf_page;  // only a null page is used: the document's last page

// A new document without pages; every page added later takes this size. Null when the writer
// could not start.
pdf_doc* pdf_create(float width, float height, const pdf_info* info);
// Adds a page of the document's default size as its last page.
int pdf_append_page(pdf_doc* doc);
// Sets the size of the page (null: the last page).
int pdf_page_set_size(pdf_doc* doc, pdf_page* page, float width, float height);
// Chooses the font of the text added after it; any name is accepted here.
int pdf_set_font(pdf_doc* doc, const char* font);
// Draws the text with its baseline starting at x, y on the page (null: the last page), in the
// chosen font and size; colour is 0xRRGGBB in its low 24 bits.
int pdf_add_text(pdf_doc* doc, pdf_page* page, const char* text, float size, float x, float y, uint32_t colour);
// The width in points of the text in the named font (any letter case) and size, in *width;
// an unknown font is recorded as the document's error and gives 0.
int pdf_get_font_text_width(pdf_doc* doc, const char* font, const char* text, float size, float* width);
int pdf_save(pdf_doc* doc, const char* filename);
// For a number a caller uses before any call above sees it: NaN is recorded as the error of
// `what` ("Wrapping text"), as the calls above record theirs, and gives nonzero; a number gives 0.
int pdf_refuse_nan(pdf_doc* doc, double value, const char* what);
// The text of the last recorded error, or null when there is none.
const char* pdf_get_err(const pdf_doc* doc, int* errval);
void pdf_clear_err(pdf_doc* doc);
void pdf_destroy(pdf_doc* doc);

}  // namespace norvi::pdf
