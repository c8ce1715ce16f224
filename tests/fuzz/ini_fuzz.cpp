// The settings reader on any text, read as UTF-8 and as GB18030: parsing and writing back gives
// the same bytes, lookups stay within their limits, a value set is read back as written while
// every other value stays as it was, and a UTF-8 text converted to GB18030 keeps its values.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "storage/ini_file.h"
#include "storage/text_encoding.h"

namespace {

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

bool SameName(std::string_view a, std::string_view b) {
    a = Trim(a), b = Trim(b);
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// The bytes a UTF-8 text takes in a GB18030 file.
std::size_t GbSize(std::string_view utf8, bool* lossless = nullptr) {
    return zuz::Utf8ToGb18030(utf8, lossless).size();
}

void CheckText(std::string_view text, zuz::TextEncoding encoding, std::string_view section,
               std::string_view key, std::string_view value, bool edit) {
    using zuz::kIniValueMaxBytes;
    const zuz::IniFile ini = zuz::IniFile::Parse(text, encoding);
    const std::string once = ini.Serialize();
    CHECK(once == text);

    // A GB18030 text whose names and values decode one to one: then the UTF-8 names that
    // Entries() gives find the same lines, and cut values are prefixes of whole ones.
    bool exact = true;
    if (encoding == zuz::TextEncoding::Gb18030) {
        bool lossless = false;
        const std::string utf8 = zuz::Gb18030ToUtf8(text, &lossless);
        exact = lossless && zuz::Utf8ToGb18030(utf8) == text;
    }
    const auto entries = ini.Entries();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto& e = entries[i];
        const auto v = ini.Value(e.section, e.key);
        if (encoding == zuz::TextEncoding::Gb18030) {
            if (v) CHECK(zuz::IsValidUtf8(*v));
            if (!exact) continue;
        }
        bool first = true;  // the first key of that name wins; later ones are never read
        for (std::size_t j = 0; j < i && first; ++j)
            first = !(SameName(entries[j].section, e.section) && SameName(entries[j].key, e.key));
        if (!first || !v) continue;  // !v: the key sits in a later section of the same name
        bool lossless = true;
        if (GbSize(e.value, &lossless) <= kIniValueMaxBytes) {
            CHECK(*v == e.value);
        } else if (lossless) {
            // Cut where its GB18030 form passes the limit, between characters (at most 4 bytes).
            const std::size_t size = GbSize(*v);
            CHECK(size <= kIniValueMaxBytes && size + 3 >= kIniValueMaxBytes);
            CHECK(e.value.compare(0, v->size(), *v) == 0);
        } else {
            // No UTF-8 text (only a UTF-8 parse of any bytes gets here): cut in its own bytes.
            CHECK(v->size() <= kIniValueMaxBytes);
            CHECK(e.value.compare(0, v->size(), *v) == 0);
        }
    }

    // A well-formed UTF-8 text goes to GB18030 and back unchanged, with the same entries.
    if (encoding == zuz::TextEncoding::Utf8 && zuz::IsValidUtf8(text)) {
        zuz::IniFile gb = ini;
        CHECK(gb.ConvertTo(zuz::TextEncoding::Gb18030));
        const auto gbEntries = gb.Entries();
        CHECK(gbEntries.size() == entries.size());
        for (std::size_t i = 0; i < entries.size(); ++i)
            CHECK(gbEntries[i].value == entries[i].value && gbEntries[i].key == entries[i].key &&
                  gbEntries[i].section == entries[i].section);
        CHECK(gb.Serialize() == zuz::Utf8ToGb18030(text));
        CHECK(gb.ConvertTo(zuz::TextEncoding::Utf8));
        CHECK(gb.Serialize() == text);
    }

    if (!edit) return;
    zuz::IniFile changed = ini;
    if (!changed.SetValue(section, key, value)) {
        CHECK(changed.Serialize() == once);  // a refused write changes nothing
        return;
    }
    const auto got = changed.Value(section, key);
    CHECK(got.has_value());
    const std::string_view want = Trim(value);
    CHECK(want.substr(0, got->size()) == *got);
    if (GbSize(want) <= kIniValueMaxBytes) CHECK(*got == want);
    // What was written reads back the same from the file text.
    const zuz::IniFile reread = zuz::IniFile::Parse(changed.Serialize(), encoding);
    CHECK(reread.Value(section, key) == got);
    CHECK(changed.LineCount() <= ini.LineCount() + 1 ||
          (changed.LineCount() == ini.LineCount() + 2));  // a new section: header and key
    // Every other key keeps its value.
    for (const auto& e : entries) {
        if (SameName(e.section, section) && SameName(e.key, key)) continue;
        CHECK(reread.Value(e.section, e.key) == ini.Value(e.section, e.key));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The tail after the last 0x00 byte (if any) names one section, key and value to set,
    // separated by 0x01; the rest is the file text.
    const std::string_view all(reinterpret_cast<const char*>(data), size);
    const std::size_t cut = all.rfind('\0');
    const std::string_view text = cut == std::string_view::npos ? all : all.substr(0, cut);
    const std::string_view edit =
        cut == std::string_view::npos ? std::string_view() : all.substr(cut + 1);
    const std::size_t a = edit.find('\1');
    const std::size_t b = a == std::string_view::npos ? a : edit.find('\1', a + 1);
    const bool hasEdit = cut != std::string_view::npos && b != std::string_view::npos;
    const std::string_view section = hasEdit ? edit.substr(0, a) : std::string_view(),
                           key = hasEdit ? edit.substr(a + 1, b - a - 1) : std::string_view(),
                           value = hasEdit ? edit.substr(b + 1) : std::string_view();
    for (const zuz::TextEncoding encoding : {zuz::TextEncoding::Utf8, zuz::TextEncoding::Gb18030})
        CheckText(text, encoding, section, key, value, hasEdit);
    return 0;
}
