// Interpreter exception codes: what an instruction handler or storage routine returns.
// 0 completed; 1-64 a program-interruption code; 65-96 a data exception whose DXC follows from the
// value; 97 and above is reported as unhandled and ends the run; negative ends the run silently.
// The first non-zero code of a routine is passed up unchanged; only the run loop turns it into a
// program interruption.
#pragma once
#include <cstdint>

// A code that cannot be dropped: ignoring a returned code is a warning (an error in the test
// builds). It converts to and from int32_t, so it is compared and passed on as a number.
struct [[nodiscard]] interpreter_exception_code {
    int32_t value;
    constexpr interpreter_exception_code(int32_t code = 0) : value(code) {}
    constexpr operator int32_t() const { return value; }
};

enum : int32_t {
    EXC_NONE = 0,
    EXC_OPERATION = 1,
    EXC_PRIVILEGED_OPERATION = 2,
    EXC_EXECUTE = 3,
    EXC_PROTECTION = 4,
    EXC_ADDRESSING = 5,
    EXC_SPECIFICATION = 6,
    EXC_DATA = 7,
    EXC_FIXED_OVERFLOW = 8,
    EXC_FIXED_DIVIDE = 9,
    EXC_DECIMAL_OVERFLOW = 10,
    EXC_DECIMAL_DIVIDE = 11,
    EXC_HFP_EXPONENT_OVERFLOW = 12,
    EXC_HFP_EXPONENT_UNDERFLOW = 13,
    EXC_HFP_SIGNIFICANCE = 14,
    EXC_HFP_DIVIDE = 15,
    EXC_SEGMENT_TRANSLATION = 16,
    EXC_PAGE_TRANSLATION = 17,
    EXC_SPECIAL_OPERATION = 19,
    EXC_SQUARE_ROOT = 29,
    EXC_PC_TRANSLATION_SPECIFICATION = 31,
    EXC_ASX_TRANSLATION = 33,
    EXC_LX_TRANSLATION = 34,
    EXC_EX_TRANSLATION = 35,
    EXC_ALET_SPECIFICATION = 40,
    EXC_ALEN_TRANSLATION = 41,
    EXC_STACK_FULL = 48,
    EXC_STACK_EMPTY = 49,
    EXC_STACK_SPECIFICATION = 50,
    EXC_STACK_TYPE = 51,
    EXC_STACK_OPERATION = 52,
    EXC_ASCE_TYPE = 56,
    EXC_REGION_FIRST_TRANSLATION = 57,
    EXC_REGION_SECOND_TRANSLATION = 58,
    EXC_REGION_THIRD_TRANSLATION = 59,
    EXC_MONITOR_EVENT = 64,
    // Data exceptions, each with its data-exception code (see dxc_for_code).
    EXC_DATA_GENERAL = 65,          // DXC 0x00
    EXC_DATA_AFP_REGISTER = 66,     // DXC 0x01
    EXC_DATA_BFP_INSTRUCTION = 67,  // DXC 0x02
    EXC_DATA_IEEE_INEXACT_TRUNC = 69,
    EXC_DATA_IEEE_INEXACT_INCR = 70,
    EXC_DATA_IEEE_UNDERFLOW_EXACT = 71,
    EXC_DATA_IEEE_UNDERFLOW_TRUNC = 72,
    EXC_DATA_IEEE_UNDERFLOW_INCR = 73,
    EXC_DATA_IEEE_OVERFLOW_EXACT = 74,
    EXC_DATA_IEEE_OVERFLOW_TRUNC = 75,
    EXC_DATA_IEEE_OVERFLOW_INCR = 76,
    EXC_DATA_IEEE_DIVIDE = 77,
    EXC_DATA_IEEE_INVALID = 78,
    EXC_UNHANDLED = 97,  // this and above: reported, the run ends
    EXC_END_RUN = -1,    // any negative: the run ends silently
    // Not exceptions: what a handler tells the run loop besides. A taken branch (the target is
    // in the PSW address); an entry of decoded code that the block may not run. The loops take
    // them; as program-interruption codes they would be reported as unhandled.
    EXC_BRANCHED = 0x40000000,
    EXC_LEAVE_BLOCK = 0x40000001,
    // The part of a handler that runs in line found that the guarded routines must serve the
    // access (decode.h); the handler as a whole never returns it.
    EXC_SLOW_PATH = 0x40000002,
};
