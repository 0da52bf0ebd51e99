// Share sums held exactly (exact_shares.h).  Two sums of fractions are
// compared over a common denominator, the least common multiple of those
// whose numerators differ, in whole numbers of as many 32-bit digits as
// that takes: the denominators are at most the records, the numerators
// below 2^53, so the digits stay few.
#include "entry/exact_shares.h"

#include "nn/buffers.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace {

// A whole number >= 0, its least significant 32-bit digit first.
using Whole = std::vector<uint32_t>;

void multiply(Whole &w, uint32_t factor)
{
    uint64_t carry = 0;
    for (uint32_t &digit : w) {
        const uint64_t product = uint64_t(digit) * factor + carry;
        digit = static_cast<uint32_t>(product);
        carry = product >> 32;
    }
    if (carry != 0) w.push_back(static_cast<uint32_t>(carry));
}

// Divides w by divisor in place; returns the remainder.
uint32_t divide(Whole &w, uint32_t divisor)
{
    uint64_t remainder = 0;
    for (size_t i = w.size(); i-- > 0;) {
        const uint64_t part = (remainder << 32) | w[i];
        w[i] = static_cast<uint32_t>(part / divisor);
        remainder = part % divisor;
    }
    while (!w.empty() && w.back() == 0) w.pop_back();
    return static_cast<uint32_t>(remainder);
}

// to += w * factor * 2^(32 * shift).
void add_multiple(Whole &to, const Whole &w, uint32_t factor, size_t shift)
{
    if (to.size() < w.size() + shift + 1) to.resize(w.size() + shift + 1, 0);
    uint64_t carry = 0;
    size_t i = 0;
    for (; i < w.size(); i++) {
        const uint64_t sum = uint64_t(w[i]) * factor + to[i + shift] + carry;
        to[i + shift] = static_cast<uint32_t>(sum);
        carry = sum >> 32;
    }
    for (size_t at = i + shift; carry != 0; at++) {
        if (at == to.size()) to.push_back(0);
        const uint64_t sum = uint64_t(to[at]) + carry;
        to[at] = static_cast<uint32_t>(sum);
        carry = sum >> 32;
    }
}

int compare(Whole a, Whole b)
{
    while (!a.empty() && a.back() == 0) a.pop_back();
    while (!b.empty() && b.back() == 0) b.pop_back();
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    for (size_t i = a.size(); i-- > 0;)
        if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    return 0;
}

uint32_t common_divisor(uint32_t a, uint32_t b)
{
    while (b != 0) a = std::exchange(b, a % b);
    return a;
}

// The numerators' differences, a's less b's, per denominator.
std::vector<std::pair<uint32_t, int64_t>> differences(exact_share a, exact_share b)
{
    std::vector<std::pair<uint32_t, int64_t>> d;
    int32_t i = 0, j = 0;
    while (i < a.pairs || j < b.pairs) {
        const double at = i < a.pairs ? a.terms[2 * i] : 0.0;
        const double bt = j < b.pairs ? b.terms[2 * j] : 0.0;
        if (j == b.pairs || (i < a.pairs && at < bt)) {
            d.emplace_back(static_cast<uint32_t>(at), static_cast<int64_t>(a.terms[2 * i + 1]));
            i++;
        } else if (i == a.pairs || bt < at) {
            d.emplace_back(static_cast<uint32_t>(bt), -static_cast<int64_t>(b.terms[2 * j + 1]));
            j++;
        } else {
            d.emplace_back(static_cast<uint32_t>(at), static_cast<int64_t>(a.terms[2 * i + 1]) -
                                                          static_cast<int64_t>(b.terms[2 * j + 1]));
            i++;
            j++;
        }
    }
    return d;
}

int compare_sums(exact_share a, exact_share b)
{
    const auto d = differences(a, b);
    Whole multiple{1};
    for (const auto &[denominator, numerator] : d) {
        if (numerator == 0) continue;
        Whole quotient = multiple;
        const uint32_t rest = divide(quotient, denominator);
        multiply(multiple, denominator / common_divisor(rest, denominator));
    }
    // Each fraction's numerator over the common denominator, the positive
    // and the negative ones apart.
    Whole above, below;
    for (const auto &[denominator, numerator] : d) {
        if (numerator == 0) continue;
        Whole part = multiple;
        divide(part, denominator);
        const uint64_t size = numerator > 0 ? uint64_t(numerator) : uint64_t(-numerator);
        Whole &to = numerator > 0 ? above : below;
        add_multiple(to, part, static_cast<uint32_t>(size), 0);
        add_multiple(to, part, static_cast<uint32_t>(size >> 32), 1);
    }
    return compare(std::move(above), std::move(below));
}

}  // namespace

extern "C" {

int32_t own_class_share_terms(const double *tallies, int32_t record_count, int32_t class_count,
                              const double *classes, double *terms)
{
    // Each counted record's (denominator, numerator), in order of the
    // denominators.
    std::vector<std::pair<double, double>> fractions;
    if (!quorbel::within_memory([&] {
            fractions.reserve(static_cast<size_t>(record_count));
            for (int32_t j = 0; j < record_count; j++) {
                if (!(classes[j] > -1.0 && classes[j] < class_count)) continue;
                double total = 0.0;
                for (int32_t y = 0; y < class_count; y++)
                    total += tallies[j + static_cast<size_t>(y) * record_count];
                if (!(total > 0.0)) continue;
                const int32_t own = static_cast<int32_t>(classes[j]);
                fractions.emplace_back(total, tallies[j + static_cast<size_t>(own) * record_count]);
            }
        }))
        return -1;
    std::sort(fractions.begin(), fractions.end());
    int32_t pairs = 0;
    for (const auto &[denominator, numerator] : fractions) {
        if (pairs > 0 && terms[2 * (pairs - 1)] == denominator) {
            terms[2 * (pairs - 1) + 1] += numerator;
            continue;
        }
        terms[2 * pairs] = denominator;
        terms[2 * pairs + 1] = numerator;
        pairs++;
    }
    return pairs;
}

int compare_exact_shares(exact_share a, exact_share b)
{
    int order = 2;
    return quorbel::within_memory([&] { order = compare_sums(a, b); }) ? order : 2;
}

}  // extern "C"
