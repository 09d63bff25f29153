// Reader of the relocatable ELF objects that the s390 assembler writes in 31-bit mode
// (32-bit class, big-endian): sections, symbols and relocations, checked against the file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ElfSection {
    std::string name;
    uint32_t type = 0;
    uint32_t flags = 0;
    uint32_t offset = 0;
    uint32_t size = 0;
    uint32_t link = 0;
    uint32_t info = 0;
    uint32_t align = 0;
    uint32_t entry_size = 0;
};

struct ElfSymbol {
    std::string name;
    uint32_t value = 0;
    uint32_t size = 0;
    uint8_t bind = 0;
    uint8_t type = 0;
    uint16_t section = 0;  // section index; 0 undefined, 0xFFF1 absolute
};

struct ElfRelocation {
    uint32_t section = 0;  // the section the relocation applies to
    uint32_t offset = 0;
    uint32_t symbol = 0;
    uint32_t type = 0;
    int32_t addend = 0;
};

struct ElfObject {
    std::vector<uint8_t> bytes;
    std::vector<ElfSection> sections;
    std::vector<ElfSymbol> symbols;
    std::vector<ElfRelocation> relocations;
};

constexpr uint32_t ELF_SHT_PROGBITS = 1;
constexpr uint32_t ELF_SHT_SYMTAB = 2;
constexpr uint32_t ELF_SHT_RELA = 4;
constexpr uint32_t ELF_SHT_NOBITS = 8;
constexpr uint32_t ELF_SHT_REL = 9;
constexpr uint32_t ELF_SHF_ALLOC = 2;
constexpr uint8_t ELF_STT_SECTION = 3;
constexpr uint8_t ELF_STT_FILE = 4;
constexpr uint16_t ELF_SHN_ABS = 0xFFF1;
constexpr uint32_t ELF_R_390_32 = 4;
constexpr uint32_t ELF_R_390_64 = 22;

// Reads and checks the object; on failure returns false with the reason in `error`.
bool read_elf_object(const std::string &path, ElfObject &object, std::string &error);
// The same for an object's bytes already read.
bool parse_elf_object(std::vector<uint8_t> bytes, ElfObject &object, std::string &error);
