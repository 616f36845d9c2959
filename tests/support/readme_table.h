#pragma once

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/command_output.h"

namespace fernwick::test {

// The level of a markdown heading, its number of '#' ("## Presets" is 2,
// "### Sample rates" 3); 0 for a line that is no heading.
inline std::size_t headingLevel(const std::string& line) {
    const std::size_t hashes = line.find_first_not_of('#');
    return hashes != 0 && hashes != std::string::npos && line[hashes] == ' ' ? hashes : 0;
}

// A markdown table of a README section, as its cells (trimmed, the outer bars
// dropped), one row a line, the header first and the separator left out: the
// first table under the heading `section` ("## Presets", "### Sample rates")
// whose header's first cells are `header`. The section runs to the next
// heading of its level or above, its subsections included. Empty when there
// is no such table.
inline std::vector<std::vector<std::string>> readmeTable(const std::string& path, const std::string& section,
                                                         const std::vector<std::string>& header) {
    std::ifstream readme(path);
    std::vector<std::vector<std::string>> rows;
    const auto wanted = [&header](const std::vector<std::vector<std::string>>& table) {
        return !table.empty() && table.front().size() >= header.size() &&
               std::equal(header.begin(), header.end(), table.front().begin());
    };
    const std::size_t sectionLevel = headingLevel(section);
    bool inSection = false;
    for (std::string line; std::getline(readme, line);) {
        const std::size_t level = headingLevel(line);
        if (level > 0 && !inSection) {
            inSection = line == section;
            continue;
        }
        if (level > 0 && level <= sectionLevel)
            break;
        if (!inSection || line.empty() || line[0] != '|') {
            if (wanted(rows))
                return rows;
            rows.clear(); // another table of the section, or none yet
            continue;
        }
        if (line.rfind("|---", 0) == 0)
            continue;
        std::vector<std::string> cells;
        std::size_t begin = 1;
        for (std::size_t bar; (bar = line.find('|', begin)) != std::string::npos; begin = bar + 1)
            cells.push_back(trimmed(line.substr(begin, bar - begin)));
        rows.push_back(cells);
    }
    return wanted(rows) ? rows : std::vector<std::vector<std::string>>{};
}

// A figure as the README prints it: printf's format, with a true minus sign
// (U+2212) where printf writes a hyphen: "+0.05 dB", "\u22122.19 dB".
inline std::string readmeFigure(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text[0] == '-' ? std::string("\u2212") + (text + 1) : std::string(text);
}

} // namespace fernwick::test
