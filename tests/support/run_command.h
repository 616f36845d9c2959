#pragma once

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/support/environment.h"

namespace fernwick::test {

// What a program started by runCommand gave back.
struct CommandResult {
    int exitCode = -1;  // -1 when the program could not be started or was killed
    std::string output; // standard output and standard error, interleaved
};

// Runs a program found on PATH with the given arguments, without a shell, with
// the test's environment plus `extraEnvironment` ("NAME=value" entries, which
// take precedence), and collects what it prints.
inline CommandResult runCommand(const std::vector<std::string>& arguments,
                                const std::vector<std::string>& extraEnvironment = {}) {
    CommandResult result;
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    std::vector<char*> envp = environmentWith(extraEnvironment);

    int pipeEnds[2];
    if (pipe(pipeEnds) != 0)
        return result;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    pid_t child = 0;
    const int spawned = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(pipeEnds[1]);
    if (spawned != 0) {
        close(pipeEnds[0]);
        result.output = std::string("cannot start ") + argv[0] + ": " + std::strerror(spawned);
        return result;
    }
    char buffer[4096];
    for (ssize_t got; (got = read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
        result.output.append(buffer, static_cast<std::size_t>(got));
    close(pipeEnds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (WIFEXITED(status))
        result.exitCode = WEXITSTATUS(status);
    return result;
}

} // namespace fernwick::test
