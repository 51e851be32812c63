// Every built-in function of the library, by family; each is named _ni_norv_ and its
// language name, and is listed in the number table (table.cpp).
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "builtins.h"
#include "web_exchange.h"

namespace norvi::builtins {

// Files and console (files.cpp, console.cpp)
t_word _ni_norv_fopen(t_call& c);
t_word _ni_norv_fgets(t_call& c);
t_word _ni_norv_fputs(t_call& c);
t_word _ni_norv_feof(t_call& c);
t_word _ni_norv_fclose(t_call& c);
t_word _ni_norv_fexists(t_call& c);
t_word _ni_norv_fis_a_directory(t_call& c);
t_word _ni_norv_flast_modified_datetime(t_call& c);
t_word _ni_norv_ffiles_in_folder(t_call& c);
t_word _ni_norv_fdelete(t_call& c);
t_word _ni_norv_fsize(t_call& c);
t_word _ni_norv_fread(t_call& c);
t_word _ni_norv_fwrite(t_call& c);
t_word _ni_norv_fseek(t_call& c);
t_word _ni_norv_fcurrent_position(t_call& c);
t_word _ni_norv_ffile_get_contents_text(t_call& c);
t_word _ni_norv_ffile_get_contents_binary(t_call& c);
t_word _ni_norv_mkdir(t_call& c);
t_word _ni_norv_print(t_call& c);
t_word _ni_norv_output(t_call& c);
t_word _ni_norv_input_string(t_call& c);
// A text argument as NUL-terminated UTF-8, the way file names, console and database texts reach
// the system: of any length, since a page hands on what visitors typed. Up to 19,999 bytes of
// cells are converted into the inline area, longer texts into a heap block.
class t_utf8_arg {
    char area_[20000];
    std::string spill_;  // made before `text`, which may point into it

public:
    t_utf8_arg(const t_call& c, int k);
    t_utf8_arg(const t_utf8_arg&) = delete;
    t_utf8_arg& operator=(const t_utf8_arg&) = delete;
    const char* const text;
};

// Strings (strings.cpp)
t_word _ni_norv_slength(t_call& c);
t_word _ni_norv_sleft(t_call& c);
t_word _ni_norv_sright(t_call& c);
t_word _ni_norv_sright_from_pos(t_call& c);
t_word _ni_norv_smid(t_call& c);
t_word _ni_norv_schar(t_call& c);
t_word _ni_norv_stoupper(t_call& c);
t_word _ni_norv_stolower(t_call& c);
t_word _ni_norv_scaseieq(t_call& c);
t_word _ni_norv_ssearch(t_call& c);
t_word _ni_norv_srsearch(t_call& c);
t_word _ni_norv_strim(t_call& c);
t_word _ni_norv_sreplace(t_call& c);
t_word _ni_norv_sexplode(t_call& c);
t_word _ni_norv_sexplode_whitespace(t_call& c);
t_word _ni_norv_sexplode_csv(t_call& c);
t_word _ni_norv_schar_to_int(t_call& c);
t_word _ni_norv_sint_to_char(t_call& c);

// Maths and number formatting (maths.cpp)
t_word _ni_norv_mrand(t_call& c);
t_word _ni_norv_mtrunc(t_call& c);
t_word _ni_norv_msqrt(t_call& c);
t_word _ni_norv_mfabs(t_call& c);
t_word _ni_norv_mfmin(t_call& c);
t_word _ni_norv_mfmax(t_call& c);
t_word _ni_norv_miabs(t_call& c);
t_word _ni_norv_mimin(t_call& c);
t_word _ni_norv_mimax(t_call& c);
t_word _ni_norv_mlog(t_call& c);
t_word _ni_norv_mlog10(t_call& c);
t_word _ni_norv_mexp(t_call& c);
t_word _ni_norv_mround(t_call& c);
t_word _ni_norv_mformat(t_call& c);
t_word _ni_norv_miformat(t_call& c);
t_word _ni_norv_msin(t_call& c);
t_word _ni_norv_mcos(t_call& c);
t_word _ni_norv_mtan(t_call& c);
t_word _ni_norv_marcsin(t_call& c);
t_word _ni_norv_marccos(t_call& c);
t_word _ni_norv_marctan(t_call& c);
t_word _ni_norv_mrandf(t_call& c);
t_word _ni_norv_mtruncf(t_call& c);
t_word _ni_norv_msqrtf(t_call& c);
t_word _ni_norv_mfabsf(t_call& c);
t_word _ni_norv_mfminf(t_call& c);
t_word _ni_norv_mfmaxf(t_call& c);
t_word _ni_norv_mlogf(t_call& c);
t_word _ni_norv_mlog10f(t_call& c);
t_word _ni_norv_mexpf(t_call& c);
t_word _ni_norv_mroundf(t_call& c);
t_word _ni_norv_mformatf(t_call& c);
t_word _ni_norv_msinf(t_call& c);
t_word _ni_norv_mcosf(t_call& c);
t_word _ni_norv_mtanf(t_call& c);
t_word _ni_norv_marcsinf(t_call& c);
t_word _ni_norv_marccosf(t_call& c);
t_word _ni_norv_marctanf(t_call& c);
t_word _ni_norv_mrandl(t_call& c);
t_word _ni_norv_mtruncl(t_call& c);
t_word _ni_norv_msqrtl(t_call& c);
t_word _ni_norv_mfabsl(t_call& c);
t_word _ni_norv_mfminl(t_call& c);
t_word _ni_norv_mfmaxl(t_call& c);
t_word _ni_norv_mlogl(t_call& c);
t_word _ni_norv_mlog10l(t_call& c);
t_word _ni_norv_mexpl(t_call& c);
t_word _ni_norv_mroundl(t_call& c);
t_word _ni_norv_mformatl(t_call& c);
t_word _ni_norv_msinl(t_call& c);
t_word _ni_norv_mcosl(t_call& c);
t_word _ni_norv_mtanl(t_call& c);
t_word _ni_norv_marcsinl(t_call& c);
t_word _ni_norv_marccosl(t_call& c);
t_word _ni_norv_marctanl(t_call& c);
t_word _ni_norv_mseed_rand(t_call& c);

// Conversions and bit operations (conversions.cpp)
t_word _ni_norv_cint_to_string(t_call& c);
t_word _ni_norv_cint_to_short_int(t_call& c);
t_word _ni_norv_cint_to_medium_int(t_call& c);
t_word _ni_norv_cint_to_byte(t_call& c);
t_word _ni_norv_cint_to_decimal(t_call& c);
t_word _ni_norv_cint_to_float(t_call& c);
t_word _ni_norv_cint_to_double(t_call& c);
t_word _ni_norv_cint_to_long_double(t_call& c);
t_word _ni_norv_cshort_int_to_int(t_call& c);
t_word _ni_norv_cshort_int_to_medium_int(t_call& c);
t_word _ni_norv_cshort_int_to_byte(t_call& c);
t_word _ni_norv_cshort_int_to_decimal(t_call& c);
t_word _ni_norv_cshort_int_to_float(t_call& c);
t_word _ni_norv_cshort_int_to_double(t_call& c);
t_word _ni_norv_cshort_int_to_long_double(t_call& c);
t_word _ni_norv_cmedium_int_to_int(t_call& c);
t_word _ni_norv_cmedium_int_to_short_int(t_call& c);
t_word _ni_norv_cmedium_int_to_byte(t_call& c);
t_word _ni_norv_cmedium_int_to_decimal(t_call& c);
t_word _ni_norv_cmedium_int_to_float(t_call& c);
t_word _ni_norv_cmedium_int_to_double(t_call& c);
t_word _ni_norv_cmedium_int_to_long_double(t_call& c);
t_word _ni_norv_cbyte_to_int(t_call& c);
t_word _ni_norv_cbyte_to_short_int(t_call& c);
t_word _ni_norv_cbyte_to_medium_int(t_call& c);
t_word _ni_norv_cbyte_to_decimal(t_call& c);
t_word _ni_norv_cbyte_to_float(t_call& c);
t_word _ni_norv_cbyte_to_double(t_call& c);
t_word _ni_norv_cbyte_to_long_double(t_call& c);
t_word _ni_norv_cdecimal_to_int(t_call& c);
t_word _ni_norv_cdecimal_to_short_int(t_call& c);
t_word _ni_norv_cdecimal_to_medium_int(t_call& c);
t_word _ni_norv_cdecimal_to_byte(t_call& c);
t_word _ni_norv_cdecimal_to_float(t_call& c);
t_word _ni_norv_cdecimal_to_double(t_call& c);
t_word _ni_norv_cdecimal_to_long_double(t_call& c);
t_word _ni_norv_cfloat_to_int(t_call& c);
t_word _ni_norv_cfloat_to_short_int(t_call& c);
t_word _ni_norv_cfloat_to_medium_int(t_call& c);
t_word _ni_norv_cfloat_to_byte(t_call& c);
t_word _ni_norv_cfloat_to_decimal(t_call& c);
t_word _ni_norv_cfloat_to_double(t_call& c);
t_word _ni_norv_cfloat_to_long_double(t_call& c);
t_word _ni_norv_cdouble_to_int(t_call& c);
t_word _ni_norv_cdouble_to_short_int(t_call& c);
t_word _ni_norv_cdouble_to_medium_int(t_call& c);
t_word _ni_norv_cdouble_to_byte(t_call& c);
t_word _ni_norv_cdouble_to_decimal(t_call& c);
t_word _ni_norv_cdouble_to_float(t_call& c);
t_word _ni_norv_cdouble_to_long_double(t_call& c);
t_word _ni_norv_clong_double_to_int(t_call& c);
t_word _ni_norv_clong_double_to_short_int(t_call& c);
t_word _ni_norv_clong_double_to_medium_int(t_call& c);
t_word _ni_norv_clong_double_to_byte(t_call& c);
t_word _ni_norv_clong_double_to_decimal(t_call& c);
t_word _ni_norv_clong_double_to_float(t_call& c);
t_word _ni_norv_clong_double_to_double(t_call& c);
t_word _ni_norv_cshort_int_to_string(t_call& c);
t_word _ni_norv_cmedium_int_to_string(t_call& c);
t_word _ni_norv_cbyte_to_string(t_call& c);
t_word _ni_norv_cdecimal_to_string(t_call& c);
t_word _ni_norv_cfloat_to_string(t_call& c);
t_word _ni_norv_cdouble_to_string(t_call& c);
t_word _ni_norv_clong_double_to_string(t_call& c);
t_word _ni_norv_cbool_to_string(t_call& c);
t_word _ni_norv_cstring_to_int(t_call& c);
t_word _ni_norv_cstring_to_short_int(t_call& c);
t_word _ni_norv_cstring_to_medium_int(t_call& c);
t_word _ni_norv_cstring_to_byte(t_call& c);
t_word _ni_norv_cstring_to_decimal(t_call& c);
t_word _ni_norv_cstring_to_float(t_call& c);
t_word _ni_norv_cstring_to_double(t_call& c);
t_word _ni_norv_cstring_to_long_double(t_call& c);
t_word _ni_norv_cstring_to_bool(t_call& c);
t_word _ni_norv_cstring_to_time(t_call& c);
t_word _ni_norv_cstring_to_datetime(t_call& c);
t_word _ni_norv_cbinary_to_string(t_call& c);
t_word _ni_norv_cbinary_to_int(t_call& c);
t_word _ni_norv_cbinary_to_decimal(t_call& c);
t_word _ni_norv_cbinary_to_double(t_call& c);
t_word _ni_norv_cbinary_to_date(t_call& c);
t_word _ni_norv_cbinary_to_time(t_call& c);
t_word _ni_norv_cbinary_to_datetime(t_call& c);
t_word _ni_norv_cstring_to_binary(t_call& c);
t_word _ni_norv_cint_to_binary(t_call& c);
t_word _ni_norv_cdecimal_to_binary(t_call& c);
t_word _ni_norv_cdouble_to_binary(t_call& c);
t_word _ni_norv_cdate_to_binary(t_call& c);
t_word _ni_norv_ctime_to_binary(t_call& c);
t_word _ni_norv_cdatetime_to_binary(t_call& c);
t_word _ni_norv_bit_and(t_call& c);
t_word _ni_norv_bit_or(t_call& c);
t_word _ni_norv_bit_xor(t_call& c);
t_word _ni_norv_bit_not(t_call& c);
t_word _ni_norv_bit_shift_left(t_call& c);
t_word _ni_norv_bit_shift_right(t_call& c);
t_word _ni_norv_bit_is_set(t_call& c);
t_word _ni_norv_cdate_to_string(t_call& c);
t_word _ni_norv_ctime_to_string(t_call& c);
t_word _ni_norv_cdatetime_to_string(t_call& c);
t_word _ni_norv_cstring_to_date(t_call& c);
t_word _ni_norv_cdate_to_datetime(t_call& c);

// Dates and times, their formatting, the clock and time zones (dates.cpp)
t_word _ni_norv_dtoday(t_call& c);
t_word _ni_norv_tnow(t_call& c);
t_word _ni_norv_dtnow(t_call& c);
t_word _ni_norv_dformat(t_call& c);
t_word _ni_norv_tformat(t_call& c);
t_word _ni_norv_dtformat(t_call& c);
t_word _ni_norv_dlast_day_of_the_month(t_call& c);
t_word _ni_norv_dis_last_day_of_the_month(t_call& c);
t_word _ni_norv_dadd(t_call& c);
t_word _ni_norv_dtadd(t_call& c);
t_word _ni_norv_dsub(t_call& c);
t_word _ni_norv_dtsub(t_call& c);
t_word _ni_norv_ddiff(t_call& c);
t_word _ni_norv_ddatestr_is_valid(t_call& c);
t_word _ni_norv_dtimestr_is_valid(t_call& c);
t_word _ni_norv_ddatetimestr_is_valid(t_call& c);
t_word _ni_norv_dleap_year(t_call& c);
t_word _ni_norv_dweekday(t_call& c);
t_word _ni_norv_dday(t_call& c);
t_word _ni_norv_dmonth(t_call& c);
t_word _ni_norv_dyear(t_call& c);
t_word _ni_norv_dhour(t_call& c);
t_word _ni_norv_dminute(t_call& c);
t_word _ni_norv_dsecond(t_call& c);
t_word _ni_norv_ddate_to_julian(t_call& c);
t_word _ni_norv_djulian_to_date(t_call& c);
t_word _ni_norv_ddate_part(t_call& c);
t_word _ni_norv_dtime_part(t_call& c);
t_word _ni_norv_ddate_from_parts(t_call& c);
t_word _ni_norv_dtime_from_parts(t_call& c);
t_word _ni_norv_ddatetime_from_parts(t_call& c);
t_word _ni_norv_ddatetime_from_vars(t_call& c);
t_word _ni_norv_ddtadd(t_call& c);
t_word _ni_norv_ddtsub(t_call& c);
t_word _ni_norv_ddt_to_utime(t_call& c);
t_word _ni_norv_dutime_to_dt(t_call& c);
// The date check in a named layout (run-time error 153 for an unknown layout), and the
// rebuild of a date typed in layout "dd/mm/yyyy", "mm/dd/yyyy" or "yyyy/mm/dd" as
// "YYYY-MM-DD" (150 "Blank date.", 151 for another layout, 152 "Invalid date."; an empty
// layout gives "0000-00-00").
bool ni_check_date_valid(std::string_view text, std::string_view layout);
std::string convert_date_to_yyyymmdd(std::string_view text, std::string_view layout);

// Binary values, hex, array information and sorts (binaries.cpp)
t_word _ni_norv_bset_size(t_call& c);
t_word _ni_norv_bclear(t_call& c);
t_word _ni_norv_bsize(t_call& c);
t_word _ni_norv_bset_byte(t_call& c);
t_word _ni_norv_bget_byte(t_call& c);
t_word _ni_norv_bint_to_hex(t_call& c);
t_word _ni_norv_bhex_to_int(t_call& c);
t_word _ni_norv_msort_v_3_3(t_call& c);
t_word _ni_norv_ssort_v_3_3(t_call& c);
t_word _ni_norv_array_index_size(t_call& c);
t_word _ni_norv_array_number_of_dimensions(t_call& c);

// Web requests, CGI parameters and session (web.cpp)
t_word _ni_norv_iconvert_to_html(t_call& c);
t_word _ni_norv_iurlencode(t_call& c);
t_word _ni_norv_iurldecode(t_call& c);
t_word _ni_norv_ijump_to_page(t_call& c);
t_word _ni_norv_iexit_if_search_bot(t_call& c);
t_word _ni_norv_syget_get_parameter(t_call& c);
t_word _ni_norv_syget_post_parameter(t_call& c);
t_word _ni_norv_syget_session_variable(t_call& c);
t_word _ni_norv_syset_session_variable(t_call& c);
t_word _ni_norv_syexit(t_call& c);
t_word _ni_norv_syget_ip_address(t_call& c);
t_word _ni_norv_sylow_res_screen(t_call& c);
t_word _ni_norv_syset_process_background_priority(t_call& c);
t_word _ni_norv_syget_get_parameter_key(t_call& c);
t_word _ni_norv_syget_get_parameter_value(t_call& c);
t_word _ni_norv_syget_get_parameter_count(t_call& c);
t_word _ni_norv_syget_post_parameter_key(t_call& c);
t_word _ni_norv_syget_post_parameter_value(t_call& c);
t_word _ni_norv_syget_post_parameter_count(t_call& c);
// The run's hooks (installed into gmachine_services): the start seeds the random generator,
// frees the file slots and, in a web run with a path, reads the get-and-post file; the end
// writes a web run's session file.
void ni_norv_stdlib_init(const std::string& get_and_post_filename);
void ni_norv_stdlib_exit(const std::string& get_and_post_filename);

// Database (database.cpp)
t_word _ni_norv_norv_mysql_init(t_call& c);
t_word _ni_norv_db_login(t_call& c);
t_word _ni_norv_db_close_connection(t_call& c);
t_word _ni_norv_db_prep_string_for_sql(t_call& c);
t_word _ni_norv_db_run_query(t_call& c);
t_word _ni_norv_db_free_result(t_call& c);
t_word _ni_norv_db_query_has_rows(t_call& c);
t_word _ni_norv_db_query_num_rows(t_call& c);
t_word _ni_norv_db_get_row(t_call& c);
t_word _ni_norv_db_field_is_null(t_call& c);
t_word _ni_norv_db_field_is_in_query(t_call& c);
t_word _ni_norv_db_get_field_string(t_call& c);
t_word _ni_norv_db_get_field_int(t_call& c);
t_word _ni_norv_db_get_field_decimal(t_call& c);
t_word _ni_norv_db_get_field_double(t_call& c);
t_word _ni_norv_db_get_field_bool(t_call& c);
t_word _ni_norv_db_get_field_date(t_call& c);
t_word _ni_norv_db_get_field_time(t_call& c);
t_word _ni_norv_db_get_field_datetime(t_call& c);
// A program run inside the running one starts and ends: it shares the database session, but its
// init, login and close leave the connection of the programs around it as it is (db_session.h).
void db_enter_inner_program();
void db_leave_inner_program();

// PDF documents (pdf.cpp)
t_word _ni_norv_pdf_create(t_call& c);
t_word _ni_norv_pdf_set_font(t_call& c);
t_word _ni_norv_pdf_add_text(t_call& c);
t_word _ni_norv_pdf_add_text_right_align(t_call& c);
t_word _ni_norv_pdf_add_text_center_within_field(t_call& c);
t_word _ni_norv_pdf_add_text2(t_call& c);
t_word _ni_norv_pdf_add_text_wrap(t_call& c);
t_word _ni_norv_pdf_new_page(t_call& c);
t_word _ni_norv_pdf_save_to_file(t_call& c);
t_word _ni_norv_pdf_set_as_portrait(t_call& c);
t_word _ni_norv_pdf_set_as_landscape(t_call& c);
t_word _ni_norv_pdf_get_text_width(t_call& c);
t_word _ni_norv_pdf_free(t_call& c);
t_word _ni_norv_pdf_get_error(t_call& c);
t_word _ni_norv_pdf_clear_error(t_call& c);

// Tree built-ins (trees.cpp)
t_word _ni_norv_c_bst_init(t_call& c);
t_word _ni_norv_bst_get_key(t_call& c);
t_word _ni_norv_bst_get_data_ptr(t_call& c);
t_word _ni_norv_bst_insert_b(t_call& c);
t_word _ni_norv_bst_insert_s(t_call& c);
t_word _ni_norv_bst_search_b(t_call& c);
t_word _ni_norv_bst_search_s(t_call& c);
t_word _ni_norv_bst_key_is_in_tree_b(t_call& c);
t_word _ni_norv_bst_key_is_in_tree_s(t_call& c);
t_word _ni_norv_bst_delete_item_b(t_call& c);
t_word _ni_norv_bst_tree_first_item2(t_call& c);
t_word _ni_norv_bst_tree_next_item2(t_call& c);
t_word _ni_norv_bst_total_items_in_list(t_call& c);
t_word _ni_norv_bst_unique_items_in_list(t_call& c);
t_word _ni_norv_bst_insert_i(t_call& c);
t_word _ni_norv_bst_search_i(t_call& c);
t_word _ni_norv_bst_key_is_in_tree_i(t_call& c);
t_word _ni_norv_bst_delete_item_s(t_call& c);
t_word _ni_norv_bst_delete_item_i(t_call& c);
t_word _ni_norv_bst_free(t_call& c);

// Embedded interpreter (embedded.cpp)
t_word _ni_norv_interpreter_embedded_init(t_call& c);
t_word _ni_norv_interpreter_retrieve_global_variable_string(t_call& c);
t_word _ni_norv_interpreter_retrieve_global_variable_int(t_call& c);
t_word _ni_norv_interpreter_retrieve_global_variable_bool(t_call& c);
t_word _ni_norv_interpreter_retrieve_global_variable_decimal(t_call& c);
t_word _ni_norv_interpreter_retrieve_global_variable_double(t_call& c);
t_word _ni_norv_interpreter_add_global_variable(t_call& c);
t_word _ni_norv_interpreter_run_program(t_call& c);
t_word _ni_norv_set_conditional_compilation_constant(t_call& c);
t_word _ni_norv_set_str_constant(t_call& c);
t_word _ni_norv_clear_string_constant_saves(t_call& c);
t_word _ni_norv_restore_string_constants(t_call& c);
t_word _ni_norv_interpreter_retrieve_runtime_data_ptr(t_call& c);
t_word _ni_norv_interpreter_run_icode(t_call& c);
t_word _ni_norv_interpreter_free_all_system_memory_allocations(t_call& c);
t_word _ni_norv_interpreter_embedded_overall_init(t_call& c);

// State of the library that a run starts afresh: every file slot free with no stream
// (called by the run's start hook).
void reset_file_slots();
// Closes the files the run left open with fclose's check (a write that fails there stops the
// run with the file's name and the system's reason); the run's exit hook calls it.
void close_open_files();

// The open files and the request of a program that runs another inside itself. The inner run
// gets none of them: it starts with every file slot free and no GET, POST or session item, so
// it can neither write to nor close the caller's files, read its request or change its session.
// Giving them back closes what the inner run left open. A slot's path goes with its stream, so
// that the caller's reports name the caller's own files.
struct t_file_slots {
    std::vector<FILE*> files;
    std::vector<int> in_use;
    std::vector<std::string> paths;
};
t_file_slots set_aside_file_slots();
void give_back_file_slots(t_file_slots& saved);
norv::web_exchange::Request set_aside_request();
void give_back_request(norv::web_exchange::Request& saved);

}  // namespace norvi::builtins
