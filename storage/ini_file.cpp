/*
 * Splits INI bytes into Line records, each classified once by Classify and tied to its section
 * header by LinkSections. Lookups and edits work on these records, and Serialize joins each line's
 * text and line end back together. Names and values cross between UTF-8 and the file's encoding
 * only at the boundary: FromUtf8 before searching and ToUtf8 on output, so stored bytes stay as
 * they are. FindAscii, CutAt and SameName step by CharacterLength, so ASCII bytes inside GBK
 * characters are not taken for separators or letters. Any insertion or reclassification must be
 * followed by LinkSections, because Line::section holds line indices.
 */
#include "storage/ini_file.h"

#include <algorithm>
#include <cstdint>

#include "storage/file_io.h"

namespace zuz {

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

char AsciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool HasLineBreak(std::string_view s) {
    return s.find_first_of("\r\n") != std::string_view::npos;
}

// Where the ASCII character `c` first stands as a character of its own: in GBK text the bytes
// 40-7E (']' among them) also occur as the second byte of a Chinese character.
std::size_t FindAscii(std::string_view s, char c, TextEncoding encoding) {
    // i moves by CharacterLength, so it only lands on the first byte of a character, and a trail
    // byte equal to `c` is skipped.
    for (std::size_t i = 0; i < s.size(); i += CharacterLength(s.substr(i), encoding))
        if (s[i] == c) return i;
    return std::string_view::npos;
}

// At most `limit` bytes of `s`, never ending inside a character.
std::string_view CutAt(std::string_view s, std::size_t limit, TextEncoding encoding) {
    std::size_t end = 0;
    while (end < s.size()) {
        const std::size_t next = end + CharacterLength(s.substr(end), encoding);
        // Stops before the first character that would pass `limit`. With limit 259 and a two-byte
        // character at bytes 258 and 259, end stays 258, giving 258 bytes.
        if (next > limit) break;
        end = next;
    }
    return s.substr(0, end);
}

}  // namespace

IniFile::Line IniFile::Classify(std::string text) const {
    Line line;
    line.text = std::move(text);
    // Classification looks at the trimmed view, while `text` keeps the original bytes, so
    // Serialize writes leading and trailing blanks back.
    const std::string_view t = Trim(line.text);
    if (t.empty()) {
        line.kind = Kind::Blank;
    } else if (t.front() == ';' || t.front() == '#') {
        line.kind = Kind::Comment;
    } else if (t.front() == '[') {
        const std::size_t close = FindAscii(t, ']', encoding_);
        // close is at least 1 because t[0] is '[', so close - 1 cannot wrap. "[]", "[  ]" and "[x"
        // are Malformed. Text after ']' is ignored, so "[ Main ] x" names "Main".
        if (close == std::string_view::npos || Trim(t.substr(1, close - 1)).empty()) {
            line.kind = Kind::Malformed;
        } else {
            line.kind = Kind::Section;
            line.name = std::string(Trim(t.substr(1, close - 1)));
        }
    } else if (const std::size_t eq = FindAscii(line.text, '=', encoding_);
               eq != std::string::npos &&
               !Trim(std::string_view(line.text).substr(0, eq)).empty()) {
        line.kind = Kind::Key;
        line.name = std::string(Trim(std::string_view(line.text).substr(0, eq)));
        std::size_t start = eq + 1;
        while (start < line.text.size() && IsBlank(line.text[start])) ++start;
        // Example: in "  Port = 80", eq is 7, so the name is "Port" and valueStart is 9.
        line.valueStart = start;
    } else {
        line.kind = Kind::Malformed;
    }
    return line;
}

void IniFile::LinkSections() {
    // -1 marks key lines that come before any section header.
    int current = -1;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        if (lines_[i].kind == Kind::Section) current = static_cast<int>(i);
        if (lines_[i].kind == Kind::Key) lines_[i].section = current;
    }
}

IniFile IniFile::Parse(std::string_view bytes, TextEncoding encoding) {
    IniFile ini;
    // When Utf8Bom is asked for but the bytes have no mark, the encoding falls back to Utf8, so
    // Serialize adds no mark the file never had.
    if (encoding == TextEncoding::Utf8Bom) {
        if (bytes.starts_with(kUtf8Bom))
            bytes.remove_prefix(kUtf8Bom.size());
        else
            encoding = TextEncoding::Utf8;
    }
    ini.encoding_ = encoding;
    while (!bytes.empty()) {
        const std::size_t lf = bytes.find('\n');
        std::string_view text = bytes.substr(0, lf);
        std::string_view end =
            lf == std::string_view::npos ? std::string_view() : bytes.substr(lf, 1);
        // A CR just before the LF moves into the line end. For "a\r\nb", the text is "a" and the
        // end is "\r\n". For a last line "x\r" with no LF, the end is "\r".
        if (!text.empty() && text.back() == '\r') {
            text.remove_suffix(1);
            end = bytes.substr(text.size(), end.size() + 1);
        }
        // Removes exactly the bytes taken, so a last line without LF empties `bytes` and ends the
        // loop.
        bytes.remove_prefix(text.size() + end.size());
        Line line = ini.Classify(std::string(text));
        line.end = std::string(end);
        ini.lines_.push_back(std::move(line));
    }
    ini.LinkSections();
    return ini;
}

std::string IniFile::Serialize() const {
    std::size_t size = kUtf8Bom.size();
    for (const Line& line : lines_) size += line.text.size() + line.end.size();
    std::string out;
    out.reserve(size);
    // The mark removed by Parse is written back only for Utf8Bom.
    if (encoding_ == TextEncoding::Utf8Bom) out = kUtf8Bom;
    for (const Line& line : lines_) {
        out += line.text;
        out += line.end;
    }
    return out;
}

std::string IniFile::ToUtf8(std::string_view bytes) const {
    return encoding_ == TextEncoding::Gb18030 ? Gb18030ToUtf8(bytes) : std::string(bytes);
}

std::string IniFile::FromUtf8(std::string_view utf8) const {
    return encoding_ == TextEncoding::Gb18030 ? Utf8ToGb18030(utf8) : std::string(utf8);
}

bool IniFile::SameName(std::string_view stored, std::string_view wanted) const {
    stored = Trim(stored);
    wanted = Trim(wanted);
    // Sizes are compared in bytes after trimming. A multibyte character is then compared byte for
    // byte, and only single-byte ones ignore case.
    if (stored.size() != wanted.size()) return false;
    // Letter case counts only in single-byte characters: the second byte of a GBK character
    // may be an ASCII letter, and 'A' there is another character than 'a'.
    for (std::size_t i = 0; i < stored.size();) {
        const std::size_t n = CharacterLength(stored.substr(i), encoding_);
        if (n == 1 ? AsciiLower(stored[i]) != AsciiLower(wanted[i])
                   : stored.substr(i, n) != wanted.substr(i, n))
            return false;
        i += n;
    }
    return true;
}

int IniFile::FindSection(std::string_view section) const {
    // The first header with the name wins; later sections of the same name are never searched by
    // Value or SetValue.
    for (std::size_t i = 0; i < lines_.size(); ++i)
        if (lines_[i].kind == Kind::Section && SameName(lines_[i].name, section))
            return static_cast<int>(i);
    return -1;
}

int IniFile::FindKey(int sectionLine, std::string_view key) const {
    // Scans only from the header to the next header, so a key of the same name in a later
    // duplicate section is not seen.
    for (std::size_t i = static_cast<std::size_t>(sectionLine) + 1; i < lines_.size(); ++i) {
        const Line& line = lines_[i];
        if (line.kind == Kind::Section) break;
        if (line.kind == Kind::Key && SameName(line.name, key)) return static_cast<int>(i);
    }
    return -1;
}

std::optional<std::string> IniFile::Value(std::string_view section, std::string_view key) const {
    // Stored names are in the file's bytes, so the wanted names are converted before comparing.
    const int s = FindSection(FromUtf8(section));
    if (s < 0) return std::nullopt;
    const int k = FindKey(s, FromUtf8(key));
    if (k < 0) return std::nullopt;
    const Line& line = lines_[static_cast<std::size_t>(k)];
    // Leading blanks are already past valueStart; Trim drops the trailing ones.
    const std::string_view raw = Trim(std::string_view(line.text).substr(line.valueStart));
    // In a GB18030 file the limit is applied to the file's own bytes.
    if (encoding_ == TextEncoding::Gb18030) return ToUtf8(CutAt(raw, kIniValueMaxBytes, encoding_));
    // A UTF-8 file is written back in GB18030: count the bytes the value will have there, so
    // that reading a value and writing it back never shortens it.
    bool lossless = true;
    const std::string gb = Utf8ToGb18030(raw, &lossless);
    if (gb.size() <= kIniValueMaxBytes) return std::string(raw);
    // When the value is not convertible, the GB18030 length means nothing, so the raw bytes are
    // cut in their own encoding.
    if (!lossless)
        return std::string(CutAt(raw, kIniValueMaxBytes, encoding_));  // not text: its own bytes
    // Otherwise the GB18030 form is cut at a character boundary and converted back, so the result
    // fits in kIniValueMaxBytes once stored.
    return Gb18030ToUtf8(CutAt(gb, kIniValueMaxBytes, TextEncoding::Gb18030));
}

std::string IniFile::NewLineEnd() const {
    for (const Line& line : lines_)
        if (line.end.ends_with('\n')) return line.end;
    return "\r\n";
}

void IniFile::EndLine(std::size_t index) {
    // A line gets a full end before anything is placed after it; otherwise a last line without an
    // end would run into the new line.
    if (!lines_[index].end.ends_with('\n')) lines_[index].end = NewLineEnd();
}

bool IniFile::SetValue(std::string_view section, std::string_view key, std::string_view value) {
    const std::string_view s = Trim(section), k = Trim(key);
    // Line breaks are checked in the untrimmed texts and emptiness in the trimmed ones, so a
    // blank-only name fails.
    if (s.empty() || k.empty() || HasLineBreak(section) || HasLineBreak(key) ||
        HasLineBreak(value) || s.find(']') != std::string_view::npos ||
        k.find('=') != std::string_view::npos || k.front() == ';' || k.front() == '#' ||
        k.front() == '[' || !IsValidUtf8(section) || !IsValidUtf8(key) || !IsValidUtf8(value))
        return false;
    const std::string fileSection = FromUtf8(s), fileKey = FromUtf8(k), fileValue = FromUtf8(value);

    const int sectionLine = FindSection(fileSection);
    if (sectionLine >= 0) {
        if (const int keyLine = FindKey(sectionLine, fileKey); keyLine >= 0) {
            Line& line = lines_[static_cast<std::size_t>(keyLine)];
            // Keeps the key, the '=' and the blanks after it, drops the old value with its
            // trailing blanks, and leaves kind, name and line end as they were.
            line.text.resize(line.valueStart);
            line.text.append(fileValue);
            return true;
        }
        // After the section's last key line (or its header), before any blank lines or
        // comments that lead into the next section.
        std::size_t at = static_cast<std::size_t>(sectionLine);
        // at ends on the last key line of the section, or stays on the header when the section has
        // no keys.
        for (std::size_t i = at + 1; i < lines_.size() && lines_[i].kind != Kind::Section; ++i)
            if (lines_[i].kind == Kind::Key) at = i;
        Line line = Classify(fileKey + "=" + fileValue);
        line.end = NewLineEnd();
        // Runs before the insert because `at` still indexes the line that will come before the new
        // one.
        EndLine(at);
        lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(at) + 1, std::move(line));
        LinkSections();  // lines after the insertion moved down by one
        return true;
    }
    // If no line ended with LF, EndLine gives "\r\n", which NewLineEnd then returns for both new
    // lines.
    if (!lines_.empty()) EndLine(lines_.size() - 1);
    const std::string end = NewLineEnd();
    Line header = Classify("[" + fileSection + "]");
    header.end = end;
    lines_.push_back(std::move(header));
    Line line = Classify(fileKey + "=" + fileValue);
    line.end = end;
    lines_.push_back(std::move(line));
    LinkSections();
    return true;
}

bool IniFile::ConvertTo(TextEncoding encoding) {
    const bool fromGb = encoding_ == TextEncoding::Gb18030,
               toGb = encoding == TextEncoding::Gb18030;
    // Only a change to or from GB18030 converts bytes. Utf8 and Utf8Bom differ only in whether
    // Serialize writes the mark.
    if (fromGb != toGb) {
        std::vector<std::string> texts;
        texts.reserve(lines_.size());
        for (const Line& line : lines_) {
            bool lossless = true;
            texts.push_back(toGb ? Utf8ToGb18030(line.text, &lossless)
                                 : Gb18030ToUtf8(line.text, &lossless));
            // Every line is converted before any is replaced, so a failure returns with the object
            // unchanged.
            if (!lossless) return false;
        }
        // Set before Classify, which scans with encoding_; names and valueStart change with the
        // byte lengths.
        encoding_ = encoding;
        for (std::size_t i = 0; i < lines_.size(); ++i) {
            Line line = Classify(std::move(texts[i]));
            line.end = std::move(lines_[i].end);
            lines_[i] = std::move(line);
        }
        LinkSections();
    }
    encoding_ = encoding;
    return true;
}

std::vector<IniFile::Entry> IniFile::Entries() const {
    std::vector<Entry> entries;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        const Line& line = lines_[i];
        if (line.kind != Kind::Key) continue;
        entries.push_back(
            {line.section >= 0 ? ToUtf8(lines_[static_cast<std::size_t>(line.section)].name)
                               : std::string(),
             ToUtf8(line.name), ToUtf8(Trim(std::string_view(line.text).substr(line.valueStart))),
             static_cast<int>(i) + 1});
    }
    return entries;
}

std::vector<std::pair<int, std::string>> IniFile::MalformedLines() const {
    std::vector<std::pair<int, std::string>> out;
    for (std::size_t i = 0; i < lines_.size(); ++i)
        if (lines_[i].kind == Kind::Malformed)
            out.emplace_back(static_cast<int>(i) + 1, ToUtf8(lines_[i].text));
    return out;
}

IniReadResult ReadIniFile(const std::string& path, IniFile& ini, TextEncoding* encoding,
                          EncodingRule rule) {
    std::string bytes;
    // A read failure is returned as it is, and `ini` is not touched.
    if (const FileReadResult read = ReadWholeFile(path, kIniFileMaxBytes, bytes); !read.ok())
        return read;
    const TextEncoding found = DetectTextEncoding(bytes, rule);
    ini = IniFile::Parse(bytes, found);
    if (encoding != nullptr) *encoding = found;
    return {};
}

std::string IniReadFailureText(const std::string& path, const IniReadResult& result) {
    return FileReadFailureText(path, kIniFileMaxBytes, result);
}

FileReplaceResult WriteIniFile(const std::string& path, const IniFile& ini) {
    // Converts a copy, so the caller's object keeps its encoding even when the conversion fails.
    IniFile stored = ini;
    if (!stored.ConvertTo(TextEncoding::Gb18030)) return {FileReplaceFailure::NotInGb18030};
    return ReplaceFile(path, stored.Serialize());
}

}  // namespace zuz
