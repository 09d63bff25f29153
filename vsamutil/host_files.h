// The host-file steps of replacing files safely: make a written file and a directory durable,
// and clear an entry before a file is created in its place.
#pragma once

#include <cstdint>

#include "runtime/io.h"

// Flushes the file's stream and makes its data durable. Returns the IoFile status; a failure
// sets status 1, the error number and failed_op "WRIT".
uint32_t eIoSync(IoFile *file);
// Makes the entries of a directory durable (an empty text is the current directory). 0 or 1.
uint32_t sync_directory(const char *directory, uint32_t level);
// Removes the entry at path when there is one. Only a file or a link goes (a link is removed,
// never its target); a directory stays, silently, and an exclusive create at path fails on it.
void remove_entry(const char *path, uint32_t level);
