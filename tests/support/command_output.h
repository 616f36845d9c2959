/*
 * Splits captured program output into lines and strips the blanks around a piece of text.
 */
#pragma once

#include <sstream>
#include <string>
#include <vector>

namespace fernwick::test {

// What a program printed, line by line.
inline std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);)
        result.push_back(line);
    return result;
}

// For "  gain\r", first is 2 and last is 5, so four characters remain.
inline std::string trimmed(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t");
    const std::size_t last = text.find_last_not_of(" \t\r");
    return first == std::string::npos ? "" : text.substr(first, last - first + 1);
}

} // namespace fernwick::test
