// The value fields of a recording's data row, for tests that read rows back.
#pragma once

#include <string>
#include <vector>

namespace zuz::test {

// The value fields of a data row (after date and time; the trailing comma gives none).
inline std::vector<std::string> ValueFields(const std::string& row) {
    std::vector<std::string> fields;
    std::size_t at = 0;
    for (int skip = 0; skip < 2; ++skip) at = row.find(',', at) + 1;
    while (at < row.size()) {
        const std::size_t end = row.find(',', at);
        fields.push_back(row.substr(at, end - at));
        at = end + 1;
    }
    return fields;
}

}  // namespace zuz::test
