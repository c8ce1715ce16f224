// An INI text in memory, read and written the way the instruments' Windows tools read and
// write their profile files: "[Section]" lines, "Key=Value" lines, ';' or '#' comments.
// Section and key names match ignoring ASCII letter case; blanks (space, tab) around names
// and values are ignored.
//
// The text is kept as the file's own bytes, in the file's encoding: only the names and values
// that are looked up or set are converted, to and from the UTF-8 texts of the rest of the
// program. So a write changes the bytes of the one value it replaces and of nothing else:
// comments, lines it does not understand, bytes that are no text in the file's encoding and
// each line's own line end stay as they were. Plain data: use one object from one thread at a
// time.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "storage/file_io.h"
#include "storage/text_encoding.h"

namespace zuz {

// The longest value Value() gives, in bytes of its GB18030 form (the form settings files are
// stored in); the profile reader this replaces used a 260-byte buffer with its terminating zero.
inline constexpr std::size_t kIniValueMaxBytes = 259;

// The largest file ReadIniFile reads. A settings file holds a few kilobytes; anything near this
// size is something else, which is refused rather than taken into memory.
inline constexpr std::size_t kIniFileMaxBytes = std::size_t{1} << 20;

class IniFile {
public:
    struct Entry {
        std::string section, key, value;  // UTF-8
        int line;                         // 1-based
    };

    // Splits the bytes of a text stored in `encoding` into lines at LF; a line keeps its own
    // line end (CR LF, LF, or nothing on a last line). With Utf8Bom a leading byte-order mark
    // is kept aside and written back. Never fails: lines it does not understand are kept and
    // listed by MalformedLines().
    static IniFile Parse(std::string_view bytes, TextEncoding encoding = TextEncoding::Utf8);

    TextEncoding Encoding() const { return encoding_; }

    // The text's bytes: exactly the bytes parsed, with the changes made since.
    std::string Serialize() const;

    // The value of `key` in the first section named `section`; the first such key wins.
    // Trimmed, then cut where its GB18030 form would pass kIniValueMaxBytes bytes, never inside
    // a character, and given as UTF-8. Absent when the section or the key is not there; a key
    // with nothing after '=' gives "".
    std::optional<std::string> Value(std::string_view section, std::string_view key) const;

    // Replaces the value of the key in place (the line keeps what stood before the value and its
    // line end), or adds "key=value" after the section's last key line, or adds the section at
    // the end; new lines end like the text's first line (CR LF in a text without line ends).
    // Texts are UTF-8 and stored in the text's encoding. False, changing nothing, when a text
    // could not be read back as written: not well-formed UTF-8, an empty name, a line break
    // anywhere, ']' in the section, '=' in the key, or a key starting with ';', '#' or '['.
    // Blanks around a value are written but, as always, dropped on reading.
    bool SetValue(std::string_view section, std::string_view key, std::string_view value);

    // Stores the whole text in `encoding` instead: the same characters, other bytes. False,
    // changing nothing, when a line holds bytes that are no text in the current encoding.
    bool ConvertTo(TextEncoding encoding);

    // Every key line in file order; keys before any section have an empty section name.
    // Values are trimmed but not cut. Texts are UTF-8.
    std::vector<Entry> Entries() const;
    // Lines that are neither a section, a key line, a comment nor blank: 1-based line
    // number and the line's text in UTF-8.
    std::vector<std::pair<int, std::string>> MalformedLines() const;

    std::size_t LineCount() const { return lines_.size(); }

private:
    enum class Kind { Blank, Comment, Section, Key, Malformed };
    struct Line {
        std::string text;  // the file's bytes, without the line end
        std::string end;   // "\r\n", "\n", or on the last line "\r" or ""
        Kind kind = Kind::Blank;
        std::string name;            // section name or key name, trimmed, the file's bytes
        std::size_t valueStart = 0;  // Key: where the value begins in `text` (after '=' and blanks)
        int section = -1;            // Key: index of its section's line, -1 before any section
    };

    Line Classify(std::string text) const;
    void LinkSections();
    bool SameName(std::string_view stored, std::string_view wanted) const;
    int FindSection(std::string_view section) const;
    int FindKey(int sectionLine, std::string_view key) const;
    std::string ToUtf8(std::string_view bytes) const;
    std::string FromUtf8(std::string_view utf8) const;
    std::string NewLineEnd() const;
    void EndLine(std::size_t index);

    TextEncoding encoding_ = TextEncoding::Utf8;
    std::vector<Line> lines_;
};

// Why ReadIniFile failed (TooLarge: more than kIniFileMaxBytes bytes); IniReadFailureText says
// it in a line.
using IniReadFailure = FileReadFailure;
using IniReadResult = Result<IniReadFailure>;

// Reads an INI file from disk (ReadWholeFile: only a regular file up to kIniFileMaxBytes
// bytes, and nothing in the path's place can block the caller), in the encoding that `rule`
// finds in its bytes (settings files shared with other tools take EncodingRule::Gb18030First).
// `encoding`, when given, receives what was found. Not ok, and `ini` unchanged, when the file
// is not read.
IniReadResult ReadIniFile(const std::string& path, IniFile& ini, TextEncoding* encoding = nullptr,
                          EncodingRule rule = EncodingRule::Utf8First);
// Why ReadIniFile did not read `path`, in one line that names it.
std::string IniReadFailureText(const std::string& path, const IniReadResult& result);

// Writes the text into `path` in GB18030, the form the instruments' other tools read: a text
// in another encoding is converted as a whole. The file is replaced as ReplaceFile does: a
// link followed, owner and permissions kept, one rename, so that a failed write leaves the old
// file whole. Not ok on any failure: ReplaceFile's, or NotInGb18030 for a text that GB18030
// cannot hold (FileReplaceFailureText says either).
FileReplaceResult WriteIniFile(const std::string& path, const IniFile& ini);

}  // namespace zuz
