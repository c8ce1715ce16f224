/*
 * Checks ReadingGenerator sequences built from parsed pattern texts: each kind's values, the
 * random walk's bounds and repeatability per seed, overload episodes, refusal of bad texts, and
 * that the text form parses back to an equal sequence. Take parses a text, builds a generator with
 * no overload pattern, and samples Next at times that advance by stepUs per reading.
 */
#include "sim/reading_generator.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zuz::sim {
namespace {

// Returns an empty vector when the text fails to parse, after flagging the failure, so the
// caller's comparison also fails.
std::vector<std::int64_t> Take(const std::string& text, std::size_t n, std::int64_t stepUs = 0,
                               std::uint64_t seed = 7) {
    ReadingPattern pattern;
    const cmdline::Problem problem = ParseReadingPattern(text, pattern);
    EXPECT_FALSE(problem) << text << ": " << problem.value_or("");
    if (problem) return {};
    // A default OverloadPattern never marks an overload, as the {0, 0} case below shows.
    ReadingGenerator gen(pattern, {}, seed);
    std::vector<std::int64_t> values;
    for (std::size_t i = 0; i < n; ++i)
        values.push_back(gen.Next(static_cast<std::int64_t>(i) * stepUs).value);
    return values;
}

TEST(ReadingGenerator, SequencesOfEachKind) {
    struct Case {
        const char* text;
        std::int64_t stepUs;
        std::vector<std::int64_t> expected;
    };
    // A ramp steps from FROM by STEP and goes back to FROM when the next value would pass TO:
    // "ramp 0 9 5" gives 0, 5, then 0, because 10 exceeds 9. Sine readings depend on time, not
    // count: period 4 s sampled every 1 s gives centre, top, centre, bottom. The second sine shows
    // that case and surrounding spaces are ignored.
    const Case cases[] = {
        {"constant -42", 0, {-42, -42, -42}},
        {"list 1 -2 3", 0, {1, -2, 3, 1, -2}},
        {"ramp 0 10 5", 0, {0, 5, 10, 0, 5}},
        {"ramp 0 9 5", 0, {0, 5, 0, 5}},  // 10 would pass TO: back to FROM
        {"ramp 10 -10 -10", 0, {10, 0, -10, 10}},
        {"ramp 7 7 1", 0, {7, 7}},
        // A quarter period per reading: centre, top, centre, bottom.
        {"sine 100 50 4", 1'000'000, {100, 150, 100, 50, 100}},
        {"  SINE 0 1000 0.5 ", 125'000, {0, 1000, 0, -1000}},
        {"walk 5 0 0 10", 0, {5, 5, 5}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Take(c.text, c.expected.size(), c.stepUs), c.expected) << c.text;
}

TEST(ReadingGenerator, WalkStaysInBoundsMovesAtMostStepAndRepeatsWithItsSeed) {
    // Step 3 within -5..5, seed 11, 2000 readings sampled at time 0.
    const auto a = Take("walk 0 3 -5 5", 2000, 0, 11);
    ASSERT_EQ(a.size(), 2000u);
    EXPECT_EQ(a[0], 0);
    bool reachedLow = false, reachedHigh = false;
    for (std::size_t i = 1; i < a.size(); ++i) {
        // No reading moves by more than the step.
        ASSERT_LE(std::abs(a[i] - a[i - 1]), 3) << i;
        ASSERT_GE(a[i], -5);
        ASSERT_LE(a[i], 5);
        reachedLow |= a[i] == -5;
        reachedHigh |= a[i] == 5;
    }
    EXPECT_TRUE(reachedLow && reachedHigh) << "the walk should wander over its whole range";
    // The same seed gives the same walk; seed 12 must give a different one.
    EXPECT_EQ(Take("walk 0 3 -5 5", 2000, 0, 11), a);
    EXPECT_NE(Take("walk 0 3 -5 5", 2000, 0, 12), a);
}

TEST(ReadingGenerator, OverloadEpisodesAreTheLastReadingsOfEachPeriod) {
    struct Case {
        OverloadPattern pattern;
        std::vector<bool> expected;
    };
    // {every, length} marks the last length readings of every period of every readings: {5, 2}
    // sets readings 4 and 5, then 9 and 10; length 0 never overloads.
    const Case cases[] = {
        {{0, 0}, {false, false, false, false}},
        {{4, 1}, {false, false, false, true, false, false, false, true}},
        {{5, 2}, {false, false, false, true, true, false, false, false, true, true}},
        {{3, 3}, {true, true, true}},
        {{3, 0}, {false, false, false}},
    };
    for (const auto& c : cases) {
        // A default reading pattern, since only the overload flag is sampled.
        ReadingGenerator gen(ReadingPattern{}, c.pattern, 1);
        std::vector<bool> got;
        for (std::size_t i = 0; i < c.expected.size(); ++i) got.push_back(gen.Next(0).overload);
        EXPECT_EQ(got, c.expected) << c.pattern.every << " " << c.pattern.length;
    }
}

TEST(ReadingGenerator, BadTextsAreRefusedWithAReason) {
    struct Case {
        const char* text;
        const char* inProblem;
    };
    const Case cases[] = {
        {"", "empty"},
        {"square 1 2", "unknown reading"},
        {"constant", "takes 1"},
        {"constant 1 2", "takes 1"},
        {"constant 1.5", "not a 32-bit whole number"},
        {"constant 4294967296", "not a 32-bit whole number"},
        {"list", "at least one"},
        {"ramp 0 10 0", "non-zero"},
        {"ramp 0 10 -1", "towards TO"},
        {"sine 0 10 0", "PERIOD_S"},
        {"sine 0 -10 1", "AMPLITUDE"},
        {"walk 20 1 0 10", "LOW <= START <= HIGH"},
        {"walk 0 -1 0 10", "STEP >= 0"},
    };
    for (const auto& c : cases) {
        ReadingPattern pattern;
        // An empty string means no problem was reported, which fails the first check.
        const std::string problem = ParseReadingPattern(c.text, pattern).value_or("");
        EXPECT_NE(problem, "") << c.text;
        EXPECT_NE(problem.find(c.inProblem), std::string::npos) << c.text << " -> " << problem;
    }
    for (const char* bad : {"", "5", "1 2 3", "2 3", "x 1"}) {
        OverloadPattern overload;
        // ParseOverloadPattern reports a non-empty Problem for empty, one-number, three-number,
        // length-above-every and non-numeric texts.
        EXPECT_TRUE(ParseOverloadPattern(bad, overload)) << bad;
    }
}

TEST(ReadingGenerator, TextFormReadsBackToTheSameSequence) {
    for (const char* text :
         {"constant 7", "list 3 -1 4", "ramp -100 100 25", "sine 5 70 2.5", "walk 10 2 0 20"}) {
        ReadingPattern pattern;
        ASSERT_FALSE(ParseReadingPattern(text, pattern)) << text;
        const std::string again = ReadingPatternText(pattern);
        // The sequences are compared, not the texts, so any spelling that gives equal readings
        // over 30 samples at 100 ms steps passes.
        EXPECT_EQ(Take(again, 30, 100'000), Take(text, 30, 100'000)) << text << " vs " << again;
    }
}

}  // namespace
}  // namespace zuz::sim
