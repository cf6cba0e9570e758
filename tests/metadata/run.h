// Runs our programs from the build's bin folder and captures what they print.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace kv::test {

struct RunResult {
    int status = -1; // exit status
    std::string out; // standard output
};

inline std::string quoted(const std::string& arg) {
    std::string q = "'";
    for (char c : arg)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

inline std::string binDir() {
    const char* dir = std::getenv("KV_BIN_DIR");
    return dir ? dir : ".";
}

// Runs program with args; standard error goes to errFile (or /dev/null).
inline RunResult run(const std::string& program, const std::vector<std::string>& args,
                     const std::string& errFile = "") {
    std::string command = quoted(binDir() + "/" + program);
    for (const std::string& a : args)
        command += " " + quoted(a);
    if (!errFile.empty()) command += " 2>" + quoted(errFile);
    RunResult r;
    std::FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return r;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0)
        r.out.append(buf, n);
    const int raw = pclose(pipe);
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return r;
}

} // namespace kv::test
