// The fixture of the host-service tests: a bare machine with the system's instruction rows, the
// low core from the storage manager, user pages for texts and buffers, a scratch directory, and
// helpers that call E503 as the instruction would.
#pragma once

#include "emulator/cpu/messages.h"
#include "emulator/system/host_services.h"
#include "emulator/system/system_instructions.h"
#include "runtime/codepage.h"
#include "tests/emulator/cpu/bare_machine.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

constexpr addr_t WORK = 0xA00000;  // user pages for texts and buffers, far from GETMAIN areas
constexpr addr_t PATH = 0xA01000;
constexpr addr_t BUFFER = 0xA02000;
constexpr addr_t LARGE = 0xB00000;

inline std::vector<uint8_t> ebcdic(const std::string &text) {
    std::vector<uint8_t> out;
    for (char c : text) out.push_back(abCpAsciiToEbcdic[uint8_t(c)]);
    return out;
}

inline std::string ascii(const std::vector<uint8_t> &bytes) {
    std::string out;
    for (uint8_t b : bytes) out.push_back(char(abCpEbcdicToAscii[b]));
    return out;
}

inline std::string read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class HostServiceTest : public BareMachine {
protected:
    void SetUp() override {
        BareMachine::SetUp();
        build_system_instruction_tables();
        reset_host_services();
        // The low core and the page after it come from the storage manager, as in zem2.
        uint32_t low;
        ASSERT_TRUE(getmain_storage(0, 8, 8192, 0x00, 0, &low));
        add_pages(WORK, 0x4000);
        char pattern[] = "/tmp/zemhsXXXXXX";
        dir = mkdtemp(pattern);
    }
    void TearDown() override {
        reset_host_services();
        std::filesystem::remove_all(dir);
        BareMachine::TearDown();
    }
    // Runs E503 with base register b1 and displacement 0, registers ra and rb, the service.
    static interpreter_exception_code call(uint8_t service, unsigned b1, unsigned ra, unsigned rb) {
        return call_at(service, b1, 0, ra, rb);
    }
    // The same with a displacement (0-4095) added to the base register.
    static interpreter_exception_code call_at(uint8_t service, unsigned b1, uint32_t displacement, unsigned ra,
                                              unsigned rb) {
        uint8_t bytes[6] = {
            0xE5, 0x03, uint8_t(b1 << 4 | displacement >> 8), uint8_t(displacement), uint8_t(ra << 4 | rb), service};
        return call_bytes(bytes);
    }
    // Runs the host-service call of the given bytes as the instruction would.
    static interpreter_exception_code call_bytes(const uint8_t *bytes) {
        decoded_instruction d;
        decode_instruction(bytes, 0, d);
        return host_service_call(d);
    }
    // Opens the path with the flags; returns the file number (fails the test on an error).
    uint32_t open(const std::string &path, uint32_t flags) {
        std::vector<uint8_t> text = ebcdic(path);
        text.push_back(0);
        poke(PATH, text);
        cpu.gr[9] = PATH;
        cpu.gr[2] = flags;
        EXPECT_EQ(call(19, 9, 2, 3), 0);
        EXPECT_EQ(cpu.psw.cc, 0) << path;
        return uint32_t(cpu.gr[3]);
    }
    // Reads up to length bytes into BUFFER: the condition code, GR3 in *count.
    uint8_t read(uint32_t file, uint32_t length, uint32_t *count, addr_t buffer = BUFFER) {
        cpu.gr[9] = buffer;
        cpu.gr[2] = file;
        cpu.gr[3] = length;
        EXPECT_EQ(call(4, 9, 2, 3), 0);
        *count = uint32_t(cpu.gr[3]);
        return cpu.psw.cc;
    }
    // The error text at the address in GR r: guest number and text.
    std::pair<uint16_t, std::string> error_text(unsigned r) {
        addr_t area = addr_t(cpu.gr[r] & 0xFFFFFFFF);
        EXPECT_EQ(peek16(area), 0u);
        std::vector<uint8_t> text;
        for (addr_t a = area + 4; peek8(a) != 0; a++) text.push_back(peek8(a));
        return {peek16(area + 2), ascii(text)};
    }
    std::string console() {
        std::fflush(console_stream);
        std::rewind(console_stream);
        std::string text;
        for (int c; (c = std::fgetc(console_stream)) != EOF;) text.push_back(char(c));
        return text;
    }
    std::string dir;
};
