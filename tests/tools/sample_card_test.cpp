// Sample card: folders, file names, pairs, recordings and the settings file.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>

#include "metadata/integrity.h"
#include "metadata/recording.h"
#include "tests/tools/media_helpers.h"

namespace fs = std::filesystem;

namespace {

// Checks a generated sample card: its file list, its recordings and its settings files. The suite
// setup finds a ready card or runs the generator once, then leaves the folder and the outcome in
// static members shared by the fixture's tests. Each of those tests first asserts that the status
// is 0, since without a card there is nothing to examine. They only read the card, so their order
// does not matter. The final test stands apart from the fixture and runs the generator just for
// its exit codes.
class SampleCard : public ::testing::Test {
protected:
    // The card the build made as a fixture; without one (a test run outside the build) the
    // generator makes a card here.
    static void SetUpTestSuite() {
        const char* fixtures = std::getenv("KV_FIXTURE_DIR");
        // The stamp next to the card folder decides, not the folder itself. On this path owned_
        // stays false, so teardown leaves the fixture in place.
        if (fixtures && fs::exists(fs::path(fixtures) / "card.stamp")) {
            root_ = fs::path(fixtures) / "card";
            status_ = 0;
            return;
        }
        // The process id keeps test processes running side by side out of each other's folders.
        root_ = fs::temp_directory_path() / ("kv-sample-card-" + std::to_string(getpid()));
        // Set before the generator runs, so a half-written card is removed as well when it fails.
        owned_ = true;
        const char* bin = std::getenv("KV_BIN_DIR");
        // The single quotes keep paths with spaces in one piece for the shell. Without KV_BIN_DIR
        // the program is looked for in the current directory.
        const std::string command =
            std::string("'") + (bin ? bin : ".") + "/korvane-sample-card' '" + root_.string() + "'";
        status_ = std::system(command.c_str());
    }
    static void TearDownTestSuite() {
        std::error_code ec;
        // With the error code passed in, a failed removal does not throw out of the teardown.
        if (owned_) fs::remove_all(root_, ec);
    }
    // Lists regular files by their path relative to the card. Folders are left out, so an empty
    // one goes unnoticed.
    static std::set<std::string> files() {
        std::set<std::string> out;
        for (const auto& e : fs::recursive_directory_iterator(root_))
            if (e.is_regular_file()) out.insert(fs::relative(e.path(), root_).string());
        return out;
    }

    static fs::path root_;
    static int status_;
    static bool owned_;
};
fs::path SampleCard::root_;
// Starts as a failure, so only a setup that ran to a result of 0 lets the tests continue.
int SampleCard::status_ = -1;
bool SampleCard::owned_ = false;

// The name rules the catalogue applies to a recording's file name.
bool isRecordingName(const std::string& n) {
    // True when the len characters from at are all digits and their value is no more than max. It
    // does not check the length of n, so the size test below has to come before the first call.
    auto digits = [&](size_t at, size_t len, int max) {
        int v = 0;
        for (size_t i = at; i < at + len; ++i) {
            if (!isdigit(static_cast<unsigned char>(n[i]))) return false;
            v = v * 10 + (n[i] - '0');
        }
        return v <= max;
    };
    // The mode ends at position 25 + 4 = 29, so this one check covers every fixed position used
    // below.
    if (n.size() < 29) return false;
    // Year, month, day, hour, minute and second sit at 0, 5, 8, 11, 15 and 19. The characters
    // between them are not looked at.
    if (!digits(0, 4, 9999) || !digits(5, 2, 12) || !digits(8, 2, 31) || !digits(11, 2, 23) ||
        !digits(15, 2, 59) || !digits(19, 2, 59))
        return false;
    if (n[23] != 'F' && n[23] != 'R') return false;
    const std::string mode = n.substr(25, 4);
    if (mode != "norm" && mode != "even" && mode != "park" && mode != "moti") return false;
    // The extension may be in either case and stand anywhere after the mode, so further text
    // before or behind it is accepted.
    std::string lower = n.substr(29);
    for (char& c : lower)
        c = static_cast<char>(tolower(c));
    return lower.find(".mp4") != std::string::npos || lower.find(".mov") != std::string::npos;
}

} // namespace

TEST_F(SampleCard, HasTheExpectedFiles) {
    // ASSERT ends the test here; going on would make files() throw on a missing folder.
    ASSERT_EQ(status_, 0);
    const std::set<std::string> expected = {
        "default_r4.ini",
        "RTC_time.ini",
        "Blackbox/2026_01_15_09h_30m_00s_F_norm.mp4",
        "Blackbox/2026_01_15_09h_30m_00s_R_norm.mp4",
        "Blackbox/2026_01_15_09h_31m_00s_F_norm.mp4",
        "Blackbox/2026_01_15_09h_31m_00s_R_norm.mp4",
        "Blackbox/2026_01_15_09h_32m_00s_F_norm.mov",
        "Blackbox/2026_01_15_09h_32m_00s_R_norm.mov",
        "Blackbox/2026_01_15_09h_33m_00s_F_norm.mp4", // front without its rear
        "Blackbox/2026_01_15_09h_34m_00s_R_norm.mp4", // rear without its front
        "Blackbox/exported_clip.mp4",                 // a recording under a foreign name
        "Blackbox/notes.txt",
        "Event/2026_01_15_09h_31m_00s_F_even.mp4", // the same moment as in Blackbox
        "Event/2026_01_15_09h_31m_00s_R_even.mp4",
        "Event/2026_01_15_09h_40m_00s_F_even.mp4",
        "Event/2026_01_15_09h_40m_00s_R_even.mp4",
        "Parking/2026_01_15_12h_05m_00s_F_park.mp4",
        "Parking/2026_01_15_12h_05m_00s_R_park.mp4",
        "Parking/2026_01_15_12h_20m_00s_F_moti.mov",
        "Parking/2026_01_15_12h_20m_00s_R_moti.mov",
        "ParkingEvent/2026_01_15_13h_00m_00s_F_even.mp4",
        "ParkingEvent/2026_01_15_13h_00m_00s_R_even.mp4",
    };
    // Comparing whole sets catches extra files as well as missing ones.
    EXPECT_EQ(files(), expected);
    for (const std::string& f : expected) {
        const std::string name = fs::path(f).filename().string();
        const bool media = name.ends_with(".mp4") || name.ends_with(".mov");
        // exported_clip.mp4 has 17 characters and already fails the length check, although it is a
        // video.
        EXPECT_EQ(isRecordingName(name), media && name != "exported_clip.mp4") << name;
    }
}

TEST_F(SampleCard, RecordingsPlayAndCarryTheirCameraData) {
    ASSERT_EQ(status_, 0);
    for (const std::string& f : files()) {
        const fs::path path = root_ / f;
        const std::string name = path.filename().string();
        // Skips the settings files, the notes and the clip under a foreign name.
        if (!isRecordingName(name)) continue;
        kv::RecordingMetadata meta;
        meta.read(path.string());
        // Without this, a file that yields no frames at all could pass the equalities below as 0
        // == 0.
        EXPECT_GT(meta.frameCount, 0) << f;
        // FFmpeg's packet count serves as a second opinion on the count from the metadata reader.
        // The next two lines then ask for one track point and one sample per frame.
        EXPECT_EQ(kv::testing::countVideoPackets(path.string()), meta.frameCount) << f;
        EXPECT_EQ(static_cast<int>(meta.trackPointCount), meta.frameCount) << f;
        EXPECT_EQ(meta.sampleCount(), meta.frameCount) << f;
        EXPECT_EQ(kv::verifyFile(path.string()), 1) << f;
        // Parked recordings stand still; driving ones move at some point.
        double fastest = 0;
        for (const kv::TrackPoint& p : meta.trackPoints())
            fastest = std::max(fastest, p.speedKnots);
        const std::string mode = name.substr(25, 4);
        // The prefix also matches ParkingEvent, whose names carry the mode even, so the folder
        // decides here. Comparing with exactly 0 works because fastest is a stored speed or the
        // initial 0, never a computed value.
        if (f.starts_with("Parking"))
            EXPECT_EQ(fastest, 0) << f;
        else
            EXPECT_GT(fastest, 0) << f;
        // Front and rear of one moment tell the same drive.
        if (name[23] == 'F') {
            std::string rearName = name;
            rearName[23] = 'R';
            // The front recording that has no rear on purpose ends its checks here.
            if (!fs::exists(path.parent_path() / rearName)) continue;
            kv::RecordingMetadata rear;
            rear.read((path.parent_path() / rearName).string());
            EXPECT_EQ(rear.frameCount, meta.frameCount) << f;
            ASSERT_EQ(rear.trackPointCount, meta.trackPointCount) << f;
            // The last points are compared because two tracks that drift apart would differ there.
            // The equality is exact, so both files must give the same latitude.
            EXPECT_EQ(rear.trackPoints().back().latitude, meta.trackPoints().back().latitude) << f;
        }
    }
}

TEST_F(SampleCard, SettingsFileHoldsEveryKeyWithCrLfLines) {
    ASSERT_EQ(status_, 0);
    const auto bytes = kv::testing::readFile(root_ / "default_r4.ini");
    const std::string text(bytes.begin(), bytes.end());
    ASSERT_FALSE(text.empty());
    // Guarantees that the loop below finds an end for the last line too.
    ASSERT_TRUE(text.ends_with("\r\n"));
    std::vector<std::string> lines;
    // Steps from one CR LF to the next. For a five-byte text "a=1\r\n", end is 3 and pos becomes
    // 5, which is the text size and ends the loop.
    for (size_t pos = 0; pos < text.size();) {
        const size_t end = text.find("\r\n", pos);
        ASSERT_NE(end, std::string::npos);
        lines.push_back(text.substr(pos, end - pos));
        // The cut is made at CR LF pairs only, so a lone CR or LF would still be inside the line.
        EXPECT_EQ(lines.back().find_first_of("\r\n"), std::string::npos)
            << "bare line end in " << lines.back();
        pos = end + 2;
    }
    const std::vector<std::string> keys = {"Driving Mode Accelerator",
                                           "Auto Parking",
                                           "Parking Accelerator",
                                           "Parking Motion",
                                           "Night Bright",
                                           "Speaker Volume",
                                           "LED Setting",
                                           "Bit rate",
                                           "Sharpness",
                                           "Driving Mode Frame",
                                           "Parking Mode Frame",
                                           "MIC Volume",
                                           "GPS Speed Display",
                                           "Reverse",
                                           "Language",
                                           "Memory Partition",
                                           "Partition Territory",
                                           "Time zone",
                                           "ACC Time",
                                           "CUT OFF VOL",
                                           "DPC type",
                                           "DPC SET",
                                           "GPS On Parking Mode",
                                           "Screen Saver Time",
                                           "PIP Mode",
                                           "LDWS"};
    std::vector<std::string> active;
    int comments = 0, commentedKeys = 0;
    for (const std::string& line : lines) {
        // As the settings reader sees it: a '#' or ';' line with '=' is a commented-out key.
        if (line[0] == '#' || line[0] == ';') {
            (line.find('=') == std::string::npos ? comments : commentedKeys)++;
            continue;
        }
        const size_t eq = line.find('=');
        // Must stop the test, because npos + 1 is 0 and the whole line would then pass for the
        // value. An empty line also ends up here and fails.
        ASSERT_NE(eq, std::string::npos) << line;
        active.push_back(line.substr(0, eq));
        const std::string value = line.substr(eq + 1);
        EXPECT_FALSE(value.empty()) << line;
        EXPECT_EQ(value.find_first_not_of("0123456789"), std::string::npos) << line;
    }
    // Comparing vectors checks the order of the keys and rules out repeated ones.
    EXPECT_EQ(active, keys);
    EXPECT_GE(comments, 2);
    // Exactly one key is present but commented out; it is not in the list above.
    EXPECT_EQ(commentedKeys, 1);

    const auto clock = kv::testing::readFile(root_ / "RTC_time.ini");
    // The whole file is compared, so even a line end after the value would fail. The time is that
    // of the earliest recordings on the card.
    EXPECT_EQ(std::string(clock.begin(), clock.end()), "RTC Time Setting=20260115093000");
}

TEST(SampleCardCommandLine, HelpAndMissingFolder) {
    const char* bin = std::getenv("KV_BIN_DIR");
    const std::string exe = std::string("'") + (bin ? bin : ".") + "/korvane-sample-card'";
    // std::system returns a wait status, not the exit code, so WEXITSTATUS has to extract it. The
    // redirections keep the help and error texts out of the test output.
    EXPECT_EQ(WEXITSTATUS(std::system((exe + " --help >/dev/null").c_str())), 0);
    EXPECT_EQ(WEXITSTATUS(std::system((exe + " 2>/dev/null").c_str())), 2);
    // An unknown option gives the same code, 2, as a missing folder, even when another argument
    // follows it.
    EXPECT_EQ(WEXITSTATUS(std::system((exe + " --bogus x 2>/dev/null").c_str())), 2);
}
