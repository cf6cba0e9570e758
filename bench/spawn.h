// Starting the public peers the benchmarks measure against: directly, never through a shell,
// so their figures hold no shell start-up.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char** environ;

namespace kv::bench {

// Runs a program (looked up on PATH when the name has no '/') and waits for it; true when it
// exits with status 0. With out, its standard output is kept there and its errors dropped;
// without, its standard output goes to /dev/null. With peakKb, it receives the program's peak
// resident memory in kB.
inline bool runProgram(const std::vector<std::string>& command, std::string* out = nullptr,
                       long* peakKb = nullptr) {
    int pipeFds[2] = {-1, -1};
    if (out) {
        out->clear();
        if (::pipe2(pipeFds, O_CLOEXEC) != 0) return false;
    }
    std::vector<char*> argv;
    for (const std::string& a : command)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (out) {
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    }
    pid_t pid = 0;
    const int failed = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (out) {
        ::close(pipeFds[1]);
        if (!failed) {
            char buf[4096];
            ssize_t n;
            while ((n = ::read(pipeFds[0], buf, sizeof buf)) > 0)
                out->append(buf, std::size_t(n));
        }
        ::close(pipeFds[0]);
    }
    if (failed) return false;
    int status = 0;
    struct rusage usage {};
    const bool done = ::wait4(pid, &status, 0, &usage) == pid;
    if (peakKb) *peakKb = usage.ru_maxrss;
    return done && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace kv::bench
