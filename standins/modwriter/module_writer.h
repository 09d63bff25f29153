// Writers of load-module files from an assembled ELF object: the object form (format 0 or 1)
// and the program-object form (format 2), with the attributes a test or build asks for.
#pragma once

#include "standins/modwriter/elf_object.h"

#include <cstdint>
#include <string>
#include <vector>

// A fixup the ELF object cannot express: the field at `label`, `length` bytes (negative:
// the load address is subtracted).
struct ExtraFixup {
    std::string label;
    int32_t length = 0;
};

// A relative address constant of a program object: the field at `label`, its target and
// second section (by ELF section name), its length, and the subtract flag.
struct RelativeAdcon {
    std::string label;
    std::string target;
    std::string second;
    uint32_t length = 4;
    bool subtract = false;
};

// A scope of the object form's debug records: a DSECT or a CSECT with its members (DSECT
// members are constants of a type letter of "CXB?FHEDAYSVPZL", CSECT members instructions).
struct DebugScope {
    bool dsect = true;
    std::string name;
    struct Member {
        std::string name;
        uint32_t offset = 0;
        uint32_t length = 0;
        char type = 'X';
    };
    std::vector<Member> members;
};

struct ModuleOptions {
    uint32_t format = 1;    // 0, 1 object form; 2 program object
    std::string entry;      // entry symbol; empty: offset 0
    int amode = 24;         // 24, 31, 64, or -1 for any
    int rmode = 24;         // 24, or -1 for any
    uint32_t key_code = 0;  // object form: 0xF0 bits; program object: index 0-3
    uint32_t authorization = 0;
    bool page_boundary = false;
    bool flag_a = false;
    bool flag_b = false;
    uint8_t fill = 0;                           // program object: fill byte
    bool system_module = false;                 // program object flag 0x10
    bool separate_extents = false;              // program object: RMODE code 0
    std::vector<std::string> extent1_sections;  // program object: sections of the second extent
    std::vector<ExtraFixup> fixups;
    std::vector<RelativeAdcon> relative_adcons;
    std::vector<DebugScope> debug_scopes;  // object form: debug records
};

// Builds the module's bytes; false with the reason in `error` for anything that cannot be
// expressed (undefined symbols, unsupported relocation types, bad options).
bool write_object_module(const ElfObject &object, const ModuleOptions &options, std::vector<uint8_t> &out,
                         std::string &error);
bool write_program_object(const ElfObject &object, const ModuleOptions &options, std::vector<uint8_t> &out,
                          std::string &error);
