#pragma once

#include <string>
#include <vector>

#include "tests/support/command_output.h"
#include "tests/support/run_command.h"

namespace fernwick::test {

// One statement of a Turtle file in N-Triples form: <uri>, _:blank or "literal".
struct Triple {
    std::string subject, predicate, object;
};

// The statements of a Turtle file, as Debian's serdi reads it; empty when it
// cannot.
inline std::vector<Triple> turtleTriples(const std::string& path) {
    const CommandResult result = runCommand({"serdi", "-i", "turtle", "-o", "ntriples", path});
    std::vector<Triple> triples;
    if (result.exitCode != 0)
        return triples;
    for (const std::string& line : lines(result.output)) {
        const std::size_t first = line.find(' ');
        const std::size_t second = line.find(' ', first + 1);
        const std::size_t end = line.rfind(" .");
        if (first == std::string::npos || second == std::string::npos || end == std::string::npos)
            continue;
        triples.push_back({line.substr(0, first), line.substr(first + 1, second - first - 1),
                           line.substr(second + 1, end - second - 1)});
    }
    return triples;
}

// The objects of every statement with this subject and predicate.
inline std::vector<std::string> objectsOf(const std::vector<Triple>& triples, const std::string& subject,
                                          const std::string& predicate) {
    std::vector<std::string> found;
    for (const Triple& t : triples)
        if (t.subject == subject && t.predicate == predicate)
            found.push_back(t.object);
    return found;
}

} // namespace fernwick::test
