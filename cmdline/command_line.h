// The command-line style the three programs share: long options "--name VALUE" or
// "--name=VALUE", an optional one-letter alias "-n VALUE", no positional words, and one-line
// refusals "PROGRAM: what is wrong (see PROGRAM --help)" that end the program with status 2.
//
// Our own small parser rather than getopt_long: it is a pure function of the words (no global
// optind, no reordering of argv), so the logger's parser stays fuzzable; it never takes an
// option word as a value ("--port --print" lacks the device instead of opening "--print"); and
// it accepts no abbreviations, which would silently change meaning when an option is added.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zuz::cmdline {

// What is wrong with an option's value, in a few words; nothing when it is fine.
using Problem = std::optional<std::string>;

struct Option {
    std::string_view name;    // "--port"
    char letter = 0;          // 'c': "-c" is the same option; 0: no one-letter form
    bool takesValue = false;  // "--port DEVICE" rather than the flag "--print"
    bool repeatable = false;  // may be given more than once ("--instrument")
    // Called for each use, in command-line order, with the value ("" for a flag).
    std::function<Problem(const std::string& value)> apply;
};

// Hands every option of `words` (the words after the program's name) to its `apply`, in order.
// Nothing when all are accepted, else what is wrong with the first word at fault: an unknown
// option, a positional word, a missing or empty value, a value given to a flag, an option
// given twice, or the problem its `apply` found. User words are quoted as typed: the caller
// escapes the message before printing it (EscapeControls).
Problem ParseCommandLine(const std::vector<Option>& options, const std::vector<std::string>& words);

// True when the words hold "--help" or "-h". Asking for help wins over everything else on the
// line: someone asking for it is unsure of the rest.
bool AsksForHelp(const std::vector<std::string>& words);

// "PROGRAM: problem (see PROGRAM --help)".
std::string UsageMessage(std::string_view program, std::string_view problem);
// "PROGRAM: problem (usage: USAGE)", for a program without --help.
std::string UsageMessage(std::string_view program, std::string_view problem,
                         std::string_view usage);

// "'word'": how a refusal quotes what the user typed.
std::string Quoted(std::string_view word);

// The process's exit status for a refused command line.
constexpr int kExitUsage = 2;

}  // namespace zuz::cmdline
