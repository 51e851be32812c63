/* norv.h: the runtime interface of compiled Norv programs.
 *
 * Every generated C file includes this header (after <string.h>); the hand-written runtime
 * includes it too. Valid C17 and C++. It holds the value record `var`, the resizable-array
 * descriptor `rarray`, the link block `dyn_block`, the program-wide globals as the runtime
 * reads them, and the prototypes of the core helpers generated code calls without declaring
 * them. The built-ins of each area are declared in that area's own header.
 */
#ifndef NORV_H
#define NORV_H

#include <stdio.h>
#include <string.h>

#ifdef __cplusplus
extern "C" {
#define NORV_NORETURN [[noreturn]]
#else
#define NORV_NORETURN _Noreturn
#endif

#ifndef __cplusplus
#ifndef true
#define true 1
#endif
#ifndef false
#define false 0
#endif
#endif

typedef long int int_64; /* a Norv int; the same C type as generated code's "long int" */
typedef char int_8;
typedef int int_32;

/* Constants generated code names. */
#define VAR_EMPTY 0
#define VAR_STRING 1
#define VAR_INT 2
#define VAR_DECIMAL 3
#define VAR_DOUBLE 4
#define VAR_BINARY 5
#define VAR_RESIZABLE_ARRAY 6
#define VAR_POINTER 7

#define VAR_CONSTANT_STORAGE 1
#define VAR_DYNAMIC_STORAGE 2
#define VAR_INLINE_STORAGE 3

#define VAR_DECIMAL_SCALE 100
#define MAX_RARRAY_DIMENSIONS 15
#define MAX_ARGC 100
#define MAX_NESTED_FUNCTION_CALLS 100000
#define MAX_FUNCTION_TABLE_ITEMS 10000

/* Bytes of a string record held inside a var; a record of this size or more lives on the heap
 * (127 bytes: 29 characters of 4 bytes after the 8-byte length). */
#define VAR_SHORT_STRING_SIZE 128

/* The value record. Generated code declares each one as a 152-byte character buffer and
 * reaches the fields by casting.
 *
 * States, by var_type:
 *   VAR_EMPTY           nothing held (also after free_curr_mem_1 released a heap record)
 *   VAR_STRING          data.svalue -> string record; storage_type says where it lives:
 *                         VAR_CONSTANT_STORAGE  owned elsewhere (a string constant, a null string,
 *                                               another constant var); shared by copies, never freed
 *                         VAR_DYNAMIC_STORAGE   guarded heap block of alloc_len bytes (or more:
 *                                               0 while _norvsys_borrow_s has it read in place),
 *                                               owned here
 *                         a register of _norvsys_borrow_s: VAR_CONSTANT_STORAGE with alloc_len
 *                                               -1, viewing another var's borrowed block
 *                         VAR_INLINE_STORAGE    record inside short_string, svalue points there
 *   VAR_BINARY          data.bvalue -> binary record (guarded heap block owned here) or NULL
 *   VAR_RESIZABLE_ARRAY data.pvalue -> rarray descriptor, or NULL when never sized
 *   VAR_POINTER         data.pvalue: a link or raw pointer
 *   VAR_INT, VAR_DECIMAL, VAR_DOUBLE: ivalue, dvalue (hundredths), nvalue
 *
 * A string record is an int_64 byte length followed by the characters: one 4-byte cell per
 * character (UTF-8 bytes, zero-padded), or one byte per character in ":ascii_only" mode.
 * A binary record is an int_64 byte length followed by the bytes.
 * Because an inline string points into its own var, a var is never copied bytewise: use
 * copy_var.
 * A var may sit at any address: objects have no end padding, so in an array of {string, bool}
 * (153 bytes) the second element's var starts at byte 153. The record is therefore packed
 * (alignment 1, the same 152 bytes): every access to its fields is alignment-safe, and record
 * lengths, inline ones included, are read and written with memcpy. */
typedef struct __attribute__((packed)) var {
  union {
    int_64 ivalue;
    double nvalue;
    int_64 dvalue;
    char *svalue;
    char *bvalue;
    void *pvalue;
  } data;
  int_64 alloc_len;
  int_8 var_type;
  int_8 storage_type;
  int_8 unused_padding[6];
  char short_string[VAR_SHORT_STRING_SIZE];
} var;

/* Descriptor of a resizable array (a guarded heap block). The element (i0, i1, ...) is at
 * datap + (i0 + i1*s0 + i2*s0*s1 + ...) * sizeof_array_element: the first index varies
 * fastest. Elements of sizeof(var) bytes are var records; any other size is plain bytes. */
typedef struct rarray {
  char *datap;
  int number_of_dimensions;
  int sizeof_array_element;
  int_64 total_size;
  int_64 index_size[MAX_RARRAY_DIMENSIONS];
} rarray;

/* The block a link points to. status: 1 live, 2 released (data_ptr NULL then; the block
 * itself stays so that a stale copy of the link is recognised), anything else corrupt. */
typedef struct dyn_block {
  char *data_ptr;
  char status;
  char *type_map;
  int_64 block_size;
} dyn_block;

#ifdef __cplusplus
static_assert(sizeof(var) == 152, "var is exactly 152 bytes");
#else
_Static_assert(sizeof(var) == 152, "var is exactly 152 bytes");
#endif

/* Numbers, bools and links inside objects lie at any address too ({bool, float} puts the float
 * at byte 1, and an array of {int, bool} its second int at byte 9). Generated code reads and
 * writes every such value, and the parameters that may point at one, through these spellings
 * of alignment 1, which on x86-64 compile to the same moves as the aligned ones. */
typedef long int __attribute__((aligned(1))) _norvsys_unaligned_long;
typedef int __attribute__((aligned(1))) _norvsys_unaligned_int;
typedef short int __attribute__((aligned(1))) _norvsys_unaligned_short;
typedef float __attribute__((aligned(1))) _norvsys_unaligned_float;
typedef double __attribute__((aligned(1))) _norvsys_unaligned_double;
typedef long double __attribute__((aligned(1))) _norvsys_unaligned_long_double;
typedef char *__attribute__((aligned(1))) _norvsys_unaligned_link;

/* Program-wide globals. Generated code defines them (common symbols, one per program); the
 * runtime only reads them, except the call level that the call-depth check watches. */
extern int is_web_page;
extern char *get_and_post_filename;
extern char *redirect_filename;
extern int show_large_strings_warnings;
extern char *_norvsys_err_source_file_id_txt[MAX_NESTED_FUNCTION_CALLS];
extern char *_norvsys_err_function_name[MAX_NESTED_FUNCTION_CALLS];
extern int _norvsys_call_level;
extern int _norvsys_num_function_table_items;
extern char *_norvsys_function_table_name[MAX_FUNCTION_TABLE_ITEMS];
extern long int (*_norvsys_function_table_ptr[MAX_FUNCTION_TABLE_ITEMS])();
extern char u32_empty_string[200];
extern char u32_null_date[200];
extern char u32_null_time[200];
extern char u32_null_datetime[200];
extern int _norvsys_ascii_only;     /* 1 under ":ascii_only": one byte per character */
extern int _norvsys_bytes_per_char; /* 4, or 1 under ":ascii_only" */

/* The operand stack op_setsize_1 reads: the top of a stack of 152-byte slots. */
extern char *sp;

/* ---- Values, string records and the guarded heap ---- */

void _norvsys_var_set_s_u32(var *vptr, const char *s, int src_is_constant_string,
                            const char *source_file_id_txt);
void _norvsys_var_set_s(var *vptr, const char *s, const char *source_file_id_txt);
void _norvsys_var_set_s_as_constant(var *vptr, const char *source_file_id_txt);
void copy_var(var *vptr_dest, const var *vptr_src, const char *source_file_id_txt);
void copy_var_no_debug(var *vptr_dest, const var *vptr_src);
void var_set_b(var *vptr, const var *vptr_src, const char *source_file_id_txt);
void var_set_b_2(var *vptr, const char *bits, int num_bytes, const char *source_file_id_txt);
void var_clear_b(var *vptr, const char *source_file_id_txt);
void var_set_p(var *vptr, void *ptr, const char *source_file_id_txt);
void free_curr_mem_1(var *vptr, const char *source_file_id_txt);
void var_check_s(const var *vptr, const char *source_file_id_txt);
int isset(const var *vptr);
int get_var_type(const void *vptr);
void set_var_type(void *vptr, int var_type);
void str_u8_to_u32(char *dest, const char *src);
void str_u32_to_u8(char *dest, const char *src, int dest_size);
int_64 str_u32_length(const char *str);
int str_u32_cmp(const char *str1, const char *str2, const char *source_file_id_txt);
int str_u32_eq(const char *str1, const char *str2, const char *source_file_id_txt);
/* The string record of a var that a comparison reads: a var that holds none (a text never given
 * a value, as in a block `new` made) stops with the error of var_check_s. */
char *_norvsys_string_record(const var *vptr, const char *source_file_id_txt);
void *_malloc(int_64 size);
void *_malloc_initialised(int_64 size);
void _free(void *ptr);
/* `new`: a live link block (status 1, the type map and size given) whose data_ptr is a
 * zero-filled guarded block of `size` bytes; the link is the link block's address. */
char *_norvsys_new_object(int_64 size, const char *type_map);

/* ---- Run-time errors, start-up and exit ---- */

NORV_NORETURN void runtime_error(const char *source_file_id_txt, int error_number,
                                 const char *text, const char *extra_text);
void x4_warning_only(const char *source_file_id_txt, int error_number, const char *text,
                     const char *extra_text);
/* The first call of a web page's main(): the page lets go of what it inherited of its server
 * and takes its time limit (core/page_process.h), before its tables are set up. */
void norv_page_start(int argc, char *argv[]);
void norv_stdlib_init(char *get_and_post_filename);
void norv_stdlib_exit(char *get_and_post_filename);
NORV_NORETURN void _norv_syexit(long int exit_code, char *_norvsys_source_file_id_txt);
/* The execution profile of a program compiled with :ep, written whole after its main function
 * returns: the open gives the stream the profile is written to, the close puts the file in place.
 * A file that cannot be made or written is reported with the system's reason, and the program
 * ends with status 1. */
FILE *_norvsys_open_exec_profile(const char *name);
void _norvsys_close_exec_profile(const char *name);
NORV_NORETURN void _norv_sydump_call_stack(int ic_ptr, char *_norvsys_source_file_id_txt);
/* Called by a function prologue after it raised _norvsys_call_level: ends the program with
 * run-time error 1160 when the trace has no room left for a further call, or when the C stack
 * is nearly used up. */
void _norvsys_check_call_level(char *source_file_id_txt);
/* Called on entry to a function whose locals are too large for the margin of that check, before
 * its frame is taken: ends the program with run-time error 1160 when frame_bytes would reach
 * into the margin, while the stack still has room for the report. */
void _norvsys_check_frame_room(long int frame_bytes, char *source_file_id_txt);

/* ---- Expression helpers ---- */

long int *_norvsys_set_register_i(long int *iptr, long int x);
char *_norvsys_set_register_b(char *iptr, char x);
long int *_norvsys_set_register_d(long int *dptr, long int x);
double *_norvsys_set_register_n(double *nptr, double x);
long double *_norvsys_set_register_ld(long double *ldptr, long double x);
char **_norvsys_set_register_p(char **sstr, char *str);
char *_norvsys_set_register_s(char *sstr, char *str, const char *source_file_id_txt);
char *_norvsys_set_register_s_no_debug(char *sstr, char *str);

long int _norvsys_xor(long int x1, long int x2);

char *str_concat(char *vptr3, const char *source_file_id_txt, int num_items, ...);
char *str_concat_no_debug(char *vptr3, int num_items, ...);
void _norvsys_str_append(char *str1, char *str2, const char *source_file_id_txt);
/* `t = x & a & ...` with x a text in storage (`t[i] = t[i] & f()`): _norvsys_borrow_s makes
 * the register reg read x's heap record in place (x keeps it, and neither writes into it nor
 * frees it until the statement ends), or a copy of a short or constant x; _norvsys_append_store
 * then appends its `count` texts to t where t still holds that record and nothing else reads
 * it, so that a text built by repeated appends costs linear time, and otherwise stores x's text
 * followed by them into t. */
char *_norvsys_borrow_s(char *reg, char *x, const char *source_file_id_txt);
void _norvsys_append_store(char *target, char *reg, const char *source_file_id_txt, int checked, int count, ...);

long int _norvsys_decimal_div(long int x1, long int x2, const char *source_file_id_txt);
float _norvsys_div_check_0_float(float x1, float x2, const char *source_file_id_txt);
double _norvsys_div_check_0_double(double x1, double x2, const char *source_file_id_txt);
long double _norvsys_div_check_0_long_double(long double x1, long double x2,
                                             const char *source_file_id_txt);
char _norvsys_div_check_0_byte(char x1, char x2, const char *source_file_id_txt);
short int _norvsys_div_check_0_short_int(short int x1, short int x2,
                                         const char *source_file_id_txt);
int _norvsys_div_check_0_medium_int(int x1, int x2, const char *source_file_id_txt);
long int _norvsys_div_check_0_int(long int x1, long int x2, const char *source_file_id_txt);

long int _norvsys_decimal_mult(long int x1, long int x2);
long int _norvsys_decimal_pow(long int x1, long int x2, const char *source_file_id_txt);
long int _norvsys_int_pow(long int x1, long int x2, const char *source_file_id_txt);
double _norvsys_double_pow(double x1, double x2, const char *source_file_id_txt);
long double _norvsys_long_double_pow(long double x1, long double x2,
                                     const char *source_file_id_txt);

long int _norvsys_conv_int_to_decimal(long int x);
long int _norvsys_conv_decimal_to_int(long int x);
double _norvsys_conv_decimal_to_double(long int x);
long double _norvsys_conv_decimal_to_long_double(long int x);
long int _norvsys_conv_double_to_decimal(double x);
long int _norvsys_conv_long_double_to_decimal(long double x);
long int _norvsys_conv_double_to_int(double x);
long int _norvsys_conv_long_double_to_int(long double x);

char *_norvsys_conv_int_to_string(char *str, long int x);
char *_norvsys_conv_medium_int_to_string(char *str, int x);
char *_norvsys_conv_short_int_to_string(char *str, short int x);
char *_norvsys_conv_byte_to_string(char *str, char x);
char *_norvsys_conv_decimal_to_string(char *str, long int x);
char *_norvsys_conv_float_to_string(char *str, float x);
char *_norvsys_conv_double_to_string(char *str, double x);
char *_norvsys_conv_long_double_to_string(char *str, long double x);
char *_norvsys_conv_bool_to_string(char *str, long int x);
char *_norvsys_conv_link_to_string(char *str, char *x);
char *_norvsys_conv_binary_to_string(char *str, char *vptr);
/* b1 = b2 of two binary vars: the same bytes; a binary that never had bytes has none. */
int _norvsys_binary_eq(const char *vptr1, const char *vptr2);

void trim_trailing_zeros(char *s);
char *_norv_conv_to_latin_text(char *result, char *vptr, char *_norvsys_source_file_id_txt);
unsigned char dec_to_hex_1_nibble2(unsigned char i);

/* ---- Resizable arrays and links ---- */

char *_norvsys_check_link(char *ptr, const char *required_type_map,
                          const char *source_file_id_txt);
char *_norvsys_check_link_no_checks(char *ptr);
void _norvsys_check_link_type(const char *function_name, const char *required_type_map,
                              const char *actual_type_map, const char *source_file_id_txt);
long int _norvsys_array_bounds_check(int index_number, long int max_size, long int curr_size,
                                     const char *source_file_id_txt);
char *rarray_deref(char **result, char *sp, const char *source_file_id_txt,
                   int number_dimensions, ...);
char *rarray_deref_no_debug(char **result, char *sp, int number_dimensions, ...);
char *rarray_norv_pos(rarray *rarray_ptr, const int_64 *curr_item);
void rarray_cp_item(rarray *rarray_ptr, rarray *rarray_prev, int_64 *curr_item, int sizeof2,
                    const char *source_file_id_txt);
/* A new descriptor of `number_dimensions` dimensions of the sizes given, each element
 * `element_size` bytes, with zero-filled storage. Errors 1091 (too many dimensions) and 1092
 * (a negative size); a shape whose bytes overflow, cannot be recorded or are refused by the
 * system stops with "Out of heap space" before anything is allocated or written. */
rarray *_norvsys_new_rarray(int number_dimensions, const long int *index_size, int_64 element_size,
                            const char *source_file_id_txt);
/* _norvsys_new_rarray for the var at vptr: a list growing from a shorter one gets room past
 * its size (zero bytes, no element's), so that growing one element at a time stays linear. */
rarray *_norvsys_new_rarray_for(char *vptr, int number_dimensions, const long int *index_size,
                                int_64 element_size, const char *source_file_id_txt);
/* Resizes the list (one dimension) in the var at vptr within its storage where it has room:
 * 1 when it grew, the new elements' bytes [*from, *to) zero, for the caller to initialise; 2
 * when it shrank, the cut elements' bytes [*from, *to), for the caller to free; 0 when the
 * shape needs new storage (the array untouched). The shape's errors come first, as in
 * _norvsys_new_rarray, then 1167 for an element held by a running call. */
int _norvsys_resize_in_place(char *vptr, int number_dimensions, const long int *index_size, int_64 element_size,
                             int_64 *from, int_64 *to, const char *source_file_id_txt);
char *op_setsize_1(int sizeof2, int_64 element_size, rarray **rarray_ptr2,
                   const char *source_file_id_txt);
/* Installs a new descriptor in the var; the elements of the previous array that lie inside
 * the new one move over, and the previous descriptor and storage are released. */
void op_setsize_2(char *vptr, rarray *rarray_ptr, int sizeof2, int_64 element_size,
                  const char *source_file_id_txt);

/* Addresses inside storage that a call could free or move (the elements of a resizable array,
 * at any depth, and the block of a linked object) that calls still running received by
 * reference or by address (a `ref r[i]` or `ref g..n` argument, an element or member object,
 * the object of a member call on one), and the positions array a running gsort fills. A call
 * that passes one takes _norvsys_hold_ref of it and puts the count back when it returns.
 * Releasing storage that holds such an address would leave the callee writing into freed
 * memory: before generated code resizes, replaces or frees array storage it calls
 * _norvsys_check_held_refs (when the count is not 0), which stops with run-time error 1167,
 * and before it frees a linked object _norvsys_check_held_link, which stops with 1168, when a
 * held address lies in the block. */
extern int _norvsys_held_ref_count;
/* The held addresses, _norvsys_held_ref_count of them live in room for _norvsys_held_refs_room. */
extern char **_norvsys_held_refs;
extern int _norvsys_held_refs_room;
char *_norvsys_hold_ref(char *address);
void _norvsys_check_held_refs(const char *block, int_64 size, const char *source_file_id_txt);
void _norvsys_check_held_link(const char *block, int_64 size, const char *source_file_id_txt);

/* ---- Fast paths for generated C ----
 * The helpers that generated code calls in its innermost loops, as inline functions under the
 * exported names: the common case is decided here and everything else (every error report)
 * goes to the exported function, so behaviour is unchanged and objects built without these
 * macros still link. Only C sees them; NORV_NO_INLINE_HELPERS turns them off. */
#if !defined(__cplusplus) && !defined(NORV_NO_INLINE_HELPERS)
static inline long int *_norvsys_set_register_i_fast(long int *iptr, long int x)
{
  *iptr = x;
  return iptr;
}
#define _norvsys_set_register_i(iptr, x) _norvsys_set_register_i_fast((iptr), (x))

static inline double *_norvsys_set_register_n_fast(double *nptr, double x)
{
  *nptr = x;
  return nptr;
}
#define _norvsys_set_register_n(nptr, x) _norvsys_set_register_n_fast((nptr), (x))

static inline long int *_norvsys_set_register_d_fast(long int *dptr, long int x)
{
  *dptr = x;
  return dptr;
}
#define _norvsys_set_register_d(dptr, x) _norvsys_set_register_d_fast((dptr), (x))

static inline char **_norvsys_set_register_p_fast(char **sstr, char *str)
{
  *sstr = str;
  return sstr;
}
#define _norvsys_set_register_p(sstr, str) _norvsys_set_register_p_fast((sstr), (str))

/* A call that passes an array element by reference (a swap in a sort) holds it in the table's
 * room; only a full table goes to the runtime, which grows it. */
static inline char *_norvsys_hold_ref_fast(char *address)
{
  if (__builtin_expect(_norvsys_held_ref_count < _norvsys_held_refs_room, 1)) {
    _norvsys_held_refs[_norvsys_held_ref_count++] = address;
    return address;
  }
  return (_norvsys_hold_ref)(address);
}
#define _norvsys_hold_ref(address) _norvsys_hold_ref_fast((address))

/* A shared record (a string constant, a null text) stored into a var that holds a text without
 * a heap record: the record is taken over, nothing is released. Every start of a text local or
 * text result is such a store. */
static inline void _norvsys_var_set_s_u32_fast(var *vptr, const char *s, int src_is_constant_string,
                                               const char *source_file_id_txt)
{
  if (__builtin_expect(src_is_constant_string && s != 0 && vptr->var_type == VAR_STRING &&
                           vptr->storage_type != VAR_DYNAMIC_STORAGE,
                       1)) {
    vptr->data.svalue = (char *)s;
    vptr->storage_type = VAR_CONSTANT_STORAGE;
    return;
  }
  (_norvsys_var_set_s_u32)(vptr, s, src_is_constant_string, source_file_id_txt);
}
#define _norvsys_var_set_s_u32(vptr, s, c, id) _norvsys_var_set_s_u32_fast((vptr), (s), (c), (id))

/* The lowest stack address the exported call-depth check allows, once it has run; until then
 * the largest address, so that every check goes to the exported function. */
extern unsigned long _norvsys_stack_floor_seen;

/* Where the calling function's stack ends. The stack pointer itself where it can be read
 * in one instruction: the frame address would make gcc keep a frame pointer in every
 * generated function for this one comparison. */
static inline unsigned long _norvsys_stack_position(void)
{
#if defined(__x86_64__)
  unsigned long position;
  __asm__("mov %%rsp, %0" : "=r"(position));
  return position;
#else
  return (unsigned long)__builtin_frame_address(0);
#endif
}

/* The call-depth check every prologue makes once it raised the level: the exported function
 * decides whenever the level reaches the end of the trace or the stack lies below the floor. */
static inline void _norvsys_check_call_level_fast(char *source_file_id_txt)
{
  if (__builtin_expect(_norvsys_call_level >= MAX_NESTED_FUNCTION_CALLS ||
                           _norvsys_stack_position() < _norvsys_stack_floor_seen,
                       0))
    (_norvsys_check_call_level)(source_file_id_txt);
}
#define _norvsys_check_call_level(id) _norvsys_check_call_level_fast((id))

/* A live block of the required type map: the same map constant, as a module passes it. */
static inline char *_norvsys_check_link_fast(char *ptr, const char *required_type_map,
                                             const char *source_file_id_txt)
{
  const dyn_block *block = (const dyn_block *)ptr;
  /* A value above the user address range (a tree's or node's handle) is no block: refused
   * before it is read, at the cost of the null test's own compare. */
  if (__builtin_expect((long) ptr > 0 && block->status == 1 && block->data_ptr != 0 &&
                           block->type_map == required_type_map, 1))
    return block->data_ptr;
  return (_norvsys_check_link)(ptr, required_type_map, source_file_id_txt);
}
#define _norvsys_check_link(ptr, map, id) _norvsys_check_link_fast((ptr), (map), (id))

static inline char *_norvsys_check_link_no_checks_fast(char *ptr)
{
  return ((const dyn_block *)ptr)->data_ptr;
}
#define _norvsys_check_link_no_checks(ptr) _norvsys_check_link_no_checks_fast((ptr))

static inline char *_norvsys_string_record_fast(const var *vptr, const char *source_file_id_txt)
{
  if (__builtin_expect(vptr->var_type == VAR_STRING && vptr->data.svalue != 0, 1)) return vptr->data.svalue;
  return (_norvsys_string_record)(vptr, source_file_id_txt);
}
#define _norvsys_string_record(vptr, id) _norvsys_string_record_fast((vptr), (id))

/* Quotients by a divisor that is neither 0 (run-time error 105) nor, for integers, -1 (the
 * most negative value wraps): everything else is the plain C division. */
#define NORV_DIV_FAST_(name, type, plain)                                                     \
  static inline type name##_fast(type x1, type x2, const char *source_file_id_txt)            \
  {                                                                                           \
    if (__builtin_expect(plain, 1))                                                           \
      return (type)(x1 / x2);                                                                 \
    return (name)(x1, x2, source_file_id_txt);                                                \
  }
NORV_DIV_FAST_(_norvsys_div_check_0_float, float, x2 != 0.0f)
NORV_DIV_FAST_(_norvsys_div_check_0_double, double, x2 != 0.0)
NORV_DIV_FAST_(_norvsys_div_check_0_long_double, long double, x2 != 0.0L)
NORV_DIV_FAST_(_norvsys_div_check_0_short_int, short int, x2 != 0 && x2 != -1)
NORV_DIV_FAST_(_norvsys_div_check_0_medium_int, int, x2 != 0 && x2 != -1)
NORV_DIV_FAST_(_norvsys_div_check_0_int, long int, x2 != 0 && x2 != -1)
#undef NORV_DIV_FAST_
#define _norvsys_div_check_0_float(x1, x2, id) _norvsys_div_check_0_float_fast((x1), (x2), (id))
#define _norvsys_div_check_0_double(x1, x2, id) _norvsys_div_check_0_double_fast((x1), (x2), (id))
#define _norvsys_div_check_0_long_double(x1, x2, id)                                          \
  _norvsys_div_check_0_long_double_fast((x1), (x2), (id))
#define _norvsys_div_check_0_short_int(x1, x2, id)                                            \
  _norvsys_div_check_0_short_int_fast((x1), (x2), (id))
#define _norvsys_div_check_0_medium_int(x1, x2, id)                                           \
  _norvsys_div_check_0_medium_int_fast((x1), (x2), (id))
#define _norvsys_div_check_0_int(x1, x2, id) _norvsys_div_check_0_int_fast((x1), (x2), (id))

/* A product of hundredths back to hundredths, to the nearest one with a tie going up: the
 * magnitude rounded up from its half (from just above it when the product is negative, so that
 * -62.5 hundredths gives -62) and the sign put back. Unsigned, so that the division is one
 * multiplication and a shift, and a product gcc knows is not negative needs no sign work at
 * all. The runtime's _norvsys_decimal_mult holds the same rule for every product. */
static inline long int _norvsys_decimal_mult_fast(long int x1, long int x2)
{
  long int p;
  if (__builtin_expect(!__builtin_mul_overflow(x1, x2, &p), 1)) {
    unsigned long magnitude = p < 0 ? 0UL - (unsigned long)p : (unsigned long)p;
    unsigned long q = (magnitude + VAR_DECIMAL_SCALE / 2 - (p < 0)) / VAR_DECIMAL_SCALE;
    return p < 0 ? -(long int)q : (long int)q;
  }
  return (_norvsys_decimal_mult)(x1, x2);
}
#define _norvsys_decimal_mult(x1, x2) _norvsys_decimal_mult_fast((x1), (x2))

static inline long int _norvsys_conv_int_to_decimal_fast(long int x)
{
  return (long int)((unsigned long)x * VAR_DECIMAL_SCALE);
}
#define _norvsys_conv_int_to_decimal(x) _norvsys_conv_int_to_decimal_fast((x))

/* A float, double or long double where an integer is wanted: truncated toward zero, and beyond
 * the int range the nearer limit (NaN 0), where a C cast would be undefined. A value in range
 * is the plain cast; the others go to the runtime, which holds the rule. */
static inline long int _norvsys_conv_double_to_int_fast(double x)
{
  if (__builtin_expect(x >= -9223372036854775808.0 && x < 9223372036854775808.0, 1))
    return (long int)x;
  return (_norvsys_conv_double_to_int)(x);
}
#define _norvsys_conv_double_to_int(x) _norvsys_conv_double_to_int_fast((x))

static inline long int _norvsys_conv_long_double_to_int_fast(long double x)
{
  if (__builtin_expect(x >= -9223372036854775808.0L && x < 9223372036854775808.0L, 1))
    return (long int)x;
  return (_norvsys_conv_long_double_to_int)(x);
}
#define _norvsys_conv_long_double_to_int(x) _norvsys_conv_long_double_to_int_fast((x))

/* Every one-index access the fast path below declines is an error (not an array, no
 * descriptor, other dimensions, index out of range): the exported function reports it and
 * never comes back. Saying so lets gcc keep the descriptor's fields in registers across a loop
 * of reads, where a call that might return would force them to be read again each time. */
NORV_NORETURN static inline __attribute__((cold)) void
_norvsys_rarray_deref_1_fails(char *sp, const char *source_file_id_txt, long int i0)
{
  char *unused;
  (rarray_deref)(&unused, sp, source_file_id_txt, 1, i0);
  __builtin_unreachable();
}

/* One index into a one-dimensional array in range; any other case reports through the
 * exported function. */
static inline char *_norvsys_rarray_deref_1(char **result, char *sp, const char *source_file_id_txt,
                                            int number_dimensions, long int i0)
{
  const var *v = (const var *)sp;
  const rarray *r = (const rarray *)v->data.pvalue;
  if (__builtin_expect(number_dimensions != 1, 0))
    return (rarray_deref)(result, sp, source_file_id_txt, number_dimensions, i0);
  if (__builtin_expect(v->var_type != VAR_RESIZABLE_ARRAY || r == 0 || r->number_of_dimensions != 1 ||
                           (unsigned long)i0 >= (unsigned long)r->index_size[0], 0))
    _norvsys_rarray_deref_1_fails(sp, source_file_id_txt, i0);
  return *result = r->datap + i0 * r->sizeof_array_element;
}

static inline char *_norvsys_rarray_deref_no_debug_1(char **result, char *sp, int number_dimensions,
                                                     long int i0)
{
  const rarray *r = (const rarray *)((const var *)sp)->data.pvalue;
  (void)number_dimensions;
  return *result = r->datap + i0 * r->sizeof_array_element;
}

/* The fast path is chosen by the number of indexes after the fixed arguments. */
#define NORV_PICK_BY_COUNT_(a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12, a13, a14, a15, name, ...) name
#define rarray_deref(result, sp, id, n, ...)                                                         \
  NORV_PICK_BY_COUNT_(__VA_ARGS__, (rarray_deref), (rarray_deref), (rarray_deref), (rarray_deref),      \
                      (rarray_deref), (rarray_deref), (rarray_deref), (rarray_deref), (rarray_deref),   \
                      (rarray_deref), (rarray_deref), (rarray_deref), (rarray_deref), (rarray_deref),   \
                      _norvsys_rarray_deref_1, ~)(result, sp, id, n, __VA_ARGS__)
#define rarray_deref_no_debug(result, sp, n, ...)                                                     \
  NORV_PICK_BY_COUNT_(__VA_ARGS__, (rarray_deref_no_debug), (rarray_deref_no_debug),                   \
                      (rarray_deref_no_debug), (rarray_deref_no_debug), (rarray_deref_no_debug),        \
                      (rarray_deref_no_debug), (rarray_deref_no_debug), (rarray_deref_no_debug),        \
                      (rarray_deref_no_debug), (rarray_deref_no_debug), (rarray_deref_no_debug),        \
                      (rarray_deref_no_debug), (rarray_deref_no_debug), (rarray_deref_no_debug),        \
                      _norvsys_rarray_deref_no_debug_1, ~)(result, sp, n, __VA_ARGS__)

#endif /* fast paths */

#ifdef __cplusplus
}
#endif

#endif /* NORV_H */
