// System initialisation from the SWA file: the nucleus, its start-up requests, the link pack
// area, the DD control blocks and the PARM area of the step's program; and its pieces (module
// files, the DD control-block chain, the system symbol table, the link pack area).
#pragma once

#include <cstdint>

// The answer to the start-up request LPA.
struct lpa_info {
    uint32_t module_count;
    uint32_t directory_address;
    uint32_t low_end;  // highest address used below 16 MB
    uint32_t lpat_address;
    uint32_t high_end;  // highest address used above 16 MB
};

// Opens and loads one module (placement flag 0x01); ends the emulator when that fails. amode
// may be null (24, 31, 64 or -1 for any).
void load_module_file(const char *path, uint64_t *entry, int *amode);
// The chain of DD control blocks, always below 16 MB; returns the first block's address.
uint32_t build_dd_blocks(uint32_t system_count, uint32_t step_count, uint32_t first_step_dd, bool above, uint8_t key,
                         uint32_t subpool);
// Builds the system symbol table into the area (length bytes, already cleared); returns the
// symbols built.
uint32_t build_system_symbols(uint32_t count, uint32_t area, uint32_t length);
// Loads the link-pack-area modules and builds their directory and the LPAT area.
void load_lpa(lpa_info *info);

// Called once by main with the SWA file's path and the step's group name ("STEP%.3u").
// Every failure ends the emulator through fatal_error.
void init_system(const char *swa_path, const char *step_group);
