// Instructions of the architecture that the emulator does not execute: the control, I/O,
// translation and cryptographic instructions that a program under the nucleus has no use for.
// Their rows name them for the disassembler; executing one is an operation exception. (The
// floating-point opcodes of this kind are listed with the floating-point instructions.)
#include "emulator/cpu/instruction_table.h"

namespace {

const instruction_row rows[] = {
    {0x83, FMT_RS, "DIAG", LEVELS_ALL, nullptr},
    {0x99, FMT_RS, "TRACE", LEVELS_ALL, nullptr},
    {0xB1, FMT_RX, "LRA", LEVELS_ALL, nullptr},
    {0xD9, FMT_SS1, "MVCK", LEVELS_ALL, nullptr},
    {0xDA, FMT_SS1, "MVCP", LEVELS_ALL, nullptr},
    {0xDB, FMT_SS1, "MVCS", LEVELS_ALL, nullptr},
    // B2: S format unless RRE is named.
    {0xB202, FMT_SI, "STIDP", LEVELS_ALL, nullptr},
    {0xB204, FMT_SI, "SCK", LEVELS_ALL, nullptr},
    {0xB208, FMT_SI, "SPT", LEVELS_ALL, nullptr},
    {0xB209, FMT_SI, "STPT", LEVELS_ALL, nullptr},
    {0xB20D, FMT_SI, "PTLB", LEVELS_ALL, nullptr},
    {0xB210, FMT_SI, "SPX", LEVELS_ALL, nullptr},
    {0xB211, FMT_SI, "STPX", LEVELS_ALL, nullptr},
    {0xB212, FMT_SI, "STAP", LEVELS_ALL, nullptr},
    {0xB214, FMT_SI, "SIE", LEVELS_ALL, nullptr},
    {0xB221, FMT_RRE, "IPTE", LEVELS_ALL, nullptr},
    {0xB229, FMT_RRE, "ISKE", LEVELS_ALL, nullptr},
    {0xB22A, FMT_RRE, "RRBE", LEVELS_ALL, nullptr},
    {0xB22B, FMT_RRE, "SSKE", LEVELS_ALL, nullptr},
    {0xB22C, FMT_RRE, "TB", LEVELS_ALL, nullptr},
    {0xB22E, FMT_RRE, "PGIN", LEVELS_ALL, nullptr},
    {0xB22F, FMT_RRE, "PGOUT", LEVELS_ALL, nullptr},
    {0xB230, FMT_SI, "CSCH", LEVELS_ALL, nullptr},
    {0xB231, FMT_SI, "HSCH", LEVELS_ALL, nullptr},
    {0xB232, FMT_SI, "MSCH", LEVELS_ALL, nullptr},
    {0xB233, FMT_SI, "SSCH", LEVELS_ALL, nullptr},
    {0xB234, FMT_SI, "STSCH", LEVELS_ALL, nullptr},
    {0xB235, FMT_SI, "TSCH", LEVELS_ALL, nullptr},
    {0xB236, FMT_SI, "TPI", LEVELS_ALL, nullptr},
    {0xB237, FMT_SI, "SAL", LEVELS_ALL, nullptr},
    {0xB238, FMT_SI, "RSCH", LEVELS_ALL, nullptr},
    {0xB239, FMT_SI, "STCRW", LEVELS_ALL, nullptr},
    {0xB23A, FMT_SI, "STCPS", LEVELS_ALL, nullptr},
    {0xB23B, FMT_SI, "RCHP", LEVELS_ALL, nullptr},
    {0xB23C, FMT_SI, "SCHM", LEVELS_ALL, nullptr},
    {0xB246, FMT_RRE, "STURA", LEVELS_ALL, nullptr},
    {0xB248, FMT_RRE, "PALB", LEVELS_ALL, nullptr},
    {0xB24B, FMT_RRE, "LURA", LEVELS_ALL, nullptr},
    {0xB250, FMT_RRE, "CSP", LEVELS_ALL, nullptr},
    {0xB258, FMT_RRE, "BSG", LEVELS_ALL, nullptr},
    {0xB25A, FMT_RRE, "BSA", LEVELS_ALL, nullptr},
    {0xB263, FMT_RRE, "CMPSC", LEVELS_ALL, nullptr},
    {0xB276, FMT_SI, "XSCH", LEVELS_ALL, nullptr},
    {0xB27D, FMT_SI, "STSI", LEVELS_ALL, nullptr},
    {0xB2FF, FMT_SI, "TRAP4", LEVELS_ALL, nullptr},
    {0xB905, FMT_RRE, "LURAG", LEVEL_2, nullptr},
    {0xB91E, FMT_RRE, "KMAC", LEVELS_ALL, nullptr},
    {0xB925, FMT_RRE, "STURG", LEVEL_2, nullptr},
    {0xB92E, FMT_RRE, "KM", LEVELS_ALL, nullptr},
    {0xB92F, FMT_RRE, "KMC", LEVELS_ALL, nullptr},
    {0xB93E, FMT_RRE, "KIMD", LEVELS_ALL, nullptr},
    {0xB93F, FMT_RRE, "KLMD", LEVELS_ALL, nullptr},
    {0xB98A, FMT_RRE, "CSPG", LEVEL_2, nullptr},
    {0xB98E, FMT_RRF, "IDTE", LEVEL_2, nullptr},
    {0xE303, FMT_RXY, "LRAG", LEVEL_2, nullptr},
    {0xE313, FMT_RXY, "LRAY", LEVEL_2, nullptr},
    {0xEB0F, FMT_RSY, "TRACG", LEVEL_2, nullptr},
};

}  // namespace

extern const instruction_group unexecuted_instructions{rows};
