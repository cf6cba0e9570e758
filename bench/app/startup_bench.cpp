// startup_bench [ROUNDS]: times the viewer's start-up as a user sees it: from starting the
// process to its first mapped, painted main window, against a bare Qt Widgets process showing
// a window of the same size, measured the same way in the same run (goal: at most 3x). Both
// report the moment through KV_FIRST_PAINT_FD. Measured on the offscreen platform, and on the
// X display too when DISPLAY is set (run it under xvfb-run for that).
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Starts the program and answers the milliseconds until it reports its first painted window,
// or a negative figure when it never does within 20 s; the program is ended after.
double timeToFirstPaint(const std::vector<std::string>& command, const char* platform,
                        const std::string& registry) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return -1;
    QElapsedTimer t;
    t.start();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(fds[1], 3); // dup2 clears close-on-exec
        ::setenv("KV_FIRST_PAINT_FD", "3", 1);
        ::setenv("QT_QPA_PLATFORM", platform, 1);
        ::setenv("SDL_AUDIODRIVER", "dummy", 0);
        ::setenv("KV_REGISTRY_FILE", registry.c_str(), 1);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::dup2(null, 2);
        std::vector<char*> argv;
        for (const std::string& a : command)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(fds[1]);
    double ms = -1;
    pollfd p{fds[0], POLLIN, 0};
    char byte = 0;
    if (pid > 0 && ::poll(&p, 1, 20000) == 1 && ::read(fds[0], &byte, 1) == 1)
        ms = double(t.nsecsElapsed()) / 1e6;
    ::close(fds[0]);
    if (pid > 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    return ms;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
    const std::string dir = QCoreApplication::applicationDirPath().toStdString();
    QTemporaryDir config;
    const std::string registry = config.filePath(QStringLiteral("registry.ini")).toStdString();
    // Standing alone (never handed to a running viewer); killed long before the screenshot.
    const std::vector<std::string> viewer{dir + "/korvane-viewer", "--screenshot",
                                          config.filePath(QStringLiteral("s.png")).toStdString(),
                                          "--screenshot-delay", "600000"};
    const std::vector<std::string> bare{dir + "/startup-bare-window"};

    std::vector<const char*> platforms{"offscreen"};
    if (const char* display = std::getenv("DISPLAY"); display && *display)
        platforms.push_back("xcb");
    bool met = true;
    for (const char* platform : platforms) {
        std::vector<double> ours, peer;
        for (int r = 0; r < rounds; ++r) {
            const double v = timeToFirstPaint(viewer, platform, registry);
            const double b = timeToFirstPaint(bare, platform, registry);
            if (v < 0 || b < 0) {
                std::fprintf(stderr, "%s did not show its window on %s\n",
                             v < 0 ? "the viewer" : "the bare window", platform);
                return 1;
            }
            ours.push_back(v);
            peer.push_back(b);
        }
        const double v = median(ours), b = median(peer), ratio = b > 0 ? v / b : 0;
        const auto [vmin, vmax] = std::minmax_element(ours.begin(), ours.end());
        const auto [bmin, bmax] = std::minmax_element(peer.begin(), peer.end());
        std::printf("%s: process start to the first painted window, median of %d rounds\n",
                    platform, rounds);
        std::printf("  viewer          %7.1f ms (%.1f-%.1f)\n", v, *vmin, *vmax);
        std::printf("  bare Qt Widgets %7.1f ms (%.1f-%.1f)\n", b, *bmin, *bmax);
        std::printf("  ratio           %7.2f   (goal <= 3: %s)\n", ratio,
                    ratio <= 3.0 ? "met" : "NOT met");
        met = met && ratio <= 3.0;
    }
    return met ? 0 : 2;
}
