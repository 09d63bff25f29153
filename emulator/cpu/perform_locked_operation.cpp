// PERFORM LOCKED OPERATION: compare and load, compare and swap, double compare and swap, and
// compare and swap with one, two or three further stores, on 32-bit, 64-bit (in a parameter list
// or in registers) and 128-bit operands. With one processor the lock is not modelled: a function
// is a sequence of fetches, compares and stores. Every check that can refuse a function and every
// fetch it needs come before its first store, so a function that fails leaves no torn update.
#include <cstring>

#include "emulator/cpu/decode.h"
#include "emulator/cpu/instruction_table.h"
#include "emulator/cpu/register_access.h"
#include "emulator/cpu/storage.h"
#include "runtime/big_endian.h"

namespace {

constexpr uint32_t PLO_TEST_BIT = 0x100;       // GR0 bit 55
constexpr uint32_t PLO_FUNCTION_BITS = 0x1FF;  // GR0 bits 55-63; bits 32-54 must be zero

enum plo_operation : uint8_t {
    COMPARE_AND_LOAD,
    COMPARE_AND_SWAP,
    DOUBLE_COMPARE_AND_SWAP,
    SWAP_AND_STORE,
    SWAP_AND_DOUBLE_STORE,
    SWAP_AND_TRIPLE_STORE,
};

// Offsets in the parameter list; a list form keeps the first operand there, a register form
// only the further operands.
struct list_layout {
    unsigned alignment;
    unsigned compare1, replace1;      // first-operand comparison and replacement values
    unsigned operand3;                // operand 3 loaded (compare and load) or compared (double compare)
    unsigned store3, store5, store7;  // replacement or store values of operands 3, 5 and 7
};
constexpr list_layout LIST_32{4, 0, 0, 0, 60, 92, 124};
constexpr list_layout LIST_64{8, 8, 24, 40, 56, 88, 120};
constexpr list_layout LIST_128{16, 0, 16, 32, 48, 80, 112};

// The ALETs and addresses of operands 4, 6 and 8 in the list.
constexpr unsigned ALET_OFFSETS[3] = {68, 100, 132};
#if ARCH_LEVEL == 2
constexpr unsigned ADDRESS_OFFSETS[3] = {72, 104, 136};  // doublewords
#else
constexpr unsigned ADDRESS_OFFSETS[3] = {76, 108, 140};  // words
#endif

struct plo_function {
    plo_operation operation;
    uint8_t width;            // operand size in bytes: 4, 8 or 16
    bool first_in_list;       // the first operand's values are in the list, not in R1 and R1+1
    const list_layout *list;  // the list at the operand-4 address, if the function has one
    bool installed[3];        // by level 0, 1, 2
};

// By function code: plo_cl, plo_clg, plo_clgr, plo_clx, plo_cs, plo_csg, plo_csgr, plo_csx,
// plo_dcs, ..., plo_cststx.
constexpr plo_function plo_functions[24] = {
    {COMPARE_AND_LOAD, 4, false, nullptr, {true, true, true}},
    {COMPARE_AND_LOAD, 8, true, &LIST_64, {true, true, true}},
    {COMPARE_AND_LOAD, 8, false, nullptr, {false, false, true}},
    {COMPARE_AND_LOAD, 16, true, &LIST_128, {false, false, true}},
    {COMPARE_AND_SWAP, 4, false, nullptr, {true, true, true}},
    {COMPARE_AND_SWAP, 8, true, &LIST_64, {true, true, true}},
    {COMPARE_AND_SWAP, 8, false, nullptr, {false, false, true}},
    {COMPARE_AND_SWAP, 16, true, &LIST_128, {false, false, true}},
    {DOUBLE_COMPARE_AND_SWAP, 4, false, nullptr, {true, true, true}},
    {DOUBLE_COMPARE_AND_SWAP, 8, true, &LIST_64, {true, true, true}},
    {DOUBLE_COMPARE_AND_SWAP, 8, false, nullptr, {false, false, true}},
    {DOUBLE_COMPARE_AND_SWAP, 16, true, &LIST_128, {false, false, true}},
    {SWAP_AND_STORE, 4, false, nullptr, {true, true, true}},
    {SWAP_AND_STORE, 8, true, &LIST_64, {true, true, true}},
    {SWAP_AND_STORE, 8, false, nullptr, {false, false, true}},
    {SWAP_AND_STORE, 16, true, &LIST_128, {false, false, true}},
    {SWAP_AND_DOUBLE_STORE, 4, false, &LIST_32, {true, true, true}},
    {SWAP_AND_DOUBLE_STORE, 8, true, &LIST_64, {true, true, true}},
    {SWAP_AND_DOUBLE_STORE, 8, false, &LIST_64, {false, false, true}},
    {SWAP_AND_DOUBLE_STORE, 16, true, &LIST_128, {false, false, true}},
    {SWAP_AND_TRIPLE_STORE, 4, false, &LIST_32, {true, true, true}},
    {SWAP_AND_TRIPLE_STORE, 8, true, &LIST_64, {true, true, true}},
    {SWAP_AND_TRIPLE_STORE, 8, false, &LIST_64, {false, false, true}},
    {SWAP_AND_TRIPLE_STORE, 16, true, &LIST_128, {false, false, true}},
};

bool installed(uint32_t code) { return code < 24 && plo_functions[code].installed[ARCH_LEVEL]; }

// An operand value of up to 16 bytes, as in storage.
struct plo_value {
    uint8_t bytes[16] = {};  // beyond the width: zero
};

bool operator==(const plo_value &a, const plo_value &b) { return std::memcmp(a.bytes, b.bytes, 16) == 0; }

// A value in a general register: bits 32-63 for the 32-bit functions, the whole register else.
plo_value register_operand(unsigned r, unsigned width) {
    plo_value v{};
    if (width == 4)
        store_be32(v.bytes, low_word(r));
    else
        store_be64(v.bytes, uint64_t(cpu.gr[r]));
    return v;
}

void set_register_operand(unsigned r, unsigned width, const plo_value &v) {
    if (width == 4)
        set_low_word(r, load_be32(v.bytes));
    else
        set_register(r, load_be64(v.bytes));
}

// One execution of a function: the decoded fields and the operands reached through the list.
class locked_operation {
public:
    locked_operation(const plo_function &f, const ss_fields &fields)
        : fn(f),
          r1(fields.l >> 4),
          r3(fields.l & 15u),
          b2(fields.b1),
          b4(fields.b2),
          op2(fields.address1),
          op4(fields.address2) {}

    interpreter_exception_code run() {
        if (interpreter_exception_code code = check_fields()) return code;
        if (interpreter_exception_code code = read_list_addresses()) return code;
        plo_value compare1, second;
        if (interpreter_exception_code code = first_value(fn.list ? fn.list->compare1 : 0, r1, &compare1)) return code;
        if (interpreter_exception_code code = fetch_storage(op2, b2, fn.width, second.bytes)) return code;
        if (!(compare1 == second)) {
            if (interpreter_exception_code code = put_first_value(fn.list ? fn.list->compare1 : 0, r1, second))
                return code;
            cpu.psw.cc = 1;
            return EXC_NONE;
        }
        return fn.operation == COMPARE_AND_LOAD ? load_third() : swap_and_store();
    }

private:
    const plo_function &fn;
    unsigned r1, r3, b2, b4;
    addr_t op2, op4;         // op4: operand 4 or the parameter list
    unsigned far_count = 0;  // operands 4, 6, 8 reached through the list
    uint32_t alets[3] = {};
    addr_t far_addresses[3] = {};

    bool access_register_mode() const { return ARCH_LEVEL != 0 && cpu.psw.asc == 1; }
    bool misaligned(addr_t address, unsigned boundary) const { return (address & (boundary - 1)) != 0; }

    // Operands stored by the swap: operand 4 (with the third-operand replacement or store value),
    // 6 and 8.
    unsigned stored_operands() const {
        switch (fn.operation) {
        case DOUBLE_COMPARE_AND_SWAP:
        case SWAP_AND_STORE: return 1;
        case SWAP_AND_DOUBLE_STORE: return 2;
        case SWAP_AND_TRIPLE_STORE: return 3;
        default: return 0;
        }
    }

    // Register pairs, alignment and access register R3, before any storage access.
    interpreter_exception_code check_fields() {
        bool registers = !fn.first_in_list;
        if (registers && fn.operation != COMPARE_AND_LOAD && (r1 & 1)) return EXC_SPECIFICATION;
        if (registers && fn.operation == DOUBLE_COMPARE_AND_SWAP && (r3 & 1)) return EXC_SPECIFICATION;
        if (misaligned(op2, fn.width)) return EXC_SPECIFICATION;
        if (fn.list) {
            if (misaligned(op4, fn.list->alignment)) return EXC_SPECIFICATION;
            if (fn.operation != COMPARE_AND_SWAP) far_count = fn.operation == COMPARE_AND_LOAD ? 1 : stored_operands();
        } else if (fn.operation != COMPARE_AND_SWAP && misaligned(op4, fn.width)) {
            return EXC_SPECIFICATION;
        }
        if (far_count != 0 && access_register_mode() && r3 == 0) return EXC_SPECIFICATION;
        return EXC_NONE;
    }

    // The ALETs first, then (except for compare and load, which reads its address only when the
    // comparison is equal) the operand addresses, each checked for alignment.
    interpreter_exception_code read_list_addresses() {
        if (ARCH_LEVEL != 0) {
            for (unsigned i = 0; i < far_count; ++i)
                if (interpreter_exception_code code = fetch_fullword(op4 + ALET_OFFSETS[i], b4, &alets[i])) return code;
        }
        if (fn.operation == COMPARE_AND_LOAD) return EXC_NONE;
        for (unsigned i = 0; i < far_count; ++i)
            if (interpreter_exception_code code = read_far_address(i)) return code;
        return EXC_NONE;
    }

    interpreter_exception_code read_far_address(unsigned i) {
#if ARCH_LEVEL == 2
        uint64_t address;
        if (interpreter_exception_code code = fetch_doubleword(op4 + ADDRESS_OFFSETS[i], b4, &address)) return code;
#else
        uint32_t address;
        if (interpreter_exception_code code = fetch_fullword(op4 + ADDRESS_OFFSETS[i], b4, &address)) return code;
#endif
        if (misaligned(addr_t(address), fn.width)) return EXC_SPECIFICATION;
        far_addresses[i] = addr_t(address);
        return EXC_NONE;
    }

    // An access to operand 4, 6 or 8 through the list: in access-register mode through access
    // register R3 holding the list's ALET; R3 keeps its own value.
    template <typename Access>
    interpreter_exception_code through_list(unsigned i, Access access) {
        if (!access_register_mode()) return access();
        uint32_t saved = cpu.ar[r3];
        cpu.ar[r3] = alets[i];
        interpreter_exception_code code = access();
        cpu.ar[r3] = saved;
        return code;
    }

    interpreter_exception_code fetch_list(unsigned offset, plo_value *v) {
        return fetch_storage(op4 + offset, b4, fn.width, v->bytes);
    }
    interpreter_exception_code store_list(unsigned offset, const plo_value &v) {
        return store_storage(op4 + offset, b4, fn.width, v.bytes);
    }

    // A value of the first or third operand: a list field in the list forms, register r in the
    // register forms.
    interpreter_exception_code first_value(unsigned offset, unsigned r, plo_value *v) {
        if (fn.first_in_list) return fetch_list(offset, v);
        *v = register_operand(r, fn.width);
        return EXC_NONE;
    }
    interpreter_exception_code put_first_value(unsigned offset, unsigned r, const plo_value &v) {
        if (fn.first_in_list) return store_list(offset, v);
        set_register_operand(r, fn.width, v);
        return EXC_NONE;
    }

    // Operand 4: through the list, or at the operand-4 address of a register form.
    interpreter_exception_code fetch_operand4(plo_value *v) {
        if (far_count == 0) return fetch_storage(op4, b4, fn.width, v->bytes);
        return through_list(0, [&] { return fetch_storage(far_addresses[0], r3, fn.width, v->bytes); });
    }

    // Compare and load: operand 4 into operand 3 (R3, or the list field).
    interpreter_exception_code load_third() {
        if (far_count != 0) {
            if (interpreter_exception_code code = read_far_address(0)) return code;
        }
        plo_value fourth;
        if (interpreter_exception_code code = fetch_operand4(&fourth)) return code;
        if (interpreter_exception_code code = put_first_value(fn.list ? fn.list->operand3 : 0, r3, fourth)) return code;
        cpu.psw.cc = 0;
        return EXC_NONE;
    }

    // The swap and the stores that follow it, in the order operand 2, 4, 6, 8. Every value is
    // fetched and every target tested for store access first.
    interpreter_exception_code swap_and_store() {
        plo_value replacement, stores[3];
        unsigned count = stored_operands();
        if (interpreter_exception_code code = first_value(fn.list ? fn.list->replace1 : 0, r1 + 1, &replacement))
            return code;
        if (fn.operation == DOUBLE_COMPARE_AND_SWAP) {
            plo_value compare3, fourth;
            if (interpreter_exception_code code = first_value(fn.list ? fn.list->operand3 : 0, r3, &compare3))
                return code;
            if (interpreter_exception_code code = fetch_operand4(&fourth)) return code;
            if (!(compare3 == fourth)) {
                if (interpreter_exception_code code = put_first_value(fn.list ? fn.list->operand3 : 0, r3, fourth))
                    return code;
                cpu.psw.cc = 2;
                return EXC_NONE;
            }
        }
        if (count != 0) {
            // Operand 3's replacement (double compare) or store value: R3+1 or R3 in the register
            // forms without a list; the list fields otherwise.
            unsigned r = fn.operation == DOUBLE_COMPARE_AND_SWAP ? r3 + 1 : r3;
            if (fn.list) {
                const unsigned offsets[3] = {fn.list->store3, fn.list->store5, fn.list->store7};
                for (unsigned i = 0; i < count; ++i)
                    if (interpreter_exception_code code = fetch_list(offsets[i], &stores[i])) return code;
            } else {
                stores[0] = register_operand(r, fn.width);
            }
        }
        if (interpreter_exception_code code = check_store_access(op2, b2, fn.width)) return code;
        for (unsigned i = 0; i < count; ++i)
            if (interpreter_exception_code code = store_far(i, stores[i], false)) return code;
        if (interpreter_exception_code code = store_storage(op2, b2, fn.width, replacement.bytes)) return code;
        for (unsigned i = 0; i < count; ++i)
            if (interpreter_exception_code code = store_far(i, stores[i], true)) return code;
        cpu.psw.cc = 0;
        return EXC_NONE;
    }

    // Stores operand 4, 6 or 8, or with `write` false only tests that it can be stored.
    interpreter_exception_code store_far(unsigned i, const plo_value &v, bool write) {
        auto store = [&](addr_t address, unsigned ar) {
            return write ? store_storage(address, ar, fn.width, v.bytes) : check_store_access(address, ar, fn.width);
        };
        if (far_count == 0) return store(op4, b4);
        return through_list(i, [&] { return store(far_addresses[i], r3); });
    }
};

interpreter_exception_code op_plo(const decoded_instruction &d) {
    uint32_t word = low_word(0);
    if (word > PLO_FUNCTION_BITS) return EXC_SPECIFICATION;
    uint32_t code = word & 0xFF;
    if (word & PLO_TEST_BIT) {
        cpu.psw.cc = installed(code) ? 0 : 3;
        return EXC_NONE;
    }
    if (!installed(code)) return EXC_SPECIFICATION;
    return locked_operation(plo_functions[code], ss_operands(d)).run();
}

const instruction_row rows[] = {
    {0xEE, "PLO", LEVELS_ALL, {FMT_SS1, op_plo}},
};

}  // namespace

extern const instruction_group perform_locked_operation_instructions{rows};
