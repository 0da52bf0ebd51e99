// Decoding a fuzzer's input, shared by the fuzz targets.
#ifndef QUORBEL_FUZZ_INPUT_H
#define QUORBEL_FUZZ_INPUT_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

namespace fuzz_input {

// An invariant that must hold; libFuzzer reports the trap as a finding.
inline void require(bool condition)
{
    if (!condition) __builtin_trap();
}

// Reads the input front to back; past its end every byte reads as 0.
class Bytes {
public:
    Bytes(const uint8_t *data, size_t size) : next_(data), end_(data + size) {}

    bool empty() const { return next_ >= end_; }
    uint8_t byte() { return next_ < end_ ? *next_++ : 0; }

    double raw_double()
    {
        uint64_t bits = 0;
        for (int i = 0; i < 8; i++) bits |= static_cast<uint64_t>(byte()) << (8 * i);
        double d;
        memcpy(&d, &bits, sizeof d);
        return d;
    }

private:
    const uint8_t *next_;
    const uint8_t *end_;
};

template <typename T, size_t N>
T pick(const T (&table)[N], uint8_t b)
{
    return table[b % N];
}

constexpr double nan_value = std::numeric_limits<double>::quiet_NaN();
constexpr double inf_value = std::numeric_limits<double>::infinity();

}  // namespace fuzz_input

#endif
