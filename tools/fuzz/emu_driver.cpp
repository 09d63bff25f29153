// Fuzz driver: feeds one file to the SWA reader ("swa FILE"), to the program loader ("module
// FILE") or, as a series of host-service calls with their registers and storage, to the
// services behind E503 ("service FILE"), each on a fresh emulated machine. Built by
// tools/fuzz/build.sh only.
#include "emulator/cpu/cpu_state.h"
#include "emulator/cpu/instruction_table.h"
#include "emulator/cpu/messages.h"
#include "emulator/cpu/storage.h"
#include "emulator/cpu/storage_manager.h"
#include "emulator/system/host_services.h"
#include "emulator/system/loader.h"
#include "emulator/system/swa_reader.h"
#include "emulator/system/system_instructions.h"
#include "runtime/big_endian.h"
#include "runtime/module_checks.h"

#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

int run_one(int argc, char **argv);

// "loop swa|module SEED... ": mutates the seeds in a fork per input, much faster than a new
// process each time; an input whose child dies of a signal or exits with 99 (the sanitizer
// exit code set below) is kept as crash-N in the current folder.
int fuzz_loop(int argc, char **argv) {
    std::vector<std::vector<uint8_t>> seeds;
    for (int i = 3; i < argc; i++) {
        std::FILE *f = std::fopen(argv[i], "rb");
        if (!f) continue;
        std::vector<uint8_t> b;
        for (int c; (c = std::fgetc(f)) != EOF;) b.push_back(uint8_t(c));
        std::fclose(f);
        seeds.push_back(b);
    }
    if (seeds.empty()) return 2;
    std::srand(unsigned(getpid()));
    char path[64];
    std::snprintf(path, sizeof path, "/tmp/emu_fuzz_%d", int(getpid()));
    const uint32_t values[] = {0, 1, 24, 255, 256, 4096, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0x10000};
    for (long run = 0, found = 0;; run++) {
        std::vector<uint8_t> b = seeds[size_t(std::rand()) % seeds.size()];
        for (int m = 1 + std::rand() % 4; m > 0; m--) {
            if (b.empty()) break;
            size_t at = size_t(std::rand()) % b.size();
            switch (std::rand() % 5) {
            case 0: b[at] = uint8_t(b[at] ^ (1 << (std::rand() % 8))); break;
            case 1: b[at] = uint8_t(std::rand()); break;
            case 2:
                if (at + 4 <= b.size()) {
                    uint32_t v = values[size_t(std::rand()) % 10];
                    bool big = std::rand() % 2;
                    for (int i = 0; i < 4; i++) b[at + i] = uint8_t(v >> (big ? 24 - 8 * i : 8 * i));
                }
                break;
            case 3: b.resize(at); break;
            case 4:
                b.erase(b.begin() + long(at), b.begin() + long(std::min(b.size(), at + 1 + std::rand() % 32)));
                break;
            }
        }
        std::FILE *f = std::fopen(path, "wb");
        if (!b.empty()) std::fwrite(b.data(), 1, b.size(), f);
        std::fclose(f);
        pid_t child = fork();
        if (child == 0) {
            std::freopen("/dev/null", "w", stderr);
            alarm(20);  // a run that hangs dies of the alarm and is kept like a crash
            char *args[] = {argv[0], argv[2], path, nullptr};
            std::exit(run_one(3, args));
        }
        int status = 0;
        waitpid(child, &status, 0);
        if (WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) == 99)) {
            char name[64];
            std::snprintf(name, sizeof name, "crash-%ld", found++);
            std::rename(path, name);
            std::printf("run %ld: %s\n", run, name);
            std::fflush(stdout);
        }
        if (run % 1000 == 0) {
            std::printf("run %ld\n", run);
            std::fflush(stdout);
        }
    }
}

// "service FILE": the file fills 64 KB of user storage at 0x10000 (parameter lists, paths,
// buffers) and then, 12 bytes at a time, names host-service calls: the service (from the
// table), base, Ra, Rb, displacement, and for GR0, GR1, GR14, GR15 and the three operand
// registers an index into a set of telling values.
int run_services(const std::vector<uint8_t> &bytes) {
    static const uint8_t services[] = {4,   5,   8,   9,   10,  11,  13,  18,  19,  20,  35,  103, 109,
                                       120, 122, 138, 240, 241, 242, 243, 244, 245, 246, 247, 255};
    static const uint64_t values[] = {0,          1,          7,          8,          0x10000,    0x10010,
                                      0x18000,    0x1FFF0,    0x1FFFF,    0x20000,    0x7FFFFFF0, 0x80000000,
                                      0xFFFFFFFF, 0x00FFFFFF, 0x01000000, 0x0000FFF0, 4096,       0x20000 - 6};
    constexpr uint32_t value_count = sizeof values / sizeof values[0];
    // The standard files (numbers 0-2 of the services) must neither block nor write into the
    // log of the loop.
    std::freopen("/dev/null", "r", stdin);
    std::freopen("/dev/null", "w", stdout);
    console_stream = std::fopen("/dev/null", "w");
    map_pages(0x10000, 0x10000, 0x80, 0);
    storage_manager.below.next_free = 0x20000;  // GETMAINs start above the user storage
    for (uint32_t at = 0; at < 0x10000 && !bytes.empty(); at++) {
        uint8_t byte = bytes[at % bytes.size()];
        (void)store_real(0x10000 + at, 1, &byte);  // the pages mapped above
    }
    for (size_t at = 0; at + 12 <= bytes.size(); at += 12) {
        const uint8_t *r = bytes.data() + at;
        unsigned b1 = r[1] >> 4, ra = r[1] & 15, rb = r[2] >> 4;
        uint32_t displacement = uint32_t(r[3] & 0x0F) << 8 | r[4];
        const unsigned targets[7] = {0, 1, 14, 15, b1, ra, rb};
        for (int i = 0; i < 7; i++) cpu.gr[targets[i]] = values[r[5 + i] % value_count];
        uint8_t instruction[6] = {0xE5,
                                  0x03,
                                  uint8_t(b1 << 4 | displacement >> 8),
                                  uint8_t(displacement),
                                  uint8_t(ra << 4 | rb),
                                  services[r[0] % sizeof services]};
        if (r[2] & 0x01) instruction[4] = r[2];  // byte 4 whole: sub-codes of END and service 255
        decoded_instruction decoded;
        decode_instruction(instruction, 0, decoded);
        cpu.psw.amode = (r[2] & 0x02) ? AMODE_64 : AMODE_31;
        cpu.psw.address_mask = amode_address_mask(cpu.psw.amode);
        (void)host_service_call(decoded);  // the driver looks for crashes, not results
    }
    reset_host_services();
    std::fclose(console_stream);
    console_stream = nullptr;
    return 0;
}

int run_one(int argc, char **argv) {
    if (std::strcmp(argv[1], "swa") == 0) {
        if (swa_open(argv[2]) != 0) return 1;
        const char *names[][2] = {{"INIT", "NUCPROG"},  {"INIT", "TIMEDIFF"}, {"STEP001", "DDS"},   {"STEP001", "PARM"},
                                  {"DD000001", "DDCB"}, {"STEP002", "PGM"},   {"INIT", "LPACOUNT"}, {"STEP001", "PGM"}};
        for (auto &n : names) {
            const swa_entry *e = swa_find_item(n[0], n[1]);
            if (e) {
                uint8_t sum = 0;
                for (uint32_t i = 0; i < e->header.size; i++) sum = uint8_t(sum ^ e->data[i]);
                if (sum == 0x5A) std::fputc(0, stderr);
            }
        }
        swa_close();
        return 0;
    }
    reset_storage();
    cpu = cpu_state{};
    run_ctl = run_control{};
    run_ctl.batch = argc > 3 ? 0 : 1;
    build_system_instruction_tables();
    map_pages(0, PAGE_SIZE, 0x00, 0);
    uint32_t address;
    getmain_storage(0, 8, 4096, 0x00, 238, &address);
    getmain_storage(0, 8, 4096, 0x80, 238, &address);
    // Header check values are made right so that mutations reach the parts behind them.
    std::FILE *f = std::fopen(argv[2], "rb");
    if (!f) return 2;
    std::vector<uint8_t> bytes;
    for (int c; (c = std::fgetc(f)) != EOF;) bytes.push_back(uint8_t(c));
    std::fclose(f);
    if (std::strcmp(argv[1], "service") == 0) {
        int result = run_services(bytes);
        reset_storage();
        return result;
    }
    uint32_t format = bytes.size() >= 8 ? load_be32(bytes.data() + 4) : 9;
    if (format == 2 && bytes.size() >= 256) bytes[255] = ucBinHash(bytes.data(), 255);
    if (format == 1 && bytes.size() >= 40) {
        store_be32(bytes.data() + 36, module_crc(bytes.data(), 36));
    }
    f = std::tmpfile();
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::rewind(f);
    uint64_t entry, load_address, length;
    int amode;
    uint32_t authorization, placement = 0, flag_a, flag_b;
    load_caller_record caller = {};
    const uint8_t name[8] = {0xD4, 0xD6, 0xC4, 0x40, 0x40, 0x40, 0x40, 0x40};
    std::memcpy(caller + 8, name, 8);
    load_module(f, &entry, &load_address, &length, &amode, &authorization, &placement, &flag_a, &flag_b, &caller);
    uint8_t dir[MODULE_HEADER_BUFFER];
    build_directory_entry(f, dir);
    placement = LOAD_LPA;
    load_module(f, &entry, &load_address, &length, &amode, &authorization, &placement, &flag_a, &flag_b, nullptr);
    std::fclose(f);
    reset_storage();
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc >= 4 && std::strcmp(argv[1], "loop") == 0) return fuzz_loop(argc, argv);
    if (argc != 3) return 2;
    return run_one(argc, argv);
}
