// The database client and the PDF library, opened when a program first calls into them: most
// programs use neither, and loading them (with the TLS, compression and image libraries the
// two pull in) was a good part of every start. Each function here has the library's own name
// and signature and forwards to the library's, found once.
#include <dlfcn.h>
#include <hpdf.h>
#include <hpdf_objects.h>
#include <hpdf_pages.h>
#include <mysql.h>

#include <string>

#include "errors.h"

namespace {

struct t_library {
    const char* file;  // as the build found it (NORV_*_LIBRARY_FILE)
    const char* what;
    void* handle;
};

t_library mariadb = {NORV_MARIADB_LIBRARY_FILE, "database client", nullptr};
t_library hpdf = {NORV_HPDF_LIBRARY_FILE, "PDF", nullptr};

[[noreturn]] void cannot_load(const t_library& lib, const char* reason) {
    norvi::ni_fatal(std::string("The ") + lib.what + " library " + lib.file + " could not be loaded: " + reason + "\n");
}

// The library's function of that name; a missing library or function ends the run with a
// message naming it, before the program's first use of the library does anything.
template <typename F>
F* find(t_library& lib, const char* name) {
    if (lib.handle == nullptr) lib.handle = dlopen(lib.file, RTLD_NOW | RTLD_LOCAL);
    if (lib.handle == nullptr) cannot_load(lib, dlerror());
    void* function = dlsym(lib.handle, name);
    if (function == nullptr) cannot_load(lib, (std::string("no function ") + name).c_str());
    return reinterpret_cast<F*>(function);
}

}  // namespace

// One forwarding function: the declared function's own type gives the pointer's type.
#define NORV_FORWARD(lib, result, name, params, args)          \
    result name params {                                       \
        static auto* const target = find<decltype(name)>(lib, #name); \
        return target args;                                    \
    }

extern "C" {

NORV_FORWARD(mariadb, MYSQL*, mysql_init, (MYSQL * m), (m))
NORV_FORWARD(mariadb, int, mysql_options, (MYSQL * m, enum mysql_option option, const void* arg), (m, option, arg))
NORV_FORWARD(mariadb, MYSQL*, mysql_real_connect,
             (MYSQL * m, const char* host, const char* user, const char* password, const char* db, unsigned int port,
              const char* socket, unsigned long flags),
             (m, host, user, password, db, port, socket, flags))
NORV_FORWARD(mariadb, void, mysql_close, (MYSQL * m), (m))
NORV_FORWARD(mariadb, const char*, mysql_error, (MYSQL * m), (m))
NORV_FORWARD(mariadb, unsigned int, mysql_errno, (MYSQL * m), (m))
NORV_FORWARD(mariadb, int, mysql_query, (MYSQL * m, const char* q), (m, q))
NORV_FORWARD(mariadb, MYSQL_RES*, mysql_store_result, (MYSQL * m), (m))
NORV_FORWARD(mariadb, unsigned int, mysql_field_count, (MYSQL * m), (m))
NORV_FORWARD(mariadb, int, mysql_next_result, (MYSQL * m), (m))
NORV_FORWARD(mariadb, void, mysql_free_result, (MYSQL_RES * r), (r))
NORV_FORWARD(mariadb, my_ulonglong, mysql_num_rows, (MYSQL_RES * r), (r))
NORV_FORWARD(mariadb, MYSQL_ROW, mysql_fetch_row, (MYSQL_RES * r), (r))
NORV_FORWARD(mariadb, unsigned int, mysql_num_fields, (MYSQL_RES * r), (r))
NORV_FORWARD(mariadb, MYSQL_FIELD*, mysql_fetch_field_direct, (MYSQL_RES * r, unsigned int n), (r, n))
NORV_FORWARD(mariadb, unsigned long*, mysql_fetch_lengths, (MYSQL_RES * r), (r))
NORV_FORWARD(mariadb, unsigned long, mysql_get_server_version, (MYSQL * m), (m))
NORV_FORWARD(mariadb, MARIADB_CHARSET_INFO*, mariadb_get_charset_by_name, (const char* name), (name))

NORV_FORWARD(hpdf, HPDF_Doc, HPDF_New, (HPDF_Error_Handler handler, void* user_data), (handler, user_data))
NORV_FORWARD(hpdf, void, HPDF_Free, (HPDF_Doc pdf), (pdf))
NORV_FORWARD(hpdf, void, HPDF_ResetError, (HPDF_Doc pdf), (pdf))
NORV_FORWARD(hpdf, HPDF_STATUS, HPDF_SaveToStream, (HPDF_Doc pdf), (pdf))
NORV_FORWARD(hpdf, HPDF_UINT32, HPDF_GetStreamSize, (HPDF_Doc pdf), (pdf))
NORV_FORWARD(hpdf, HPDF_STATUS, HPDF_ReadFromStream, (HPDF_Doc pdf, HPDF_BYTE* buf, HPDF_UINT32* size),
             (pdf, buf, size))
NORV_FORWARD(hpdf, HPDF_STATUS, HPDF_ResetStream, (HPDF_Doc pdf), (pdf))
NORV_FORWARD(hpdf, HPDF_Page, HPDF_AddPage, (HPDF_Doc pdf), (pdf))
NORV_FORWARD(hpdf, HPDF_Font, HPDF_GetFont, (HPDF_Doc pdf, const char* font, const char* encoding),
             (pdf, font, encoding))
NORV_FORWARD(hpdf, HPDF_STATUS, HPDF_SetInfoAttr, (HPDF_Doc pdf, HPDF_InfoType type, const char* value),
             (pdf, type, value))
NORV_FORWARD(hpdf, HPDF_STATUS, HPDF_SetInfoDateAttr, (HPDF_Doc pdf, HPDF_InfoType type, HPDF_Date value),
             (pdf, type, value))
NORV_FORWARD(hpdf, HPDF_TextWidth, HPDF_Font_TextWidth, (HPDF_Font font, const HPDF_BYTE* text, HPDF_UINT len),
             (font, text, len))
// A page's size is its box, whose foot a turned page that holds text moves (pdf_writer.cpp).
NORV_FORWARD(hpdf, HPDF_STATUS, HPDF_Page_SetBoxValue, (HPDF_Page page, const char* name, HPDF_UINT index, HPDF_REAL value),
             (page, name, index, value))
NORV_FORWARD(hpdf, HPDF_Box, HPDF_Page_GetMediaBox, (HPDF_Page page), (page))
NORV_FORWARD(hpdf, HPDF_STATUS, HPDF_Page_BeginText, (HPDF_Page page), (page))
NORV_FORWARD(hpdf, HPDF_STATUS, HPDF_Page_EndText, (HPDF_Page page), (page))
NORV_FORWARD(hpdf, HPDF_STATUS, HPDF_Page_SetFontAndSize, (HPDF_Page page, HPDF_Font font, HPDF_REAL size),
             (page, font, size))
NORV_FORWARD(hpdf, HPDF_STATUS, HPDF_Page_SetRGBFill, (HPDF_Page page, HPDF_REAL r, HPDF_REAL g, HPDF_REAL b),
             (page, r, g, b))
NORV_FORWARD(hpdf, HPDF_STATUS, HPDF_Page_TextOut, (HPDF_Page page, HPDF_REAL x, HPDF_REAL y, const char* text),
             (page, x, y, text))
// A document field written as a binary string (pdf_writer.cpp's UTF-16 fields).
NORV_FORWARD(hpdf, HPDF_Binary, HPDF_Binary_New, (HPDF_MMgr mmgr, HPDF_BYTE* value, HPDF_UINT len), (mmgr, value, len))
NORV_FORWARD(hpdf, HPDF_STATUS, HPDF_Dict_Add, (HPDF_Dict dict, const char* key, void* obj), (dict, key, obj))
// The library's own producer field, dropped where the document's is empty.
NORV_FORWARD(hpdf, HPDF_STATUS, HPDF_Dict_RemoveElement, (HPDF_Dict dict, const char* key), (dict, key))

}  // extern "C"
