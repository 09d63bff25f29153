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
interpreter_exception_code op_lae() {
    rx_fields f = decode_rx();
    load_address(f.r1, {-1, addr_t(f.address)});
    static const uint32_t alet_for_space[4] = {0, 0, 1, 2};
    if (ARCH_LEVEL != 0 && cpu.psw.asc == 1)
        cpu.ar[f.r1] = f.b2 ? cpu.ar[f.b2] : 0;
    else
        cpu.ar[f.r1] = alet_for_space[cpu.psw.asc & 3];
    return EXC_NONE;
}

// LPQ, STPQ: an even R1 and a quadword-aligned operand address.
interpreter_exception_code op_lpq() {
    rx_fields f = decode_rxy();
    if ((f.r1 & 1) || (f.address & 15)) return EXC_SPECIFICATION;
    uint8_t quadword[16];
    if (interpreter_exception_code code = fetch_storage(f.address, f.b2, 16, quadword)) return code;
    set_register(f.r1, load_be64(quadword));
    set_register(f.r1 + 1, load_be64(quadword + 8));
    return EXC_NONE;
}

interpreter_exception_code op_stpq() {
    rx_fields f = decode_rxy();
    if ((f.r1 & 1) || (f.address & 15)) return EXC_SPECIFICATION;
    uint8_t quadword[16];
    store_be64(quadword, register_value(f.r1));
    store_be64(quadword + 8, register_value(f.r1 + 1));
    return store_storage(f.address, f.b2, 16, quadword);
}

// ---- Floating-point register loads and stores (8 bytes, or the left half)

template <uint32_t Length>
interpreter_exception_code load_fp() {
    rx_fields f = decode_rx();
    if (!fp_register_available(f.r1)) return EXC_DATA_AFP_REGISTER;
    uint8_t image[Length];
    if (interpreter_exception_code code = fetch_storage(f.address, f.b2, Length, image)) return code;
    std::memcpy(cpu.fpr[f.r1], image, Length);
    return EXC_NONE;
}

template <uint32_t Length>
interpreter_exception_code store_fp() {
    rx_fields f = decode_rx();
    if (!fp_register_available(f.r1)) return EXC_DATA_AFP_REGISTER;
    return store_storage(f.address, f.b2, Length, cpu.fpr[f.r1]);
}

const instruction_row rows[] = {
    // Loads
    {0x58, FMT_RX, "L", LEVELS_ALL, rx<uint32_t, load<gr_low>>},
    {0xE358, FMT_RXY, "LY", LEVEL_2, rxy<uint32_t, load<gr_low>>},
    {0xE304, FMT_RXY, "LG", LEVEL_2, rxy<uint64_t, load<gr_whole>>},
    {0xE314, FMT_RXY, "LGF", LEVEL_2, rxy<int32_t, load<gr_whole>>},
    {0xE315, FMT_RXY, "LGH", LEVEL_2, rxy<int16_t, load<gr_whole>>},
    {0x48, FMT_RX, "LH", LEVELS_ALL, rx<int16_t, load<gr_low>>},
    {0xE378, FMT_RXY, "LHY", LEVEL_2, rxy<int16_t, load<gr_low>>},
    {0xE376, FMT_RXY, "LB", LEVEL_2, rxy<int8_t, load<gr_low>>},
    {0xE377, FMT_RXY, "LGB", LEVEL_2, rxy<int8_t, load<gr_whole>>},
    {0xE394, FMT_RXY, "LLC", LEVEL_2, rxy<uint8_t, load<gr_low>>},
    {0xE390, FMT_RXY, "LLGC", LEVEL_2, rxy<uint8_t, load<gr_whole>>},
    {0xE395, FMT_RXY, "LLH", LEVEL_2, rxy<uint16_t, load<gr_low>>},
    {0xE391, FMT_RXY, "LLGH", LEVEL_2, rxy<uint16_t, load<gr_whole>>},
    {0xE316, FMT_RXY, "LLGF", LEVEL_2, rxy<uint32_t, load<gr_whole>>},
    {0xE317, FMT_RXY, "LLGT", LEVEL_2, rxy<uint32_t, load_31_bits>},
    {0xE31E, FMT_RXY, "LRV", LEVELS_ALL, rxy<uint32_t, load_reversed<gr_low>>},
    {0xE31F, FMT_RXY, "LRVH", LEVELS_ALL, rxy<uint16_t, load_reversed<gr_ll>>},
    {0xE30F, FMT_RXY, "LRVG", LEVEL_2, rxy<uint64_t, load_reversed<gr_whole>>},
    {0xE38F, FMT_RXY, "LPQ", LEVEL_2, op_lpq},
    {0xE312, FMT_RXY, "LT", LEVEL_2, rxy<int32_t, load_and_test<gr_low>>},
    {0xE302, FMT_RXY, "LTG", LEVEL_2, rxy<int64_t, load_and_test<gr_whole>>},
    {0x43, FMT_RX, "IC", LEVELS_ALL, rx<uint8_t, load<gr_low_byte>>},
    {0xE373, FMT_RXY, "ICY", LEVEL_2, rxy<uint8_t, load<gr_low_byte>>},
    {0x41, FMT_RX, "LA", LEVELS_ALL, rx<operand_address, load_address>},
    {0xE371, FMT_RXY, "LAY", LEVEL_2, rxy<operand_address, load_address>},
    {0x51, FMT_RX, "LAE", LEVELS_ALL, op_lae},
    {0x68, FMT_RX, "LD", LEVELS_ALL, load_fp<8>},
    {0x78, FMT_RX, "LE", LEVELS_ALL, load_fp<4>},
    // Stores
    {0x50, FMT_RX, "ST", LEVELS_ALL, rx_store<store<gr_low>>},
    {0xE350, FMT_RXY, "STY", LEVEL_2, rxy_store<store<gr_low>>},
    {0xE324, FMT_RXY, "STG", LEVEL_2, rxy_store<store<gr_whole>>},
    {0x40, FMT_RX, "STH", LEVELS_ALL, rx_store<store<gr_ll>>},
    {0xE370, FMT_RXY, "STHY", LEVEL_2, rxy_store<store<gr_ll>>},
    {0x42, FMT_RX, "STC", LEVELS_ALL, rx_store<store<gr_low_byte>>},
    {0xE372, FMT_RXY, "STCY", LEVEL_2, rxy_store<store<gr_low_byte>>},
    {0xE33E, FMT_RXY, "STRV", LEVELS_ALL, rxy_store<store_reversed<gr_low>>},
    {0xE33F, FMT_RXY, "STRVH", LEVELS_ALL, rxy_store<store_reversed<gr_ll>>},
    {0xE32F, FMT_RXY, "STRVG", LEVEL_2, rxy_store<store_reversed<gr_whole>>},
    {0xE38E, FMT_RXY, "STPQ", LEVEL_2, op_stpq},
    {0x60, FMT_RX, "STD", LEVELS_ALL, store_fp<8>},
    {0x70, FMT_RX, "STE", LEVELS_ALL, store_fp<4>},
    // Add and subtract
    {0x5A, FMT_RX, "A", LEVELS_ALL, rx<int32_t, add<gr_low>>},
    {0xE35A, FMT_RXY, "AY", LEVEL_2, rxy<int32_t, add<gr_low>>},
    {0x4A, FMT_RX, "AH", LEVELS_ALL, rx<int16_t, add<gr_low>>},
    {0xE37A, FMT_RXY, "AHY", LEVEL_2, rxy<int16_t, add<gr_low>>},
    {0xE308, FMT_RXY, "AG", LEVEL_2, rxy<int64_t, add<gr_whole>>},
    {0xE318, FMT_RXY, "AGF", LEVEL_2, rxy<int32_t, add<gr_whole>>},
    {0x5E, FMT_RX, "AL", LEVELS_ALL, rx<uint32_t, add_logical<gr_low>>},
    {0xE35E, FMT_RXY, "ALY", LEVEL_2, rxy<uint32_t, add_logical<gr_low>>},
    {0xE30A, FMT_RXY, "ALG", LEVEL_2, rxy<uint64_t, add_logical<gr_whole>>},
    {0xE31A, FMT_RXY, "ALGF", LEVEL_2, rxy<uint32_t, add_logical<gr_whole>>},
    {0xE398, FMT_RXY, "ALC", LEVELS_ALL, rxy<uint32_t, add_logical_with_carry<gr_low>>},
    {0xE388, FMT_RXY, "ALCG", LEVEL_2, rxy<uint64_t, add_logical_with_carry<gr_whole>>},
    {0x5B, FMT_RX, "S", LEVELS_ALL, rx<int32_t, subtract<gr_low>>},
    {0xE35B, FMT_RXY, "SY", LEVEL_2, rxy<int32_t, subtract<gr_low>>},
    {0x4B, FMT_RX, "SH", LEVELS_ALL, rx<int16_t, subtract<gr_low>>},
    {0xE37B, FMT_RXY, "SHY", LEVEL_2, rxy<int16_t, subtract<gr_low>>},
    {0xE309, FMT_RXY, "SG", LEVEL_2, rxy<int64_t, subtract<gr_whole>>},
    {0xE319, FMT_RXY, "SGF", LEVEL_2, rxy<int32_t, subtract<gr_whole>>},
    {0x5F, FMT_RX, "SL", LEVELS_ALL, rx<uint32_t, subtract_logical<gr_low>>},
    {0xE35F, FMT_RXY, "SLY", LEVEL_2, rxy<uint32_t, subtract_logical<gr_low>>},
    {0xE30B, FMT_RXY, "SLG", LEVEL_2, rxy<uint64_t, subtract_logical<gr_whole>>},
    {0xE31B, FMT_RXY, "SLGF", LEVEL_2, rxy<uint32_t, subtract_logical<gr_whole>>},
    {0xE399, FMT_RXY, "SLB", LEVELS_ALL, rxy<uint32_t, subtract_logical_with_borrow<gr_low>>},
    {0xE389, FMT_RXY, "SLBG", LEVEL_2, rxy<uint64_t, subtract_logical_with_borrow<gr_whole>>},
    // Multiply and divide
    {0x5C, FMT_RX, "M", LEVELS_ALL, rx_pair<int32_t, multiply_pair<int32_t>>},
    {0xE396, FMT_RXY, "ML", LEVELS_ALL, rxy_pair<uint32_t, multiply_pair<uint32_t>>},
    {0xE386, FMT_RXY, "MLG", LEVEL_2, rxy_pair<uint64_t, multiply_pair<uint64_t>>},
    {0x4C, FMT_RX, "MH", LEVELS_ALL, rx<int16_t, multiply<gr_low>>},
    {0x71, FMT_RX, "MS", LEVELS_ALL, rx<int32_t, multiply<gr_low>>},
    {0xE351, FMT_RXY, "MSY", LEVEL_2, rxy<int32_t, multiply<gr_low>>},
    {0xE30C, FMT_RXY, "MSG", LEVEL_2, rxy<int64_t, multiply<gr_whole>>},
    {0xE31C, FMT_RXY, "MSGF", LEVEL_2, rxy<int32_t, multiply<gr_whole>>},
    {0x5D, FMT_RX, "D", LEVELS_ALL, rx_pair<int32_t, divide_pair<int32_t>>},
    {0xE397, FMT_RXY, "DL", LEVELS_ALL, rxy_pair<uint32_t, divide_pair<uint32_t>>},
    {0xE30D, FMT_RXY, "DSG", LEVEL_2, rxy_pair<int64_t, divide_pair<int64_t>>},
    {0xE31D, FMT_RXY, "DSGF", LEVEL_2, rxy_pair<int32_t, divide_pair<int64_t>>},
    {0xE387, FMT_RXY, "DLG", LEVEL_2, rxy_pair<uint64_t, divide_pair<uint64_t>>},
};

}  // namespace

extern const instruction_group rx_instructions{rows};
