// PDF built-ins over the PDF writer (pdf/pdf_writer.h): positions measured from the top of the
// page, one remembered page size and font shared by every document, right alignment, centring,
// truncation to a width and word wrap over pages. Failures inside the writer are read back
// with pdf_get_error.
#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <utility>

#include "errors.h"
#include "families.h"
#include "pdf_writer.h"

namespace norvi::builtins {

namespace {

using namespace norvi::pdf;

constexpr size_t MAX_FONT_NAME_SIZE = 200;

float page_height;
float page_width;
char pdf_font_name[MAX_FONT_NAME_SIZE];

// The documents created and not yet freed: a link that holds none of them is refused rather
// than followed.
std::set<pdf_doc*> live_documents;

pdf_doc* document(const t_call& c, const char* builtin) {
    auto* d = static_cast<pdf_doc*>(c.p(0));
    if (live_documents.count(d) == 0) ni_fatal(std::string("Invalid PDF document link in ") + builtin + "().\n");
    return d;
}

// Bytes of a UTF-8 text up to the character boundary at or before n.
size_t char_boundary(const std::string& text, size_t n) {
    if (n >= text.size()) return text.size();
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    return n;
}

// The length of the text without its last character (never split inside a character).
size_t without_last_char(const std::string& text) { return char_boundary(text, text.size() - 1); }

float width_of(pdf_doc* d, const std::string& text, double size) {
    float w = 0;
    pdf_get_font_text_width(d, pdf_font_name, text.c_str(), static_cast<float>(size), &w);
    return w;
}

void draw(pdf_doc* d, const std::string& text, double size, double x, double y, int_64 colour) {
    pdf_add_text(d, nullptr, text.c_str(), static_cast<float>(size), static_cast<float>(x),
                 page_height - static_cast<float>(y), static_cast<uint32_t>(colour));
}

// The writer takes the whole name; the remembered one, which measures text, keeps its first
// MAX_FONT_NAME_SIZE - 1 bytes.
void remember_font(pdf_doc* d, const char* name) {
    pdf_set_font(d, name);
    size_t kept = strnlen(name, MAX_FONT_NAME_SIZE - 1);
    std::memcpy(pdf_font_name, name, kept);
    pdf_font_name[kept] = '\0';
}

// An information field: at most 63 bytes, cut at a character boundary.
void copy_field(char (&field)[64], const t_call& c, int k) {
    t_utf8_arg text(c, k);
    std::string s = text.text;
    s.resize(char_boundary(s, sizeof field - 1));
    std::strcpy(field, s.c_str());
}

// Cuts the text until it fits max_width: one character at a time, and under type 2 back to
// whole words as well. At least one character stays.
std::string truncated(pdf_doc* d, std::string text, double size, int_64 type, double max_width) {
    if (type == 0 || max_width >= 1000000) return text;
    while (without_last_char(text) > 0 && width_of(d, text, size) > max_width) {
        text.resize(without_last_char(text));
        if (type == 2 && text.size() > 1) {
            size_t b = text.size() - 1;
            while (b > 1 && text[b] != ' ') --b;
            while (b > 1 && text[b] == ' ') --b;
            size_t end = b + 1;  // a character the walk stopped inside stays whole
            while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
            text.resize(end);
        }
    }
    return text;
}

// The first count of whole characters of the text whose width reaches max_width (the whole
// text when none does).
size_t reaching_width(pdf_doc* d, const std::string& text, double size, double max_width) {
    size_t n = 0;
    while (n < text.size() && width_of(d, text.substr(0, n), size) < max_width) {
        ++n;
        while (n < text.size() && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) ++n;
    }
    return n;
}

}  // namespace

t_word _ni_norv_pdf_create(t_call& c) {
    pdf_info info{};
    copy_field(info.creator, c, 2);
    copy_field(info.producer, c, 3);
    copy_field(info.title, c, 4);
    copy_field(info.author, c, 5);
    copy_field(info.subject, c, 6);
    copy_field(info.date, c, 7);
    page_height = static_cast<float>(c.n(0));
    page_width = static_cast<float>(c.n(1));
    pdf_doc* d = pdf_create(page_width, page_height, &info);
    if (d == nullptr) ni_fatal("The PDF writer could not create a document.\n");
    live_documents.insert(d);
    pdf_append_page(d);
    remember_font(d, "Helvetica");
    return word_p(d);
}

t_word _ni_norv_pdf_free(t_call& c) {
    pdf_doc* d = document(c, "pdf_free");
    live_documents.erase(d);
    pdf_destroy(d);
    return word_none();
}

t_word _ni_norv_pdf_get_error(t_call& c) {
    const char* text = pdf_get_err(document(c, "pdf_get_error"), nullptr);
    set_utf8(c.result, text != nullptr ? text : "");
    return word_none();
}

t_word _ni_norv_pdf_clear_error(t_call& c) {
    pdf_clear_err(document(c, "pdf_clear_error"));
    return word_none();
}

t_word _ni_norv_pdf_set_font(t_call& c) {
    pdf_doc* d = document(c, "pdf_set_font");
    t_utf8_arg name(c, 1);
    remember_font(d, name.text);
    return word_none();
}

t_word _ni_norv_pdf_get_text_width(t_call& c) {
    pdf_doc* d = document(c, "pdf_get_text_width");
    char font[MAX_FONT_NAME_SIZE];
    ni_str_u32_to_u8(font, c.s(1), sizeof font);
    t_utf8_arg text(c, 2);
    float w = 0;
    pdf_get_font_text_width(d, font, text.text, static_cast<float>(c.n(3)), &w);
    return word_n(w);
}

t_word _ni_norv_pdf_new_page(t_call& c) {
    pdf_append_page(document(c, "pdf_new_page"));
    return word_none();
}

t_word _ni_norv_pdf_save_to_file(t_call& c) {
    pdf_doc* d = document(c, "pdf_save_to_file");
    t_utf8_arg name(c, 1);
    pdf_save(d, name.text);
    return word_none();
}

t_word _ni_norv_pdf_add_text(t_call& c) {
    pdf_doc* d = document(c, "pdf_add_text");
    t_utf8_arg text(c, 1);
    draw(d, text.text, c.n(2), c.n(4), c.n(3), 0);
    return word_none();
}

t_word _ni_norv_pdf_add_text_right_align(t_call& c) {
    pdf_doc* d = document(c, "pdf_add_text_right_align");
    t_utf8_arg text(c, 1);
    double size = c.n(2);
    draw(d, text.text, size, c.n(4) - width_of(d, text.text, size), c.n(3), 0);
    return word_none();
}

t_word _ni_norv_pdf_add_text_center_within_field(t_call& c) {
    pdf_doc* d = document(c, "pdf_add_text_center_within_field");
    t_utf8_arg text(c, 1);
    double size = c.n(2);
    draw(d, text.text, size, c.n(4) + (c.n(5) - width_of(d, text.text, size)) / 2, c.n(3), 0);
    return word_none();
}

t_word _ni_norv_pdf_add_text2(t_call& c) {
    pdf_doc* d = document(c, "pdf_add_text2");
    t_utf8_arg text(c, 1);
    double size = c.n(2);
    if (pdf_refuse_nan(d, c.n(7), "Truncating text") != 0) return word_none();
    draw(d, truncated(d, text.text, size, c.i(6), c.n(7)), size, c.n(4), c.n(3), c.i(5));
    return word_none();
}

// Lines break before the last space ahead of the first character that reaches the width (or
// hard at it when there is none); a line that would pass the bottom margin starts a new page.
t_word _ni_norv_pdf_add_text_wrap(t_call& c) {
    pdf_doc* d = document(c, "pdf_add_text_wrap");
    t_utf8_arg text(c, 1);
    double size = c.n(2), x = c.n(3), y = c.n(4), max_width = c.n(6), spacing = c.n(7), top = c.n(8),
           bottom = c.n(9);
    int_64 colour = c.i(5);
    // The writer refuses NaN where it draws, but the width, pitch and margins only steer the
    // lines: one of them NaN refuses the call before anything is drawn.
    for (double n : {size, x, y, max_width, spacing, top, bottom})
        if (pdf_refuse_nan(d, n, "Wrapping text") != 0) return word_n(std::isnan(y) ? 0 : y);
    std::string rest = text.text;
    while (max_width > 0 && width_of(d, rest, size) > max_width) {
        size_t n = reaching_width(d, rest, size, max_width);
        size_t b = n;
        while (b > 0 && rest[b] != ' ') --b;
        if (b == 0) b = n;
        draw(d, rest.substr(0, b), size, x, y, colour);
        y += spacing;
        if (y + spacing > page_height - bottom) {
            pdf_append_page(d);
            y = top;
        }
        rest.erase(0, b < rest.size() && rest[b] == ' ' ? b + 1 : b);
    }
    draw(d, rest, size, x, y, colour);
    return word_n(y + spacing);
}

// Turns the remembered size, and the last page with it, when it is not yet the wanted way up.
static t_word turn(const t_call& c, const char* builtin, bool landscape) {
    pdf_doc* d = document(c, builtin);
    if (landscape ? page_height > page_width : page_width > page_height) {
        std::swap(page_width, page_height);
        pdf_page_set_size(d, nullptr, page_width, page_height);
    }
    return word_none();
}

t_word _ni_norv_pdf_set_as_portrait(t_call& c) { return turn(c, "pdf_set_as_portrait", false); }

t_word _ni_norv_pdf_set_as_landscape(t_call& c) { return turn(c, "pdf_set_as_landscape", true); }

}  // namespace norvi::builtins
