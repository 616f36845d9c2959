#pragma once

// The environment a test hands to the programs it starts.

#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace fernwick::test {

// The test's environment with `extra` ("NAME=value" entries, which take
// precedence) added, as the null-terminated array exec takes. The pointers
// refer into `extra` and the environment: both must outlive the array's use.
inline std::vector<char*> environmentWith(const std::vector<std::string>& extra) {
    std::vector<char*> envp;
    for (const std::string& entry : extra)
        envp.push_back(const_cast<char*>(entry.c_str()));
    for (char** entry = environ; *entry != nullptr; ++entry) {
        bool overridden = false;
        for (const std::string& added : extra)
            overridden = overridden || std::strncmp(*entry, added.c_str(), added.find('=') + 1) == 0;
        if (!overridden)
            envp.push_back(*entry);
    }
    envp.push_back(nullptr);
    return envp;
}

} // namespace fernwick::test
