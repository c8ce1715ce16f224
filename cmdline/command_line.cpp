/*
 * Parses option words against a table in one pass, handing each value to its option's apply in
 * command-line order and stopping at the first problem. Long words are looked up by name, with an
 * inline value split off at the first '='. Two-character single-dash words are looked up by
 * letter, and any other word is positional and refused. A set of option pointers catches repeats
 * of options that are not repeatable. UsageMessage builds the one-line refusals.
 */
#include "cmdline/command_line.h"

#include <set>

namespace zuz::cmdline {
namespace {

bool IsLongOptionWord(std::string_view word) {
    // Needs more than the two dashes, so a bare "--" is not a long option; it falls to the letter
    // lookup, finds nothing there and is refused as unknown.
    return word.size() > 2 && word.substr(0, 2) == "--";
}

const Option* FindLong(const std::vector<Option>& options, std::string_view name) {
    for (const Option& o : options)
        if (o.name == name) return &o;
    return nullptr;
}

const Option* FindLetter(const std::vector<Option>& options, std::string_view word) {
    // Only the exact "-x" form matches, so "-ab" or "-c5" find no option: letters cannot be
    // bundled or carry a value glued on.
    if (word.size() != 2 || word[0] != '-' || word[1] == '-') return nullptr;
    for (const Option& o : options)
        if (o.letter != 0 && o.letter == word[1]) return &o;
    return nullptr;
}

}  // namespace

std::string Quoted(std::string_view word) {
    return "'" + std::string(word) + "'";
}

Problem ParseCommandLine(const std::vector<Option>& options,
                         const std::vector<std::string>& words) {
    std::set<const Option*> seen;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        std::string_view name = word;
        std::optional<std::string> inlineValue;
        const Option* option = nullptr;
        if (IsLongOptionWord(word)) {
            if (const std::size_t eq = word.find('='); eq != std::string::npos) {
                name = std::string_view(word).substr(0, eq);
                // For "--port=/dev/x" the name is "--port" and the value "/dev/x"; "--port="
                // leaves an empty value, which is refused below.
                inlineValue = word.substr(eq + 1);
            }
            option = FindLong(options, name);
        } else if (word.size() > 1 && word[0] == '-') {
            option = FindLetter(options, word);
        } else {
            return "unexpected argument " + Quoted(word);
        }
        // For letters and for long words without '=', name is the whole word as typed.
        if (option == nullptr) return "unknown option " + Quoted(name);
        // Named as the table names it: "-c" and "--config" are one option.
        const std::string canonical(option->name);
        // Keyed by the table entry, so the letter form and the long form of one option count as
        // the same use.
        if (!option->repeatable && !seen.insert(option).second) return canonical + " given twice";

        std::string value;
        if (option->takesValue) {
            if (inlineValue) {
                value = *inlineValue;
            } else {
                // An option word is never taken as a value: "--port --print" lacks the device.
                // A word with one dash is ("-" for standard error, "-3" for a bad number).
                if (i + 1 >= words.size() || words[i + 1].compare(0, 2, "--") == 0)
                    return std::string(name) + " needs a value";
                value = words[++i];
            }
            if (value.empty()) return std::string(name) + " needs a value";
        } else if (inlineValue) {
            return std::string(name) + " takes no value";
        }
        if (option->apply)
            if (Problem problem = option->apply(value)) return problem;
    }
    return std::nullopt;
}

bool AsksForHelp(const std::vector<std::string>& words) {
    for (const std::string& w : words)
        if (w == "--help" || w == "-h") return true;
    return false;
}

std::string UsageMessage(std::string_view program, std::string_view problem) {
    std::string text(program);
    text += ": ";
    text += problem;
    text += " (see ";
    text += program;
    text += " --help)";
    return text;
}

std::string UsageMessage(std::string_view program, std::string_view problem,
                         std::string_view usage) {
    std::string text(program);
    text += ": ";
    text += problem;
    text += " (usage: ";
    text += usage;
    text += ")";
    return text;
}

}  // namespace zuz::cmdline
