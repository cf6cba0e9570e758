// korvane-probe on byte fixtures: table, JSON, verify mode and unreadable files.
#include "boxes.h"
#include "run.h"

#include "tools/signing/signing.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kv {
namespace {

using namespace kv::test;

// Builds one unsigned recording in memory, which the tests write to disk and hand to
// korvane-probe. Its parts fix the expected counts: 3 samples in the video track, 3 sentences, of
// which one is a $GPRMC with status A, and 3 sensor records. The 32 zero bytes in MD5J leave room
// for the signature, so a file has to be signed before it can verify as intact.
Bytes fixture() {
    return concat(
        {box("ftyp", Bytes(28, 0)), box("mdat", Bytes(400, 5)), box("moov", trak("", "vide", 3)),
         box("GPSR", gpsPayload({"$GPRMC,1,V,,,,,,,180326,,,N",
                                 "$GPRMC,2,A,3352.48,S,15112.6,W,10.5,,180326",
                                 "$GPGGA,3,A,3352.48,S,15112.6,W"})),
         box("SENS",
             concat({accelRecord(0.5f, -1.5f, 1), accelRecord(0, 0, 0), accelRecord(2, 3, 4)})),
         box("MD5J", Bytes(32, 0))});
}

std::string readText(const std::string& path) {
    const Bytes b = readAll(path);
    return std::string(b.begin(), b.end());
}

TEST(Probe, TableCountsFramesPointsValidFixesAndSamples) {
    const std::string path = writeTemp("probe-table.mp4", fixture());
    const RunResult r = run("korvane-probe", {path});
    EXPECT_EQ(r.status, 0);
    // Only the $GPRMC with status A is a valid fix.
    EXPECT_NE(r.out.find(path + "         3             3            1         3\n"),
              std::string::npos)
        << r.out;
}

TEST(Probe, JsonHasEveryFieldUnderItsCodeName) {
    const std::string path = writeTemp("probe-json.mp4", fixture());
    const RunResult r = run("korvane-probe", {"--json", path});
    EXPECT_EQ(r.status, 0);
    // Looks for fragments because the file path varies. Empty sentence fields must come out as 0
    // or an empty string, and the $GPGGA sentence as isRmc 0 even with an A in its status place.
    for (const char* expected : {
             "\"file\": \"",
             "\"frameCount\": 3",
             "\"trackPointCount\": 3",
             "\"sampleCount\": 3",
             "{\"status\": \"V\", \"isRmc\": 1, \"latHemisphere\": \"\", \"lonHemisphere\": \"\", "
             "\"latitude\": 0, "
             "\"longitude\": 0, \"speedKnots\": 0, \"course\": 0}",
             "\"status\": \"A\", \"isRmc\": 0, \"latHemisphere\": \"S\", \"lonHemisphere\": \"W\"",
             "\"speedKnots\": 10.5, \"course\": 0}",
             "\"samples\": [[0.5, -1.5, 1], [0, 0, 0], [2, 3, 4]]",
         })
        EXPECT_NE(r.out.find(expected), std::string::npos) << expected << "\n" << r.out;
    // The output is one JSON array, even for a single file.
    EXPECT_EQ(r.out.front(), '[');
    EXPECT_EQ(r.out.substr(r.out.size() - 2), "]\n");
}

TEST(Probe, UnreadableFileIsReportedAndTheOthersStillPrinted) {
    const std::string good = writeTemp("probe-good.mp4", fixture());
    const std::string missing = ::testing::TempDir() + "/probe-missing.mp4";
    // A FIFO named like a recording: reported, and never waited on.
    const std::string fifo = ::testing::TempDir() + "/probe-fifo.mp4";
    ::unlink(fifo.c_str());
    // mkfifo fails on an existing name, so a FIFO left by an earlier run has to be removed first.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string err = ::testing::TempDir() + "/probe-err.txt";
    for (const auto& mode : {std::vector<std::string>{}, {"--json"}}) {
        std::vector<std::string> args = mode;
        // The bad paths go first, so finding the good file in the output shows that the probe went
        // on after both.
        args.insert(args.end(), {missing, fifo, good});
        const RunResult r = run("korvane-probe", args, err);
        EXPECT_NE(r.status, 0);
        EXPECT_NE(r.out.find(good), std::string::npos);
        for (const std::string& bad : {missing, fifo}) {
            // An unreadable file is named in the error output alone.
            EXPECT_EQ(r.out.find(bad), std::string::npos);
            EXPECT_NE(readText(err).find(bad), std::string::npos);
        }
    }
    ::unlink(fifo.c_str());
}

TEST(Probe, VerifyExitsZeroOnlyWhenEveryFileIsIntact) {
    const std::string intact = writeTemp("probe-intact.mp4", fixture());
    ASSERT_TRUE(signing::signRecordingFile(intact));
    Bytes tampered = readAll(intact);
    // Offset 100 is inside the media data: ftyp takes 28 + 8 = 36 bytes and the mdat header 8
    // more, so the payload spans 44 to 443. The box structure stays whole and only the digested
    // bytes change.
    tampered[100] ^= 0x40;
    const std::string bad = writeTemp("probe-tampered.mp4", tampered);
    const std::string missing = ::testing::TempDir() + "/probe-missing.mp4";

    RunResult r = run("korvane-probe", {"--verify", intact});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, intact + ":  intact\n");

    r = run("korvane-probe", {"--verify", intact, bad});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find(bad + ":  not intact\n"), std::string::npos) << r.out;

    r = run("korvane-probe", {"--verify", missing, intact});
    // A missing file gives the same status as a changed one, even when the last file is intact.
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find(intact), std::string::npos); // still printed after the unreadable one
}

TEST(Probe, UsageErrorsAndHelp) {
    // Status 2 marks a wrong command line, apart from the 1 of a failed verification.
    EXPECT_EQ(run("korvane-probe", {}).status, 2);
    EXPECT_EQ(run("korvane-probe", {"--frobnicate", "x.mp4"}).status, 2);
    const RunResult help = run("korvane-probe", {"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("--verify"), std::string::npos);
}

// Output that cannot be written (a full disk) is told and fails the run, in every mode.
TEST(Probe, AFailedWriteIsToldAndExitsOne) {
    const std::string path = writeTemp("probe-full.mp4", fixture());
    const std::string err = ::testing::TempDir() + "/probe-full.err";
    for (const char* mode : {"--json", "--verify --json", "--gpx"}) {
        SCOPED_TRACE(mode);
        const int rc = std::system((quoted(binDir() + "/korvane-probe") + " " + mode + " " +
                                    quoted(path) + " >/dev/full 2>" + quoted(err))
                                       .c_str());
        ASSERT_TRUE(WIFEXITED(rc));
        EXPECT_EQ(WEXITSTATUS(rc), 1);
        EXPECT_NE(readText(err).find("cannot write"), std::string::npos) << readText(err);
    }
}

// Peak resident memory (kB) of korvane-probe with args, its output thrown away.
long probePeakKb(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {binDir() + "/korvane-probe"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> cargs;
    for (std::string& a : argv)
        cargs.push_back(a.data());
    cargs.push_back(nullptr);
    // Under the address sanitizer freed memory waits in a quarantine before it is used again,
    // which would count every file's freed object; without it, what is freed is reused as in a
    // plain build.
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::string asanOptions =
        std::string(asan ? asan : "") + ":quarantine_size_mb=0:thread_local_quarantine_size_kb=0";
    const pid_t pid = fork();
    if (pid == 0) {
        setenv("ASAN_OPTIONS", asanOptions.c_str(), 1);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        execv(cargs[0], cargs.data());
        _exit(127);
    }
    int status = 0;
    struct rusage usage {};
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0)
        return -1;
    return usage.ru_maxrss;
}

// --json writes each file's object as it is read: 300 files cost no more memory than one (it
// kept every object until the end, about 0.5 MB a file here).
TEST(Probe, JsonMemoryStaysThatOfOneFileWhateverTheNumberOfFiles) {
    std::vector<std::string> sentences(
        2000, "$GPRMC,101530,A,5130.1200,N,00007.5000,W,12.5,90.0,180326,,,A*6C");
    Bytes gps, sens;
    for (const std::string& text : sentences)
        append(gps, sentenceRecord(text));
    for (int i = 0; i < 2000; ++i)
        append(sens, accelRecord(float(i), 0.5f, -1));
    const std::string path = writeTemp(
        "probe-memory.mp4",
        concat({box("moov", trak("", "vide", 2000)), box("GPSR", gps), box("SENS", sens)}));
    const long one = probePeakKb({"--json", path});
    ASSERT_GT(one, 0);
    std::vector<std::string> args = {"--json"};
    args.insert(args.end(), 300, path);
    const long many = probePeakKb(args);
    ASSERT_GT(many, 0);
    EXPECT_LE(many, 2 * one) << "one file " << one << " kB, 300 files " << many << " kB";
}

} // namespace
} // namespace kv
