// The host-service instruction E503, the nucleus's way to the host: operand decoding, the
// service table, the shared host error-text area, path fetching, and the program-fetch (LOAD,
// DELETE, BLDL), TIME and member-list services. The other services have headers of their own.
#pragma once

#include <cstdint>

#include "emulator/cpu/arch.h"
#include "emulator/cpu/decode.h"
#include "emulator/cpu/exception_codes.h"

// Operands of the E503 instruction being executed.
struct service_operands {
    addr_t a;              // D1 + GR B1 (no base for B1 0)
    unsigned b1;           // base register, also the access register of A
    uint8_t byte2, byte3;  // bytes 2 and 3 whole (their register fields name results of some services)
    unsigned ra, rb;       // the two register fields of byte 4
    uint8_t byte4;         // byte 4 whole (sub-codes of END and service 255)
    uint8_t service;       // byte 5
};
extern service_operands service_op;

// Takes the host-service call's operands into service_op.
void decode_service_operands(const decoded_instruction &d);

// Guest error number for a host error number.
uint16_t guest_error_number(int host_error);
// Fills the shared error-text area for the host error and returns its address (0 when no area
// could be obtained).
uint32_t host_error_text(int host_error);
// Sets GR r to the error-text address of the host error.
void report_host_error(unsigned r, int host_error);

// The host-service instruction E503: runs the service named by instruction byte 5. 1 in the
// problem state or for an unknown service; otherwise 0 or the code of a failing storage access.
interpreter_exception_code host_service_call(const decoded_instruction &d);

// Longest path taken from emulated storage, without its terminator.
constexpr uint32_t SERVICE_PATH_MAX = 4102;
// Fetches an EBCDIC path ended by X'00' and translates it to ASCII into out (SERVICE_PATH_MAX + 1
// bytes). Returns the storage exception code; *too_long is set when no terminator came within
// the limit (out is then not a path).
interpreter_exception_code fetch_service_path(addr_t address, unsigned ar, char *out, bool *too_long);

// Forgets the error-text area and closes every host file the nucleus opened (a fresh machine;
// used by tests after the storage was reset).
void reset_host_services();

// The services of this file, each working on service_op and the registers; 0 or an exception
// code.
interpreter_exception_code svc_load();
interpreter_exception_code svc_delete();
interpreter_exception_code svc_bldl();
interpreter_exception_code svc_time();
interpreter_exception_code svc_member_list();
