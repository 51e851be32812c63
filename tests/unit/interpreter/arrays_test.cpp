// Resizable arrays, fixed-array bounds checks, initialisation by type and links.
#include <gtest/gtest.h>

#include "links.h"
#include "program.h"

namespace norvi::test {
namespace {

// setsize(global[offset], sizes...) with sizes given first dimension first.
void setsize(Program& p, int offset, std::vector<int_64> sizes, const std::string& type, int slots = 1) {
    // The array's address lies deepest, below the sizes and their count.
    p.op_offset(OP_PUSH_ADDR_GLOBAL_VAR, offset);
    // Pushed from last to first, so the first dimension ends nearest the top. For sizes {3, 4} the
    // stack receives 4, 3 and then the count 2. Testing before decrementing lets the unsigned
    // counter stop at zero without wrapping into the loop.
    for (size_t k = sizes.size(); k-- > 0;) p.push_int(sizes[k]);
    p.push_int(static_cast<int_64>(sizes.size()));
    // The size operand is the number of slots in one element: 1 for a simple value, more for an
    // object or a fixed array.
    t_ic& in = p.op_size(OP_RARRAY_SETSIZE, slots);
    // The element type is given by name, and it selects the starting value of new elements.
    in.type1 = type;
}

// Leaves the address of global[offset][indexes...] on the stack.
void element(Program& p, int offset, std::vector<int_64> indexes) {
    // Uses the same stack layout as setsize, with indexes in place of sizes.
    p.op_offset(OP_PUSH_ADDR_GLOBAL_VAR, offset);
    for (size_t k = indexes.size(); k-- > 0;) p.push_int(indexes[k]);
    p.push_int(static_cast<int_64>(indexes.size()));
    p.op(OP_RARRAY_DEREFERENCE);
}

// Meaningful only after a setsize has run on the variable; the cast does not check the type. The
// reference points into the program's data, so the program must outlive it.
const rarray& array_of(const ni_var& v) { return *static_cast<const rarray*>(v.pvalue); }

TEST(MachineArrays, GrowingAStringArrayKeepsItsStringsAndInitialisesTheNewOnes) {
    // Resizes three elements to five and then, in a separate program, to two, so that both growing
    // and shrinking are covered.
    for (int_64 to : {5, 2}) {
        Program p;
        p.globals(1);
        p.function(0, "main", 0, 0, 0);
        setsize(p, 0, {3}, "string");
        for (int k = 0; k < 3; k++) {
            // The element's address stays on the stack beneath the text built next, ready for the
            // store at the end of the loop body.
            element(p, 0, {k});
            p.push_string("s");
            p.push_int(k);
            p.op(OP_CONV_INT_TO_STRING);
            // Builds "s0", "s1" and "s2" at run time, so the array holds joined strings and not
            // just constants when it is resized.
            p.op(OP_STRCONCAT);
            p.op_size(OP_POP_VAR, 1);
        }
        setsize(p, 0, {to}, "string");
        p.op(OP_END_MAIN_FUNCTION);
        p.run();
        const rarray& a = array_of(p.global(0));
        // Stops the test on a wrong size, since the loop below would otherwise read past the
        // elements.
        ASSERT_EQ(a.index_size[0], to);
        for (int k = 0; k < to; k++) EXPECT_EQ(text_of(a.datap[k]), k < 3 ? "s" + std::to_string(k) : "") << k;
        if (to == 5) {
            // New string elements point to the shared empty string.
            EXPECT_EQ(a.datap[4].svalue, u32_empty_string);
        }
    }
}

// Going from 3 by 4 to 2 by 6, the elements present in both shapes, 2 by 4 of them, keep their
// values and the rest become int zeros.
TEST(MachineArrays, ResizingKeepsTheCommonBoxOfEqualDimensionCounts) {
    Program p;
    p.globals(1);
    p.function(0, "main", 0, 0, 0);
    setsize(p, 0, {3, 4}, "int");
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 4; j++) {
            element(p, 0, {i, j});
            // The value encodes its own position, 13 for [1][3], so an element that landed in the
            // wrong place shows up.
            p.push_int(10 * i + j);
            p.op_size(OP_POP_VAR, 1);
        }
    setsize(p, 0, {2, 6}, "int");
    p.op(OP_END_MAIN_FUNCTION);
    p.run();
    const rarray& a = array_of(p.global(0));
    ASSERT_EQ(a.number_of_dimensions, 2);
    for (int i = 0; i < 2; i++)
        for (int j = 0; j < 6; j++) {
            // The first index varies fastest, and 2 is the new first size. [1][3] is now at 1 + 2
            // * 3 = 7, whereas in the old shape it was at 1 + 3 * 3 = 10, so resizing has to move
            // elements and cannot just copy the block.
            const ni_var& v = a.datap[i + 2 * j];
            EXPECT_EQ(v.var_type, VAR_INT);
            EXPECT_EQ(v.ivalue, j < 4 ? 10 * i + j : 0) << i << "," << j;
        }
}

// Contents survive only between shapes with the same number of dimensions, so the 5 stored at
// index 0 must be gone.
TEST(MachineArrays, AOneDimensionalArrayResizedToTwoKeepsNothing) {
    Program p;
    p.globals(1);
    p.function(0, "main", 0, 0, 0);
    setsize(p, 0, {2}, "int");
    element(p, 0, {0});
    p.push_int(5);
    p.op_size(OP_POP_VAR, 1);
    setsize(p, 0, {2, 2}, "int");
    p.op(OP_END_MAIN_FUNCTION);
    p.run();
    EXPECT_EQ(array_of(p.global(0)).datap[0].ivalue, 0);
}

TEST(MachineArrays, NewElementsAreInitialisedByType) {
    Program p;
    p.globals(3);
    // Describes an object of two one-slot members. The item lists, num_items and type_size have to
    // agree.
    t_object_types pair;
    pair.item_type = {"int", "string"};
    pair.item_size = {1, 1};
    pair.num_items = 2;
    pair.type_size = 2;
    p.rd.gobject_types = {pair};
    // The count is kept apart from the table and must be set along with it.
    p.rd.gnum_object_types = 1;
    p.function(0, "main", 0, 0, 0);
    setsize(p, 0, {2}, "date");
    setsize(p, 1, {2}, "link to pair");
    // One element is a fixed array of two objects with two slots each, hence 4 slots. The name
    // object_0 refers to entry 0 of the type table.
    setsize(p, 2, {1}, "array [ 2 ] of object_0", 4);
    p.op(OP_END_MAIN_FUNCTION);
    p.run();
    EXPECT_EQ(text_of(array_of(p.global(0)).datap[1]), "0000-00-00");
    EXPECT_EQ(array_of(p.global(1)).datap[1].var_type, VAR_POINTER);
    // An unset link has the pointer type but a null target, so it is recognisable as a link.
    EXPECT_EQ(array_of(p.global(1)).datap[1].pvalue, nullptr);
    // Nested objects lie flat in the slots: int, string, int, string.
    const ni_var* pairs = array_of(p.global(2)).datap;
    EXPECT_EQ(pairs[0].var_type, VAR_INT);
    EXPECT_EQ(text_of(pairs[1]), "");
    EXPECT_EQ(pairs[2].var_type, VAR_INT);
    EXPECT_EQ(text_of(pairs[3]), "");
}

// An unknown type name ends the run with status 1 and this text as the whole output, so the
// program is run captured.
TEST(MachineArrays, UnknownElementTypesStopTheProcess) {
    Program p;
    p.globals(1);
    p.function(0, "main", 0, 0, 0);
    setsize(p, 0, {1}, "mystery");
    p.op(OP_END_MAIN_FUNCTION);
    Outcome o = run_captured(p);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.output, "Type 'mystery' not found in 'init_data()'.");
}

TEST(MachineArrays, ErrorsOfSizingAndIndexing) {
    // The numbers tell the cases apart: 167 and 168 belong to one-dimensional indexing, 172 and
    // 173 to the first of two dimensions, 174 and 175 to the second. The fixed-array check also
    // uses 167, with the index number taken from error_text.
    struct Case {
        std::function<void(Program&)> emit;
        std::string line;
    } cases[] = {
        {[](Program& p) { setsize(p, 0, std::vector<int_64>(15, 1), "int"); }, "157: Too many dimensions in array resize."},
        {[](Program& p) { setsize(p, 0, {2, -1}, "int"); }, "158: Negative array size in 'setsize'."},
        {[](Program& p) { element(p, 0, {0}); }, "164: Variable type is not a resizable array. Call 'setsize'."},
        {[](Program& p) { setsize(p, 0, {3}, "int"); element(p, 0, {3}); }, "168: Array bounds overflow."},
        {[](Program& p) { setsize(p, 0, {3}, "int"); element(p, 0, {-1}); }, "167: Array negative index."},
        {[](Program& p) { setsize(p, 0, {3}, "int"); element(p, 0, {1, 1}); }, "171: Mismatch in the number of array dimensions."},
        {[](Program& p) { setsize(p, 0, {2, 3}, "int"); element(p, 0, {2, 0}); }, "173: Array bounds overflow."},
        {[](Program& p) { setsize(p, 0, {2, 3}, "int"); element(p, 0, {-1, 0}); }, "172: Array negative index."},
        {[](Program& p) { setsize(p, 0, {2, 3}, "int"); element(p, 0, {0, 3}); }, "175: Array bounds overflow."},
        {[](Program& p) { setsize(p, 0, {2, 3}, "int"); element(p, 0, {0, -1}); }, "174: Array negative index."},
        {[](Program& p) { p.push_int(3); p.op(OP_ARRAY_BOUNDS_CHECK).array_index_size = 3; p.ic_back().error_text = "2"; },
         "167: Array bounds overflow, index number 2, maximum size 3, value 3"},
        {[](Program& p) { p.push_int(-1); p.op(OP_ARRAY_BOUNDS_CHECK).array_index_size = 3; p.ic_back().error_text = "1"; },
         "167: Array negative index value, index number 1, value -1"},
    };
    // Sizing and bounds errors must appear with run-time checks on and off alike.
    for (bool checks : {true, false})
        for (const Case& c : cases) expect_runtime_error(c.emit, c.line, checks);
}

// A size of zero is accepted, unlike a negative one, and gives an array with a total size of 0.
TEST(MachineArrays, ZeroSizedArraysHaveNoElements) {
    Program p;
    p.globals(1);
    p.function(0, "main", 0, 0, 0);
    setsize(p, 0, {0}, "string");
    p.op(OP_END_MAIN_FUNCTION);
    p.run();
    EXPECT_EQ(array_of(p.global(0)).total_size, 0);
}

// Links: global 0 and 1 are links; new block, copy the link, then the step under test.
TEST(MachineLinks, FreedAndNullLinksAreReported) {
    struct Case {
        // Appended after the shared setup, when globals 0 and 1 both point to one block of two
        // slots.
        std::function<void(Program&)> emit;
        std::string line;
    } cases[] = {
        {[](Program& p) { p.op_offset(OP_PUSH_ADDR_GLOBAL_VAR, 0); p.op(OP_DEALLOC);
                          // Freeing through global 0 empties that link alone. Global 1 still
                          // points to the block, so the error must come from the block's own freed
                          // state.
                          p.op_offset(OP_PUSH_ADDR_GLOBAL_VAR, 1); p.op(OP_PUSH_DEREFERENCE_0); },
         "1140: Attempt to access a data item that has been freed."},
        {[](Program& p) { p.op_offset(OP_PUSH_ADDR_GLOBAL_VAR, 0); p.op(OP_DEALLOC);
                          p.op_offset(OP_PUSH_ADDR_GLOBAL_VAR, 1); p.op(OP_DEALLOC); },
         "1140: Attempt to free a data item that has already been freed."},
        // The freed contents go to the next object of their size; the stale link still finds its block freed.
        {[](Program& p) { p.op_offset(OP_PUSH_ADDR_GLOBAL_VAR, 0); p.op(OP_DEALLOC);
                          // Asks for the same size and type as the freed object, which makes reuse
                          // of its contents possible.
                          p.op_offset(OP_PUSH_ADDR_GLOBAL_VAR, 0); p.op_size(OP_PUSH_NEW_ALLOC, 2).type_map = "<AI>";
                          p.op_size(OP_POP_VAR, 1);
                          p.op_offset(OP_PUSH_ADDR_GLOBAL_VAR, 1); p.op(OP_PUSH_DEREFERENCE_0); },
         "1140: Attempt to access a data item that has been freed."},
        {[](Program& p) { p.op_offset(OP_PUSH_ADDR_GLOBAL_VAR, 0); p.op(OP_DEALLOC);
                          // The first free set this very link to null, so the second is reported
                          // as a null link, not as a block already freed.
                          p.op_offset(OP_PUSH_ADDR_GLOBAL_VAR, 0); p.op(OP_DEALLOC); },
         "1: Attempt to deallocate a NULL_LINK link."},
        {[](Program& p) { p.op_offset(OP_PUSH_ADDR_GLOBAL_VAR, 0); p.op(OP_DEALLOC);
                          p.op_offset(OP_PUSH_ADDR_GLOBAL_VAR, 0); p.op(OP_PUSH_DEREFERENCE_0); },
         "187: Attempt to access a link destination on a null link "},
        {[](Program& p) { p.op_offset(OP_PUSH_ADDR_GLOBAL_VAR, 0); p.op(OP_PUSH_DEREFERENCE_0).type_map = "<A>"; },
         "205: Link type does not match the required type."},
        {[](Program& p) { p.op_offset(OP_PUSH_ADDR_GLOBAL_VAR, 1); p.op_offset(OP_PUSH_VAR_1_GLOBAL, 0);
                          // The block was made with the map "<AI>", so a store that demands "<E>"
                          // is refused.
                          p.op_size(OP_POP_VAR, 1).type_map = "<E>"; },
         "205: Link type on the left of the '=' operator does not match the type on the right side."},
    };
    // Creates the block through global 0, then copies the link to global 1, so one can go stale
    // while the other is freed.
    auto two_links_to_one_block = [](Program& p) {
        p.op_offset(OP_PUSH_ADDR_GLOBAL_VAR, 0);
        p.op_size(OP_PUSH_NEW_ALLOC, 2).type_map = "<AI>";
        p.op_size(OP_POP_VAR, 1);
        p.op_offset(OP_PUSH_ADDR_GLOBAL_VAR, 1);
        p.op_offset(OP_PUSH_VAR_1_GLOBAL, 0);
        p.op_size(OP_POP_VAR, 1);
    };
    for (const Case& c : cases)
        expect_runtime_error([&](Program& p) { two_links_to_one_block(p); c.emit(p); }, c.line);
}

// Writes a member through a link, copies the link, frees the block and then inspects both the
// block record and the emptied link.
TEST(MachineLinks, BlocksHoldTheirMembersAndFreeingEmptiesTheLink) {
    Program p;
    p.globals(2);
    p.function(0, "main", 0, 0, 0);
    p.op_offset(OP_PUSH_ADDR_GLOBAL_VAR, 0);
    p.op_size(OP_PUSH_NEW_ALLOC, 3);
    p.op_size(OP_POP_VAR, 1);
    // link->member 2 = "x"
    p.op_offset(OP_PUSH_ADDR_GLOBAL_VAR, 0);
    p.op(OP_PUSH_DEREFERENCE_0);
    // Members are addressed by slot offset, so 2 selects the last of the three slots.
    p.push_int(2);
    p.op(OP_ADD_TO_POINTER);
    p.push_string("x");
    p.op_size(OP_POP_VAR, 1);
    // The copy must be made before the free, because freeing nulls global 0 and the block could no
    // longer be found from it.
    p.op_offset(OP_PUSH_ADDR_GLOBAL_VAR, 1);
    p.op_offset(OP_PUSH_VAR_1_GLOBAL, 0);
    p.op_size(OP_POP_VAR, 1);
    p.op_offset(OP_PUSH_ADDR_GLOBAL_VAR, 0);
    p.op(OP_DEALLOC);
    p.op(OP_END_MAIN_FUNCTION);
    p.run();
    const dyn_block* block = static_cast<const dyn_block*>(p.global(1).pvalue);
    // Sizes are in bytes: 3 slots of 16 bytes each.
    EXPECT_EQ(block->block_size, 48);
    // Status 2 marks a freed block. The record stays readable after the free, which is how stale
    // links are detected.
    EXPECT_EQ(block->status, 2);
    EXPECT_EQ(p.global(0).var_type, VAR_POINTER);
    EXPECT_EQ(p.global(0).pvalue, nullptr);
}

// Objects of few slots share large regions and reuse freed contents; larger ones are heap blocks.
TEST(MachineLinks, FreedContentsServeTheNextObjectOfTheirSizeCleared) {
    // 16 and 17 lie on either side of the limit for reused contents; 0 checks an object without
    // slots.
    for (int_64 slots : {0, 3, 16, 17, 40}) {
        ni_var link{}, stale{};
        ni_op_push_new_alloc(&link, slots, nullptr);
        // Keeps a second link to the first block, to be examined once its contents may have been
        // handed out again.
        stale = link;
        auto* first = static_cast<const dyn_block*>(link.pvalue);
        // Remembered so that its address can be compared with that of the next object's contents.
        ni_var* contents = reinterpret_cast<ni_var*>(first->data_ptr);
        // Fills the slots with non-zero values, so leftovers would be seen if the next object were
        // not cleared.
        for (int_64 i = 0; i < slots; i++) ni_var_set_i(&contents[i], 100 + i);
        // Gives the last slot a string, so freeing also meets a slot that is not a plain number.
        if (slots > 0) ni_var_set_s(&contents[slots - 1], "owned");
        ni_op_dealloc(&link);
        EXPECT_EQ(link.pvalue, nullptr);
        EXPECT_EQ(first->status, 2);
        EXPECT_EQ(first->data_ptr, nullptr);

        ni_op_push_new_alloc(&link, slots, nullptr);
        auto* second = static_cast<const dyn_block*>(link.pvalue);
        // Contents may be reused but the block record must not be; otherwise a stale link would
        // appear to point to a live object.
        EXPECT_NE(second, first) << slots;
        // Reuse is required from 1 to 16 slots. For other sizes the address is left open.
        if (slots >= 1 && slots <= 16) {
            EXPECT_EQ(reinterpret_cast<ni_var*>(second->data_ptr), contents) << slots;
        }
        const ni_var* fresh = reinterpret_cast<const ni_var*>(second->data_ptr);
        for (int_64 i = 0; i < slots; i++) {
            EXPECT_EQ(fresh[i].ivalue, 0) << slots;
            EXPECT_EQ(fresh[i].var_type, 0) << slots;
        }
        EXPECT_EQ(second->block_size, slots * 16);
        ni_op_dealloc(&link);
        // Still freed after a second object has come and gone, even where that object used the
        // same contents.
        EXPECT_EQ(static_cast<const dyn_block*>(stale.pvalue)->status, 2);
    }
}

}  // namespace
}  // namespace norvi::test
