/*
 * Converts reading-pattern and overload texts to and from their structs, and produces the readings
 * an instrument reports. Both parsers build into locals and write their output only on success. A
 * ReadingGenerator's count_ is the reading index that Next and NextValue share: Next advances it
 * first and NextValue reads count_ - 1, so NextValue must only be called from Next. The walk
 * position and the random source carry over from one reading to the next.
 */
#include "sim/reading_generator.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "sim/parse_util.h"

namespace zuz::sim {
namespace {

// These bounds are handed to ParseInteger so that every accepted value fits the int32_t fields.
constexpr std::int64_t kMin32 = INT32_MIN, kMax32 = INT32_MAX;

using cmdline::Problem;

// Reads `count` whole numbers (all of them when count is 0) after the kind word.
Problem ReadIntegers(const std::vector<std::string_view>& words, std::size_t count,
                     std::vector<std::int32_t>& out) {
    // words[0] is the kind word, so given counts only the numbers; the callers have already ruled
    // out an empty list.
    const std::size_t given = words.size() - 1;
    if (count != 0 && given != count)
        return "'" + std::string(words[0]) + "' takes " + std::to_string(count) + " numbers, " +
               std::to_string(given) + " given";
    for (std::size_t i = 1; i < words.size(); ++i) {
        const auto v = ParseInteger(words[i], kMin32, kMax32);
        if (!v) return "'" + std::string(words[i]) + "' is not a 32-bit whole number";
        out.push_back(static_cast<std::int32_t>(*v));
    }
    return {};
}

}  // namespace

Problem ParseReadingPattern(std::string_view text, ReadingPattern& parsed) {
    const auto words = SplitWords(text);
    if (words.empty()) return "empty reading (use constant, list, ramp, sine or walk)";
    // Kinds match in any case, so "RAMP" works, while the messages quote the word as it was
    // written.
    const std::string kind = Lower(words[0]);
    ReadingPattern pattern;
    std::vector<std::int32_t> n;
    if (kind == "constant") {
        if (Problem problem = ReadIntegers(words, 1, n)) return problem;
        pattern.kind = ReadingKind::Constant;
        pattern.values = n;
    } else if (kind == "list") {
        if (words.size() < 2) return "'list' needs at least one value";
        if (Problem problem = ReadIntegers(words, 0, n)) return problem;
        pattern.kind = ReadingKind::List;
        pattern.values = n;
    } else if (kind == "ramp") {
        if (Problem problem = ReadIntegers(words, 3, n)) return problem;
        pattern.kind = ReadingKind::Ramp;
        pattern.start = n[0];
        pattern.stop = n[1];
        pattern.step = n[2];
        // The step must point from FROM towards TO; when the two are equal, any non-zero step
        // passes. "ramp 10 0 5" is refused and "ramp 10 0 -5" is accepted.
        if (pattern.step == 0 ||
            (pattern.stop != pattern.start && (pattern.stop > pattern.start) != (pattern.step > 0)))
            return "ramp STEP must be non-zero and lead from FROM towards TO";
    } else if (kind == "sine") {
        if (words.size() != 4) return "'sine' takes CENTRE AMPLITUDE PERIOD_S";
        const auto centre = ParseInteger(words[1], kMin32, kMax32);
        const auto amplitude = ParseInteger(words[2], 0, kMax32);
        const auto period = ParseNumber(words[3]);
        if (!centre || !amplitude)
            return "sine CENTRE and AMPLITUDE must be whole numbers (AMPLITUDE not negative)";
        if (!period || *period <= 0) return "sine PERIOD_S must be a number of seconds above 0";
        pattern.kind = ReadingKind::Sine;
        pattern.start = static_cast<std::int32_t>(*centre);
        pattern.amplitude = static_cast<std::int32_t>(*amplitude);
        pattern.periodS = *period;
    } else if (kind == "walk") {
        if (Problem problem = ReadIntegers(words, 4, n)) return problem;
        pattern.kind = ReadingKind::Walk;
        pattern.start = n[0];
        pattern.step = n[1];
        pattern.low = n[2];
        pattern.high = n[3];
        if (pattern.step < 0 || pattern.low > pattern.high || pattern.start < pattern.low ||
            pattern.start > pattern.high)
            return "walk needs STEP >= 0 and LOW <= START <= HIGH";
    } else {
        return "unknown reading '" + std::string(words[0]) +
               "' (use constant, list, ramp, sine or walk)";
    }
    parsed = std::move(pattern);
    return {};
}

Problem ParseOverloadPattern(std::string_view text, OverloadPattern& pattern) {
    const auto words = SplitWords(text);
    // Anything other than exactly two words leaves both optionals empty and produces the message;
    // "0 0" is accepted and means never overloaded.
    const auto every = words.size() == 2 ? ParseInteger(words[0], 0, UINT32_MAX) : std::nullopt;
    const auto length = words.size() == 2 ? ParseInteger(words[1], 0, UINT32_MAX) : std::nullopt;
    if (!every || !length || *length > *every)
        return "overload takes EVERY LENGTH, whole numbers with LENGTH <= EVERY";
    pattern = {static_cast<std::uint32_t>(*every), static_cast<std::uint32_t>(*length)};
    return {};
}

std::string ReadingPatternText(const ReadingPattern& pattern) {
    auto s = [](auto v) { return std::to_string(v); };
    switch (pattern.kind) {
        case ReadingKind::Constant:
            return "constant " + s(pattern.values.empty() ? 0 : pattern.values[0]);
        case ReadingKind::List: {
            std::string text = "list";
            for (auto v : pattern.values) text += " " + s(v);
            return text;
        }
        case ReadingKind::Ramp:
            return "ramp " + s(pattern.start) + " " + s(pattern.stop) + " " + s(pattern.step);
        case ReadingKind::Sine: {
            char period[32];
            // %g keeps six significant digits, so a period such as 1.2345678 prints as 1.23457 and
            // reads back slightly different.
            std::snprintf(period, sizeof period, "%g", pattern.periodS);
            return "sine " + s(pattern.start) + " " + s(pattern.amplitude) + " " + period;
        }
        case ReadingKind::Walk:
            return "walk " + s(pattern.start) + " " + s(pattern.step) + " " + s(pattern.low) + " " +
                   s(pattern.high);
    }
    return "constant 0";
}

ReadingGenerator::ReadingGenerator(ReadingPattern pattern, OverloadPattern overload,
                                   std::uint64_t seed)
    : pattern_(std::move(pattern)), overload_(overload), rng_(seed), walk_(pattern_.start) {
    // Guarantees that values[0] exists and that the list size is non-zero for NextValue, even when
    // a hand-built pattern has no values.
    if (pattern_.values.empty()) pattern_.values.push_back(0);
}

ReadingGenerator::Reading ReadingGenerator::Next(std::int64_t nowUs) {
    const std::uint64_t index = count_++;
    const std::int64_t value = NextValue(nowUs);
    // Flags the last length indices of each block of every indices. With every 50 and length 2
    // that is indices 48 and 49, i.e. readings 49 and 50. Length 0 never matches, and a length
    // equal to every matches every reading.
    const bool overload =
        overload_.every != 0 && index % overload_.every >= overload_.every - overload_.length;
    return {value, overload};
}

std::int64_t ReadingGenerator::NextValue(std::int64_t nowUs) {
    const std::uint64_t index = count_ - 1;
    switch (pattern_.kind) {
        case ReadingKind::Constant:
            return pattern_.values[0];
        case ReadingKind::List:
            return pattern_.values[index % pattern_.values.size()];
        case ReadingKind::Ramp: {
            // Counts the values from FROM to TO in 64 bits, dropping a last partial step. "ramp 0
            // 10 3" gives 4 values (0, 3, 6, 9), "ramp 10 0 -3" gives 10, 7, 4, 1, and "ramp
            // -15000 15000 250" gives 121 values.
            const std::int64_t steps =
                (std::int64_t{pattern_.stop} - pattern_.start) / pattern_.step + 1;
            return pattern_.start +
                   static_cast<std::int64_t>(index % static_cast<std::uint64_t>(steps)) *
                       pattern_.step;
        }
        case ReadingKind::Sine: {
            const double t = static_cast<double>(nowUs) / 1e6;
            // fmod keeps the phase within one period. For "sine 0 150000 20" at t = 5 s, the phase
            // is pi/2 and the reading is 150000.
            const double phase = 2.0 * std::numbers::pi * std::fmod(t / pattern_.periodS, 1.0);
            return pattern_.start + std::llround(pattern_.amplitude * std::sin(phase));
        }
        case ReadingKind::Walk: {
            // The first reading is START itself; each later one adds a random move and is clamped
            // back into [LOW, HIGH].
            if (index == 0) return walk_;
            walk_ = std::clamp<std::int64_t>(walk_ + rng_.Between(-pattern_.step, pattern_.step),
                                             pattern_.low, pattern_.high);
            return walk_;
        }
    }
    return 0;
}

}  // namespace zuz::sim
