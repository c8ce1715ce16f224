// The programs' shared command-line parser: which words it takes as options and values, the
// order it hands them on in, and what it refuses, with the refusal naming the word at fault.
#include "cmdline/command_line.h"

#include <gtest/gtest.h>

namespace zuz::cmdline {
namespace {

using Words = std::vector<std::string>;

// A table like the simulator's: a value option with a letter, a repeatable one, a flag, and
// one whose values are checked. Every accepted use is written down as "name=value".
struct Recorder {
    // Each accepted use as "name=value"; a flag's handler gets an empty value, so it shows as
    // "print=".
    std::vector<std::string> calls;
    // Each call builds new handlers that capture this, so the Recorder must outlive the table it
    // returns.
    std::vector<Option> Table() {
        // Makes a handler that records the use and returns an empty Problem, which the parser
        // takes as accepted.
        auto note = [this](std::string name) {
            return [this, name](const std::string& v) {
                calls.push_back(name + "=" + v);
                return Problem();
            };
        };
        // Fields in order: long name, letter (0 for none), whether a value is taken, whether
        // repeats are allowed, handler; only --instrument allows repeats.
        return {
            {"--config", 'c', true, false, note("config")},
            {"--instrument", 'i', true, true, note("instrument")},
            {"--print", 0, false, false, note("print")},
            {"--seed", 0, true, false,
             [this](const std::string& v) -> Problem {
                 // Any character outside the digits makes the check fail, so "x1" is refused.
                 if (v.find_first_not_of("0123456789") != std::string::npos)
                     return "--seed " + Quoted(v) + " is not a whole number";
                 // Recorded only after the check passes, so a refused --seed adds nothing to
                 // calls.
                 calls.push_back("seed=" + v);
                 return std::nullopt;
             }},
        };
    }
};

// Each case lists the handler calls the parser must make, in the order the words give them.
TEST(CommandLine, AcceptedWordsReachTheirOptionsInOrder) {
    struct Case {
        const char* name;
        Words words;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {"nothing", {}, {}},
        {"value in the next word", {"--config", "a.ini"}, {"config=a.ini"}},
        {"value after =", {"--config=a=b.ini"}, {"config=a=b.ini"}},
        {"letter form", {"-c", "a.ini", "--print"}, {"config=a.ini", "print="}},
        {"repeatable, long and letter mixed",
         {"-i", "address=1", "--instrument=address=2", "--instrument", "address=3"},
         {"instrument=address=1", "instrument=address=2", "instrument=address=3"}},
        {"a value may start with one dash",
         {"--config", "-", "--seed", "7"},
         {"config=-", "seed=7"}},
        {"a value after = may start with two", {"--config=--x"}, {"config=--x"}},
    };
    // A fresh Recorder per case keeps one case's calls out of the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Recorder r;
        // std::nullopt from the parser means every word was accepted.
        EXPECT_EQ(ParseCommandLine(r.Table(), c.words), std::nullopt);
        EXPECT_EQ(r.calls, c.calls);
    }
}

// The parser stops at the first fault: callsBefore counts handlers run before it, and later faults
// go unreported.
TEST(CommandLine, RefusalsNameTheWordAtFaultAndStopThere) {
    struct Case {
        const char* name;
        Words words;
        std::string problem;
        std::size_t callsBefore;  // options handed on before the fault
    };
    // For example, "--print --colour=red" runs the --print handler once, then refuses '--colour',
    // naming it without its value.
    const Case cases[] = {
        {"unknown long option", {"--print", "--colour=red"}, "unknown option '--colour'", 1},
        {"unknown letter", {"-p", "x"}, "unknown option '-p'", 0},
        {"letters do not combine", {"-ci", "x"}, "unknown option '-ci'", 0},
        {"no abbreviations", {"--conf", "a.ini"}, "unknown option '--conf'", 0},
        {"positional word", {"--print", "extra"}, "unexpected argument 'extra'", 1},
        {"a lone dash", {"-"}, "unexpected argument '-'", 0},
        {"value missing at the end", {"--config"}, "--config needs a value", 0},
        {"an option word is no value", {"--config", "--print"}, "--config needs a value", 0},
        {"letter form missing value", {"-c", "--print"}, "-c needs a value", 0},
        {"empty value", {"--config="}, "--config needs a value", 0},
        {"empty next word", {"--config", ""}, "--config needs a value", 0},
        {"flag with a value", {"--print=yes"}, "--print takes no value", 0},
        {"given twice", {"--config", "a", "--config", "b"}, "--config given twice", 1},
        {"twice by letter and name", {"-c", "a", "--config=b"}, "--config given twice", 1},
        {"flag twice", {"--print", "--print"}, "--print given twice", 1},
        {"the option's own check",
         {"--print", "--seed", "x1", "--bogus"},
         "--seed 'x1' is not a whole number",
         1},
    };
    // The refusal text must match exactly, word at fault included.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Recorder r;
        EXPECT_EQ(ParseCommandLine(r.Table(), c.words), c.problem);
        EXPECT_EQ(r.calls.size(), c.callsBefore);
    }
}

TEST(CommandLine, HelpAndTheMessages) {
    // A help word counts even after an unknown option, so help can be found before parsing would
    // refuse.
    EXPECT_TRUE(AsksForHelp({"--bogus", "--help"}));
    EXPECT_TRUE(AsksForHelp({"-h"}));
    // Only the exact words --help and -h count: a value, a longer name or a capital letter does
    // not.
    EXPECT_FALSE(AsksForHelp({"--help=1", "--helpme", "-H"}));
    EXPECT_EQ(UsageMessage("zuzavadi-sim", "unknown option '--x'"),
              "zuzavadi-sim: unknown option '--x' (see zuzavadi-sim --help)");
    EXPECT_EQ(UsageMessage("zuzavadi", "--port DEVICE is missing", "zuzavadi [--port DEVICE]"),
              "zuzavadi: --port DEVICE is missing (usage: zuzavadi [--port DEVICE])");
}

}  // namespace
}  // namespace zuz::cmdline
