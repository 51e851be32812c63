// PDF built-ins over the PDF writer (pdf/pdf_writer.h): positions measured from the top of the
// page they are drawn on, each document's own measuring font, right alignment, centring,
// truncation to a width and word wrap over pages. Every number is checked against what the
// writer can write before it is used; failures are read back with pdf_get_error.
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "errors.h"
#include "families.h"
#include "pdf_writer.h"
#include "support.h"

namespace norvi::builtins {

namespace {

using namespace norvi::pdf;

// The documents created and not yet freed, by the value their links hold: a serial number, no
// address, so that no document made later answers to the links of one that was freed. The value
// has the top bit set, which marks a link that holds no block (links.h), and the serial above a
// low half of 0, which no tree handle has (bitkey_tree.h).
std::map<uint64_t, pdf_doc*> live_documents;
uint64_t documents_made = 0;
constexpr uint64_t MOST_DOCUMENTS = (uint64_t{1} << 31) - 1;

uint64_t link_value(const t_call& c) { return reinterpret_cast<uintptr_t>(c.p(0)); }

pdf_doc* document(const t_call& c, const char* builtin) {
    auto found = live_documents.find(link_value(c));
    if (found == live_documents.end()) ni_fatal(std::string("Invalid PDF document link in ") + builtin + "().\n");
    return found->second;
}

struct checked_number {
    const char* name;
    double value;
    const pdf_range& range;
};

// Whether every number is one the writer can write; the first that is not is recorded as the
// error of `what`, as the writer records the numbers it is given.
bool all_in_range(pdf_doc* d, const char* what, std::initializer_list<checked_number> numbers) {
    for (const checked_number& n : numbers)
        if (pdf_refuse(d, n.value, n.range, what, n.name) != 0) return false;
    return true;
}

// The text's characters in the document's font with the width of every run of them; none when
// the font cannot measure (its error recorded).
class measured_text {
    std::vector<pdf_char> chars_;
    std::vector<unsigned long long> before_;  // before_[k]: the first k characters, in thousandths
    size_t bytes_ = 0;
    double size_ = 0;

public:
    bool measure(pdf_doc* d, const std::string& text, double size) {
        bytes_ = text.size();
        size_ = size;
        int failed = pdf_get_font_chars(d, pdf_get_font(d), text.c_str(), &chars_);
        before_.assign(1, 0);
        for (const pdf_char& c : chars_) before_.push_back(before_.back() + c.width);
        return failed == 0;
    }
    size_t count() const { return chars_.size(); }
    // Where character k starts in the text (its end for k = count).
    size_t start(size_t k) const { return k < chars_.size() ? chars_[k].start : bytes_; }
    // The width in points of characters from to to (not included).
    double width(size_t from, size_t to) const { return pdf_width(before_[to] - before_[from], size_); }
};

double width_of(pdf_doc* d, const std::string& text, double size) {
    double w = 0;
    pdf_get_font_text_width(d, pdf_get_font(d), text.c_str(), size, &w);
    return w;
}

// Draws the text with its baseline y points below the top of the last page; nonzero when the
// writer refused it.
int draw(pdf_doc* d, const std::string& text, double size, double x, double y, int_64 colour) {
    double width = 0, height = 0;
    pdf_page_get_size(d, nullptr, &width, &height);
    return pdf_add_text(d, nullptr, text.c_str(), size, x, height - y, static_cast<uint32_t>(colour));
}

std::string text_arg(const t_call& c, int k) {
    t_utf8_arg text(c, k);
    return text.text;
}

// The text cut until it fits max_width: type 1 keeps the most characters that fit, type 2 the
// most whole words, or what type 1 keeps when not even the first word fits. At least one
// character stays.
std::string truncated(pdf_doc* d, const std::string& text, double size, int_64 type, double max_width) {
    measured_text m;
    if (type == 0 || max_width >= 1000000 || !m.measure(d, text, size) || m.width(0, m.count()) <= max_width)
        return text;
    size_t kept = m.count();
    while (kept > 1 && m.width(0, kept) > max_width) --kept;
    if (type == 2)
        for (size_t k = kept; k > 1; --k)
            if (text[m.start(k)] == ' ' && text[m.start(k - 1)] != ' ') return text.substr(0, m.start(k));
    return text.substr(0, m.start(kept));
}

// The end of the line of a wrap that starts at character `from`: at the last space within the
// most characters that fit in max_width, or after those characters when they hold none (one
// character at least, should it alone be wider).
size_t line_end(const measured_text& m, const std::string& text, size_t from, double max_width) {
    size_t fit = from + 1;
    while (fit < m.count() && m.width(from, fit + 1) <= max_width) ++fit;
    size_t end = fit;
    while (end > from && text[m.start(end)] != ' ') --end;
    return end == from ? fit : end;
}

// A page after the last one of the same size, for a paragraph that goes on over it.
void continue_on_new_page(pdf_doc* d) {
    double width = 0, height = 0;
    pdf_page_get_size(d, nullptr, &width, &height);
    if (pdf_append_page(d) == 0) pdf_page_set_size(d, nullptr, width, height);
}

}  // namespace

t_word _ni_norv_pdf_create(t_call& c) {
    pdf_info info{text_arg(c, 2), text_arg(c, 3), text_arg(c, 4), text_arg(c, 5), text_arg(c, 6), text_arg(c, 7)};
    pdf_doc* d = documents_made < MOST_DOCUMENTS ? pdf_create(c.n(1), c.n(0), &info) : nullptr;
    if (d == nullptr) ni_fatal("The PDF writer could not create a document.\n");
    const uint64_t link = uint64_t{1} << 63 | ++documents_made << 32;
    live_documents[link] = d;
    pdf_append_page(d);
    pdf_set_font(d, "Helvetica");
    return word_p(reinterpret_cast<void*>(link));
}

t_word _ni_norv_pdf_free(t_call& c) {
    pdf_doc* d = document(c, "pdf_free");
    live_documents.erase(link_value(c));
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
    pdf_set_font(d, name.text);
    return word_none();
}

t_word _ni_norv_pdf_get_text_width(t_call& c) {
    pdf_doc* d = document(c, "pdf_get_text_width");
    t_utf8_arg font(c, 1), text(c, 2);
    double w = 0;
    pdf_get_font_text_width(d, font.text, text.text, c.n(3), &w);
    return word_n(w);
}

t_word _ni_norv_pdf_new_page(t_call& c) {
    pdf_append_page(document(c, "pdf_new_page"));
    return word_none();
}

t_word _ni_norv_pdf_save_to_file(t_call& c) {
    pdf_doc* d = document(c, "pdf_save_to_file");
    t_utf8_arg name(c, 1);
    pdf_save(d, name.text, norv::files::Kept{norv::files::program_inputs()});
    return word_none();
}

t_word _ni_norv_pdf_add_text(t_call& c) {
    pdf_doc* d = document(c, "pdf_add_text");
    t_utf8_arg text(c, 1);
    double y = c.n(3);
    if (all_in_range(d, "Adding text", {{"y", y, PDF_COORDINATES}})) draw(d, text.text, c.n(2), c.n(4), y, 0);
    return word_none();
}

t_word _ni_norv_pdf_add_text_right_align(t_call& c) {
    pdf_doc* d = document(c, "pdf_add_text_right_align");
    t_utf8_arg text(c, 1);
    double size = c.n(2), y = c.n(3), right_x = c.n(4);
    if (all_in_range(d, "Adding text", {{"y", y, PDF_COORDINATES}, {"right_x", right_x, PDF_COORDINATES}}))
        draw(d, text.text, size, right_x - width_of(d, text.text, size), y, 0);
    return word_none();
}

t_word _ni_norv_pdf_add_text_center_within_field(t_call& c) {
    pdf_doc* d = document(c, "pdf_add_text_center_within_field");
    t_utf8_arg text(c, 1);
    double size = c.n(2), y = c.n(3), field_x = c.n(4), field_width = c.n(5);
    if (all_in_range(d, "Adding text",
                     {{"y", y, PDF_COORDINATES}, {"field_x", field_x, PDF_COORDINATES},
                      {"field_width", field_width, PDF_COORDINATES}}))
        draw(d, text.text, size, field_x + (field_width - width_of(d, text.text, size)) / 2, y, 0);
    return word_none();
}

t_word _ni_norv_pdf_add_text2(t_call& c) {
    pdf_doc* d = document(c, "pdf_add_text2");
    t_utf8_arg text(c, 1);
    double size = c.n(2), y = c.n(3), max_width = c.n(7);
    int_64 colour = c.i(5);
    if (all_in_range(d, "Adding text",
                     {{"y", y, PDF_COORDINATES}, {"colour", static_cast<double>(colour), PDF_COLOURS},
                      {"max_width", max_width, PDF_ANY_NUMBER}}))
        draw(d, truncated(d, text.text, size, c.i(6), max_width), size, c.n(4), y, colour);
    return word_none();
}

// Lines break at the last space that leaves them within the width (or hard, when the line holds
// none), and the spaces at a break are dropped; a line that would pass the bottom margin starts
// a new page of the same size. A line the writer refuses ends the paragraph there: the result is
// its y.
t_word _ni_norv_pdf_add_text_wrap(t_call& c) {
    pdf_doc* d = document(c, "pdf_add_text_wrap");
    std::string text = text_arg(c, 1);
    double size = c.n(2), x = c.n(3), y = c.n(4), max_width = c.n(6), spacing = c.n(7), top = c.n(8),
           bottom = c.n(9);
    int_64 colour = c.i(5);
    // The width, pitch and margins only steer the lines, so they are checked before any is drawn.
    if (!all_in_range(d, "Wrapping text",
                      {{"size", size, PDF_FONT_SIZES}, {"x", x, PDF_COORDINATES}, {"y", y, PDF_COORDINATES},
                       {"colour", static_cast<double>(colour), PDF_COLOURS}, {"max_width", max_width, PDF_ANY_NUMBER},
                       {"spacing", spacing, PDF_COORDINATES}, {"top", top, PDF_COORDINATES},
                       {"bottom_margin", bottom, PDF_COORDINATES}}))
        return word_n(std::isnan(y) ? 0 : y);
    measured_text m;
    if (!m.measure(d, text, size)) return word_n(draw(d, text, size, x, y, colour) != 0 ? y : y + spacing);
    const size_t count = m.count();
    size_t from = 0;
    do {
        size_t end = max_width > 0 && m.width(from, count) > max_width ? line_end(m, text, from, max_width) : count;
        double page_width = 0, page_height = 0;
        pdf_page_get_size(d, nullptr, &page_width, &page_height);
        // A line of nothing but spaces (a blank text) shows nothing: it is left where it is asked.
        const bool blank = text.find_first_not_of(' ', m.start(from)) >= m.start(end);
        if (!blank && y + spacing > page_height - bottom) {
            continue_on_new_page(d);
            y = top;
        }
        if (draw(d, text.substr(m.start(from), m.start(end) - m.start(from)), size, x, y, colour) != 0)
            return word_n(y);
        y += spacing;
        from = end;
        while (from < count && text[m.start(from)] == ' ') ++from;
    } while (from < count);
    return word_n(y);
}

// Turns the last page when it is not yet the wanted way up.
static t_word turn(const t_call& c, const char* builtin, bool landscape) {
    pdf_doc* d = document(c, builtin);
    double width = 0, height = 0;
    if (pdf_page_get_size(d, nullptr, &width, &height) == 0 && (landscape ? height > width : width > height))
        pdf_page_set_size(d, nullptr, height, width);
    return word_none();
}

t_word _ni_norv_pdf_set_as_portrait(t_call& c) { return turn(c, "pdf_set_as_portrait", false); }

t_word _ni_norv_pdf_set_as_landscape(t_call& c) { return turn(c, "pdf_set_as_landscape", true); }

}  // namespace norvi::builtins
