// Instructions of the architecture that the emulator does not execute: the control, I/O,
// translation and cryptographic instructions that a program under the nucleus has no use for.
// Their rows name them for the disassembler; executing one is an operation exception. (The
// floating-point opcodes of this kind are listed with the floating-point instructions.)
#include "emulator/cpu/instruction_table.h"

namespace {

const instruction_row rows[] = {
    {0x83, "DIAG", LEVELS_ALL, {FMT_RS}},
    {0x99, "TRACE", LEVELS_ALL, {FMT_RS}},
    {0xB1, "LRA", LEVELS_ALL, {FMT_RX}},
    {0xD9, "MVCK", LEVELS_ALL, {FMT_SS1}},
    {0xDA, "MVCP", LEVELS_ALL, {FMT_SS1}},
    {0xDB, "MVCS", LEVELS_ALL, {FMT_SS1}},
    // B2: S format unless RRE is named.
    {0xB202, "STIDP", LEVELS_ALL, {FMT_SI}},
    {0xB204, "SCK", LEVELS_ALL, {FMT_SI}},
    {0xB208, "SPT", LEVELS_ALL, {FMT_SI}},
    {0xB209, "STPT", LEVELS_ALL, {FMT_SI}},
    {0xB20D, "PTLB", LEVELS_ALL, {FMT_SI}},
    {0xB210, "SPX", LEVELS_ALL, {FMT_SI}},
    {0xB211, "STPX", LEVELS_ALL, {FMT_SI}},
    {0xB212, "STAP", LEVELS_ALL, {FMT_SI}},
    {0xB214, "SIE", LEVELS_ALL, {FMT_SI}},
    {0xB221, "IPTE", LEVELS_ALL, {FMT_RRE}},
    {0xB229, "ISKE", LEVELS_ALL, {FMT_RRE}},
    {0xB22A, "RRBE", LEVELS_ALL, {FMT_RRE}},
    {0xB22B, "SSKE", LEVELS_ALL, {FMT_RRE}},
    {0xB22C, "TB", LEVELS_ALL, {FMT_RRE}},
    {0xB22E, "PGIN", LEVELS_ALL, {FMT_RRE}},
    {0xB22F, "PGOUT", LEVELS_ALL, {FMT_RRE}},
    {0xB230, "CSCH", LEVELS_ALL, {FMT_SI}},
    {0xB231, "HSCH", LEVELS_ALL, {FMT_SI}},
    {0xB232, "MSCH", LEVELS_ALL, {FMT_SI}},
    {0xB233, "SSCH", LEVELS_ALL, {FMT_SI}},
    {0xB234, "STSCH", LEVELS_ALL, {FMT_SI}},
    {0xB235, "TSCH", LEVELS_ALL, {FMT_SI}},
    {0xB236, "TPI", LEVELS_ALL, {FMT_SI}},
    {0xB237, "SAL", LEVELS_ALL, {FMT_SI}},
    {0xB238, "RSCH", LEVELS_ALL, {FMT_SI}},
    {0xB239, "STCRW", LEVELS_ALL, {FMT_SI}},
    {0xB23A, "STCPS", LEVELS_ALL, {FMT_SI}},
    {0xB23B, "RCHP", LEVELS_ALL, {FMT_SI}},
    {0xB23C, "SCHM", LEVELS_ALL, {FMT_SI}},
    {0xB246, "STURA", LEVELS_ALL, {FMT_RRE}},
    {0xB248, "PALB", LEVELS_ALL, {FMT_RRE}},
    {0xB24B, "LURA", LEVELS_ALL, {FMT_RRE}},
    {0xB250, "CSP", LEVELS_ALL, {FMT_RRE}},
    {0xB258, "BSG", LEVELS_ALL, {FMT_RRE}},
    {0xB25A, "BSA", LEVELS_ALL, {FMT_RRE}},
    {0xB263, "CMPSC", LEVELS_ALL, {FMT_RRE}},
    {0xB276, "XSCH", LEVELS_ALL, {FMT_SI}},
    {0xB27D, "STSI", LEVELS_ALL, {FMT_SI}},
    {0xB2FF, "TRAP4", LEVELS_ALL, {FMT_SI}},
    {0xB905, "LURAG", LEVEL_2, {FMT_RRE}},
    {0xB91E, "KMAC", LEVELS_ALL, {FMT_RRE}},
    {0xB925, "STURG", LEVEL_2, {FMT_RRE}},
    {0xB92E, "KM", LEVELS_ALL, {FMT_RRE}},
    {0xB92F, "KMC", LEVELS_ALL, {FMT_RRE}},
    {0xB93E, "KIMD", LEVELS_ALL, {FMT_RRE}},
    {0xB93F, "KLMD", LEVELS_ALL, {FMT_RRE}},
    {0xB98A, "CSPG", LEVEL_2, {FMT_RRE}},
    {0xB98E, "IDTE", LEVEL_2, {FMT_RRF}},
    {0xE303, "LRAG", LEVEL_2, {FMT_RXY}},
    {0xE313, "LRAY", LEVEL_2, {FMT_RXY}},
    {0xEB0F, "TRACG", LEVEL_2, {FMT_RSY}},
};

}  // namespace

extern const instruction_group unexecuted_instructions{rows};
