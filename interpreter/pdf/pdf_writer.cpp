// The PDF writer over libharu, which supplies the 14 standard fonts and their metrics. Text is
// re-encoded from UTF-8 into the font's one-byte encoding (WinAnsi for the text fonts), so
// characters such as "ü" show as themselves; a character the font cannot show becomes "?". One
// table gives each character's byte, and the width of a text is the sum of the widths of those
// bytes' glyphs: what is measured is what is drawn.
#include "pdf_writer.h"

#include <hpdf.h>
#include <hpdf_doc.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "whole_file.h"

namespace norvi::pdf {

struct pdf_doc {
    HPDF_Doc doc = nullptr;
    double width = PDF_DEFAULT_WIDTH, height = PDF_DEFAULT_HEIGHT;  // of every page added
    std::vector<HPDF_Page> pages;
    bool last_page_holds_text = false;
    std::string font = "Helvetica";
    // The width of each byte's glyph in thousandths of the size, by standard font name.
    std::map<std::string, std::array<unsigned, 256>> glyph_widths;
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

// The kinds of error a document records (pdf_get_err's errval).
enum { LIBRARY_FAILED = 1, UNKNOWN_FONT = 2, NO_PAGE = 3, INVALID_DATE = 4, SAVE_FAILED = 5, OUT_OF_RANGE = 6 };

int record(pdf_doc* d, int errval, const std::string& text) {
    d->err = text;
    d->errval = errval;
    return -errval;
}

bool in_range(double value, const pdf_range& range) {
    return (range.above_low ? value > range.low : value >= range.low) && value <= range.high;  // NaN: false
}

std::string number_text(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "infinity" : "-infinity";
    char text[32];
    std::snprintf(text, sizeof text, "%.10g", value);
    return text;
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
    return record(d, LIBRARY_FAILED, text);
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

// The built-in encodings of the two symbol fonts: the code point each code 0x20-0xFF shows (0:
// none; private-use points for the pieces of large brackets, which have no character of their own).
// Symbol's code 0xA0 (the euro in later versions of the font) is none: readers' built-in Symbol
// encoding has no glyph there and drop it.
const unsigned short SYMBOL_CODES[224] = {
    0x0020, 0x0021, 0x2200, 0x0023, 0x2203, 0x0025, 0x0026, 0x220B, 0x0028, 0x0029, 0x2217, 0x002B,
    0x002C, 0x2212, 0x002E, 0x002F, 0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F, 0x2245, 0x0391, 0x0392, 0x03A7,
    0x0394, 0x0395, 0x03A6, 0x0393, 0x0397, 0x0399, 0x03D1, 0x039A, 0x039B, 0x039C, 0x039D, 0x039F,
    0x03A0, 0x0398, 0x03A1, 0x03A3, 0x03A4, 0x03A5, 0x03C2, 0x03A9, 0x039E, 0x03A8, 0x0396, 0x005B,
    0x2234, 0x005D, 0x22A5, 0x005F, 0xF8E5, 0x03B1, 0x03B2, 0x03C7, 0x03B4, 0x03B5, 0x03C6, 0x03B3,
    0x03B7, 0x03B9, 0x03D5, 0x03BA, 0x03BB, 0x03BC, 0x03BD, 0x03BF, 0x03C0, 0x03B8, 0x03C1, 0x03C3,
    0x03C4, 0x03C5, 0x03D6, 0x03C9, 0x03BE, 0x03C8, 0x03B6, 0x007B, 0x007C, 0x007D, 0x223C, 0x0000,
    0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000,
    0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000,
    0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x03D2, 0x2032, 0x2264,
    0x2044, 0x221E, 0x0192, 0x2663, 0x2666, 0x2665, 0x2660, 0x2194, 0x2190, 0x2191, 0x2192, 0x2193,
    0x00B0, 0x00B1, 0x2033, 0x2265, 0x00D7, 0x221D, 0x2202, 0x2022, 0x00F7, 0x2260, 0x2261, 0x2248,
    0x2026, 0xF8E6, 0xF8E7, 0x21B5, 0x2135, 0x2111, 0x211C, 0x2118, 0x2297, 0x2295, 0x2205, 0x2229,
    0x222A, 0x2283, 0x2287, 0x2284, 0x2282, 0x2286, 0x2208, 0x2209, 0x2220, 0x2207, 0x00AE, 0x00A9,
    0x2122, 0x220F, 0x221A, 0x22C5, 0x00AC, 0x2227, 0x2228, 0x21D4, 0x21D0, 0x21D1, 0x21D2, 0x21D3,
    0x25CA, 0x2329, 0xF8E8, 0xF8E9, 0xF8EA, 0x2211, 0xF8EB, 0xF8EC, 0xF8ED, 0xF8EE, 0xF8EF, 0xF8F0,
    0xF8F1, 0xF8F2, 0xF8F3, 0xF8F4, 0x0000, 0x232A, 0x222B, 0x2320, 0xF8F5, 0x2321, 0xF8F6, 0xF8F7,
    0xF8F8, 0xF8F9, 0xF8FA, 0xF8FB, 0xF8FC, 0xF8FD, 0xF8FE, 0x0000,
};
const unsigned short ZAPF_DINGBATS_CODES[224] = {
    0x0020, 0x2701, 0x2702, 0x2703, 0x2704, 0x260E, 0x2706, 0x2707, 0x2708, 0x2709, 0x261B, 0x261E,
    0x270C, 0x270D, 0x270E, 0x270F, 0x2710, 0x2711, 0x2712, 0x2713, 0x2714, 0x2715, 0x2716, 0x2717,
    0x2718, 0x2719, 0x271A, 0x271B, 0x271C, 0x271D, 0x271E, 0x271F, 0x2720, 0x2721, 0x2722, 0x2723,
    0x2724, 0x2725, 0x2726, 0x2727, 0x2605, 0x2729, 0x272A, 0x272B, 0x272C, 0x272D, 0x272E, 0x272F,
    0x2730, 0x2731, 0x2732, 0x2733, 0x2734, 0x2735, 0x2736, 0x2737, 0x2738, 0x2739, 0x273A, 0x273B,
    0x273C, 0x273D, 0x273E, 0x273F, 0x2740, 0x2741, 0x2742, 0x2743, 0x2744, 0x2745, 0x2746, 0x2747,
    0x2748, 0x2749, 0x274A, 0x274B, 0x25CF, 0x274D, 0x25A0, 0x274F, 0x2750, 0x2751, 0x2752, 0x25B2,
    0x25BC, 0x25C6, 0x2756, 0x25D7, 0x2758, 0x2759, 0x275A, 0x275B, 0x275C, 0x275D, 0x275E, 0x0000,
    0x2768, 0x2769, 0x276A, 0x276B, 0x276C, 0x276D, 0x276E, 0x276F, 0x2770, 0x2771, 0x2772, 0x2773,
    0x2774, 0x2775, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000,
    0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x2761, 0x2762, 0x2763,
    0x2764, 0x2765, 0x2766, 0x2767, 0x2663, 0x2666, 0x2665, 0x2660, 0x2460, 0x2461, 0x2462, 0x2463,
    0x2464, 0x2465, 0x2466, 0x2467, 0x2468, 0x2469, 0x2776, 0x2777, 0x2778, 0x2779, 0x277A, 0x277B,
    0x277C, 0x277D, 0x277E, 0x277F, 0x2780, 0x2781, 0x2782, 0x2783, 0x2784, 0x2785, 0x2786, 0x2787,
    0x2788, 0x2789, 0x278A, 0x278B, 0x278C, 0x278D, 0x278E, 0x278F, 0x2790, 0x2791, 0x2792, 0x2793,
    0x2794, 0x2192, 0x2194, 0x2195, 0x2798, 0x2799, 0x279A, 0x279B, 0x279C, 0x279D, 0x279E, 0x279F,
    0x27A0, 0x27A1, 0x27A2, 0x27A3, 0x27A4, 0x27A5, 0x27A6, 0x27A7, 0x27A8, 0x27A9, 0x27AA, 0x27AB,
    0x27AC, 0x27AD, 0x27AE, 0x27AF, 0x0000, 0x27B1, 0x27B2, 0x27B3, 0x27B4, 0x27B5, 0x27B6, 0x27B7,
    0x27B8, 0x27B9, 0x27BA, 0x27BB, 0x27BC, 0x27BD, 0x27BE, 0x0000,
};

// The symbol font's byte of a code point: the code that shows it; else an ASCII character
// stands for its own code, as it always has (so "a" still draws Symbol's alpha); else `none`.
char symbol_font_byte(const unsigned short (&codes)[224], unsigned cp, char none) {
    for (unsigned k = 0; k < 224; ++k)
        if (codes[k] == cp) return static_cast<char>(0x20 + k);
    return cp < 0x80 ? static_cast<char>(cp) : none;
}

constexpr int NOT_DRAWN = -1;

// The byte drawn for a code point in the font's encoding: WinAnsi for the text fonts, their own
// built-in encodings for Symbol and ZapfDingbats. A character the font cannot show is '?', or a
// space in ZapfDingbats, whose code of '?' is a cross. The control characters and DEL have no
// glyph (readers draw nothing, or a bullet for DEL), so they are such characters; a tab is a
// space. A soft hyphen only marks where a word may be broken, and a line is drawn unbroken, so
// it is left out.
int font_byte(const std::string& font, unsigned cp) {
    const char none = font == "ZapfDingbats" ? ' ' : '?';
    if (cp == 0xAD) return NOT_DRAWN;
    if (cp == '\t') return ' ';
    if (cp < 0x20 || cp == 0x7F) return static_cast<unsigned char>(none);
    char b = font == "Symbol"         ? symbol_font_byte(SYMBOL_CODES, cp, none)
             : font == "ZapfDingbats" ? symbol_font_byte(ZAPF_DINGBATS_CODES, cp, none)
                                      : win_ansi_byte(cp);
    return static_cast<unsigned char>(b);
}

// The text in the font's encoding, one byte a character drawn.
std::string encode(const std::string& font, const char* utf8) {
    std::string out;
    for (const char* p = utf8; *p != '\0';) {
        int b = font_byte(font, next_code_point(p));
        if (b != NOT_DRAWN) out += static_cast<char>(b);
    }
    return out;
}

// The library's font of a standard name in its encoding; null (error recorded) for any other.
HPDF_Font font_of(pdf_doc* d, const std::string& name) {
    std::string standard = standard_font_name(name);
    if (standard.empty()) {
        record(d, UNKNOWN_FONT, "Unknown font: " + name + " (the standard PDF fonts only)");
        return nullptr;
    }
    HPDF_Font f = HPDF_GetFont(d->doc, standard.c_str(), is_symbolic(standard) ? nullptr : "WinAnsiEncoding");
    if (f == nullptr) check(d, HPDF_FAILD_TO_ALLOC_MEM, "Loading a font");
    return f;
}

// The width of the glyph of each byte of the standard font, from the library's metrics of that
// font in its encoding: the table every measure reads.
const std::array<unsigned, 256>* glyph_widths(pdf_doc* d, const std::string& name) {
    std::string standard = standard_font_name(name);
    auto known = d->glyph_widths.find(standard);
    if (known != d->glyph_widths.end()) return &known->second;
    HPDF_Font f = font_of(d, name);
    if (f == nullptr) return nullptr;
    std::array<unsigned, 256> widths{};
    for (unsigned b = 1; b < 256; ++b) {
        const HPDF_BYTE byte = static_cast<HPDF_BYTE>(b);
        widths[b] = HPDF_Font_TextWidth(f, &byte, 1).width;
    }
    if (check(d, HPDF_OK, "Measuring text") != 0) return nullptr;
    return &d->glyph_widths.emplace(standard, widths).first->second;
}

HPDF_Page page_of(pdf_doc* d, pdf_page* page) {
    if (page != nullptr || d->pages.empty()) {
        record(d, NO_PAGE, "No such page");
        return nullptr;
    }
    return d->pages.back();
}

int days_in_month(int year, int month) {
    static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : days[month - 1];
}

// "YYYY-MM-DD HH:MM:SS" with any separators (seconds, or the whole time, may be left out); digits
// after the seconds (a fraction) are ignored. A part with more digits than its place, or a date
// that cannot be (a month 13, 30 February, an hour 24), is none.
bool parse_date(const std::string& text, HPDF_Date& date) {
    int parts[6] = {0, 0, 0, 0, 0, 0};
    const int widths[6] = {4, 2, 2, 2, 2, 2};
    int n = 0;
    const char* p = text.c_str();
    while (n < 6 && *p != '\0') {
        while (*p != '\0' && !std::isdigit(static_cast<unsigned char>(*p))) ++p;
        int value = 0, digits = 0;
        // Digits past the place's width are only counted: a long run would overflow the int.
        for (; std::isdigit(static_cast<unsigned char>(*p)); ++p)
            if (++digits <= widths[n]) value = value * 10 + (*p - '0');
        if (digits == 0) break;
        if (digits > widths[n]) return false;
        parts[n++] = value;
    }
    if (n < 3 || parts[1] < 1 || parts[1] > 12 || parts[2] < 1 || parts[2] > days_in_month(parts[0], parts[1]) ||
        parts[3] > 23 || parts[4] > 59 || parts[5] > 59)
        return false;
    date = HPDF_Date{parts[0], parts[1], parts[2], parts[3], parts[4], parts[5], ' ', 0, 0};
    return true;
}

HPDF_Date now() {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    return HPDF_Date{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, ' ', 0, 0};
}

// The text as UTF-16BE after its byte-order mark: the form of a PDF text string that holds any
// character (a supplementary one as a surrogate pair).
std::string utf16be(const std::string& utf8) {
    std::string out = "\xFE\xFF";
    auto unit = [&out](unsigned u) {
        out += static_cast<char>(u >> 8);
        out += static_cast<char>(u & 0xFF);
    };
    for (const char* p = utf8.c_str(); *p != '\0';) {
        unsigned cp = next_code_point(p);
        if (cp >= 0x10000) {
            unit(0xD800 + ((cp - 0x10000) >> 10));
            unit(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            unit(cp);
        }
    }
    return out;
}

// An information field, whole. Plain ASCII is written as it is; any other text as UTF-16BE,
// since a reader takes a field's single bytes as PDFDocEncoding, which holds few characters and
// differs from WinAnsi. The library takes only zero-terminated fields, so the UTF-16 one (which
// holds zero bytes) replaces the field as a binary string, written in hex. A field longer than
// the library's strings is refused.
void set_field(pdf_doc* d, HPDF_InfoType type, const char* key, const std::string& value) {
    bool ascii = true;
    for (char c : value) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    std::string text = ascii ? value : utf16be(value);
    if (text.size() > HPDF_LIMIT_MAX_STRING_LEN) {
        record(d, OUT_OF_RANGE, std::string("Setting the ") + key + " failed: its " + std::to_string(text.size()) +
                                    " bytes are over the writer's limit of " +
                                    std::to_string(HPDF_LIMIT_MAX_STRING_LEN));
        return;
    }
    if (check(d, HPDF_SetInfoAttr(d->doc, type, ascii ? value.c_str() : ""), "Setting a document field") != 0 || ascii)
        return;
    HPDF_Binary binary = HPDF_Binary_New(d->doc->mmgr, reinterpret_cast<HPDF_BYTE*>(text.data()),
                                         static_cast<HPDF_UINT>(text.size()));
    check(d, binary != nullptr ? HPDF_Dict_Add(d->doc->info, key, binary) : HPDF_FAILD_TO_ALLOC_MEM,
          "Setting a document field");
}

void set_info(pdf_doc* d, const pdf_info& info) {
    const struct { HPDF_InfoType type; const char* key; const std::string& value; } fields[] = {
        {HPDF_INFO_CREATOR, "Creator", info.creator}, {HPDF_INFO_PRODUCER, "Producer", info.producer},
        {HPDF_INFO_TITLE, "Title", info.title},       {HPDF_INFO_AUTHOR, "Author", info.author},
        {HPDF_INFO_SUBJECT, "Subject", info.subject},
    };
    for (const auto& f : fields)
        if (!f.value.empty()) set_field(d, f.type, f.key, f.value);
    // The library gives every document its own name as the producer: an empty one is none, as
    // the other empty fields are.
    if (info.producer.empty() && d->doc->info != nullptr) HPDF_Dict_RemoveElement(d->doc->info, "Producer");
    HPDF_Date date;
    if (info.date.empty()) {
        date = now();
    } else if (!parse_date(info.date, date)) {
        record(d, INVALID_DATE, "Invalid document date: " + info.date);
        date = now();
    }
    check(d, HPDF_SetInfoDateAttr(d->doc, HPDF_INFO_CREATION_DATE, date), "Setting the document date");
}

// The characters of the UTF-8 text in the font, each with its glyph's width from the table.
void chars_of(const std::string& font, const std::array<unsigned, 256>& widths, const char* text,
              std::vector<pdf_char>& chars) {
    chars.clear();
    for (const char* p = text; *p != '\0';) {
        size_t start = static_cast<size_t>(p - text);
        int b = font_byte(font, next_code_point(p));
        chars.push_back(pdf_char{start, b == NOT_DRAWN ? 0 : widths[b]});
    }
}

}  // namespace

pdf_doc* pdf_create(double width, double height, const pdf_info* info) {
    auto* d = new pdf_doc;
    d->doc = HPDF_New(error_handler, d);
    if (d->doc == nullptr) {
        delete d;
        return nullptr;
    }
    if (info != nullptr) set_info(d, *info);
    // A refused size leaves the default A4 pages.
    if (pdf_refuse(d, height, PDF_PAGE_SIDES, "Setting the page size", "height") == 0 &&
        pdf_refuse(d, width, PDF_PAGE_SIDES, "Setting the page size", "width") == 0) {
        d->width = width;
        d->height = height;
    }
    return d;
}

int pdf_append_page(pdf_doc* d) {
    HPDF_Page page = HPDF_AddPage(d->doc);
    if (page == nullptr) return check(d, HPDF_INVALID_PAGE, "Adding a page");
    d->pages.push_back(page);
    d->last_page_holds_text = false;
    return pdf_page_set_size(d, nullptr, d->width, d->height);
}

// The page's box runs from 0 to its width and from its foot to its top, in the coordinates its
// text is written in; only a page that holds text has its foot away from 0.
int pdf_page_set_size(pdf_doc* d, pdf_page* page, double width, double height) {
    HPDF_Page p = page_of(d, page);
    if (p == nullptr) return -NO_PAGE;
    if (int refused = pdf_refuse(d, width, PDF_PAGE_SIDES, "Setting the page size", "width")) return refused;
    if (int refused = pdf_refuse(d, height, PDF_PAGE_SIDES, "Setting the page size", "height")) return refused;
    const double top = d->last_page_holds_text ? HPDF_Page_GetMediaBox(p).top : height;
    const double sides[3][2] = {{1, top - height}, {2, width}, {3, top}};  // box index, value
    for (const auto& side : sides)
        if (int failed = check(d, HPDF_Page_SetBoxValue(p, "MediaBox", static_cast<HPDF_UINT>(side[0]),
                                                        static_cast<HPDF_REAL>(side[1])),
                               "Setting the page size"))
            return failed;
    return 0;
}

int pdf_page_get_size(pdf_doc* d, pdf_page* page, double* width, double* height) {
    HPDF_Page p = page_of(d, page);
    const HPDF_Box box = p != nullptr ? HPDF_Page_GetMediaBox(p) : HPDF_Box{0, 0, 0, 0};
    *width = box.right - box.left;
    *height = box.top - box.bottom;
    return p != nullptr ? 0 : -NO_PAGE;
}

int pdf_set_font(pdf_doc* d, const char* font) {
    d->font = font;
    return 0;
}

const char* pdf_get_font(const pdf_doc* d) { return d->font.c_str(); }

int pdf_add_text(pdf_doc* d, pdf_page* page, const char* text, double size, double x, double y, uint32_t colour) {
    HPDF_Page p = page_of(d, page);
    HPDF_Font f = p != nullptr ? font_of(d, d->font) : nullptr;
    if (f == nullptr) return -d->errval;
    if (int refused = pdf_refuse(d, size, PDF_FONT_SIZES, "Adding text", "size")) return refused;
    if (int refused = pdf_refuse(d, x, PDF_COORDINATES, "Adding text", "x")) return refused;
    // Written from the box's foot, which a turned page may have moved: the y written must be one
    // the library can write too.
    const double foot = HPDF_Page_GetMediaBox(p).bottom;
    const pdf_range ys{std::max(PDF_COORDINATES.low, PDF_COORDINATES.low - foot),
                       std::min(PDF_COORDINATES.high, PDF_COORDINATES.high - foot), false};
    if (int refused = pdf_refuse(d, y, ys, "Adding text", "y from the foot of the page")) return refused;
    if (int refused = pdf_refuse(d, colour, PDF_COLOURS, "Adding text", "colour")) return refused;
    std::string encoded = encode(standard_font_name(d->font), text);
    if (encoded.size() > PDF_MAX_LINE_CHARS)
        return record(d, OUT_OF_RANGE, "Adding text failed: a line of " + std::to_string(encoded.size()) +
                                           " characters is over the writer's limit of " +
                                           std::to_string(PDF_MAX_LINE_CHARS));
    HPDF_Page_BeginText(p);
    HPDF_Page_SetFontAndSize(p, f, static_cast<HPDF_REAL>(size));
    HPDF_Page_SetRGBFill(p, static_cast<float>((colour >> 16) & 0xFF) / 255, static_cast<float>((colour >> 8) & 0xFF) / 255,
                         static_cast<float>(colour & 0xFF) / 255);
    HPDF_Page_TextOut(p, static_cast<HPDF_REAL>(x), static_cast<HPDF_REAL>(foot + y), encoded.c_str());
    d->last_page_holds_text = true;
    return check(d, HPDF_Page_EndText(p), "Adding text");
}

int pdf_get_font_chars(pdf_doc* d, const char* font, const char* text, std::vector<pdf_char>* chars) {
    chars->clear();
    const std::array<unsigned, 256>* widths = glyph_widths(d, font);
    if (widths == nullptr) return -d->errval;
    chars_of(standard_font_name(font), *widths, text, *chars);
    return 0;
}

int pdf_get_font_text_width(pdf_doc* d, const char* font, const char* text, double size, double* width) {
    *width = 0;
    std::vector<pdf_char> chars;
    if (int failed = pdf_get_font_chars(d, font, text, &chars)) return failed;
    if (int refused = pdf_refuse(d, size, PDF_FONT_SIZES, "Measuring text", "size")) return refused;
    unsigned long long sum = 0;
    for (const pdf_char& c : chars) sum += c.width;
    *width = pdf_width(sum, size);
    return 0;
}

// The document is made in memory, then replaces the file as core/whole_file.h tells: a save that
// fails (a full disk) leaves a file of that name byte for byte.
int pdf_save(pdf_doc* d, const char* filename, const norv::files::Kept& kept) {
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
    std::string why;
    if (!norv::files::replace_contents(filename, bytes, why, kept))
        return record(d, 5, failed + ": " + why);
    return 0;
}

int pdf_refuse(pdf_doc* d, double value, const pdf_range& range, const char* what, const char* name) {
    if (in_range(value, range)) return 0;
    std::string failed = std::string(what) + " failed: " + name + " " + number_text(value);
    if (std::isinf(range.low)) return record(d, OUT_OF_RANGE, failed + " is not a number");
    std::string limits = range.above_low ? "above " + number_text(range.low) + ", up to " + number_text(range.high)
                                         : number_text(range.low) + " to " + number_text(range.high);
    return record(d, OUT_OF_RANGE, failed + " is out of range (" + limits + ")");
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
