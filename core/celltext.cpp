// Algorithms on the character cells of string records: search, trim, case, replace, split.
#include "celltext.h"

#include <cstring>
#include <cwchar>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace norv::core {

namespace {

uint32_t cell_at(const char* p, size_t k)
{
    uint32_t c;
    std::memcpy(&c, p + k * 4, 4);  // cells are read with memcpy: the text is stored as bytes
    return c;
}

#if defined(__x86_64__)
// Bit k set where the cells at p + k of the first, before-last and last places of an m-cell
// pattern equal the pattern's (k < 8). Those three tell apart most places of texts made of
// similar pieces, where the first and last cells alone agree at every piece of the same length.
__attribute__((target("avx2"), always_inline)) inline unsigned anchors_agree(const char* p, size_t m, __m256i first,
                                                                             __m256i before_last, __m256i last)
{
    auto load = [p](size_t k) __attribute__((target("avx2"))) {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + k * 4));
    };
    __m256i e = _mm256_and_si256(_mm256_cmpeq_epi32(load(m - 2), before_last), _mm256_cmpeq_epi32(load(m - 1), last));
    e = _mm256_and_si256(e, _mm256_cmpeq_epi32(load(0), first));
    return static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(e)));
}

// The first place of an m-cell pattern (m >= 2) among n cells, sixteen places at a time; -1
// when none. Only where the three anchor cells agree is the whole pattern compared.
__attribute__((target("avx2"))) int64_t search_cells_avx2(const char* text, size_t n, const char* pat, size_t m)
{
    const __m256i first = _mm256_set1_epi32(static_cast<int>(cell_at(pat, 0)));
    const __m256i before_last = _mm256_set1_epi32(static_cast<int>(cell_at(pat, m - 2)));
    const __m256i last = _mm256_set1_epi32(static_cast<int>(cell_at(pat, m - 1)));
    size_t at = 0;
    for (; at + m + 15 <= n; at += 16) {
        unsigned mask = anchors_agree(text + at * 4, m, first, before_last, last) |
                        anchors_agree(text + (at + 8) * 4, m, first, before_last, last) << 8;
        for (; mask != 0; mask &= mask - 1) {
            size_t k = at + static_cast<size_t>(__builtin_ctz(mask));
            // Compared in line: a library call here would make the anchors leave their registers.
            size_t i = 1;
            while (i + 2 < m && cell_at(text, k + i) == cell_at(pat, i)) ++i;
            if (i + 2 >= m) return static_cast<int64_t>(k);
        }
    }
    for (; at + m <= n; at++)
        if (std::memcmp(text + at * 4, pat, m * 4) == 0) return static_cast<int64_t>(at);
    return -1;
}

bool have_avx2()
{
    static const bool yes = (__builtin_cpu_init(), __builtin_cpu_supports("avx2"));
    return yes;
}
#endif

bool matches_at(Cells text, size_t pos, std::string_view pat)
{
    return pos + pat.size() <= text.len && std::memcmp(text.p + pos, pat.data(), pat.size()) == 0;
}

bool is_quote_at(Cells text, size_t pos)
{
    if (pos + text.w > text.len || text.p[pos] != '"') return false;
    for (size_t i = 1; i < text.w; ++i)
        if (text.p[pos + i] != 0) return false;
    return true;
}

char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// Adds one item unless the array is full; false when it is.
bool add_item(std::vector<Span>& items, size_t capacity, size_t start, size_t end)
{
    if (items.size() >= capacity) return false;
    items.push_back({start, end - start});
    return true;
}

}  // namespace

int64_t cells_search(Cells text, std::string_view pat)
{
    if (pat.size() > text.len) return -1;
    if (pat.empty()) return 0;
    if (text.w != sizeof(wchar_t)) {
        const void* hit = memmem(text.p, text.len, pat.data(), pat.size());
        return hit == nullptr ? -1 : static_cast<const char*>(hit) - text.p;
    }
    // Four-byte cells. One cell: the vectorised wide-character scan. Longer patterns: sixteen
    // places at a time where the processor has the wide vectors, else four places at a time are
    // tested for the pattern's first and last cells together; only where they agree is the rest
    // compared.
    const wchar_t* cells = reinterpret_cast<const wchar_t*>(text.p);
    const wchar_t* needle = reinterpret_cast<const wchar_t*>(pat.data());
    size_t n = text.len / sizeof(wchar_t), m = pat.size() / sizeof(wchar_t);
    if (m == 1) {
        const wchar_t* hit = wmemchr(cells, needle[0], n);
        return hit == nullptr ? -1 : hit - cells;
    }
#if defined(__x86_64__)
    if (have_avx2()) return search_cells_avx2(text.p, n, pat.data(), m);
#endif
    auto cell = cell_at;
    const uint32_t first = cell(pat.data(), 0), last = cell(pat.data(), m - 1);
    const size_t middle = (m - 2) * 4;  // bytes between the first and the last cell
    const uint32_t before_last = cell(pat.data(), m - 2);
    // The cell before the last is looked at first: in texts of similar pieces it tells most apart.
    auto rest_agrees = [&](size_t at) {
        return cell(text.p, at + m - 2) == before_last &&
               std::memcmp(text.p + at * 4 + 4, pat.data() + 4, middle) == 0;
    };
    typedef uint32_t Lanes __attribute__((vector_size(16)));
    typedef uint64_t Words __attribute__((vector_size(16)));
    const Lanes firsts = {first, first, first, first};
    const Lanes lasts = {last, last, last, last};
    size_t at = 0;
    for (; at + m + 3 <= n; at += 4) {
        Lanes a, b;
        std::memcpy(&a, text.p + at * 4, sizeof a);
        std::memcpy(&b, text.p + (at + m - 1) * 4, sizeof b);
        Lanes both = (a == firsts) & (b == lasts);
        Words w = reinterpret_cast<Words>(both);
        if ((w[0] | w[1]) == 0) continue;
        for (size_t k = 0; k < 4; k++)
            if (both[k] != 0 && rest_agrees(at + k)) return static_cast<int64_t>(at + k);
    }
    for (; at + m <= n; at++)
        if (cell(text.p, at) == first && cell(text.p, at + m - 1) == last && rest_agrees(at))
            return static_cast<int64_t>(at);
    return -1;
}

int64_t cells_rsearch(Cells text, std::string_view pat)
{
    if (pat.size() > text.len) return -1;
    for (size_t pos = (text.len - pat.size()) / text.w * text.w;; pos -= text.w) {
        if (std::memcmp(text.p + pos, pat.data(), pat.size()) == 0) return static_cast<int64_t>(pos / text.w);
        if (pos == 0) return -1;
    }
}

bool is_white_first_byte(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::pair<size_t, size_t> cells_trim(Cells text)
{
    size_t n = text.count();
    if (n == 0) return {0, 0};
    size_t s = 0;
    while (s + 1 < n && is_white_first_byte(text.p[s * text.w])) ++s;
    size_t e = n;  // one past the last kept cell
    while (e > s && is_white_first_byte(text.p[(e - 1) * text.w])) --e;
    if (e == s) return {0, 0};
    return {s * text.w, e * text.w};
}

void cells_change_case(char* dest, Cells text, bool upper)
{
    std::memcpy(dest, text.p, text.len);
    for (size_t pos = 0; pos < text.len; pos += text.w)
        dest[pos] = upper ? ascii_upper(dest[pos]) : ascii_lower(dest[pos]);
}

bool cells_equal_ignoring_case(Cells a, Cells b)
{
    if (a.len != b.len) return false;
    for (size_t pos = 0; pos < a.len; ++pos) {
        bool first = pos % a.w == 0;
        if (first ? ascii_upper(a.p[pos]) != ascii_upper(b.p[pos]) : a.p[pos] != b.p[pos]) return false;
    }
    return true;
}

void cells_replace(std::string& out, Cells text, std::string_view search, std::string_view replacement)
{
    if (search.empty()) {
        out.append(text.p, text.len);
        return;
    }
    size_t copied = 0;  // start of the source bytes not yet appended
    size_t pos = 0;
    while (pos < text.len) {
        if (matches_at(text, pos, search)) {
            out.append(text.p + copied, pos - copied);
            out.append(replacement);
            pos += search.size();
            copied = pos;
        } else {
            pos += text.w;
        }
    }
    if (copied < text.len) out.append(text.p + copied, text.len - copied);
}

SplitStatus split_at(Cells text, std::string_view sep, size_t capacity, std::vector<Span>& items)
{
    items.clear();
    if (text.len == 0) return SplitStatus::Empty;
    if (sep.empty()) return SplitStatus::EmptySeparator;
    size_t item_start = 0;
    size_t pos = 0;
    while (pos < text.len) {
        if (matches_at(text, pos, sep)) {
            if (!add_item(items, capacity, item_start, pos)) return SplitStatus::Full;
            pos += sep.size();
            item_start = pos;
        } else {
            pos += text.w;
        }
    }
    if (!add_item(items, capacity, item_start, text.len)) return SplitStatus::FullAtLast;
    return SplitStatus::Ok;
}

SplitStatus split_whitespace(Cells text, size_t capacity, std::vector<Span>& items)
{
    items.clear();
    if (text.len == 0) return SplitStatus::Empty;
    size_t pos = 0;
    while (pos < text.len && is_white_first_byte(text.p[pos])) pos += text.w;
    size_t item_start = pos;
    while (pos < text.len) {
        if (!is_white_first_byte(text.p[pos])) {
            pos += text.w;
            continue;
        }
        if (!add_item(items, capacity, item_start, pos)) return SplitStatus::Full;
        while (pos < text.len && is_white_first_byte(text.p[pos])) pos += text.w;
        item_start = pos;
    }
    if (item_start < text.len && !add_item(items, capacity, item_start, text.len))
        return SplitStatus::FullAtLast;
    return SplitStatus::Ok;
}

SplitStatus split_csv(Cells text, std::string_view sep, size_t capacity, std::vector<Span>& items)
{
    items.clear();
    if (text.len == 0) return SplitStatus::Empty;
    if (sep.empty()) return SplitStatus::EmptySeparator;
    size_t pos = 0;
    bool quoted = is_quote_at(text, 0);
    if (quoted) pos = text.w;
    size_t item_start = pos;
    while (pos < text.len) {
        bool ends = quoted ? is_quote_at(text, pos) : matches_at(text, pos, sep);
        if (!ends) {
            pos += text.w;
            continue;
        }
        if (!add_item(items, capacity, item_start, pos)) return SplitStatus::Full;
        // After a closing quote one cell is skipped in place of the separator, unexamined.
        pos += (quoted ? text.w : 0) + sep.size();
        item_start = pos;
        quoted = pos < text.len && is_quote_at(text, pos);
        if (quoted) item_start = pos += text.w;
    }
    if (item_start < text.len && !add_item(items, capacity, item_start, text.len))
        return SplitStatus::FullAtLast;
    return SplitStatus::Ok;
}

NumberText::NumberText(Cells text)
{
    size_t n = text.count(), ascii = 0;
    while (ascii < n && static_cast<unsigned char>(text.p[ascii * text.w]) < 0x80) ++ascii;
    char* out = small_;
    if (ascii >= sizeof small_) {
        big_.resize(ascii);
        out = big_.data();
    }
    // NUL characters are dropped, as the conversion to UTF-8 drops every zero byte.
    size_t k = 0;
    for (size_t i = 0; i < ascii; ++i)
        if (text.p[i * text.w] != 0) out[k++] = text.p[i * text.w];
    out[k] = '\0';
    text_ = out;
    size_ = k;
    whole_ = ascii == n;
}

int64_t first_char_number(Cells text)
{
    if (text.len == 0) return 0;
    if (text.w == 1 || text.len < 4) return static_cast<unsigned char>(text.p[0]);
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(text.p[i]);
    return static_cast<int32_t>(v);
}

void char_of_number(char* cell, int64_t n, size_t w)
{
    uint64_t u = static_cast<uint64_t>(n);
    for (size_t i = 0; i < w; ++i) cell[i] = static_cast<char>(u >> (8 * i) & 0xff);
}

}  // namespace norv::core

