// setsize: gives a resizable array a new shape. A list (one dimension) whose storage has room is
// resized where it lies: its new elements are initialised, or its cut ones freed. Otherwise the
// emitted block builds a new descriptor (with room past the size where a list grows),
// initialises every element by its type, carries over the elements that both shapes share (same
// number of dimensions only: their texts copied, their resizable arrays moved whole, so that a
// running call holding an address inside one keeps it), frees the old elements and storage, and
// stores the descriptor.
#include "stat_internal.h"

namespace norvc {
namespace {

// MAX_RARRAY_DIMENSIONS: the descriptor's index_size array has this many entries, and an array
// has at most one fewer dimensions.
constexpr size_t kMaxRarrayDimensions = 15;

struct Block {
    std::string text;
    void line(const std::string &l) { text += l + "\n"; }
};

// The generator's code for one element at p register `reg`, or "" when the type needs none.
std::string element_code(Compile &c, int64_t fn, const std::string &kind, const std::string &element_type, int64 p1,
                         int64 p2) {
    std::string code;
    int64 pending = 0;
    if (kind == "move")
        copy_data_type(c, fn, element_type, p1, p2, code, pending, CopyInto::moved_values);
    else if (kind == "free")
        free_data_type(c, element_type, p1, code, pending);
    else
        init_data_type(c, element_type, p1, code, pending);
    return code;
}

// The program's own texts (the array and the sizes) are taken before the block's locals can hide
// its variables; sizes past the descriptor's room are never stored, the runtime's dimension check
// stops first. Where a size runs a call that could free or move the storage the array lies in
// (`setsize recs[1].v<grow()>`), the sizes come first and the array is located after them.
void header(Block &b, const std::string &array, int64 element_size, const std::vector<std::string> &sizes,
            const std::string &src, bool sizes_first) {
    b.line("{");
    if (!sizes_first) b.line("char *_norvsys_resized = (char *) (" + array + ");");
    b.line("long int _norvsys_sizes[MAX_RARRAY_DIMENSIONS];");
    b.line("int _norvsys_size_count = 0;");
    for (size_t i = 0; i < sizes.size() && i < kMaxRarrayDimensions; i++)
        b.line("_norvsys_sizes[_norvsys_size_count++] = " + sizes[i] + ";");
    if (sizes_first) b.line("char *_norvsys_resized = (char *) (" + array + ");");
    b.line("{");
    b.line("char *vptr2 = _norvsys_resized;");
    b.line("long int element_size = " + to_dec(element_size) + ";");
    b.line("long int index_size[MAX_RARRAY_DIMENSIONS];");
    b.line("int number_dimensions = 0;");
    b.line("char *source_file_id_txt = " + src + ";");
    b.line("while (number_dimensions < _norvsys_size_count)");
    b.line("{");
    b.line("index_size[number_dimensions] = _norvsys_sizes[number_dimensions];");
    b.line("number_dimensions++;");
    b.line("}");
    b.line("rarray *rarray_ptr;");
    b.line("rarray *rarray_prev;");
    b.line("int_64 num_items[ MAX_RARRAY_DIMENSIONS ];");
    b.line("int_64 curr_item[ MAX_RARRAY_DIMENSIONS ];");
    b.line("int curr_item_indx;");
    // Byte offsets into the storage as well as dimension numbers: storage can pass 2 GB.
    b.line("int_64 i;");
    b.line("int common_part;");
    b.line("int_64 _norvsys_from, _norvsys_to;");
}

// The loop that runs `code` on each element whose bytes lie in [from, to) of the storage at
// `datap`, its address in p register text p1; nothing where the type needs no code.
void each_element(Block &b, const std::string &p1, const std::string &from, const std::string &to,
                  const std::string &datap, const std::string &code) {
    if (code.empty()) return;
    b.line("for (i = " + from + "; i < " + to + "; i += element_size)");
    b.line("{");
    b.line(p1 + " = " + datap + " + i;");
    b.line(code);
    b.line("}");
}

// The runtime checks the shape (1091, 1092) and that its bytes can be had, and hands back a
// descriptor with zero-filled storage; a shape whose size does not fit stops there, before the
// array or anything else is touched.
void new_descriptor(Block &b, const std::string &p1, const std::string &init_code) {
    b.line("rarray_ptr = _norvsys_new_rarray_for( vptr2, number_dimensions, index_size, element_size, "
           "source_file_id_txt );");
    each_element(b, p1, "0", "rarray_ptr->total_size", "rarray_ptr->datap", init_code);
}

// The carrying over of the elements both shapes share, walking from the highest common index
// tuple down with the last index varying fastest. A common extent of 0 carries nothing.
void copy_common_part(Block &b, const std::string &p1, const std::string &p2, const std::string &copy_code) {
    b.line("if (rarray_ptr->number_of_dimensions == rarray_prev->number_of_dimensions)");
    b.line("{");
    b.line("common_part = 1;");
    b.line("for (i=0; i < rarray_ptr->number_of_dimensions; i++)");
    b.line("{");
    b.line("if (rarray_ptr->index_size[i] > rarray_prev->index_size[i])");
    b.line("{");
    b.line("num_items[i] = rarray_prev->index_size[i] - 1;");
    b.line("curr_item[i] = rarray_prev->index_size[i] - 1;");
    b.line("}");
    b.line("else");
    b.line("{");
    b.line("num_items[i] = rarray_ptr->index_size[i] - 1;");
    b.line("curr_item[i] = rarray_ptr->index_size[i] - 1;");
    b.line("}");
    b.line("if (num_items[i] < 0)");
    b.line("\tcommon_part = 0;");
    b.line("}");
    b.line("curr_item_indx = rarray_ptr->number_of_dimensions - 1;");
    b.line("while (common_part && curr_item[0] >= 0)");
    b.line("{");
    b.line(p2 + " = rarray_norv_pos( rarray_prev, curr_item );");
    b.line(p1 + " = rarray_norv_pos( rarray_ptr, curr_item );");
    b.line(copy_code);
    b.line("curr_item[curr_item_indx]--;");
    b.line("while (curr_item_indx > 0 && curr_item[curr_item_indx] < 0)");
    b.line("{");
    b.line("curr_item_indx--;");
    b.line("curr_item[curr_item_indx]--;");
    b.line("}");
    b.line("curr_item_indx++;");
    b.line("while (curr_item_indx < rarray_ptr->number_of_dimensions)");
    b.line("{");
    b.line("curr_item[curr_item_indx] = num_items[curr_item_indx];");
    b.line("curr_item_indx++;");
    b.line("}");
    b.line("curr_item_indx = rarray_ptr->number_of_dimensions - 1;");
    b.line("}");
    b.line("}");
}

// A list resized within its storage: the new elements initialised, or the cut ones freed; the
// elements kept stay where they are. Anything else gets new storage.
void resize_in_place(Block &b, const std::string &p1, const std::string &init_code, const std::string &free_code) {
    b.line("switch (_norvsys_resize_in_place( vptr2, number_dimensions, index_size, element_size, &_norvsys_from, "
           "&_norvsys_to, source_file_id_txt ))");
    b.line("{");
    for (int kind = 1; kind <= 2; kind++) {
        const std::string &code = kind == 1 ? init_code : free_code;
        b.line("case " + std::to_string(kind) + ":");
        each_element(b, p1, "_norvsys_from", "_norvsys_to", "((rarray *) ((var *) vptr2)->data.pvalue)->datap", code);
        b.line("break;");
    }
    b.line("default:");
}

void release_old_array(Block &b, const std::string &p1, const std::string &free_code) {
    each_element(b, p1, "0", "rarray_prev->total_size", "rarray_prev->datap", free_code);
    b.line("_free( rarray_prev->datap );");
    b.line("_free( rarray_prev );");
}

}  // namespace

// setsize_stat = "setsize" reference "<" num_expr { "," num_expr } ">" ";"
void parse_setsize_statement(Compile &c, int64_t fn) {
    next_token(c);
    if (cur_tok(c) != norv::TOK_NAME) {
        syntax_error(c, 276, "Expected a 'resizable array' variable name.");
        return;
    }
    std::string array;
    std::string type1 = parse_variable_reference(c, fn, array);
    std::string underlying;
    if (is_user_defined_type(c, type1, underlying)) type1 = underlying;
    bool resizable = is_resizable_array_type(c, type1);
    if (!resizable) semantic_error(c, 338, "Expected a resizable array type, type: " + type1);
    check_for_expected_token(c, norv::TOK_LT, 277, "Expected '<'");
    next_token(c);
    std::string element_type = resizable ? array_element_type(c, type1) : kw(c, norv::TOK_INT);
    int64 element_size = get_type_total_size(c, element_type);
    std::vector<std::string> sizes;
    const int64_t calls_before = c.stat.intervening_calls;
    for (;;) {
        std::string size;
        bool is_an_expression = false;
        std::string size_type = parse_num_expr(c, fn, is_an_expression, size);
        if (!is_int_type(c, size_type))
            semantic_error(c, 280, "Expected an 'int' expression for the index size of a resizable array.");
        sizes.push_back(size);
        if (cur_tok(c) != norv::TOK_COMMA) break;
        next_token(c);
    }
    check_for_expected_token(c, norv::TOK_GT, 278, "Expected '>'");
    int64 p1 = alloc_register_p(c);
    int64 p2 = alloc_register_p(c);
    std::string r1 = reg_name("p", p1);
    std::string r2 = reg_name("p", p2);
    bool numeric = is_numeric_type(c, element_type) || is_type(c, element_type, norv::TOK_BOOL);
    Block b;
    header(b, array, element_size, sizes, quoted_src(c),
           c.stat.intervening_calls != calls_before && reaches_storage(array));
    const std::string free_code = numeric ? "" : element_code(c, fn, "free", element_type, p1, p2);
    resize_in_place(b, r1, element_code(c, fn, "init", element_type, p1, p2), free_code);
    new_descriptor(b, r1, element_code(c, fn, "init", element_type, p1, p2));
    b.line("if (((var *) vptr2)->var_type == VAR_RESIZABLE_ARRAY)");
    b.line("{");
    b.line("rarray_prev = ((var *) vptr2)->data.pvalue;");
    b.line(held_refs_check("rarray_prev", "source_file_id_txt"));
    copy_common_part(b, r1, r2, element_code(c, fn, "move", element_type, p1, p2));
    release_old_array(b, r1, free_code);
    b.line("}");
    b.line("((var *) vptr2)->var_type = VAR_RESIZABLE_ARRAY;");
    b.line("((var *) vptr2)->data.pvalue = rarray_ptr;");
    b.line("}");
    b.line("}");
    b.line("}");
    write_output_text(c, b.text);
    next_token_with_check(c, norv::TOK_SEMICOLON, 279, "Expected ';'");
    next_token(c);
}

}  // namespace norvc
