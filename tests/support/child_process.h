#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/environment.h"

namespace fernwick::test {

// A program run in the background for the length of a test: found on PATH,
// started with extra "NAME=value" environment entries, its standard output and
// standard error written to a log file, its standard input a pipe the test
// writes to. Whatever happens to the test, the program does not outlive it:
// the destructor stops it (SIGTERM, then SIGKILL after a grace period), and
// the kernel kills it should the test process die first.
class ChildProcess {
public:
    ChildProcess(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
                 const std::string& logPath)
        : logPath_(logPath) {
        int input[2];
        if (pipe2(input, O_CLOEXEC) != 0)
            return;
        const int log = open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (log < 0) {
            close(input[0]);
            close(input[1]);
            return;
        }
        std::vector<char*> argv;
        for (const std::string& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        std::vector<char*> envp = environmentWith(environment);
        // A write to a program that has already exited fails instead of
        // killing the test.
        signal(SIGPIPE, SIG_IGN);
        const pid_t parent = getpid();
        pid_ = fork();
        if (pid_ == 0) {
            // Only async-signal-safe calls from here to exec.
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (getppid() != parent)
                _exit(127);
            dup2(input[0], STDIN_FILENO);
            dup2(log, STDOUT_FILENO);
            dup2(log, STDERR_FILENO);
            execvpe(argv[0], argv.data(), envp.data());
            _exit(127);
        }
        close(input[0]);
        close(log);
        if (pid_ < 0) {
            close(input[1]);
            return;
        }
        stdin_ = input[1];
    }

    ~ChildProcess() { stop(std::chrono::milliseconds(3000)); }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }

    // False once the program has exited (and been reaped).
    bool running() {
        if (pid_ <= 0 || exited_)
            return false;
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            exited_ = true;
            status_ = status;
        }
        return !exited_;
    }

    bool send(const std::string& text) {
        if (stdin_ < 0)
            return false;
        std::size_t done = 0;
        while (done < text.size()) {
            const ssize_t wrote = write(stdin_, text.data() + done, text.size() - done);
            if (wrote <= 0)
                return false;
            done += static_cast<std::size_t>(wrote);
        }
        return true;
    }

    void closeInput() {
        if (stdin_ >= 0)
            close(stdin_);
        stdin_ = -1;
    }

    // Waits up to `patience` for the program to end by itself; true if it did.
    bool waitForExit(std::chrono::milliseconds patience) {
        const auto deadline = std::chrono::steady_clock::now() + patience;
        while (running()) {
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }

    // Ends the program: SIGTERM, then SIGKILL if it is still there after
    // `grace`. Returns true if SIGTERM (or an earlier exit) was enough.
    bool stop(std::chrono::milliseconds grace) {
        closeInput();
        if (!running())
            return true;
        kill(pid_, SIGTERM);
        if (waitForExit(grace))
            return true;
        kill(pid_, SIGKILL);
        int status = 0;
        waitpid(pid_, &status, 0);
        exited_ = true;
        status_ = status;
        return false;
    }

    // The wait status once exited (see waitpid), else -1.
    int status() const { return exited_ ? status_ : -1; }

    std::string log() const {
        std::string text;
        if (FILE* file = std::fopen(logPath_.c_str(), "r")) {
            char buffer[4096];
            for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
                text.append(buffer, got);
            std::fclose(file);
        }
        return text;
    }

private:
    std::string logPath_;
    pid_t pid_ = -1;
    int stdin_ = -1;
    bool exited_ = false;
    int status_ = -1;
};

} // namespace fernwick::test
