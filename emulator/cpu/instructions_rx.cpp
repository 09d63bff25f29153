// RX and RXY loads, stores and binary arithmetic. Instructions that differ only in the operand's
// width, signedness or displacement form share one body; a row names the format's decoder, the
// operand type and the operation.
#include <cstring>

#include "emulator/cpu/decode.h"
#include "emulator/cpu/instruction_table.h"
#include "emulator/cpu/storage.h"
#include "emulator/cpu/storage_operands.h"
#include "runtime/big_endian.h"

namespace {

// LAE: as LA; the access register gets the ALET of the operand's space: in access-register mode
// the base's access register, otherwise 0 primary, 1 secondary, 2 home.
interpreter_exception_code op_lae(const decoded_instruction &d) {
    rx_fields f = rx_operands(d);
    // The address is cut to the current addressing mode's width before it is loaded. f already
    // holds the decoded operand, so R1 may be the same register as the base or index.
    set_address_register(f.r1, addr_t(f.address) & cpu.psw.address_mask);
    // Indexed by the PSW's address-space control, where 0 is primary, 1 access-register mode, 2
    // secondary and 3 home. This order differs from the ALET numbering: secondary is asc 2 but
    // ALET 1, and home is asc 3 but ALET 2.
    static const uint32_t alet_for_space[4] = {0, 0, 1, 2};
    // A base field of 0 means no base register, so the ALET is 0 and access register 0 is not
    // read. At level 0 this test is always false and the table serves every asc value.
    if (ARCH_LEVEL != 0 && cpu.psw.asc == 1)
        cpu.ar[f.r1] = f.b2 ? cpu.ar[f.b2] : 0;
    else
        cpu.ar[f.r1] = alet_for_space[cpu.psw.asc & 3];
    return EXC_NONE;
}

// LPQ, STPQ: an even R1 and a quadword-aligned operand address.
interpreter_exception_code op_lpq(const decoded_instruction &d) {
    rx_fields f = rx_operands(d);
    // Both checks come before any storage access. R1 = 3 is refused, and so is address 0x1008,
    // whose low four bits are 8. An even R1 is at most 14, so R1 + 1 is at most 15 and stays
    // within the register file.
    if ((f.r1 & 1) || (f.address & 15)) return EXC_SPECIFICATION;
    uint8_t quadword[16];
    // All 16 bytes go to a buffer first, so an access exception leaves both registers of the pair
    // unchanged.
    if (interpreter_exception_code code = fetch_storage(f.address, f.b2, 16, quadword)) return code;
    // Storage is big-endian: bytes 0-7 go to the even register and bytes 8-15 to the odd one.
    set_register(f.r1, load_be64(quadword));
    set_register(f.r1 + 1, load_be64(quadword + 8));
    return EXC_NONE;
}

// The mirror of op_lpq, with the same R1 and alignment checks. The pair is put in storage order in
// a buffer, even register first, and then goes out in a single 16-byte store instead of two
// separate ones.
interpreter_exception_code op_stpq(const decoded_instruction &d) {
    rx_fields f = rx_operands(d);
    if ((f.r1 & 1) || (f.address & 15)) return EXC_SPECIFICATION;
    uint8_t quadword[16];
    store_be64(quadword, register_value(f.r1));
    store_be64(quadword + 8, register_value(f.r1 + 1));
    return store_storage(f.address, f.b2, 16, quadword);
}

// ---- Floating-point register loads and stores (8 bytes, or the left half)

template <uint32_t Length>
interpreter_exception_code load_fp(const decoded_instruction &d) {
    rx_fields f = rx_operands(d);
    // The register check precedes the fetch, so an unavailable register is reported even when the
    // operand address could not be accessed either.
    if (!fp_register_available(f.r1)) return EXC_DATA_AFP_REGISTER;
    uint8_t image[Length];
    if (interpreter_exception_code code = fetch_storage(f.address, f.b2, Length, image)) return code;
    // cpu.fpr holds each register as bytes in storage order, so no conversion is needed. With
    // Length 4 only the left four bytes are replaced and the right half keeps its old contents.
    // The copy follows the fetch, so a failed fetch changes nothing.
    std::memcpy(cpu.fpr[f.r1], image, Length);
    return EXC_NONE;
}

// Writes the leading Length bytes of the register straight from cpu.fpr, which already has storage
// order. STE thus stores the left half, the same four bytes that LE loads.
template <uint32_t Length>
interpreter_exception_code store_fp(const decoded_instruction &d) {
    rx_fields f = rx_operands(d);
    if (!fp_register_available(f.r1)) return EXC_DATA_AFP_REGISTER;
    return store_storage(f.address, f.b2, Length, cpu.fpr[f.r1]);
}

// Each row gives the opcode, mnemonic, architecture levels and handler. Two-byte opcodes join the
// first and last byte of the six-byte instruction. Operand type and register part are chosen
// separately: LH and LGH both take an int16_t, but LH works on gr_low and LGH on gr_whole.
// Likewise DSGF takes an int32_t operand and divides as int64_t. A wrong type or part still
// compiles, so check both when adding a row. Rows with a braced format and function bypass the
// shared bodies.
const instruction_row rows[] = {
    // Loads
    {0x58, "L", LEVELS_ALL, rx<uint32_t, load<gr_low>>},
    {0xE358, "LY", LEVEL_2, rxy<uint32_t, load<gr_low>>},
    {0xE304, "LG", LEVEL_2, rxy<uint64_t, load<gr_whole>>},
    {0xE314, "LGF", LEVEL_2, rxy<int32_t, load<gr_whole>>},
    {0xE315, "LGH", LEVEL_2, rxy<int16_t, load<gr_whole>>},
    {0x48, "LH", LEVELS_ALL, rx<int16_t, load<gr_low>>},
    {0xE378, "LHY", LEVEL_2, rxy<int16_t, load<gr_low>>},
    {0xE376, "LB", LEVEL_2, rxy<int8_t, load<gr_low>>},
    {0xE377, "LGB", LEVEL_2, rxy<int8_t, load<gr_whole>>},
    {0xE394, "LLC", LEVEL_2, rxy<uint8_t, load<gr_low>>},
    {0xE390, "LLGC", LEVEL_2, rxy<uint8_t, load<gr_whole>>},
    {0xE395, "LLH", LEVEL_2, rxy<uint16_t, load<gr_low>>},
    {0xE391, "LLGH", LEVEL_2, rxy<uint16_t, load<gr_whole>>},
    {0xE316, "LLGF", LEVEL_2, rxy<uint32_t, load<gr_whole>>},
    {0xE317, "LLGT", LEVEL_2, rxy<uint32_t, load_31_bits>},
    {0xE31E, "LRV", LEVELS_ALL, rxy<uint32_t, load_reversed<gr_low>>},
    {0xE31F, "LRVH", LEVELS_ALL, rxy<uint16_t, load_reversed<gr_ll>>},
    {0xE30F, "LRVG", LEVEL_2, rxy<uint64_t, load_reversed<gr_whole>>},
    {0xE38F, "LPQ", LEVEL_2, {FMT_RXY, op_lpq}},
    {0xE312, "LT", LEVEL_2, rxy<int32_t, load_and_test<gr_low>>},
    {0xE302, "LTG", LEVEL_2, rxy<int64_t, load_and_test<gr_whole>>},
    {0x43, "IC", LEVELS_ALL, rx<uint8_t, load<gr_low_byte>>},
    {0xE373, "ICY", LEVEL_2, rxy<uint8_t, load<gr_low_byte>>},
    {0x41, "LA", LEVELS_ALL, rx<operand_address, load_address>},
    {0xE371, "LAY", LEVEL_2, rxy<operand_address, load_address>},
    {0x51, "LAE", LEVELS_ALL, {FMT_RX, op_lae}},
    {0x68, "LD", LEVELS_ALL, {FMT_RX, load_fp<8>}},
    {0x78, "LE", LEVELS_ALL, {FMT_RX, load_fp<4>}},
    // Stores
    {0x50, "ST", LEVELS_ALL, rx_store<store<gr_low>>},
    {0xE350, "STY", LEVEL_2, rxy_store<store<gr_low>>},
    {0xE324, "STG", LEVEL_2, rxy_store<store<gr_whole>>},
    {0x40, "STH", LEVELS_ALL, rx_store<store<gr_ll>>},
    {0xE370, "STHY", LEVEL_2, rxy_store<store<gr_ll>>},
    {0x42, "STC", LEVELS_ALL, rx_store<store<gr_low_byte>>},
    {0xE372, "STCY", LEVEL_2, rxy_store<store<gr_low_byte>>},
    {0xE33E, "STRV", LEVELS_ALL, rxy_store<store_reversed<gr_low>>},
    {0xE33F, "STRVH", LEVELS_ALL, rxy_store<store_reversed<gr_ll>>},
    {0xE32F, "STRVG", LEVEL_2, rxy_store<store_reversed<gr_whole>>},
    {0xE38E, "STPQ", LEVEL_2, {FMT_RXY, op_stpq}},
    {0x60, "STD", LEVELS_ALL, {FMT_RX, store_fp<8>}},
    {0x70, "STE", LEVELS_ALL, {FMT_RX, store_fp<4>}},
    // Add and subtract
    {0x5A, "A", LEVELS_ALL, rx<int32_t, add<gr_low>>},
    {0xE35A, "AY", LEVEL_2, rxy<int32_t, add<gr_low>>},
    {0x4A, "AH", LEVELS_ALL, rx<int16_t, add<gr_low>>},
    {0xE37A, "AHY", LEVEL_2, rxy<int16_t, add<gr_low>>},
    {0xE308, "AG", LEVEL_2, rxy<int64_t, add<gr_whole>>},
    {0xE318, "AGF", LEVEL_2, rxy<int32_t, add<gr_whole>>},
    {0x5E, "AL", LEVELS_ALL, rx<uint32_t, add_logical<gr_low>>},
    {0xE35E, "ALY", LEVEL_2, rxy<uint32_t, add_logical<gr_low>>},
    {0xE30A, "ALG", LEVEL_2, rxy<uint64_t, add_logical<gr_whole>>},
    {0xE31A, "ALGF", LEVEL_2, rxy<uint32_t, add_logical<gr_whole>>},
    {0xE398, "ALC", LEVELS_ALL, rxy<uint32_t, add_logical_with_carry<gr_low>>},
    {0xE388, "ALCG", LEVEL_2, rxy<uint64_t, add_logical_with_carry<gr_whole>>},
    {0x5B, "S", LEVELS_ALL, rx<int32_t, subtract<gr_low>>},
    {0xE35B, "SY", LEVEL_2, rxy<int32_t, subtract<gr_low>>},
    {0x4B, "SH", LEVELS_ALL, rx<int16_t, subtract<gr_low>>},
    {0xE37B, "SHY", LEVEL_2, rxy<int16_t, subtract<gr_low>>},
    {0xE309, "SG", LEVEL_2, rxy<int64_t, subtract<gr_whole>>},
    {0xE319, "SGF", LEVEL_2, rxy<int32_t, subtract<gr_whole>>},
    {0x5F, "SL", LEVELS_ALL, rx<uint32_t, subtract_logical<gr_low>>},
    {0xE35F, "SLY", LEVEL_2, rxy<uint32_t, subtract_logical<gr_low>>},
    {0xE30B, "SLG", LEVEL_2, rxy<uint64_t, subtract_logical<gr_whole>>},
    {0xE31B, "SLGF", LEVEL_2, rxy<uint32_t, subtract_logical<gr_whole>>},
    {0xE399, "SLB", LEVELS_ALL, rxy<uint32_t, subtract_logical_with_borrow<gr_low>>},
    {0xE389, "SLBG", LEVEL_2, rxy<uint64_t, subtract_logical_with_borrow<gr_whole>>},
    // Multiply and divide
    {0x5C, "M", LEVELS_ALL, rx_pair<int32_t, multiply_pair<int32_t>>},
    {0xE396, "ML", LEVELS_ALL, rxy_pair<uint32_t, multiply_pair<uint32_t>>},
    {0xE386, "MLG", LEVEL_2, rxy_pair<uint64_t, multiply_pair<uint64_t>>},
    {0x4C, "MH", LEVELS_ALL, rx<int16_t, multiply<gr_low>>},
    {0x71, "MS", LEVELS_ALL, rx<int32_t, multiply<gr_low>>},
    {0xE351, "MSY", LEVEL_2, rxy<int32_t, multiply<gr_low>>},
    {0xE30C, "MSG", LEVEL_2, rxy<int64_t, multiply<gr_whole>>},
    {0xE31C, "MSGF", LEVEL_2, rxy<int32_t, multiply<gr_whole>>},
    {0x5D, "D", LEVELS_ALL, rx_pair<int32_t, divide_pair<int32_t>>},
    {0xE397, "DL", LEVELS_ALL, rxy_pair<uint32_t, divide_pair<uint32_t>>},
    {0xE30D, "DSG", LEVEL_2, rxy_pair<int64_t, divide_pair<int64_t>>},
    {0xE31D, "DSGF", LEVEL_2, rxy_pair<int32_t, divide_pair<int64_t>>},
    {0xE387, "DLG", LEVEL_2, rxy_pair<uint64_t, divide_pair<uint64_t>>},
};

}  // namespace

// A const object at namespace scope has internal linkage unless declared extern, so the keyword is
// what makes the group visible to other translation units. The rows themselves stay local and are
// reached through it.
extern const instruction_group rx_instructions{rows};
