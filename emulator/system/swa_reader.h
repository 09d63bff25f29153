// Reader of the SWA file at emulator start-up: adopts the code-page block, then looks items
// up by group and item name. Every header is checked against the bytes read.
#pragma once

#include "runtime/swa_format.h"

// A found item: its header and its data (valid until another group is read).
struct swa_entry {
    swa_header header;
    const uint8_t *data;
};

// 0, or 2 for a file that is not an SWA file; a file that cannot be opened is fatal.
int swa_open(const char *path);
// The item, or none when the group or item is missing or the item's length is 0.
const swa_entry *swa_find_item(const char *group, const char *item);
void swa_close();
