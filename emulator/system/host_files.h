// Host files of the nucleus: the file table and the open, close, read, write, seek, text-mode,
// remove and rename services of the host-service instruction.
#pragma once

#include <cstdint>
#include <cstdio>

#include "emulator/cpu/exception_codes.h"

// The services, each working on service_op and the registers; 0 or an exception code.
interpreter_exception_code svc_read();
interpreter_exception_code svc_write();
interpreter_exception_code svc_open();
interpreter_exception_code svc_close();
interpreter_exception_code svc_remove();
interpreter_exception_code svc_rename();
interpreter_exception_code svc_text_mode();
interpreter_exception_code svc_seek();

// The open stream of a host file number, or null when the number names no open stream.
std::FILE *host_file_stream(uint32_t number);

// Closes every host file the nucleus opened and empties the table.
void reset_host_files();
