// The PDF writer over libharu, which supplies the 14 standard fonts and their metrics. Text is
// re-encoded from UTF-8 into the font's one-byte encoding (WinAnsi for the text fonts), so
// characters such as "ü" show as themselves; a character the font cannot show becomes "?".
#include "pdf_writer.h"

#include <hpdf.h>

#include <cctype>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "whole_file.h"

namespace norvi::pdf {

struct pdf_doc {
    HPDF_Doc doc = nullptr;
    float width = 0, height = 0;  // of every page added
    std::vector<HPDF_Page> pages;
    std::string font = "Helvetica";
    std::string err;              // empty: no error recorded
    int errval = 0;
    HPDF_STATUS last_status = 0;  // set by the library's error handler
};

namespace {

const char* const STANDARD_FONTS[] = {
    "Courier", "Courier-Bold", "Courier-Oblique", "Courier-BoldOblique",
    "Helvetica", "Helvetica-Bold", "Helvetica-Oblique", "Helvetica-BoldOblique",
    "Times-Roman", "Times-Bold", "Times-Italic", "Times-BoldItalic",
    "Symbol", "ZapfDingbats",
};

bool is_symbolic(const std::string& font) { return font == "Symbol" || font == "ZapfDingbats"; }

// The standard font's own spelling of a name given in any letter case; "" when it is none.
std::string standard_font_name(const std::string& name) {
    for (const char* f : STANDARD_FONTS) {
        std::string s = f;
        if (s.size() != name.size()) continue;
        bool same = true;
        for (size_t k = 0; k < s.size() && same; ++k)
            same = std::tolower(static_cast<unsigned char>(s[k])) == std::tolower(static_cast<unsigned char>(name[k]));
        if (same) return s;
    }
    return "";
}

void error_handler(HPDF_STATUS error_no, HPDF_STATUS, void* user_data) {
    static_cast<pdf_doc*>(user_data)->last_status = error_no;
}

int record(pdf_doc* d, int errval, const std::string& text) {
    d->err = text;
    d->errval = errval;
    return -errval;
}

// After a library call: a failure it reported becomes the document's error, and the library is
// made ready for the next call.
int check(pdf_doc* d, HPDF_STATUS status, const char* what) {
    if (status == HPDF_OK && d->last_status == 0) return 0;
    char text[160];
    std::snprintf(text, sizeof text, "%s failed (PDF writer error 0x%04X)", what,
                  static_cast<unsigned>(d->last_status != 0 ? d->last_status : status));
    d->last_status = 0;
    HPDF_ResetError(d->doc);
    return record(d, 1, text);
}

// The next code point of UTF-8 text at p (advanced past it); a malformed byte stands for itself.
unsigned next_code_point(const char*& p) {
    auto b = static_cast<unsigned char>(*p++);
    int extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
    unsigned cp = extra == 3 ? b & 0x07u : extra == 2 ? b & 0x0Fu : extra == 1 ? b & 0x1Fu : b;
    for (int k = 0; k < extra; ++k) {
        auto c = static_cast<unsigned char>(*p);
        if ((c & 0xC0) != 0x80) return 0xFFFD;
        cp = (cp << 6) | (c & 0x3Fu);
        ++p;
    }
    return cp;
}

// The WinAnsi (code page 1252) byte of a code point, '?' when it has none.
char win_ansi_byte(unsigned cp) {
    static const unsigned high[32] = {
        0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0, 0x017D, 0,
        0, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0, 0x017E, 0x0178,
    };
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<char>(cp);
    for (unsigned k = 0; k < 32; ++k)
        if (high[k] == cp) return static_cast<char>(0x80 + k);
    return '?';
}

// The text in the font's encoding: WinAnsi for the text fonts, ASCII for the symbol fonts
// (whose own codes are reached through ASCII letters).
std::string encode(const std::string& font, const char* utf8) {
    std::string out;
    for (const char* p = utf8; *p != '\0';) {
        unsigned cp = next_code_point(p);
        out += is_symbolic(font) ? (cp < 0x80 ? static_cast<char>(cp) : '?') : win_ansi_byte(cp);
    }
    return out;
}

// The library's font of a standard name in its encoding; null (error recorded) for any other.
HPDF_Font font_of(pdf_doc* d, const std::string& name) {
    std::string standard = standard_font_name(name);
    if (standard.empty()) {
        record(d, 2, "Unknown font: " + name + " (the standard PDF fonts only)");
        return nullptr;
    }
    HPDF_Font f = HPDF_GetFont(d->doc, standard.c_str(), is_symbolic(standard) ? nullptr : "WinAnsiEncoding");
    if (f == nullptr) check(d, HPDF_FAILD_TO_ALLOC_MEM, "Loading a font");
    return f;
}

HPDF_Page page_of(pdf_doc* d, pdf_page* page) {
    if (page != nullptr || d->pages.empty()) {
        record(d, 3, "No such page");
        return nullptr;
    }
    return d->pages.back();
}

// "YYYY-MM-DD HH:MM:SS" with any separators (seconds, or the whole time, may be left out).
bool parse_date(const char* text, HPDF_Date& date) {
    int parts[6] = {0, 0, 0, 0, 0, 0};
    const int widths[6] = {4, 2, 2, 2, 2, 2};
    int n = 0;
    const char* p = text;
    while (n < 6 && *p != '\0') {
        while (*p != '\0' && !std::isdigit(static_cast<unsigned char>(*p))) ++p;
        int value = 0, digits = 0;
        while (digits < widths[n] && std::isdigit(static_cast<unsigned char>(*p))) value = value * 10 + (*p++ - '0'), ++digits;
        if (digits == 0) break;
        parts[n++] = value;
    }
    if (n < 3) return false;
    date = HPDF_Date{parts[0], parts[1], parts[2], parts[3], parts[4], parts[5], ' ', 0, 0};
    return true;
}

HPDF_Date now() {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    return HPDF_Date{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, ' ', 0, 0};
}

void set_info(pdf_doc* d, const pdf_info& info) {
    const std::pair<HPDF_InfoType, const char*> fields[] = {
        {HPDF_INFO_CREATOR, info.creator}, {HPDF_INFO_PRODUCER, info.producer}, {HPDF_INFO_TITLE, info.title},
        {HPDF_INFO_AUTHOR, info.author},   {HPDF_INFO_SUBJECT, info.subject},
    };
    for (const auto& [type, value] : fields)
        if (value[0] != '\0') check(d, HPDF_SetInfoAttr(d->doc, type, encode("Helvetica", value).c_str()), "Setting a document field");
    HPDF_Date date;
    if (info.date[0] == '\0') {
        date = now();
    } else if (!parse_date(info.date, date)) {
        record(d, 4, std::string("Invalid document date: ") + info.date);
        date = now();
    }
    check(d, HPDF_SetInfoDateAttr(d->doc, HPDF_INFO_CREATION_DATE, date), "Setting the document date");
}

}  // namespace

pdf_doc* pdf_create(float width, float height, const pdf_info* info) {
    auto* d = new pdf_doc;
    d->doc = HPDF_New(error_handler, d);
    if (d->doc == nullptr) {
        delete d;
        return nullptr;
    }
    d->width = width;
    d->height = height;
    if (info != nullptr) set_info(d, *info);
    return d;
}

int pdf_append_page(pdf_doc* d) {
    HPDF_Page page = HPDF_AddPage(d->doc);
    if (page == nullptr) return check(d, HPDF_INVALID_PAGE, "Adding a page");
    d->pages.push_back(page);
    return pdf_page_set_size(d, nullptr, d->width, d->height);
}

int pdf_page_set_size(pdf_doc* d, pdf_page* page, float width, float height) {
    HPDF_Page p = page_of(d, page);
    if (p == nullptr) return -3;
    int status = check(d, HPDF_Page_SetWidth(p, width), "Setting the page width");
    return status != 0 ? status : check(d, HPDF_Page_SetHeight(p, height), "Setting the page height");
}

int pdf_set_font(pdf_doc* d, const char* font) {
    d->font = font;
    return 0;
}

int pdf_add_text(pdf_doc* d, pdf_page* page, const char* text, float size, float x, float y, uint32_t colour) {
    HPDF_Page p = page_of(d, page);
    HPDF_Font f = p != nullptr ? font_of(d, d->font) : nullptr;
    if (f == nullptr) return -d->errval;
    std::string encoded = encode(standard_font_name(d->font), text);
    HPDF_Page_BeginText(p);
    HPDF_Page_SetFontAndSize(p, f, size);
    HPDF_Page_SetRGBFill(p, static_cast<float>((colour >> 16) & 0xFF) / 255, static_cast<float>((colour >> 8) & 0xFF) / 255,
                         static_cast<float>(colour & 0xFF) / 255);
    HPDF_Page_TextOut(p, x, y, encoded.c_str());
    return check(d, HPDF_Page_EndText(p), "Adding text");
}

int pdf_get_font_text_width(pdf_doc* d, const char* font, const char* text, float size, float* width) {
    *width = 0;
    HPDF_Font f = font_of(d, font);
    if (f == nullptr) return -d->errval;
    std::string encoded = encode(standard_font_name(font), text);
    HPDF_TextWidth tw = HPDF_Font_TextWidth(f, reinterpret_cast<const HPDF_BYTE*>(encoded.data()),
                                            static_cast<HPDF_UINT>(encoded.size()));
    *width = static_cast<float>(tw.width) * size / 1000;
    return check(d, HPDF_OK, "Measuring text");
}

// The document is made in memory, then written beside the file and renamed into place once
// whole: a save that fails (a full disk) leaves a file of that name byte for byte.
int pdf_save(pdf_doc* d, const char* filename) {
    const std::string failed = std::string("Can't write the PDF file: ") + filename;
    std::string bytes;
    if (HPDF_SaveToStream(d->doc) == HPDF_OK && d->last_status == 0) {
        bytes.resize(HPDF_GetStreamSize(d->doc));
        HPDF_UINT32 got = static_cast<HPDF_UINT32>(bytes.size());
        HPDF_ResetStream(d->doc);
        const HPDF_STATUS read = HPDF_ReadFromStream(d->doc, reinterpret_cast<HPDF_BYTE*>(bytes.data()), &got);
        if ((read != HPDF_OK && read != HPDF_STREAM_EOF) || got != bytes.size()) bytes.clear();
    }
    d->last_status = 0;
    HPDF_ResetError(d->doc);
    if (bytes.empty()) return record(d, 5, failed);
    norv::files::WholeFile file;
    std::string why;
    if (!file.open(filename, why) || !file.write(bytes, why) || !file.commit(why))
        return record(d, 5, failed + ": " + why);
    return 0;
}

const char* pdf_get_err(const pdf_doc* d, int* errval) {
    if (errval != nullptr) *errval = d->errval;
    return d->err.empty() ? nullptr : d->err.c_str();
}

void pdf_clear_err(pdf_doc* d) {
    d->err.clear();
    d->errval = 0;
}

void pdf_destroy(pdf_doc* d) {
    if (d == nullptr) return;
    HPDF_Free(d->doc);
    delete d;
}

}  // namespace norvi::pdf
