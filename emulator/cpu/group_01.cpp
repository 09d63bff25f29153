// The E-format 01 group: PROGRAM RETURN, UPDATE TREE, TEST ADDRESSING MODE and the three
// SET ADDRESSING MODE instructions.
#include "emulator/cpu/cpu_state.h"
#include "emulator/cpu/instruction_table.h"
#include "emulator/cpu/linkage_stack.h"
#include "emulator/cpu/register_access.h"
#include "emulator/cpu/storage.h"

namespace {

interpreter_exception_code op_pr(const decoded_instruction &) { return lstack_unstack(nullptr); }

interpreter_exception_code op_tam(const decoded_instruction &) {
    psw_state &psw = cpu.psw;
    psw.cc = psw.amode == AMODE_64 ? 3 : psw.amode == AMODE_31 ? 1 : 0;
    return EXC_NONE;
}

// SAM24 and SAM31 refuse an updated instruction address that the new mode cannot hold.
template <uint32_t Amode, uint64_t Limit>
interpreter_exception_code op_sam(const decoded_instruction &) {
    if (cpu.psw.address > Limit) return EXC_SPECIFICATION;
    set_addressing_mode(Amode);
    cpu.psw.address &= cpu.psw.address_mask;
    return EXC_NONE;
}

// UPDATE TREE on the words (8-byte nodes) or, in the 64-bit mode, the doublewords (16-byte
// nodes) of registers 0-5. The node at R4 + index is compared with R0; smaller keys are
// exchanged into the tree on the way up to the root.
template <typename T>
interpreter_exception_code update_tree() {
    constexpr bool wide = sizeof(T) == 8;
    constexpr T node_size = 2 * sizeof(T);
    constexpr T top_bit = T(1) << (8 * sizeof(T) - 1);
    auto get = [](unsigned r) { return T(cpu.gr[r]); };
    auto set = [](unsigned r, T value) {
        if constexpr (wide)
            cpu.gr[r] = reg_t(value);
        else
            cpu.gr[r] = reg_t((uint64_t(cpu.gr[r]) & 0xFFFFFFFF00000000) | value);
    };
    if (get(4) % node_size != 0 || get(5) % node_size != 0) return EXC_SPECIFICATION;
    for (;;) {
        T index = (get(5) >> 1) & ~T(sizeof(T));
        if (index == 0) {
            set(5, 0);
            cpu.psw.cc = 1;
            return EXC_NONE;
        }
        if (get(0) & top_bit) {
            set(5, index);
            cpu.psw.cc = 3;
            return EXC_NONE;
        }
        uint64_t node = uint64_t(get(4)) + index;
        T key, value;
        if constexpr (wide) {
            if (interpreter_exception_code rc = fetch_doubleword(node, 0, &key)) return rc;
            if (interpreter_exception_code rc = fetch_doubleword(node + 8, 0, &value)) return rc;
        } else {
            if (interpreter_exception_code rc = fetch_fullword(node, 0, &key)) return rc;
            if (interpreter_exception_code rc = fetch_fullword(node + 4, 0, &value)) return rc;
        }
        set(5, index);
        if (get(0) == key) {
            set(2, get(0));
            set(3, value);
            cpu.psw.cc = 0;
            return EXC_NONE;
        }
        if (get(0) > key) continue;
        if constexpr (wide) {
            if (interpreter_exception_code rc = store_doubleword(node, 0, get(0))) return rc;
            if (interpreter_exception_code rc = store_doubleword(node + 8, 0, get(1))) return rc;
        } else {
            if (interpreter_exception_code rc = store_fullword(node, 0, get(0))) return rc;
            if (interpreter_exception_code rc = store_fullword(node + 4, 0, get(1))) return rc;
        }
        set(0, key);
        set(1, value);
    }
}

// UPDATE TREE works on doublewords in the 64-bit mode.
interpreter_exception_code op_upt(const decoded_instruction &) {
    return in_64bit_mode() ? update_tree<uint64_t>() : update_tree<uint32_t>();
}

const instruction_row rows[] = {
    {0x0101, "PR", LEVELS_ALL, {FMT_E, op_pr}, ENDS_BLOCK},
    {0x0102, "UPT", LEVELS_ALL, {FMT_E, op_upt}},
    {0x010A, "PFPO", LEVEL_2, {FMT_E}},
    {0x010B, "TAM", LEVELS_ALL, {FMT_E, op_tam}},
    {0x010C, "SAM24", LEVELS_ALL, {FMT_E, op_sam<AMODE_24, 0x00FFFFFF>}, ENDS_BLOCK},
    {0x010D, "SAM31", LEVELS_ALL, {FMT_E, op_sam<AMODE_31, 0x7FFFFFFF>}, ENDS_BLOCK},
    {0x010E, "SAM64", LEVEL_2, {FMT_E, op_sam<AMODE_64, ~uint64_t{0}>}, ENDS_BLOCK},
};

}  // namespace

extern const instruction_group group_01_instructions{rows};
