/*
 * Turns a TOML cabinet file into a Cabinet: a [process] section, an [mqtt] section and one
 * [bus.NAME] section per bus. Each section's keys are rewritten as command-line words and passed
 * through ParseLoggerArguments, so the file gets the same checks as the command line.
 * ReadCabinetFile reads the file under a size cap, and ParseCabinet scans the raw text for
 * repeated bus headers before the TOML parser runs. CabinetReader then checks the top-level
 * sections and reads [process] and [mqtt], keeping their words and key lines. It checks those as a
 * run of their own, then reads each bus in file order with the shared words in front of its own.
 * Every refusal becomes a Fault with a line number, reported as "file:line: reason" with control
 * characters escaped.
 */
#include "cli/cabinet_file.h"

#include <toml++/toml.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <filesystem>
#include <map>
#include <optional>
#include <utility>
#include <variant>

#include "core/status_text.h"
#include "protocol/bus_cycle.h"
#include "publish/mqtt_settings.h"
#include "storage/ini_file.h"
#include "storage/text_encoding.h"
#include "sys/file_read.h"

namespace zuz::cli {
namespace {

// 1 MiB, 1048576 bytes; a larger file is refused with ReadWholeFile's failure text.
constexpr std::size_t kCabinetFileMaxBytes = 1024 * 1024;

// Numbers, Texts: a list whose entries are checked one by one, where each can be named.
enum class Kind { String, Whole, Seconds, Flag, Strings, Numbers, Texts, Any };

// A key and the TOML type its value must have. The tables below are searched one entry at a time
// by KindOf.
struct KeyRule {
    std::string_view key;
    Kind kind;
};

// The keys whose type is known; a bus key missing here (an option added since) goes to the
// command-line parser as it is, which says whether it exists.
constexpr KeyRule kBusKeys[] = {
    {"port", Kind::String},       {"baud", Kind::Whole},        {"channels", Kind::Whole},
    {"fixed", Kind::Flag},        {"record", Kind::String},     {"interval", Kind::Whole},
    {"rotate", Kind::String},     {"print", Kind::Flag},        {"debug", Kind::Flag},
    {"summary", Kind::Whole},     {"reconnect", Kind::Flag},    {"give-up-after", Kind::Seconds},
    {"mqtt-topic", Kind::String}, {"alarm", Kind::Strings},     {"folder", Kind::String},
    {"settings", Kind::String},   {"addresses", Kind::Numbers}, {"remarks", Kind::Texts},
};
// [process] is checked as a closed section, so any key not listed here is refused as unknown.
constexpr KeyRule kProcessKeys[] = {
    {"folder", Kind::String},    {"duration", Kind::Seconds}, {"format", Kind::String},
    {"on-alarm", Kind::Strings}, {"metrics", Kind::String},
};
// [mqtt]'s keys and the options they stand for.
constexpr std::pair<std::string_view, std::string_view> kMqttKeys[] = {
    {"url", "--mqtt"},         {"ca", "--mqtt-ca"},
    {"auth", "--mqtt-auth"},   {"discovery", "--mqtt-discovery"},
    {"topic", "--mqtt-topic"},
};
// The same five keys as kMqttKeys, here with their types for CheckKeys.
constexpr KeyRule kMqttRules[] = {
    {"url", Kind::String},     {"ca", Kind::String},    {"auth", Kind::String},
    {"discovery", Kind::Flag}, {"topic", Kind::String},
};
// Options of the whole run or of the command line only: never a bus's key.
constexpr std::pair<std::string_view, std::string_view> kNotBusKeys[] = {
    {"duration", "belongs in [process]"},
    {"format", "belongs in [process]"},
    {"on-alarm", "belongs in [process]"},
    {"metrics", "belongs in [process]"},
    {"mqtt", "belongs in [mqtt] as url"},
    {"mqtt-ca", "belongs in [mqtt] as ca"},
    {"mqtt-auth", "belongs in [mqtt] as auth"},
    {"mqtt-discovery", "belongs in [mqtt] as discovery"},
    {"config", "is the command line's only"},
    {"check-config", "is the command line's only"},
    {"list-ports", "is the command line's only"},
    {"help", "is the command line's only"},
    {"version", "is the command line's only"},
};

// A refusal on its way out: the line it is about and why.
struct Fault {
    unsigned line = 0;
    std::string reason;
};

// Linear search of a rule table; nullopt for a key it does not list.
template <std::size_t N>
std::optional<Kind> KindOf(const KeyRule (&rules)[N], std::string_view key) {
    for (const KeyRule& r : rules)
        if (r.key == key) return r.kind;
    return std::nullopt;
}

// The line where the node's source begins, as toml++ records it.
unsigned LineOf(const toml::node& node) {
    return node.source().begin.line;
}

// Words for refusals. The default covers dates, times and date-times, which no key accepts.
const char* TypeWord(const toml::node& node) {
    switch (node.type()) {
        case toml::node_type::string:
            return "a string";
        case toml::node_type::integer:
            return "a whole number";
        case toml::node_type::floating_point:
            return "a number with decimals";
        case toml::node_type::boolean:
            return "true or false";
        case toml::node_type::array:
            return "a list";
        case toml::node_type::table:
            return "a table";
        default:
            return "a date or time";
    }
}

// Kind::Any falls through to the generic "a value".
const char* WantedWord(Kind kind) {
    switch (kind) {
        case Kind::String:
            return "a string";
        case Kind::Whole:
            return "a whole number";
        case Kind::Seconds:
            return "a number of seconds";
        case Kind::Flag:
            return "true or false";
        case Kind::Strings:
            return "a string or a list of strings";
        case Kind::Numbers:
            return "a list of whole numbers";
        case Kind::Texts:
            return "a list of strings";
        case Kind::Any:
            break;
    }
    return "a value";
}

// Seconds takes an integer or a float. Strings takes a string or a non-empty list of nothing but
// strings. Numbers and Texts take any list, and ReadGivenSettings checks their entries one by one.
// Any refuses only tables and date or time values, so an unlisted bus key can still become a
// command-line word.
bool HasKind(const toml::node& node, Kind kind) {
    switch (kind) {
        case Kind::String:
            return node.is_string();
        case Kind::Whole:
            return node.is_integer();
        case Kind::Seconds:
            return node.is_integer() || node.is_floating_point();
        case Kind::Flag:
            return node.is_boolean();
        case Kind::Strings:
            if (node.is_string()) return true;
            if (const toml::array* a = node.as_array())
                return !a->empty() && a->is_homogeneous(toml::node_type::string);
            return false;
        case Kind::Numbers:
        case Kind::Texts:
            return node.is_array();
        case Kind::Any:
            return !node.is_table() && !node.is_date() && !node.is_time() && !node.is_date_time();
    }
    return false;
}

// std::to_chars without a format writes the shortest text that reads back to the same double, so
// 2.5 becomes "2.5".
std::string NumberText(double value) {
    char buffer[64];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    return std::string(buffer, end);
}

// A key's value as words of a command line: "--key value" ("--key" for a flag; once per
// element of a list).
void AddWords(std::string_view option, const toml::node& node, std::vector<std::string>& words) {
    const std::string name(option);
    // A flag adds its option only when true. False adds nothing, except for reconnect, which
    // becomes --no-reconnect.
    if (const auto* b = node.as_boolean()) {
        if (b->get())
            words.push_back(name);
        else if (name == "--reconnect")
            words.push_back("--no-reconnect");
        return;
    }
    // Strings go as they are, integers in decimal, floats through NumberText. Any other value (a
    // boolean or table inside a list) gives an empty word.
    const auto value = [&](const toml::node& v) -> std::string {
        if (const auto* s = v.as_string()) return s->get();
        if (const auto* i = v.as_integer()) return std::to_string(i->get());
        if (const auto* f = v.as_floating_point()) return NumberText(f->get());
        return {};
    };
    // A list repeats the option per element: alarm = ["1:0:1", "2:0:1"] gives "--alarm 1:0:1
    // --alarm 2:0:1".
    if (const toml::array* a = node.as_array()) {
        for (const toml::node& element : *a) {
            words.push_back(name);
            words.push_back(value(element));
        }
        return;
    }
    words.push_back(name);
    words.push_back(value(node));
}

// The command-line parser's refusal without the program's name and the hint to --help, and
// with the options named as the file's keys.
std::string ProblemOfRefusal(const std::string& message) {
    std::string problem = message;
    const std::string head = "zuzavadi-log: ";
    // The program-name prefix is stripped only at the very start, and the --help hint only at the
    // very end.
    if (problem.rfind(head, 0) == 0) problem.erase(0, head.size());
    const std::string tail = " (see zuzavadi-log --help)";
    if (problem.size() >= tail.size() &&
        problem.compare(problem.size() - tail.size(), tail.size(), tail) == 0)
        problem.erase(problem.size() - tail.size());
    return problem;
}

// The first option the refusal names ("--channels '21' is not …" : "--channels").
std::string FirstOptionNamed(const std::string& problem) {
    // Takes letters, digits and hyphens after the first "--". A message without "--" gives an
    // empty string, which matches no key line.
    const std::size_t at = problem.find("--");
    if (at == std::string::npos) return {};
    std::size_t end = at + 2;
    while (end < problem.size() &&
           (std::isalnum(static_cast<unsigned char>(problem[end])) || problem[end] == '-'))
        ++end;
    return problem.substr(at, end - at);
}

// Options named by the refusal's words become keys: "--rotate needs --record" reads
// "rotate needs record".
std::string InKeyWords(std::string problem) {
    for (std::size_t at = problem.find("--"); at != std::string::npos;
         at = problem.find("--", at)) {
        // "--" is removed only where a word starts: at the beginning, or after a space, '(' or a
        // quote. Elsewhere it is stepped over. After an erase, the search resumes at the same
        // index, which now holds the following text.
        const bool wordStart =
            at == 0 || problem[at - 1] == ' ' || problem[at - 1] == '(' || problem[at - 1] == '\'';
        if (wordStart)
            problem.erase(at, 2);
        else
            at += 2;
    }
    return problem;
}

// 1 to 64 characters, each an ASCII letter, digit, '-' or '_'.
bool IsUsableBusName(std::string_view name) {
    if (name.empty() || name.size() > 64) return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_';
    });
}

// `path` in `folder` unless it is absolute.
std::string UnderFolder(const std::string& folder, const std::string& path) {
    // An empty or absolute path is kept as it is; any other goes through InFolder.
    if (path.empty() || path.front() == '/') return path;
    return InFolder(folder, path);
}

// "[bus.NAME]" headers given twice: TOML refuses them as a table defined again, which says
// nothing of where the first one is. The headers are read here before the parser.
std::optional<Fault> RepeatedBusHeader(std::string_view text) {
    // Each bus name and the line of its first header.
    std::map<std::string, unsigned> seen;
    unsigned line = 0;
    std::size_t at = 0;
    // `<=` lets a last line without a newline be read. When no newline follows, `find` gives npos,
    // and `min` turns it into the text's end.
    while (at <= text.size()) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        std::string_view row = text.substr(at, end - at);
        ++line;
        at = end + 1;
        const std::size_t first = row.find_first_not_of(" \t");
        // Skips blank lines, lines that are not headers, and array-of-tables headers "[[".
        if (first == std::string_view::npos || row[first] != '[' || row.substr(first, 2) == "[[")
            continue;
        row.remove_prefix(first + 1);
        const std::size_t close = row.find(']');
        if (close == std::string_view::npos) continue;
        std::string header(row.substr(0, close));
        // Spaces and tabs inside the brackets are removed, so "[ bus . a ]" reads "bus.a".
        header.erase(std::remove_if(header.begin(), header.end(),
                                    [](char c) { return c == ' ' || c == '\t'; }),
                     header.end());
        if (header.rfind("bus.", 0) != 0) continue;
        std::string name = header.substr(4);
        // One pair of matching quotes is stripped, so [bus."a"] and [bus.a] count as the same bus.
        if (name.size() >= 2 && (name.front() == '"' || name.front() == '\'') &&
            name.back() == name.front())
            name = name.substr(1, name.size() - 2);
        const auto [it, fresh] = seen.emplace(name, line);
        if (!fresh)
            return Fault{line, "bus '" + name + "' is defined again (first at line " +
                                   std::to_string(it->second) + ")"};
        if (end == text.size()) break;
    }
    return std::nullopt;
}

// Walks a parsed root table and builds `cabinet_` step by step. The shared sections' words, lines
// and topic are kept in members that the bus step reads later.
class CabinetReader {
public:
    explicit CabinetReader(const toml::table& root) : root_(root) {}

    std::variant<Cabinet, Fault> Read() {
        // Every top-level key must be bus, process or mqtt, and must be a table. The first one
        // that is not is refused at its line.
        for (auto&& [key, node] : root_) {
            const std::string_view k = key.str();
            if (k != "bus" && k != "process" && k != "mqtt")
                return Fault{LineOf(node), "unknown section '" + std::string(k) +
                                               "' (sections: bus.NAME, process, mqtt)"};
            if (!node.is_table())
                return Fault{LineOf(node), "'" + std::string(k) + "' must be a section [" +
                                               std::string(k) + (k == "bus" ? ".NAME]" : "]")};
        }
        // The order is needed. CheckRun uses the words that ReadProcess and ReadMqtt collect, and
        // ReadBus copies those words and `cabinet_.process`, which CheckRun fills.
        if (auto fault = ReadProcess()) return *fault;
        if (auto fault = ReadMqtt()) return *fault;
        if (auto fault = CheckRun()) return *fault;
        const toml::table* buses = root_["bus"].as_table();
        if (buses == nullptr || buses->empty())
            return Fault{1, "no bus: add a section [bus.NAME] with its port"};
        // In the file's order (a table keeps its keys sorted).
        std::vector<std::pair<std::string, const toml::node*>> inOrder;
        for (auto&& [key, node] : *buses) inOrder.emplace_back(std::string(key.str()), &node);
        std::sort(inOrder.begin(), inOrder.end(), [](const auto& a, const auto& b) {
            return LineOf(*a.second) < LineOf(*b.second);
        });
        // The bus named is the first one past the limit in file order.
        if (inOrder.size() > kMaxCabinetBuses) {
            const auto& [name, node] = inOrder[kMaxCabinetBuses];
            return Fault{LineOf(*node), "bus '" + name + "' is one too many: at most " +
                                            std::to_string(kMaxCabinetBuses) +
                                            " buses in one logger"};
        }
        for (const auto& [name, node] : inOrder)
            if (auto fault = ReadBus(name, *node)) return *fault;
        // On-alarm runs for alarms: a cabinet without limits anywhere would never run it.
        // (A bus's own addresses hold no limits; its Settings.ini may.)
        const auto watched = [](const CabinetBus& bus) {
            // A bus can raise alarms if it has alarm keys, or fixed addresses read from a
            // Settings.ini that may hold limits. Addresses given in the file hold none.
            return !bus.options.alarms.empty() ||
                   (bus.options.fixedAddresses && !bus.givenSettings);
        };
        // The wording depends on whether any bus gave its addresses in the file.
        if (!cabinet_.process.onAlarm.empty() &&
            std::none_of(cabinet_.buses.begin(), cabinet_.buses.end(), watched))
            return Fault{
                onAlarmLine_,
                std::any_of(cabinet_.buses.begin(), cabinet_.buses.end(),
                            [](const CabinetBus& bus) { return bus.givenSettings.has_value(); })
                    ? "on-alarm needs a bus with alarm (addresses hold no limits)"
                    : "on-alarm needs a bus with alarm or fixed"};
        return std::move(cabinet_);
    }

private:
    // Checks the types of a section's keys against `rules`; a key not there is unknown unless
    // `open` (a bus's: the command-line parser knows the options).
    template <std::size_t N>
    std::optional<Fault> CheckKeys(const toml::table& section, const KeyRule (&rules)[N], bool open,
                                   const std::string& where) const {
        // In an open section, a key missing from `rules` is checked as Kind::Any.
        for (auto&& [key, node] : section) {
            const std::string k(key.str());
            const auto kind = KindOf(rules, k);
            if (!kind && !open) return Fault{LineOf(node), "unknown key '" + k + "' in " + where};
            const Kind wanted = kind.value_or(Kind::Any);
            if (!HasKind(node, wanted))
                return Fault{LineOf(node),
                             k + " must be " + WantedWord(wanted) + ", not " + TypeWord(node)};
        }
        return std::nullopt;
    }

    std::optional<Fault> ReadProcess() {
        const toml::table* section = root_["process"].as_table();
        if (section == nullptr) return std::nullopt;
        if (auto fault = CheckKeys(*section, kProcessKeys, false, "[process]")) return fault;
        if (const auto folder = (*section)["folder"].value<std::string>())
            cabinet_.folder = *folder;
        // These three become words for CheckRun and for every bus. Their lines are kept so FaultOf
        // can point a refusal at them.
        for (std::string_view key : {"duration", "format", "metrics"})
            if (const toml::node* node = section->get(key)) {
                AddWords("--" + std::string(key), *node, processWords_);
                keyLines_["--" + std::string(key)] = LineOf(*node);
            }
        if (const toml::node* node = section->get("on-alarm")) {
            onAlarmLine_ = LineOf(*node);
            // CheckKeys has already ensured a list here holds only strings, so each element's
            // value is there.
            if (const toml::array* a = node->as_array()) {
                for (const toml::node& word : *a)
                    cabinet_.process.onAlarm.push_back(*word.value<std::string>());
            } else {
                // AddWords gives {"--on-alarm", text}, so words[1] is the single string. The port
                // "-" only fills the parser's words.
                std::vector<std::string> words;
                AddWords("--on-alarm", *node, words);
                // Split at blanks as the option is: through the parser, with an alarm so that
                // the command has something to run for.
                LoggerOptions parsed;
                if (const cmdline::Problem refusal = ParseLoggerArguments(
                        {"--port", "-", "--alarm", "1:0:1", "--on-alarm", words[1]}, parsed))
                    return Fault{onAlarmLine_, InKeyWords(ProblemOfRefusal(*refusal))};
                cabinet_.process.onAlarm = parsed.onAlarm;
            }
            // An empty list, or a first word that is empty, names no program.
            if (cabinet_.process.onAlarm.empty() || cabinet_.process.onAlarm.front().empty())
                return Fault{onAlarmLine_, "on-alarm names no program"};
        }
        return std::nullopt;
    }

    std::optional<Fault> ReadMqtt() {
        const toml::table* section = root_["mqtt"].as_table();
        if (section == nullptr) return std::nullopt;
        // [mqtt] is a closed section.
        if (auto fault = CheckKeys(*section, kMqttRules, false, "[mqtt]")) return fault;
        for (const auto& [key, option] : kMqttKeys)
            if (const toml::node* node = section->get(key)) {
                // The topic is kept apart in topic_. CheckRun adds it, but bus words do not, and a
                // bus without mqtt-topic gets a prefix derived from the run's prefix instead.
                if (key != "topic") AddWords(option, *node, mqttWords_);
                keyLines_[std::string(option)] = LineOf(*node);
            }
        topic_ = (*section)["topic"].value<std::string>();
        return std::nullopt;
    }

    // The run's own options, checked as a command line of their own.
    std::optional<Fault> CheckRun() {
        // A placeholder port for the parser, cleared from the result below.
        std::vector<std::string> words = {"--port", "-"};
        words.insert(words.end(), processWords_.begin(), processWords_.end());
        words.insert(words.end(), mqttWords_.begin(), mqttWords_.end());
        if (topic_) {
            words.push_back("--mqtt-topic");
            words.push_back(*topic_);
        }
        LoggerOptions parsed;
        if (const cmdline::Problem refusal = ParseLoggerArguments(words, parsed))
            return FaultOf(*refusal, {}, 1);
        // The parsed options hold no on-alarm words, so the list ReadProcess built is saved across
        // the assignment and put back.
        const std::vector<std::string> onAlarm = cabinet_.process.onAlarm;
        cabinet_.process = parsed;
        cabinet_.process.port.clear();
        cabinet_.process.onAlarm = onAlarm;
        return std::nullopt;
    }

    // A refusal of the parser at the line of the key it names first: in the bus, else in the
    // shared sections, else the bus's own header.
    Fault FaultOf(const std::string& message, const std::map<std::string, unsigned>& busLines,
                  unsigned headerLine) const {
        std::string problem = ProblemOfRefusal(message);
        const std::string option = FirstOptionNamed(problem);
        // 18 is the length of "unknown option '--". "unknown option '--foo'…" becomes "unknown key
        // 'foo'…".
        if (problem.rfind("unknown option '--", 0) == 0)
            problem = "unknown key '" + problem.substr(18);
        // The line is looked up in this order: the bus's keys, then the shared sections' keys,
        // then the given header line.
        unsigned line = headerLine;
        if (const auto it = busLines.find(option); it != busLines.end())
            line = it->second;
        else if (const auto shared = keyLines_.find(option); shared != keyLines_.end())
            line = shared->second;
        return Fault{line, InKeyWords(problem)};
    }

    std::optional<Fault> ReadBus(const std::string& name, const toml::node& node) {
        const unsigned header = LineOf(node);
        if (!IsUsableBusName(name))
            return Fault{header,
                         "bus name '" + name + "' may hold only letters, digits, '-' and '_'"};
        const toml::table* section = node.as_table();
        if (section == nullptr) return Fault{header, "bus." + name + " must be a section"};
        if (auto fault = CheckKeys(*section, kBusKeys, true, "[bus." + name + "]")) return fault;

        // Shared words come first, then the bus's. A process duration and a bus port give
        // "--duration 3600 --port /dev/ttyUSB0", for example.
        std::vector<std::string> words = processWords_;
        words.insert(words.end(), mqttWords_.begin(), mqttWords_.end());
        std::map<std::string, unsigned> lines;
        for (auto&& [key, value] : *section) {
            const std::string k(key.str());
            // These four are not options. The folder and settings paths are resolved below, and
            // ReadGivenSettings reads addresses and remarks.
            if (k == "folder" || k == "settings" || k == "addresses" || k == "remarks") continue;
            // A run-wide or command-line-only option in a bus is refused with where it belongs.
            for (const auto& [notBus, why] : kNotBusKeys)
                if (k == notBus)
                    return Fault{LineOf(value), k + " " + std::string(why) + ", not in a bus"};
            AddWords("--" + k, value, words);
            lines["--" + k] = LineOf(value);
        }
        // A bus needs a port key of its own; shared words never supply one.
        if (!section->contains("port")) return Fault{header, "bus '" + name + "' has no port"};
        const bool ownTopic = section->contains("mqtt-topic");
        CabinetBus bus;
        if (const cmdline::Problem refusal = ParseLoggerArguments(words, bus.options))
            return FaultOf(*refusal, lines, header);
        bus.name = name;
        // Any parsed action other than Run is refused for a bus.
        if (bus.options.action != LoggerOptions::Action::Run)
            return Fault{header, "bus '" + name + "' holds an option that does not run a bus"};
        // Only buses read before are compared, so the later of two buses on one device is refused
        // at its port key's line.
        for (const CabinetBus& other : cabinet_.buses)
            if (SamePort(other.options.port, bus.options.port))
                return Fault{lines["--port"], "port '" + bus.options.port + "' is bus '" +
                                                  other.name + "''s already"};
        // The folder defaults to the bus name and sits under the cabinet's folder unless it is
        // absolute. A bus "east" gets InFolder(folder, "east").
        bus.folder = UnderFolder(cabinet_.folder, (*section)["folder"].value_or(name));
        for (const CabinetBus& other : cabinet_.buses)
            if (other.folder == bus.folder)
                return Fault{header, "bus '" + name + "' has the folder of bus '" + other.name +
                                         "' ('" + bus.folder + "')"};
        // A relative settings path sits under the bus's folder; without one, kSettingsFileName
        // there is used.
        bus.paths.settingsFile = UnderFolder(
            bus.folder, (*section)["settings"].value_or(std::string(kSettingsFileName)));
        bus.paths.alarmLog = InFolder(bus.folder, kAlarmLogName);
        bus.paths.recordingFolder = bus.folder;
        // A relative recording path is placed under the bus's folder as well.
        if (bus.options.recordPath)
            bus.options.recordPath = UnderFolder(bus.folder, *bus.options.recordPath);
        // Without its own mqtt-topic, a bus publishes under the run's prefix plus its name: prefix
        // "zuz" and bus "east" give "zuz/east".
        if (!bus.options.mqtt.url.empty() && !ownTopic)
            bus.options.mqtt.topicPrefix = cabinet_.process.mqtt.topicPrefix + "/" + name;
        // Every bus gets the run's on-alarm command.
        bus.options.onAlarm = cabinet_.process.onAlarm;
        // Comes last because the entry counts are checked against the parsed channel count.
        if (auto fault = ReadGivenSettings(*section, bus)) return fault;
        cabinet_.buses.push_back(std::move(bus));
        return std::nullopt;
    }

    // addresses = [...] and remarks = [...]: the bus's fixed addresses and remarks, one entry
    // per channel from the first, taken as a Settings.ini that holds them would be.
    static std::optional<Fault> ReadGivenSettings(const toml::table& section, CabinetBus& bus) {
        const toml::node* addresses = section.get("addresses");
        const toml::node* remarks = section.get("remarks");
        // Remarks are only taken together with addresses.
        if (addresses == nullptr) {
            if (remarks != nullptr) return Fault{LineOf(*remarks), "remarks needs addresses"};
            return std::nullopt;
        }
        const unsigned line = LineOf(*addresses);
        if (section.contains("settings"))
            return Fault{line, "addresses and settings both give the fixed addresses: keep one"};
        // An absent fixed key passes, and a non-boolean one has already been refused by CheckKeys,
        // so value_or only matters for false.
        if (const toml::node* fixed = section.get("fixed"); fixed && !fixed->value_or(true))
            return Fault{LineOf(*fixed), "fixed = false, but addresses gives fixed addresses"};
        const unsigned channels = bus.options.channelCount;
        SettingsFields fields;
        // Kind::Numbers has already ensured that addresses is a list.
        const toml::array& list = *addresses->as_array();
        // Fewer entries than channels are allowed; more are refused.
        if (auto fault = CheckEntryCount("addresses", list.size(), channels, line)) return fault;
        std::map<long long, std::size_t> seen;  // an address and its entry
        for (std::size_t i = 0; i < list.size(); ++i) {
            const std::string entry = "addresses entry " + std::to_string(i + 1);
            const toml::node& node = list[i];
            // value_exact takes only integers, so 2.0 is refused as a number with decimals.
            const auto address = node.value_exact<std::int64_t>();
            if (!address)
                return Fault{LineOf(node),
                             entry + " must be a whole number, not " + TypeWord(node)};
            // 0 means no instrument on that channel; it is allowed at any entry and may repeat.
            if (*address < 0 || *address > kHighestBusAddress)
                return Fault{LineOf(node), entry + " is " + std::to_string(*address) +
                                               ": an address is 1 to " +
                                               std::to_string(kHighestBusAddress) + " (0: none)"};
            if (*address != 0) {
                // A repeat names both entries: entries 2 and 5 holding 8 give "addresses entry 5
                // repeats address 8 of entry 2".
                const auto [first, fresh] = seen.emplace(*address, i + 1);
                if (!fresh)
                    return Fault{LineOf(node), entry + " repeats address " +
                                                   std::to_string(*address) + " of entry " +
                                                   std::to_string(first->second)};
            }
            // Stored as decimal text, the form a Settings.ini would hold.
            fields.address[i] = std::to_string(*address);
        }
        // A list of nothing but zeros names no instrument and is refused.
        if (seen.empty())
            return Fault{line,
                         "addresses names no instrument: give at least one address from 1 to " +
                             std::to_string(kHighestBusAddress)};
        if (remarks != nullptr) {
            const toml::array& texts = *remarks->as_array();
            if (auto fault = CheckEntryCount("remarks", texts.size(), channels, LineOf(*remarks)))
                return fault;
            for (std::size_t i = 0; i < texts.size(); ++i) {
                const std::string entry = "remarks entry " + std::to_string(i + 1);
                const toml::node& node = texts[i];
                // Kind::Texts accepts any list, so each element's type is checked here.
                const std::string* text = node.is_string() ? &node.as_string()->get() : nullptr;
                if (text == nullptr)
                    return Fault{LineOf(node), entry + " must be a string, not " + TypeWord(node)};
                if (auto why = RemarkProblem(*text)) return Fault{LineOf(node), entry + " " + *why};
                fields.remark[i] = *text;
            }
        }
        // Giving addresses makes the bus use fixed addresses.
        bus.givenSettings = std::move(fields);
        bus.options.fixedAddresses = true;
        return std::nullopt;
    }

    static std::optional<Fault> CheckEntryCount(const char* key, std::size_t entries,
                                                unsigned channels, unsigned line) {
        // 21 entries with 20 channels give "addresses has 21 entries, beyond channels 20".
        if (entries <= channels) return std::nullopt;
        return Fault{line, std::string(key) + " has " + std::to_string(entries) +
                               " entries, beyond channels " + std::to_string(channels)};
    }

    // What a Settings.ini could not hold as a remark: a line break or another control
    // character, or more than its value's bytes.
    static std::optional<std::string> RemarkProblem(const std::string& text) {
        // Bytes below 0x20 and 0x7F count as control characters. UTF-8 bytes of 0x80 and above
        // pass.
        if (std::any_of(text.begin(), text.end(),
                        [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }))
            return "holds a control character (a line break, a tab)";
        // The length is measured after conversion to GB18030, not in UTF-8 bytes.
        if (Utf8ToGb18030(text).size() > kIniValueMaxBytes)
            return "is longer than a remark keeps (" + std::to_string(kIniValueMaxBytes) +
                   " bytes as GB18030, two for most Chinese characters)";
        return std::nullopt;
    }

    // The same name, or two names of one device (a by-id link and its ttyUSB, say).
    static bool SamePort(const std::string& a, const std::string& b) {
        if (a == b) return true;
        std::error_code ec;
        // When either path cannot be examined (a device not plugged in, say), `ec` is set and the
        // names count as different.
        return std::filesystem::equivalent(a, b, ec) && !ec;
    }

    // A reference: the root table must outlive the reader.
    const toml::table& root_;
    Cabinet cabinet_;
    std::vector<std::string> processWords_;     // [process]'s options, for every bus too
    std::vector<std::string> mqttWords_;        // [mqtt]'s options but the topic
    std::map<std::string, unsigned> keyLines_;  // the shared sections' options and their lines
    // The line of [process] on-alarm, used by its faults and by Read's check for a bus with
    // alarms.
    unsigned onAlarmLine_ = 0;
    std::optional<std::string> topic_;  // [mqtt] topic
};

// Builds "file:line: reason" with control characters escaped.
cmdline::Problem ErrorAt(const std::string& fileName, unsigned line, const std::string& reason) {
    return EscapeControls(fileName + ":" + std::to_string(line) + ": " + reason);
}

}  // namespace

// An empty result means success. The cabinet is assigned only then, so a refusal leaves the
// caller's cabinet untouched.
cmdline::Problem ParseCabinet(std::string_view text, const std::string& fileName,
                              Cabinet& cabinet) {
    if (const auto fault = RepeatedBusHeader(text))
        return ErrorAt(fileName, fault->line, fault->reason);
    toml::table root;
    try {
        root = toml::parse(text, fileName);
    } catch (const toml::parse_error& e) {
        // toml::parse throws on malformed text, and the error's own source line goes into the
        // message.
        return ErrorAt(fileName, e.source().begin.line, std::string(e.description()));
    }
    CabinetReader reader(root);
    auto result = reader.Read();
    if (auto* fault = std::get_if<Fault>(&result))
        return ErrorAt(fileName, fault->line, fault->reason);
    cabinet = std::move(std::get<Cabinet>(result));
    return std::nullopt;
}

cmdline::Problem ReadCabinetFile(const std::string& path, Cabinet& cabinet) {
    std::string text;
    // The read stops at the size cap; any failure is reported with the path, escaped like the
    // parse errors.
    const FileReadResult read = ReadWholeFile(path, kCabinetFileMaxBytes, text);
    if (!read.ok()) return EscapeControls(FileReadFailureText(path, kCabinetFileMaxBytes, read));
    return ParseCabinet(text, path, cabinet);
}

}  // namespace zuz::cli
