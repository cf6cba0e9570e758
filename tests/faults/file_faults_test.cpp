// Saves, the clock file, still capture, repair and the card scan against failing file calls:
// the user's files stay as they were, no temporary file is left, and every failure is told.
#include "catalogue/data_dir.h"
#include "catalogue/text_codec.h"
#include "clip/clip.h"
#include "enhance/capture.h"
#include "metadata/recording.h"
#include "platform/language.h"
#include "repair/repair.h"
#include "repair/repair_file.h"
#include "settings/device_settings.h"
#include "tests/catalogue/temp_folder.h"
#include "tests/metadata/file_faults.h"
#include "tools/sample-recording/sample_recording.h"

#include <QFile>
#include <QImage>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>

extern "C" {
#include <libavutil/log.h>
}

namespace kv {
namespace {

using test::FileFaults;
using test::InjectedFaults;
using test::TempFolder;

namespace fs = std::filesystem;

class LanguageEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        const char* bin = std::getenv("KV_BIN_DIR");
        ASSERT_NE(bin, nullptr);
        ASSERT_EQ(
            platform::loadLanguageLibrary(std::string(bin) + "/" + platform::kLanguageFileName),
            platform::LanguageLoad::Loaded);
        av_log_set_level(AV_LOG_QUIET);
    }
};
const auto* const kLanguage = ::testing::AddGlobalTestEnvironment(new LanguageEnvironment);

struct RecordedHost : CatalogueHost {
    std::vector<std::pair<unsigned, std::u16string>> boxes;
    void post(unsigned, std::uintptr_t) override {}
    void messageBox(unsigned stringId, const std::u16string& text) override {
        boxes.emplace_back(stringId, text);
    }
};

// Every file under a folder (hidden ones too) with its bytes.
std::map<std::string, std::string> snapshot(const fs::path& folder) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(folder))
        if (e.is_regular_file())
            files[fs::relative(e.path(), folder).string()] = test::readFile(e.path().string());
    return files;
}

// Recordings made once: a good front recording (the repair's reference) and a broken one.
struct Recordings {
    TempFolder folder;
    std::string good, goodRear, broken;
    Recordings() {
        good = folder.str() + "/2026_01_15_09h_30m_00s_F_norm.mp4";
        goodRear = folder.str() + "/2026_01_15_09h_30m_00s_R_norm.mp4";
        broken = folder.str() + "/2026_01_15_10h_00m_00s_F_norm.mp4";
        for (const auto& [path, seed, damage] :
             {std::tuple(good, 1, samplerec::Broken::None),
              std::tuple(goodRear, 1, samplerec::Broken::None),
              std::tuple(broken, 2, samplerec::Broken::NoMoov)}) {
            samplerec::Options o;
            o.front = path != goodRear;
            o.seconds = 2;
            o.seed = seed;
            o.width = 320;
            o.height = 180;
            o.broken = damage;
            std::string error;
            if (!samplerec::generateRecording(path, o, nullptr, &error))
                ADD_FAILURE() << "cannot make " << path << ": " << error;
        }
    }
};
const Recordings& recordings() {
    static const Recordings made;
    return made;
}

constexpr const char* kSettings = "# camera\r\nLDWS=1\r\nBit rate=2\r\nOwn key=kept\r\n";

// A path that replaces a user's file: what it finds in the folder beforehand, and the run, which
// answers whether it went through and puts what it told the user (or its caller) in told.
struct Writer {
    const char* name;
    std::function<void(const TempFolder&)> prepare;
    std::function<bool(const TempFolder&, std::string& told)> run;
};

const Writer kWriters[] = {
    {"settings save", [](const TempFolder& dir) { dir.write("default_r4.ini", kSettings); },
     [](const TempFolder& dir, std::string& told) {
         DataDirStruct catalogue;
         catalogue.loadSettings(dir.str() + "/default_r4.ini");
         catalogue.setSetting(u"Bit rate", u"3");
         const bool saved = catalogue.saveSettings();
         if (!saved) told = "saveSettings answered false";
         return saved;
     }},
    {"clock file",
     [](const TempFolder& dir) { dir.write("RTC_time.ini", "RTC Time Setting=20250101000000"); },
     [](const TempFolder& dir, std::string& told) {
         const bool saved = writeClockFile(dir.str() + "/", "RTC Time Setting=20260105093007");
         if (!saved) told = "writeClockFile answered false";
         return saved;
     }},
    {"still capture",
     [](const TempFolder& dir) { dir.write("earlier-CH1.png", "an earlier still"); },
     [](const TempFolder& dir, std::string& told) {
         QImage picture(64, 36, QImage::Format_RGB32);
         picture.fill(Qt::darkCyan);
         const QString chosen =
             QFile::decodeName(QByteArray::fromStdString(dir.str())) + QStringLiteral("/shot.png");
         const auto old = enhance::setSaveDialogHook([&](QWidget*) { return chosen; });
         QStringList messages;
         const int written =
             enhance::saveStills(nullptr, picture, QImage(),
                                 {.exists = QStringLiteral("EXISTS"),
                                  .tell = [&](const QString& text) { messages << text; }});
         enhance::setSaveDialogHook(old);
         told = messages.join(QLatin1Char('\n')).toStdString();
         return written == 1 && messages.isEmpty();
     }},
    {"repair",
     [](const TempFolder& dir) {
         fs::copy_file(recordings().broken, dir.path() / fs::path(recordings().broken).filename());
     },
     [](const TempFolder& dir, std::string& told) {
         const std::string broken =
             (dir.path() / fs::path(recordings().broken).filename()).string();
         const repair::RepairFileResult r = repair::repairFile(broken, recordings().good, {});
         told = r.error;
         return r.ok;
     }},
    // Both clips replace earlier ones the user agreed to replace.
    {"clip export",
     [](const TempFolder& dir) {
         dir.write(clip::clipFileName(recordings().good, 0), "an earlier front clip");
         dir.write(clip::clipFileName(recordings().goodRear, 1), "an earlier rear clip");
     },
     [](const TempFolder& dir, std::string& told) {
         clip::Request request;
         request.channels = {
             {recordings().good, dir.str() + "/" + clip::clipFileName(recordings().good, 0)},
             {recordings().goodRear,
              dir.str() + "/" + clip::clipFileName(recordings().goodRear, 1)}};
         request.start = 0.2;
         request.end = 1.2;
         const clip::Result r = clip::exportClip(request);
         told = r.error;
         return r.status == clip::Status::Ok;
     }},
};

struct Fault {
    const char* name;
    std::function<FileFaults(long long goodBytes, int rename)> make;
};

// A write failing at its first, second, middle and last byte; the flush or the close failing;
// each rename the path makes failing in turn.
std::vector<Fault> faultsFor(int renames) {
    std::vector<Fault> faults = {
        {"write fails at byte 0", [](long long, int) { return FileFaults{.failWriteAt = 0}; }},
        {"write fails at byte 1", [](long long, int) { return FileFaults{.failWriteAt = 1}; }},
        {"write fails half way",
         [](long long bytes, int) { return FileFaults{.failWriteAt = bytes / 2}; }},
        {"write fails at the last byte",
         [](long long bytes, int) { return FileFaults{.failWriteAt = bytes - 1}; }},
        {"a write fails with EIO",
         [](long long bytes, int) {
             return FileFaults{.failWriteAt = bytes / 3, .writeError = EIO};
         }},
        {"flush fails", [](long long, int) { return FileFaults{.fsyncError = EIO}; }},
        {"close fails", [](long long, int) { return FileFaults{.closeError = EIO}; }},
    };
    static const char* const kRenameNames[] = {"first rename fails", "second rename fails",
                                               "third rename fails", "fourth rename fails"};
    for (int n = 1; n <= renames && n <= 4; ++n)
        faults.push_back({kRenameNames[n - 1],
                          [](long long, int rename) { return FileFaults{.failRename = rename}; }});
    return faults;
}

TEST(FileFaults, AFailedReplacementKeepsTheUsersFilesAndIsTold) {
    for (const Writer& writer : kWriters) {
        // A run without faults: it goes through, and says how much it writes and renames.
        long long goodBytes = 0;
        int renames = 0;
        {
            TempFolder dir;
            writer.prepare(dir);
            std::string told;
            InjectedFaults none({});
            ASSERT_TRUE(writer.run(dir, told)) << writer.name << ": " << told;
            goodBytes = InjectedFaults::written();
            renames = InjectedFaults::renames();
        }
        ASSERT_GT(goodBytes, 1) << writer.name;
        ASSERT_GE(renames, 1) << writer.name;

        int renameIndex = 0;
        for (const Fault& fault : faultsFor(renames)) {
            SCOPED_TRACE(std::string(writer.name) + ", " + fault.name);
            const bool isRename = std::string_view(fault.name).ends_with("rename fails");
            TempFolder dir;
            writer.prepare(dir);
            const auto before = snapshot(dir.path());
            std::string told;
            bool went = false;
            {
                InjectedFaults injected(fault.make(goodBytes, isRename ? ++renameIndex : 0));
                went = writer.run(dir, told);
            }
            EXPECT_FALSE(went);
            EXPECT_FALSE(told.empty()) << "the failure was not told";
            EXPECT_EQ(snapshot(dir.path()), before) << "told: " << told;
        }
    }
}

// Reads that come back a few bytes at a time give what whole reads give.
TEST(FileFaults, ShortReadsReadEverything) {
    TempFolder dir;
    dir.write("card/Blackbox/.keep");
    dir.write("card/Event/.keep");
    dir.write("card/default_r4.ini", kSettings);
    fs::copy_file(recordings().good,
                  dir.path() / "card/Blackbox" / fs::path(recordings().good).filename());
    const std::string output = dir.str() + "/repaired.mp4";

    // What the card scan, the walk and the repair make of the files.
    auto readAll = [&] {
        std::string seen;
        DataDirStruct catalogue;
        EXPECT_EQ(catalogue.scanCard(dir.str() + "/card"), 1);
        seen += toUtf8(catalogue.getSetting(u"Own key")) + "|";
        RecordingMetadata meta;
        meta.read(recordings().good);
        seen += std::to_string(meta.frameCount) + "|" + std::to_string(meta.trackPointCount) + "|";
        const repair::Result r =
            repair::repairRecording(recordings().good, recordings().broken, output);
        seen += r.error + "|" + test::readFile(output);
        fs::remove(output);
        return seen;
    };
    const std::string whole = readAll();
    ASSERT_NE(whole.find("kept|"), std::string::npos);
    for (const std::size_t chunk : {1, 7, 4095}) {
        SCOPED_TRACE(chunk);
        InjectedFaults injected({.readChunk = chunk});
        EXPECT_TRUE(readAll() == whole);
    }
}

// Regression: a card whose settings file could not be read got an empty document, and the next
// save wrote that over the camera's file, losing every line the panel does not know.
TEST(FileFaults, AnUnreadableSettingsFileIsToldAndNeverSavedOver) {
    TempFolder dir;
    dir.write("card/Blackbox/.keep");
    dir.write("card/Event/.keep");
    const std::string path = dir.write("card/default_r4.ini", kSettings);
    RecordedHost host;
    DataDirStruct catalogue(&host);
    {
        // The viewer scans into a catalogue of its own on a worker and takes it in afterwards.
        DataDirStruct scanned;
        InjectedFaults injected({.failReadsOf = "default_r4.ini", .failReadAt = 10});
        ASSERT_EQ(scanned.scanCard(dir.str() + "/card"), 1);
        catalogue.takeScan(scanned);
    }
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0].first, kTextSettingsUnreadable);
    EXPECT_NE(host.boxes[0].second.find(u"default_r4.ini"), std::u16string::npos);

    SettingValues values{};
    EXPECT_EQ(saveDeviceSettings(catalogue, values, "RTC Time Setting=20260105093007"),
              SaveOutcome::SettingsFailed);
    EXPECT_EQ(test::readFile(path), kSettings);

    // Once it reads again, a new scan takes it in and saves go through.
    host.boxes.clear();
    ASSERT_EQ(catalogue.scanCard(dir.str() + "/card"), 1);
    EXPECT_TRUE(host.boxes.empty());
    EXPECT_EQ(catalogue.getSetting(u"Own key"), u"kept");
    EXPECT_TRUE(catalogue.saveSettings());
    // A file that is simply not there is no fault: the card gets one on the first save.
    fs::remove(path);
    ASSERT_EQ(catalogue.scanCard(dir.str() + "/card"), 1);
    EXPECT_TRUE(host.boxes.empty());
    EXPECT_TRUE(catalogue.saveSettings());
}

// A folder whose listing breaks off is told; what was listed, and the other folders, stay.
TEST(FileFaults, AListingThatBreaksOffIsToldAndTheRestIsListed) {
    TempFolder dir;
    for (const char* name :
         {"Blackbox/2026_01_15_09h_30m_00s_F_norm.mp4",
          "Blackbox/2026_01_15_09h_31m_00s_F_norm.mp4", "Event/2026_01_15_09h_32m_00s_F_even.mp4",
          "Event/2026_01_15_09h_33m_00s_F_even.mp4", "Event/2026_01_15_09h_34m_00s_F_even.mp4",
          "Parking/2026_01_15_09h_35m_00s_F_park.mp4"})
        dir.write(std::string("card/") + name, "x");
    RecordedHost host;
    DataDirStruct catalogue(&host);
    {
        // "." and ".." come first or among the others; two entries get through in any case.
        DataDirStruct scanned;
        InjectedFaults injected({.failListingOf = "/card/Event", .listedBeforeFailing = 2});
        ASSERT_EQ(scanned.scanCard(dir.str() + "/card"), 1);
        catalogue.takeScan(scanned);
    }
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0].first, kTextFolderUnreadable);
    EXPECT_NE(host.boxes[0].second.find(u"/card/Event"), std::u16string::npos);
    EXPECT_GE(catalogue.size(), 3u); // both of Blackbox and the one of Parking at least
    EXPECT_LT(catalogue.size(), 6u);

    // The same for a folder the user opens.
    host.boxes.clear();
    DataDirStruct opened(&host);
    {
        InjectedFaults injected({.failListingOf = "/card/Event", .listedBeforeFailing = 0});
        opened.openFolder(dir.str() + "/card/Event", nullptr);
    }
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0].first, kTextFolderUnreadable);
}

// A broken recording that stops reading half way: the repair says so and the file stays.
TEST(FileFaults, ARepairWhoseInputStopsReadingKeepsIt) {
    TempFolder dir;
    const fs::path broken = dir.path() / fs::path(recordings().broken).filename();
    fs::copy_file(recordings().broken, broken);
    const auto before = snapshot(dir.path());
    repair::RepairFileResult r;
    {
        InjectedFaults injected({.failReadsOf = broken.filename().string(),
                                 .failReadAt = (long long)fs::file_size(broken) / 2});
        r = repair::repairFile(broken.string(), recordings().good, {});
    }
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find("cannot read"), std::string::npos) << r.error;
    EXPECT_TRUE(r.workingFileFailed); // told as a failure of the files, not of the recording
    EXPECT_EQ(snapshot(dir.path()), before);
}

// The rebuilt file cannot take the recording's name and the recording cannot go back to it
// either: nothing is lost, and the caller learns where the recording is now.
TEST(FileFaults, ARepairThatCannotPutTheRecordingBackSaysWhereItIs) {
    TempFolder dir;
    const fs::path broken = dir.path() / fs::path(recordings().broken).filename();
    fs::copy_file(recordings().broken, broken);
    const std::string bytes = test::readFile(broken.string());
    repair::RepairFileResult r;
    {
        // The renames: into the working name, the recording aside, the rebuilt file into its
        // place (fails), the recording back (fails).
        InjectedFaults injected({.failRename = 3, .renamesFailing = 2});
        r = repair::repairFile(broken.string(), recordings().good, {});
    }
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.workingFileFailed);
    ASSERT_EQ(r.keptAs, "original_" + broken.filename().string());
    EXPECT_EQ(snapshot(dir.path()), (std::map<std::string, std::string>{{r.keptAs, bytes}}));
}

} // namespace
} // namespace kv
