// Speed gauge of the floating-point arithmetic: long add, multiply and divide in binary and
// hexadecimal floating point over a small ring of operands; prints operations per second.
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>

#include "emulator/fp/bfp.h"
#include "emulator/fp/hfp.h"

namespace {

// Calls op with each index from 0 to iterations - 1 and sums the results. The low bit of the sum
// is printed, which gives the results a visible use and keeps the optimizer from dropping the
// calls.
template <class Op>
void measure(const char *name, uint64_t iterations, Op op) {
    auto start = std::chrono::steady_clock::now();
    uint64_t sink = 0;
    for (uint64_t i = 0; i < iterations; ++i) sink += op(i);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The rate is iterations / seconds / 1e6, so 5000000 calls in 0.05 seconds print as 100.0.
    std::printf("fp_bench: %-20s %10.1f million operations per second (%" PRIu64 ")\n", name,
                iterations / seconds / 1e6, sink & 1);
}

}  // namespace

int main(int argc, char **argv) {
    // Base 0 accepts decimal, 0x hexadecimal and leading-zero octal counts; text that is not a
    // number gives 0.
    uint64_t iterations = argc > 1 ? std::strtoull(argv[1], nullptr, 0) : 5000000;
    // All eight are finite, nonzero, normal values of both signs, so the divisions never meet a
    // zero divisor.
    static const uint64_t long_values[8] = {0x3FF0000000000000, 0x400921FB54442D18, 0xC005BF0A8B145769,
                                            0x3FB999999999999A, 0x40FE240C9FBE76C9, 0xBFE6A09E667F3BCD,
                                            0x4340000000000001, 0x3E7AD7F29ABCAF48};
    bfp_state st;
    auto bfp = [&](uint64_t (*op)(bfp_state &, uint64_t, uint64_t)) {
        // The operand index wraps at eight: i = 6 pairs value 6 with value 1. op is captured by
        // copy because the parameter ends when the outer lambda returns.
        return [&, op](uint64_t i) { return op(st, long_values[i & 7], long_values[(i + 3) & 7]); };
    };
    measure("BFP long add", iterations, bfp(bfp_long_add));
    measure("BFP long multiply", iterations, bfp(bfp_long_mul));
    measure("BFP long divide", iterations, bfp(bfp_long_div));

    // The same values as HFP long images.
    uint8_t hfp_values[8][8];
    for (int i = 0; i < 8; ++i) {
        uint8_t image[8];
        // Most significant byte first: k = 0 shifts by 56, k = 7 by 0.
        for (int k = 0; k < 8; ++k) image[k] = uint8_t(long_values[i] >> (56 - 8 * k));
        bfp_long_to_hfp(hfp_values[i], image);
    }
    const hfp_state masks{};
    auto hfp = [&](interpreter_exception_code (*op)(const hfp_state &, uint8_t *, const uint8_t *, const uint8_t *)) {
        return [&, op](uint64_t i) {
            uint8_t result[8];
            (void)op(masks, result, hfp_values[i & 7], hfp_values[(i + 3) & 7]);
            return uint64_t(result[7]);
        };
    };
    measure("HFP long add", iterations, hfp(hfp_add_long_norm));
    measure("HFP long multiply", iterations, hfp(hfp_mul_long));
    measure("HFP long divide", iterations, hfp(hfp_div_long));
    return 0;
}
