// The recording catalogue: names, keys, pairing, scans, rows, messages and settings.
#include "catalogue/data_dir.h"
#include "catalogue/text_codec.h"
#include "platform/language.h"

#include "tests/catalogue/temp_folder.h"
#include "tests/fixtures/other_muxers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace kv {
namespace {

using test::TempFolder;

// For names that are valid UTF-8. Tests that put stray bytes into a name go through fromFileName
// instead, since the key must come from the same decoding the catalogue applies to names found on
// disk.
std::u16string u16(const std::string& s) {
    return fromUtf8(s);
}

// The fields land at fixed indexes that the tests below rely on: year at 0, month at 5, day at 8,
// hour at 11, minute at 15, second at 19, channel letter at 23, mode at 25 to 28, and `rest` from
// 29 on. Values are printed unchecked, so a month of 13 or an hour of 24 can be written to build a
// name that must be refused.
std::string recordingName(int y, int mo, int d, int h, int mi, int s, char channel,
                          const char* mode, const char* rest = ".mp4") {
    char buffer[128];
    // The part before `rest` takes 29 characters for a four-digit year and a four-letter mode, so
    // the longest tail used here, "_extra.mp4.bak", ends at 43. snprintf would cut a name that did
    // not fit instead of writing past the buffer.
    std::snprintf(buffer, sizeof buffer, "%04d_%02d_%02d_%02dh_%02dm_%02ds_%c_%s%s", y, mo, d, h,
                  mi, s, channel, mode, rest);
    return buffer;
}

struct Row {
    std::array<std::u16string, 5> columns;
    std::u16string key;
};

// Stands in for the viewer's list. Rows are kept in the order they were added, so a test can check
// sorting by index, and `clears` shows whether a fill emptied the list even when no row followed.
struct RecordedRows : PlaylistRows {
    std::vector<Row> rows;
    int clears = 0;
    void clearRows() override {
        rows.clear();
        ++clears;
    }
    int addRow(const std::array<std::u16string, 5>& columns, const std::u16string& key) override {
        rows.push_back({columns, key});
        // The index of the row just added, so the first row after a clear gets 0.
        return int(rows.size()) - 1;
    }
};

// Stands in for the main window. Messages and boxes are stored instead of acted on, so a test can
// tell that something was reported, how many times, and also that nothing was. The lists grow
// until a test clears them.
struct RecordedHost : CatalogueHost {
    std::vector<std::pair<unsigned, std::uintptr_t>> posts;
    std::vector<std::pair<unsigned, std::u16string>> boxes;
    void post(unsigned message, std::uintptr_t wParam) override {
        posts.emplace_back(message, wParam);
    }
    void messageBox(unsigned stringId, const std::u16string& text) override {
        boxes.emplace_back(stringId, text);
    }
};

// Loads the language library once, before the first test. The row labels and box texts compared
// below are real strings, such as "Parking" or "This recording is already in the list.", and
// setLanguage switches them to Korean.
class LanguageEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        const char* bin = std::getenv("KV_BIN_DIR");
        // Must come before the path is built, since making a std::string from a null pointer is
        // undefined. A fatal failure here also keeps GoogleTest from running the tests.
        ASSERT_NE(bin, nullptr);
        ASSERT_EQ(
            platform::loadLanguageLibrary(std::string(bin) + "/" + platform::kLanguageFileName),
            platform::LanguageLoad::Loaded);
    }
};
// Registration happens during static initialization, before main can start the tests. GoogleTest
// takes ownership of the environment and deletes it, so this pointer must not be deleted; the
// variable is there to give the call a place to run.
const auto* const kLanguage = ::testing::AddGlobalTestEnvironment(new LanguageEnvironment);

TEST(RecordingName, Rules) {
    // One name with the mode expected from it. Refused names are listed as 0, which works because
    // the mode constants of the accepted names differ from 0.
    struct Case {
        std::string name;
        int mode; // 0: not a recording
    };
    // The accepted names show how loose the rules are: ".MOV" passes as an extension, and ".mp4"
    // may be followed by more text, as in "_extra.mp4.bak". The refused ones each break a single
    // rule, so a failure points at that rule: a field above its upper limit, a mode or channel
    // letter in the wrong case, a missing extension, or a letter where a digit belongs.
    const Case cases[] = {
        {recordingName(2024, 1, 5, 10, 20, 30, 'F', "norm"), kModeNormal},
        {recordingName(2024, 1, 5, 10, 20, 30, 'R', "even"), kModeEvent},
        {recordingName(2024, 1, 5, 10, 20, 30, 'F', "park", ".MOV"), kModeParking},
        {recordingName(2024, 1, 5, 10, 20, 30, 'F', "moti", "_extra.mp4.bak"), kModeMotion},
        {recordingName(2024, 0, 0, 0, 0, 0, 'F', "norm"), kModeNormal}, // month and day 00
        {recordingName(2024, 13, 5, 10, 20, 30, 'F', "norm"), 0},
        {recordingName(2024, 1, 32, 10, 20, 30, 'F', "norm"), 0},
        {recordingName(2024, 1, 5, 24, 20, 30, 'F', "norm"), 0},
        {recordingName(2024, 1, 5, 10, 60, 30, 'F', "norm"), 0},
        {recordingName(2024, 1, 5, 10, 20, 60, 'F', "norm"), 0},
        {recordingName(2024, 1, 5, 10, 20, 30, 'F', "NORM"), 0},
        {recordingName(2024, 1, 5, 10, 20, 30, 'f', "norm"), 0},
        {recordingName(2024, 1, 5, 10, 20, 30, 'F', "norm", ".avi"), 0},
        {recordingName(2024, 1, 5, 10, 20, 30, 'F', "norm", ".mp"), 0}, // 28 characters
        {"2024_01_05_10h_20m_30s_F_.mp4", 0},                           // extension before index 29
        {"20x4_01_05_10h_20m_30s_F_norm.mp4", 0},
        {"2024_1a_05_10h_20m_30s_F_norm.mp4", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto parsed = parseRecordingName(u16(c.name));
        // Folds "no result" into 0 so that accepted and refused names share one comparison.
        EXPECT_EQ(parsed ? parsed->mode : 0, c.mode);
    }
    // Every number in this name is different, so two fields swapped by the parser cannot go
    // unnoticed. The 'R' also checks that `front` follows the channel letter.
    const auto r = parseRecordingName(u16(recordingName(2031, 12, 31, 23, 59, 58, 'R', "norm")));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->year, 2031);
    EXPECT_EQ(r->month, 12);
    EXPECT_EQ(r->day, 31);
    EXPECT_EQ(r->hour, 23);
    EXPECT_EQ(r->minute, 59);
    EXPECT_EQ(r->second, 58);
    EXPECT_FALSE(r->front);
}

// The key holds the name up to the seconds, the folder with its trailing slash, and then "/E".
// Channel letter and mode are left out, which is what makes the front and rear file of one moment
// share an entry, and what makes two fronts of one moment in the same folder collide. Because the
// time comes first, sorting keys sorts by time.
TEST(RecordingName, KeyIsTimeThenFolderWithItsSeparator) {
    EXPECT_EQ(catalogueKey(u"/card/Blackbox/2024_01_05_10h_20m_30s_F_norm.mp4"),
              u"2024_01_05_10h_20m_30s_/card/Blackbox//E");
    EXPECT_EQ(catalogueKey(u"/card/Blackbox/2024_01_05_10h_20m_30s_R_even.mp4"),
              catalogueKey(u"/card/Blackbox/2024_01_05_10h_20m_30s_F_norm.mp4"));
}

// Each test gets a new fixture, so its folder, recorded calls and catalogue start out empty.
// `catalogue` keeps the address of `host`, so `host` has to be declared before it: members are
// destroyed in reverse order, and the host must outlive the catalogue.
class CatalogueTest : public ::testing::Test {
protected:
    // Creates an empty file and returns its full path. Empty is enough for naming, pairing and
    // listing, which do not depend on the content; tests about frames or signatures generate real
    // recordings.
    std::string file(const std::string& relative) { return dir.write(relative); }

    TempFolder dir;
    RecordedHost host;
    RecordedRows rows;
    DataDirStruct catalogue{&host};
};

// All four files are on disk before the first addFile. Pair A is added front first, pair B rear
// first, and both must end as one entry with two paths.
TEST_F(CatalogueTest, PairsFrontAndRearInEitherOrder) {
    const auto frontA = file("A/" + recordingName(2024, 1, 5, 10, 0, 0, 'F', "norm"));
    const auto rearA = file("A/" + recordingName(2024, 1, 5, 10, 0, 0, 'R', "norm"));
    const auto frontB = file("B/" + recordingName(2024, 1, 5, 11, 0, 0, 'F', "even"));
    const auto rearB = file("B/" + recordingName(2024, 1, 5, 11, 0, 0, 'R', "even"));

    std::u16string key;
    // addFile answers with the mode of the front it entered, or kRearFile for a rear. The key
    // comes back through the second argument, and the same variable is reused for pair B further
    // down.
    EXPECT_EQ(catalogue.addFile(frontA, &key), kModeNormal);
    EXPECT_EQ(catalogue.addFile(rearA), kRearFile);
    EXPECT_EQ(catalogue.path(key, kFrontChannel), frontA);
    EXPECT_EQ(catalogue.path(key, kRearChannel), rearA);

    EXPECT_EQ(catalogue.addFile(rearB), kRearFile); // the rear alone makes no entry
    EXPECT_EQ(catalogue.size(), 1u);
    EXPECT_EQ(catalogue.addFile(frontB, &key), kModeEvent);
    EXPECT_EQ(catalogue.path(key, kRearChannel), rearB);

    // fillList refills the rows from the whole catalogue. Columns 3 and 4 say whether the front
    // and the rear file are there, "O" for present and "X" for missing.
    ASSERT_EQ(catalogue.fillList(&rows, kAllModes, 1), 1);
    ASSERT_EQ(rows.rows.size(), 2u);
    for (const Row& row : rows.rows) {
        EXPECT_EQ(row.columns[3], u"O");
        EXPECT_EQ(row.columns[4], u"O");
    }
}

TEST_F(CatalogueTest, LoneFilesAndRearTwinByChannelLetter) {
    const auto front = file(recordingName(2024, 1, 5, 10, 0, 0, 'F', "norm"));
    // A rear without a front: it makes no entry and no row, so the four files of this folder give
    // 2 entries.
    file(recordingName(2024, 1, 5, 12, 0, 0, 'R', "norm"));
    // An 'F' after the channel letter must not be taken for it when looking for the twin.
    const auto frontHd = file(recordingName(2024, 1, 5, 13, 0, 0, 'F', "norm", "_FHD.mp4"));
    const auto rearHd = file(recordingName(2024, 1, 5, 13, 0, 0, 'R', "norm", "_FHD.mp4"));

    EXPECT_EQ(catalogue.openFolder(dir.str(), &rows), 1);
    EXPECT_EQ(catalogue.size(), 2u);
    EXPECT_EQ(rows.rows.size(), 2u);
    EXPECT_EQ(catalogue.path(catalogueKey(u16(front)), kRearChannel), std::nullopt);
    EXPECT_EQ(catalogue.path(catalogueKey(u16(frontHd)), kRearChannel), rearHd);

    ASSERT_EQ(catalogue.fillList(&rows, kAllModes, 1), 1);
    ASSERT_EQ(rows.rows.size(), 2u);
    // Oldest first puts the 10:00 recording in row 0. It has no rear file, hence "X" in the last
    // column.
    EXPECT_EQ(rows.rows[0].columns[3], u"O");
    EXPECT_EQ(rows.rows[0].columns[4], u"X");
    EXPECT_TRUE(host.boxes.empty());
}

// The two names differ in mode alone, and the mode is not part of the key, so the second file
// meets the first one's entry. The entry's front path moves to the new file while its mode stays
// as first entered, and no second row is added.
TEST_F(CatalogueTest, SecondFrontOfTheSameMomentReplacesThePathAndIsReported) {
    const auto first = file(recordingName(2024, 1, 5, 10, 0, 0, 'F', "norm"));
    const auto second = file(recordingName(2024, 1, 5, 10, 0, 0, 'F', "even"));
    EXPECT_EQ(catalogue.openFile(first, &rows), 1);
    // 0 although the path was taken over: openFile answers 1 when the file was newly taken in, and
    // this moment was already listed.
    EXPECT_EQ(catalogue.openFile(second, &rows), 0);
    EXPECT_EQ(rows.rows.size(), 1u);
    const std::u16string key = catalogueKey(u16(first));
    EXPECT_EQ(catalogue.path(key, kFrontChannel), second);
    EXPECT_EQ(catalogue.entry(key)->mode, kModeNormal);
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0].first, kTextAlreadyListed);
    EXPECT_EQ(host.boxes[0].second,
              u"This recording is already in the list. (" + u16(second) + u" )");
}

// openFile gives 0 for four of these five files, yet a single box appears. It is shown for an
// existing video whose name does not parse; a text file, a missing path and a folder are passed
// over in silence.
TEST_F(CatalogueTest, OpenFileExplainsOnlyMisnamedVideos) {
    const auto misnamed = file("holiday.MP4");
    const auto other = file("notes.txt");
    const auto rear = file(recordingName(2024, 1, 5, 10, 0, 0, 'R', "norm"));
    EXPECT_EQ(catalogue.openFile(misnamed, &rows), 0);
    EXPECT_EQ(catalogue.openFile(other, &rows), 0);
    EXPECT_EQ(catalogue.openFile(rear, &rows), 1); // taken, though nothing is shown
    // The "gone_" prefix breaks the name rules and the file ends in ".mp4", so it would count as
    // misnamed if it existed. Since it does not exist, no box is shown.
    EXPECT_EQ(catalogue.openFile(dir.str() + "/gone_2024_01_05_10h_20m_30s_F_norm.mp4", &rows), 0);
    EXPECT_EQ(catalogue.openFile(dir.str(), &rows), 0); // a folder
    EXPECT_TRUE(rows.rows.empty());
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0].first, kTextNotARecording);
    EXPECT_EQ(host.boxes[0].second,
              u"This file is not a recording of the camera. (" + u16(misnamed) + u" )");
    EXPECT_TRUE(host.posts.empty());
}

// A file named default_r4.ini is taken as the camera's settings. The answer is still 0 because no
// recording was listed; the news reaches the main view through the posted message instead.
TEST_F(CatalogueTest, OpeningASettingsFileLoadsItAndTellsTheMainView) {
    const auto path = dir.write("default_r4.ini", "LDWS=1\r\nTime zone=21\r\n");
    EXPECT_EQ(catalogue.openFile(path, &rows), 0);
    EXPECT_EQ(catalogue.settingsPath(), path);
    EXPECT_EQ(catalogue.getSetting(u"Time zone"), u"21");
    ASSERT_EQ(host.posts.size(), 1u);
    EXPECT_EQ(host.posts[0], std::make_pair(kMsgSettingsOpened, std::uintptr_t(0)));
    EXPECT_EQ(catalogue.size(), 0u);
}

TEST_F(CatalogueTest, ScanCardReadsTheFourFoldersAndReplacesTheCatalogue) {
    const auto earlier = file("elsewhere/" + recordingName(2020, 1, 1, 0, 0, 0, 'F', "norm"));
    // Put in before the scan to show that a scan replaces the old entries and does not merge with
    // them. It must be gone afterwards.
    catalogue.addFile(earlier);
    dir.write("card/default_r4.ini", "Bit rate=2\r\n");
    const auto normal = file("card/Blackbox/" + recordingName(2024, 1, 5, 10, 0, 0, 'F', "norm"));
    file("card/Blackbox/" + recordingName(2024, 1, 5, 10, 0, 0, 'R', "norm"));
    const auto event = file("card/Event/" + recordingName(2024, 1, 5, 10, 0, 0, 'F', "even"));
    const auto parking = file("card/Parking/" + recordingName(2024, 1, 5, 9, 0, 0, 'F', "park"));
    const auto motion =
        file("card/ParkingEvent/" + recordingName(2024, 1, 5, 11, 0, 0, 'F', "moti"));
    file("card/Blackbox/sub/" +
         recordingName(2024, 1, 6, 10, 0, 0, 'F', "norm")); // not descended into
    file("card/Blackbox/readme.mp4");

    const std::string root = dir.str() + "/card";
    ASSERT_EQ(catalogue.scanCard(root), 1);
    // One message for the whole scan, however many files it took in.
    ASSERT_EQ(host.posts.size(), 1u);
    EXPECT_EQ(host.posts[0], std::make_pair(kMsgCatalogueReplaced, std::uintptr_t(0)));
    EXPECT_TRUE(host.boxes.empty()); // the scan passes over odd files silently
    EXPECT_EQ(catalogue.settingsPath(), root + "/default_r4.ini");
    EXPECT_EQ(catalogue.getSetting(u"Bit rate"), u"2");

    // The same moment in "Blackbox" and "Event" gives two entries.
    ASSERT_EQ(catalogue.size(), 4u);
    // Of the files written above, four fronts remain as entries. The rear joins its front, the
    // file in "sub" is not reached, and "readme.mp4" does not parse.
    EXPECT_EQ(catalogue.entry(catalogueKey(u16(earlier))), nullptr);
    EXPECT_EQ(catalogue.entry(catalogueKey(u16(normal)))->mode, kModeNormal);
    EXPECT_TRUE(catalogue.path(catalogueKey(u16(normal)), kRearChannel));
    EXPECT_EQ(catalogue.entry(catalogueKey(u16(event)))->mode, kModeEvent);

    // Oldest first: the 09:00 parking recording, then 10:00 in "Blackbox" before "Event".
    ASSERT_EQ(catalogue.fillList(&rows, kAllModes, 1), 1);
    ASSERT_EQ(rows.rows.size(), 4u);
    EXPECT_EQ(rows.rows[0].key, catalogueKey(u16(parking)));
    // Both keys start with the same 10:00 time, so the folder decides, and "/Blackbox/" sorts
    // before "/Event/".
    EXPECT_EQ(rows.rows[1].key, catalogueKey(u16(normal)));
    EXPECT_EQ(rows.rows[2].key, catalogueKey(u16(event)));
    EXPECT_EQ(rows.rows[3].key, catalogueKey(u16(motion)));
    EXPECT_EQ(rows.rows[0].columns[0], u"Parking");
    EXPECT_EQ(rows.rows[0].columns[1], u"Parking");
    EXPECT_EQ(rows.rows[0].columns[2], u"2024-01-05 09:00:00");
    EXPECT_EQ(rows.rows[3].columns[0], u"Motion");
}

// "Blackbox" and "Event" together make a card; "Parking" and "ParkingEvent" may be absent. A
// refused scan must leave the entries as they were and post nothing.
TEST_F(CatalogueTest, ScanCardRefusesAFolderThatIsNoCard) {
    const auto kept = file("x/" + recordingName(2024, 1, 5, 10, 0, 0, 'F', "norm"));
    catalogue.addFile(kept);
    file("nocard/Blackbox/" + recordingName(2024, 1, 5, 10, 0, 0, 'F', "norm")); // no "Event"
    EXPECT_EQ(catalogue.scanCard(dir.str() + "/nocard"), 0);
    EXPECT_EQ(catalogue.scanCard(""), 0);
    EXPECT_EQ(catalogue.scanCard(dir.str() + "/absent"), 0);
    EXPECT_TRUE(host.posts.empty());
    EXPECT_EQ(catalogue.size(), 1u);

    // A card without a settings file still remembers where it would be.
    std::filesystem::create_directories(dir.path() / "card/Blackbox");
    std::filesystem::create_directories(dir.path() / "card/Event");
    // The trailing slash must not be doubled in the remembered settings path. The scan succeeds on
    // an empty card too, and still drops the entry kept from before.
    ASSERT_EQ(catalogue.scanCard(dir.str() + "/card/"), 1);
    EXPECT_EQ(catalogue.size(), 0u);
    EXPECT_EQ(catalogue.settingsPath(), dir.str() + "/card/default_r4.ini");
    EXPECT_EQ(catalogue.getSetting(u"Bit rate"), u"");
    // 0 because the catalogue itself is empty, but the rows are cleared all the same, so the list
    // cannot go on showing old recordings. A filter that matches nothing in a filled catalogue
    // answers 1 instead, as FillListFiltersAndOrders shows.
    EXPECT_EQ(catalogue.fillList(&rows, kAllModes, 1), 0);
    EXPECT_EQ(rows.clears, 1);
}

// Cards as users bring them: what stands where a file should, and names that are not UTF-8.
// A scan must neither abort nor block, and lists every playable recording by its own bytes.
TEST_F(CatalogueTest, OddCardItemsNeitherStopNorBlockTheScan) {
    const std::string plain = recordingName(2024, 1, 5, 10, 0, 0, 'F', "norm");
    const std::string fifoFront = recordingName(2024, 1, 5, 11, 0, 0, 'F', "norm");
    // Stray bytes where the name rules allow any character: the separator after the year, and
    // before the extension; the two names differ only in that byte.
    const std::string strayE9 = "2024\xE9"
                                "01_05_12h_00m_00s_F_norm.mp4";
    // The literal is split because a hex escape takes every hex digit that follows. Written in one
    // piece, "\xFF" would swallow the "01" of the month.
    const std::string strayFF = "2024\xFF"
                                "01_05_12h_00m_00s_F_norm.mp4";
    const std::string strayEnd = recordingName(2024, 1, 5, 13, 0, 0, 'F', "norm", "\xE9.mp4");
    // Byte 23 is the channel letter in all these names: the stray byte either replaces the
    // one-byte separator at index 4 or comes after the letter. The name is taken by value, so the
    // caller's front name stays as it is.
    auto rearOf = [](std::string name) {
        name[23] = 'R';
        return name;
    };
    // Opening a FIFO for reading normally waits until someone opens it for writing, and nobody
    // does so here, so a scan that simply opened each item would hang. mkfifo does not create
    // parent folders, hence the call before it.
    auto fifo = [&](const std::string& relative) {
        const std::string path = dir.str() + "/card/" + relative;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << relative;
    };

    // The card is tested twice, with a different obstacle in the settings file's place each time.
    enum class Settings { Folder, Fifo };
    for (const Settings settings : {Settings::Folder, Settings::Fifo}) {
        SCOPED_TRACE(settings == Settings::Folder ? "settings file is a folder" : "a FIFO");
        // The first round leaves a folder named default_r4.ini, and mkfifo fails when its path
        // exists, so each round starts from an empty card.
        std::filesystem::remove_all(dir.path() / "card");
        std::filesystem::create_directories(dir.path() / "card/Event");
        if (settings == Settings::Folder)
            std::filesystem::create_directories(dir.path() / "card/default_r4.ini");
        else
            fifo("default_r4.ini");
        const std::string box = dir.str() + "/card/Blackbox/";
        file("card/Blackbox/" + plain);
        fifo("Blackbox/" + rearOf(plain)); // a twin that is no file: the front plays alone
        // The front is a FIFO and its rear a real file, so this moment gives no entry. That leaves
        // four: the plain recording and the three names with stray bytes.
        fifo("Blackbox/" + fifoFront);
        file("card/Blackbox/" + rearOf(fifoFront));
        for (const std::string& name : {strayE9, strayFF, strayEnd}) {
            file("card/Blackbox/" + name);
            file("card/Blackbox/" + rearOf(name));
        }

        // The messages of the previous round are still recorded in the shared host, and the count
        // at the end of the round expects this scan's message alone.
        host.posts.clear();
        ASSERT_EQ(catalogue.scanCard(dir.str() + "/card"), 1);
        EXPECT_TRUE(catalogue.getSetting(u"Bit rate").empty());
        ASSERT_EQ(catalogue.size(), 4u);
        EXPECT_EQ(catalogue.path(catalogueKey(u16(box + plain)), kRearChannel), std::nullopt);
        for (const std::string& name : {strayE9, strayFF, strayEnd}) {
            // The key is made with fromFileName so that the names with \xE9 and \xFF get separate
            // keys. The paths must come back with the original bytes, or the files could no longer
            // be opened.
            const std::u16string key = catalogueKey(fromFileName(box + name));
            EXPECT_EQ(catalogue.path(key, kFrontChannel), box + name);
            EXPECT_EQ(catalogue.path(key, kRearChannel), box + rearOf(name));
        }
        catalogue.fillList(&rows, kAllModes, 1);
        ASSERT_EQ(rows.rows.size(), 4u);
        // Keys order by UTF-16 units: a stray byte's stand-in sorts after every character.
        EXPECT_EQ(rows.rows[1].columns[2], u"2024-01-05 13:00:00");
        // The two 12:00 recordings come after the 13:00 one. Their names already differ from it at
        // index 4, where they have a stray byte instead of '_', so the comparison ends before it
        // reaches the hour.
        EXPECT_EQ(rows.rows[2].key, catalogueKey(fromFileName(box + strayE9)));
        EXPECT_EQ(rows.rows[3].key, catalogueKey(fromFileName(box + strayFF)));
        EXPECT_TRUE(host.boxes.empty());

        // The same items opened one by one: a FIFO is no recording and no settings file.
        DataDirStruct single(&host);
        RecordedRows opened;
        // The name is that of a proper front, so the refusal comes from what stands there and not
        // from the name.
        EXPECT_EQ(single.openFile(box + fifoFront, &opened), 0);
        EXPECT_EQ(single.openFile(dir.str() + "/card/default_r4.ini", &opened), 0);
        EXPECT_EQ(single.openFile(box + strayE9, &opened), 1);
        EXPECT_EQ(single.openFile(box + strayFF, &opened), 1);
        EXPECT_EQ(opened.rows.size(), 2u);
        EXPECT_TRUE(host.boxes.empty());
        EXPECT_EQ(host.posts.size(), 1u); // the scan's own; no settings file was opened
    }
}

// A name with a character of two bytes before the channel letter: the twin is the name with
// the 24th character changed, not the 24th byte. A file named that way stands beside the front
// without a twin (itself a front of the same moment, so one entry for the two).
TEST_F(CatalogueTest, TwinOfANameWithAWideCharacterDiffersInTheChannelCharacter) {
    // The character C3 A9 takes two bytes at index 4, so every later byte moves up by one: the
    // channel letter is character 23 but byte 24. Byte 23 is the '_' before it, and changing that
    // one gives "00sRF_norm" instead of "00s_R_norm".
    const std::string box = dir.str() + "/card/Blackbox/";
    std::filesystem::create_directories(dir.path() / "card/Event");
    const std::string paired = "2024\xC3\xA9"
                               "01_05_14h_00m_00s_F_norm.mp4";
    const std::string alone = "2024\xC3\xA9"
                              "01_05_15h_00m_00s_F_norm.mp4";
    file("card/Blackbox/" + paired);
    file("card/Blackbox/2024\xC3\xA9"
         "01_05_14h_00m_00s_R_norm.mp4");
    file("card/Blackbox/" + alone);
    file("card/Blackbox/2024\xC3\xA9"
         "01_05_15h_00m_00sRF_norm.mp4"); // byte 23 changed
    ASSERT_EQ(catalogue.scanCard(dir.str() + "/card"), 1);
    ASSERT_EQ(catalogue.size(), 2u);
    EXPECT_EQ(catalogue.path(catalogueKey(fromFileName(box + paired)), kRearChannel),
              box + "2024\xC3\xA9"
                    "01_05_14h_00m_00s_R_norm.mp4");
    EXPECT_EQ(catalogue.path(catalogueKey(fromFileName(box + alone)), kRearChannel), std::nullopt);
}

// An exported clip's files, "<front name>-CH1.mp4" and "<rear name>-CH2.mp4": the front clip
// takes the rear clip as its twin when the plain twin is missing, whether the front is opened
// alone, with its folder or in a card scan.
TEST_F(CatalogueTest, ExportedClipPairsItsTwoChannels) {
    // An empty `rest` leaves the name ending at its mode, so each case can add "-CH1.mp4",
    // "-CH2.mp4" or a longer tail itself.
    const std::string f = recordingName(2026, 1, 15, 10, 0, 0, 'F', "norm", "");
    const std::string r = recordingName(2026, 1, 15, 10, 0, 0, 'R', "norm", "");
    const std::string fx = recordingName(2026, 1, 15, 10, 0, 0, 'F', "moti", "_FHD");
    const std::string rx = recordingName(2026, 1, 15, 10, 0, 0, 'R', "moti", "_FHD");
    // A rear clip taken one second later. The tail is right but the moment is not, so it must not
    // be paired with the 10:00:00 front.
    const std::string other = recordingName(2026, 1, 15, 10, 0, 1, 'R', "norm", "-CH2.mp4");
    // One folder's content and the twin expected from it. `files` holds bare names that are
    // created beside `front`, and `rear` is a bare name too, completed with the folder in the
    // loop.
    struct Case {
        const char* label;
        std::string front;
        std::vector<std::string> files; // beside the front
        std::string rear;               // the twin; empty: none
        bool folderTwin = false;        // the rear clip's name is a folder
    };
    // The plain twin is the front's name with the channel letter changed, so for "F…-CH1.mp4" it
    // is "R…-CH1.mp4". It wins when both candidates exist, and "R…-CH2.mp4" is the fallback. The
    // fallback belongs to a "-CH1" front: a front ending in "-CH2" does not take a rear ending in
    // "-CH1".
    const Case cases[] = {
        {"clip pair", f + "-CH1.mp4", {r + "-CH2.mp4"}, r + "-CH2.mp4"},
        {"a longer name", fx + "-CH1.mp4", {rx + "-CH2.mp4"}, rx + "-CH2.mp4"},
        {"the plain twin first", f + "-CH1.mp4", {r + "-CH1.mp4", r + "-CH2.mp4"}, r + "-CH1.mp4"},
        {"no rear clip", f + "-CH1.mp4", {}, ""},
        {"another moment's rear clip", f + "-CH1.mp4", {other}, ""},
        {"not the front clip", f + "-CH2.mp4", {r + "-CH1.mp4"}, ""},
        {"a folder by the rear clip's name", f + "-CH1.mp4", {r + "-CH2.mp4"}, "", true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Each case gets a numbered card of its own, so files of an earlier case cannot serve as
        // twins in a later one.
        const std::string root = dir.str() + "/" + std::to_string(++n);
        const std::string box = root + "/Blackbox/";
        // scanCard refuses a folder without "Event", so it is made even though it stays empty.
        std::filesystem::create_directories(root + "/Event");
        const std::string front = file(std::to_string(n) + "/Blackbox/" + c.front);
        for (const std::string& name : c.files)
            if (c.folderTwin)
                std::filesystem::create_directories(box + name);
            else
                file(std::to_string(n) + "/Blackbox/" + name);
        const std::u16string key = catalogueKey(u16(front));
        // path answers nullopt for a missing twin, so the empty string of the table is turned into
        // that before comparing.
        const std::optional<std::string> rear =
            c.rear.empty() ? std::nullopt : std::optional(box + c.rear);

        // Three catalogues without a host, one for each way in, so that what one of them learned
        // cannot help another.
        DataDirStruct alone, folder, scanned;
        EXPECT_EQ(alone.addFile(front), parseRecordingName(u16(c.front))->mode);
        RecordedRows listed;
        EXPECT_EQ(folder.openFolder(box, &listed), 1);
        EXPECT_EQ(listed.rows.size(), 1u);
        ASSERT_EQ(scanned.scanCard(root), 1);
        // All three ways must agree on one entry and on its twin.
        for (const DataDirStruct* each : {&alone, &folder, &scanned}) {
            EXPECT_EQ(each->size(), 1u);
            EXPECT_EQ(each->path(key, kRearChannel), rear);
        }
    }

    // The rear clip alone is taken as any rear file is: no row of its own.
    const std::string rearClip = file("alone/" + r + "-CH2.mp4");
    EXPECT_EQ(catalogue.openFile(rearClip, &rows), 1);
    EXPECT_TRUE(rows.rows.empty());
    EXPECT_EQ(catalogue.size(), 0u);
    EXPECT_TRUE(host.boxes.empty());
}

// A clip exported beside its source is a recording of its own: it once took its source's key,
// so opening it replaced the source's row. Its two files share a key that differs from the
// source's and sorts right after it, whether opened by file, with the folder or by a scan.
TEST_F(CatalogueTest, ExportedClipIsItsOwnRowBesideItsSource) {
    const std::string f = recordingName(2026, 1, 15, 10, 0, 0, 'F', "norm", "");
    const std::string r = recordingName(2026, 1, 15, 10, 0, 0, 'R', "norm", "");
    const std::string later = recordingName(2026, 1, 15, 10, 1, 0, 'F', "norm");
    std::filesystem::create_directories(dir.str() + "/card/Event");
    const std::string box = dir.str() + "/card/Blackbox/";
    const std::string source = file("card/Blackbox/" + f + ".mp4");
    file("card/Blackbox/" + r + ".mp4");
    const std::string clip = file("card/Blackbox/" + f + "-CH1.mp4");
    const std::string rearClip = file("card/Blackbox/" + r + "-CH2.mp4");
    file("card/Blackbox/" + later);

    const std::u16string sourceKey = catalogueKey(u16(source)), clipKey = catalogueKey(u16(clip));
    EXPECT_NE(clipKey, sourceKey);
    EXPECT_EQ(catalogueKey(u16(rearClip)), clipKey);
    // Exporting the clip again adds a second "-CH1". That name must not fall back on the first
    // clip's key, or opening it would take over the first clip's entry.
    EXPECT_NE(catalogueKey(u16(box + f + "-CH1-CH1.mp4")), clipKey) << "a clip of the clip";
    EXPECT_GT(clipKey, sourceKey);
    // The clip's key sorts above its source's and still below that of the recording one minute
    // later, so no other moment can come between the two rows.
    EXPECT_LT(clipKey, catalogueKey(u16(box + later)));

    DataDirStruct byFile(&host), byFolder, scanned;
    RecordedRows opened, listed, filled;
    // byFile is the one with a host, because the "already listed" box is what a shared key would
    // bring up when the clip is opened second.
    EXPECT_EQ(byFile.openFile(source, &opened), 1);
    EXPECT_EQ(byFile.openFile(clip, &opened), 1);
    EXPECT_TRUE(host.boxes.empty()) << "the clip is not \"already listed\"";
    ASSERT_EQ(opened.rows.size(), 2u);
    EXPECT_EQ(opened.rows[0].key, sourceKey);
    EXPECT_EQ(opened.rows[1].key, clipKey);
    EXPECT_EQ(byFolder.openFolder(box, &listed), 1);
    // Three rows for five files: the source, its clip and the later recording. The two rear files
    // add none.
    EXPECT_EQ(listed.rows.size(), 3u);
    ASSERT_EQ(scanned.scanCard(dir.str() + "/card"), 1);
    EXPECT_EQ(scanned.fillList(&filled, kAllModes, 1), 1);
    ASSERT_EQ(filled.rows.size(), 3u);
    EXPECT_EQ(filled.rows[0].key, sourceKey);
    EXPECT_EQ(filled.rows[1].key, clipKey) << "the clip's row right after its source's";
    for (const DataDirStruct* each : {&byFile, &byFolder, &scanned}) {
        EXPECT_EQ(each->path(sourceKey, kFrontChannel), source);
        EXPECT_EQ(each->path(sourceKey, kRearChannel), box + r + ".mp4");
        EXPECT_EQ(each->path(clipKey, kFrontChannel), clip);
        EXPECT_EQ(each->path(clipKey, kRearChannel), rearClip);
    }
}

// Files that cannot be opened for reading: a front is no recording, a twin is none, each by its
// own answer. (Root may open every file, so only another user sees the difference.)
TEST_F(CatalogueTest, ScanTakesEachFilesOwnReadability) {
    if (::geteuid() == 0) GTEST_SKIP() << "root may read every file";
    const std::string box = dir.str() + "/card/Blackbox/";
    std::filesystem::create_directories(dir.path() / "card/Event");
    // Three moments, each with both channels: 10:00 stays readable, 11:00 loses its front and
    // 12:00 its rear.
    const auto name = [](int hour, char channel) {
        return recordingName(2024, 1, 5, hour, 0, 0, channel, "norm");
    };
    for (int hour : {10, 11, 12})
        for (char channel : {'F', 'R'})
            file("card/Blackbox/" + name(hour, channel));
    ::chmod((box + name(11, 'F')).c_str(), 0);
    ::chmod((box + name(12, 'R')).c_str(), 0);
    ASSERT_EQ(catalogue.scanCard(dir.str() + "/card"), 1);
    // The 11:00 moment drops out, because its readable rear alone makes no entry. The 12:00 front
    // stays, without a twin.
    ASSERT_EQ(catalogue.size(), 2u);
    EXPECT_EQ(catalogue.path(catalogueKey(u16(box + name(10, 'F'))), kRearChannel),
              box + name(10, 'R'));
    EXPECT_EQ(catalogue.path(catalogueKey(u16(box + name(11, 'F'))), kFrontChannel), std::nullopt);
    EXPECT_EQ(catalogue.path(catalogueKey(u16(box + name(12, 'F'))), kFrontChannel),
              box + name(12, 'F'));
    EXPECT_EQ(catalogue.path(catalogueKey(u16(box + name(12, 'F'))), kRearChannel), std::nullopt);
}

TEST_F(CatalogueTest, FillListFiltersAndOrders) {
    // The even hours become "norm" and the odd ones "even", so the event filter must pick 9 and 11
    // out of the four.
    for (int h : {8, 9, 10, 11})
        catalogue.addFile(file(recordingName(2024, 1, 5, h, 0, 0, 'F', h % 2 ? "even" : "norm")));
    // Set after the files were added, so the Korean labels in the rows show that texts are looked
    // up when the list is filled, not when a file is entered.
    catalogue.setLanguage(1042);
    // The last argument gives the order: 0 puts the newest first, 1 the oldest.
    ASSERT_EQ(catalogue.fillList(&rows, kModeEvent, 0), 1);
    ASSERT_EQ(rows.rows.size(), 2u);
    EXPECT_EQ(rows.rows[0].columns[2], u"2024-01-05 11:00:00"); // newest first
    EXPECT_EQ(rows.rows[1].columns[2], u"2024-01-05 09:00:00");
    EXPECT_EQ(rows.rows[0].columns[0], u"이벤트");

    ASSERT_EQ(catalogue.fillList(&rows, kAllModes, 1), 1);
    ASSERT_EQ(rows.rows.size(), 4u);
    EXPECT_EQ(rows.rows[0].columns[2], u"2024-01-05 08:00:00");
    EXPECT_EQ(rows.rows[3].columns[2], u"2024-01-05 11:00:00");
    EXPECT_EQ(rows.rows[0].columns[0], u"상시");

    // Still 1 although nothing matches, because the catalogue has entries. The rows of the fill
    // before must be gone.
    EXPECT_EQ(catalogue.fillList(&rows, kModeParking, 1), 1);
    EXPECT_TRUE(rows.rows.empty());
}

TEST_F(CatalogueTest, RemoveClearAndUnknownKeys) {
    const auto front = file(recordingName(2024, 1, 5, 10, 0, 0, 'F', "norm"));
    const auto settings = dir.write("default_r4.ini", "LDWS=1\r\n");
    catalogue.loadSettings(settings);
    std::u16string key;
    catalogue.addFile(front, &key);

    // Asking for a key that is not there has to be harmless: counts are 0, lists are empty and
    // paths are nullopt. Only verify has a value of its own for it, -1, which keeps it apart from
    // 0 for a recording without a valid signature.
    EXPECT_EQ(catalogue.frameCount(u"nope", kFrontChannel), 0);
    EXPECT_EQ(catalogue.path(u"nope", kFrontChannel), std::nullopt);
    EXPECT_TRUE(catalogue.trackPoints(u"nope").empty());
    EXPECT_TRUE(catalogue.sensorSamples(u"nope").empty());
    EXPECT_EQ(catalogue.verify(u"nope"), -1);
    EXPECT_EQ(catalogue.verify(u""), 0); // no key given
    catalogue.readMetadata(u"nope");

    catalogue.readMetadata(key); // an empty file: nothing to read
    EXPECT_EQ(catalogue.frameCount(key, kFrontChannel), 0);
    EXPECT_EQ(catalogue.verify(key), 0); // no signature box

    catalogue.remove(u"nope");
    EXPECT_EQ(catalogue.size(), 1u);
    catalogue.remove(key);
    EXPECT_EQ(catalogue.size(), 0u);
    EXPECT_EQ(catalogue.verify(key), -1);

    catalogue.addFile(front, &key);
    // clear drops the entries and the settings path but keeps the loaded settings. Saving fails
    // afterwards because there is no path left to write to.
    catalogue.clear();
    EXPECT_EQ(catalogue.size(), 0u);
    EXPECT_EQ(catalogue.settingsPath(), "");
    EXPECT_EQ(catalogue.getSetting(u"LDWS"), u"1"); // the document survives clear()
    EXPECT_FALSE(catalogue.saveSettings());
}

TEST_F(CatalogueTest, SettingsDocument) {
    const std::string path = dir.write("exported.txt", "# mine\r\nLDWS=1\r\n#Speaker Volume=2\r\n");
    catalogue.loadSettings(path);
    // A commented-out line still supplies its value while no active line has that key.
    EXPECT_EQ(catalogue.getSetting(u"Speaker Volume"), u"2");
    // The two changes end up in different places. "Speaker Volume" has a commented-out line, so
    // its active line goes right below that; "PIP Mode" does not occur in the file, so it is put
    // at the top.
    EXPECT_TRUE(catalogue.setSetting(u"Speaker Volume", u"4"));
    EXPECT_TRUE(catalogue.setSetting(u"PIP Mode", u"1"));
    EXPECT_TRUE(catalogue.saveSettings());
    // The commented-out line stays; the camera reads the new active line under it.
    EXPECT_EQ(test::readFile(path),
              "PIP Mode=1\r\n# mine\r\nLDWS=1\r\n#Speaker Volume=2\r\nSpeaker Volume=4\r\n");

    // The new document takes the place of the old one instead of being merged into it, so LDWS no
    // longer has a value.
    catalogue.replaceSettings(ini::parse("Bit rate=1\n"));
    EXPECT_EQ(catalogue.getSetting(u"LDWS"), u"");
    EXPECT_EQ(catalogue.getSetting(u"Bit rate"), u"1");
    EXPECT_EQ(catalogue.getSetting(std::u16string(2000, u'x')), u""); // long keys are harmless

    // A file that cannot be read gives an empty document and is still remembered.
    catalogue.loadSettings(dir.str() + "/missing.ini");
    EXPECT_EQ(catalogue.getSetting(u"Bit rate"), u"");
    EXPECT_EQ(catalogue.settingsPath(), dir.str() + "/missing.ini");
}

// The repair worker reads path and frame count while the GUI thread changes the catalogue:
// it must see either no entry or a whole one (run under a sanitizer, this also shows races).
TEST_F(CatalogueTest, PathAndFrameCountFromAnotherThread) {
    // Twenty pairs, one per minute from 10:00 to 10:19. The names are collected before the thread
    // starts, and neither thread changes the list afterwards, so both may read it without a lock.
    std::vector<std::string> fronts;
    for (int m = 0; m < 20; ++m) {
        fronts.push_back(file(recordingName(2024, 1, 5, 10, m, 0, 'F', "norm")));
        file(recordingName(2024, 1, 5, 10, m, 0, 'R', "norm"));
    }
    std::atomic<bool> done{false};
    std::atomic<int> seen{0};
    // Reads without pause until told to stop. An absent path is a normal answer, since the other
    // thread may just have removed the entry, but a path that is present must be the right one.
    std::thread worker([&] {
        while (!done) {
            for (const std::string& front : fronts) {
                const std::u16string key = catalogueKey(u16(front));
                if (const auto p = catalogue.path(key, kFrontChannel)) {
                    EXPECT_EQ(*p, front);
                    ++seen;
                }
                // 0 in every state: the entry is absent, or the rear file is empty and has no
                // frames.
                EXPECT_EQ(catalogue.frameCount(key, kRearChannel), 0);
            }
        }
    });
    for (int round = 0; round < 100; ++round) {
        for (const std::string& front : fronts)
            catalogue.addFile(front);
        // Removes the entries at even positions, so fronts[1] is still there when its metadata is
        // read below.
        for (std::size_t i = 0; i < fronts.size(); i += 2)
            catalogue.remove(catalogueKey(u16(fronts[i])));
        catalogue.readMetadata(catalogueKey(u16(fronts[1])));
        catalogue.clear();
    }
    // Has to come before join, since the worker's loop ends on this flag and join would otherwise
    // wait forever.
    done = true;
    worker.join();
    EXPECT_EQ(catalogue.size(), 0u);
}

// Runs a generator program of the build; true when it succeeded.
[[maybe_unused]] bool runTool(const std::string& commandLine) {
    // The quote opened here is closed by the caller, right after the program's name.
    // `korvane-sample-card" "/tmp/x"` therefore becomes `"<bin>/korvane-sample-card" "/tmp/x"`,
    // which keeps a build folder with spaces in one piece.
    const std::string command =
        std::string("\"") + std::getenv("KV_BIN_DIR") + "/" + commandLine + " > /dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

// A scan tells how far it is, over every file of the four folders, and stops when asked; a
// card scanned into a catalogue of its own is then taken in whole.
TEST_F(CatalogueTest, ScanTellsProgressStopsWhenAskedAndIsTakenInWhole) {
    // An entry from before, which takeScan at the end must replace.
    const auto kept = file("x/" + recordingName(2020, 1, 1, 0, 0, 0, 'F', "norm"));
    catalogue.addFile(kept);
    dir.write("card/default_r4.ini", "Bit rate=3\r\n");
    const auto front = file("card/Blackbox/" + recordingName(2024, 1, 5, 10, 0, 0, 'F', "norm"));
    file("card/Blackbox/" + recordingName(2024, 1, 5, 10, 0, 0, 'R', "norm"));
    // Not a recording, yet it counts towards the total, since progress is measured in files looked
    // at.
    file("card/Blackbox/readme.txt");
    file("card/Event/" + recordingName(2024, 1, 5, 10, 1, 0, 'F', "even"));
    file("card/Parking/" + recordingName(2024, 1, 5, 9, 0, 0, 'F', "park"));
    std::filesystem::create_directories(dir.path() / "card/Event/sub"); // no file
    const std::string root = dir.str() + "/card";

    DataDirStruct scanned;
    std::vector<std::pair<std::size_t, std::size_t>> told;
    ASSERT_EQ(scanned.scanCard(root,
                               [&](std::size_t done, std::size_t total) {
                                   told.emplace_back(done, total);
                                   return true;
                               }),
              1);
    // Five files, three in "Blackbox" and one each in "Event" and "Parking", give six calls: (0,5)
    // before the first file up to (5,5) at the end. The settings file and the folder "sub" are not
    // counted.
    ASSERT_EQ(told.size(), 6u);
    for (std::size_t i = 0; i < told.size(); ++i)
        EXPECT_EQ(told[i], std::make_pair(i, std::size_t(5)));

    DataDirStruct stopped;
    int calls = 0;
    // The callback agrees at 0 and 1 and declines at 2, so the scan must end after exactly three
    // calls.
    EXPECT_EQ(stopped.scanCard(root,
                               [&](std::size_t done, std::size_t) {
                                   ++calls;
                                   return done < 2;
                               }),
              kScanStopped);
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(stopped.scanCard(root, [](std::size_t, std::size_t) { return false; }), kScanStopped);
    EXPECT_EQ(stopped.size(), 0u); // stopped before the first file

    // Hands the result of a separate scan to the catalogue the viewer uses. Entries, settings path
    // and settings move over together, and `scanned` is left empty. The message goes through this
    // catalogue's host, as the scanned one has none.
    catalogue.takeScan(scanned);
    ASSERT_EQ(host.posts.size(), 1u);
    EXPECT_EQ(host.posts[0].first, kMsgCatalogueReplaced);
    EXPECT_EQ(catalogue.size(), 3u);
    EXPECT_EQ(catalogue.entry(catalogueKey(u16(kept))), nullptr);
    EXPECT_TRUE(catalogue.path(catalogueKey(u16(front)), kRearChannel));
    EXPECT_EQ(catalogue.settingsPath(), root + "/default_r4.ini");
    EXPECT_EQ(catalogue.getSetting(u"Bit rate"), u"3");
    EXPECT_EQ(scanned.size(), 0u);
    EXPECT_TRUE(scanned.settingsPath().empty());
}

// Files of other muxers (B-frames, fragments, hev1) open as rows whose frame count is the one
// the command-line prober gives, so the viewer plays them rather than refusing them.
TEST_F(CatalogueTest, OtherMuxersRecordingsListTheProbedFrameCount) {
    const auto recordings = testing::otherMuxerRecordings();
    // Keeps the test from passing on an empty or half-generated folder, where the loop below would
    // have little or nothing to check.
    ASSERT_GE(recordings.size(), 6u) << testing::otherMuxersDir();
    EXPECT_EQ(catalogue.openFolder(testing::otherMuxersDir().string(), &rows), 1);
    EXPECT_TRUE(host.boxes.empty());
    ASSERT_EQ(rows.rows.size(), recordings.size());
    for (const Row& row : rows.rows) {
        const std::string front = catalogue.path(row.key, kFrontChannel).value_or("");
        SCOPED_TRACE(front);
        const auto r = std::find_if(recordings.begin(), recordings.end(),
                                    [&](const auto& o) { return o.path == front; });
        // Also catches a row without a front path: value_or turned that into an empty string,
        // which matches no recording.
        ASSERT_NE(r, recordings.end());
        catalogue.readMetadata(row.key);
        // Without this, a file that both the prober and the catalogue failed to read would pass as
        // 0 equal to 0.
        EXPECT_GT(r->probedFrames, 0);
        EXPECT_EQ(catalogue.frameCount(row.key, kFrontChannel), r->probedFrames);
    }
}

TEST_F(CatalogueTest, GeneratedRecordingReadsAndVerifies) {
    const std::string name = recordingName(2026, 1, 15, 9, 30, 0, 'F', "norm");
    const std::string path = dir.str() + "/Blackbox/" + name;
    std::filesystem::create_directories(dir.path() / "Blackbox");
    ASSERT_TRUE(
        runTool("korvane-sample-recording\" --seconds 1 --width 160 --height 96 \"" + path + "\""));
    std::u16string key;
    ASSERT_EQ(catalogue.addFile(path, &key), kModeNormal);

    catalogue.readMetadata(key);
    // One second gives 30 frames, and the track has one point for each of them. No rear file was
    // generated, so that channel counts 0.
    EXPECT_EQ(catalogue.frameCount(key, kFrontChannel), 30);
    EXPECT_EQ(catalogue.frameCount(key, kRearChannel), 0);
    EXPECT_EQ(catalogue.trackPoints(key).size(), 30u);
    EXPECT_GT(catalogue.sensorSampleCount(key), 0);
    // Samples come back as one flat block of 24 elements each, so its size must be the sample
    // count times 24.
    EXPECT_EQ(catalogue.sensorSamples(key).size(),
              std::size_t(catalogue.sensorSampleCount(key)) * 24);

    // verify reads the file anew on each call: the same key gives 1 here, 0 after the byte is
    // changed and -1 once the file is gone.
    EXPECT_EQ(catalogue.verify(key), 1);
    // One changed byte early in the file breaks the signature.
    std::string bytes = test::readFile(path);
    ASSERT_GT(bytes.size(), 200u);
    // XOR with 1 flips the lowest bit, so the byte is sure to differ whatever it held. The length
    // stays the same.
    bytes[100] = char(bytes[100] ^ 0x01);
    dir.write("Blackbox/" + name, bytes);
    EXPECT_EQ(catalogue.verify(key), 0);

    std::filesystem::remove(path);
    // The entry is still in the catalogue, but its file cannot be read. The answer is the same as
    // for an unknown key, not the 0 of a failed check.
    EXPECT_EQ(catalogue.verify(key), -1);
}

TEST_F(CatalogueTest, GeneratedCardScans) {
    const std::string root = dir.str() + "/card";
    ASSERT_TRUE(runTool("korvane-sample-card\" \"" + root + "\""));
    ASSERT_EQ(catalogue.scanCard(root), 1);
    ASSERT_GT(catalogue.size(), 0u);

    // Every front file on the card is an entry, with its rear twin when the card has one.
    std::size_t fronts = 0;
    for (const char* folder : {"Blackbox", "Event", "Parking", "ParkingEvent"}) {
        std::error_code ec;
        // With the error code, a folder the card does not have gives an empty loop instead of an
        // exception.
        for (const auto& item : std::filesystem::directory_iterator(root + "/" + folder, ec)) {
            const std::string path = item.path().string();
            const auto parsed = parseRecordingName(u16(item.path().filename().string()));
            if (!parsed || !parsed->front) continue;
            ++fronts;
            const CatalogueEntry* e = catalogue.entry(catalogueKey(u16(path)));
            ASSERT_NE(e, nullptr) << item.path();
            EXPECT_EQ(e->mode, parsed->mode);
            std::string rear = path;
            // The name starts at path length minus name length, and the channel letter is 23
            // further on. For a 50-character path with a 33-character name that is 50 - 33 + 23 =
            // 40.
            rear[path.size() - item.path().filename().string().size() + 23] = 'R';
            EXPECT_EQ(e->rearPath.has_value(), std::filesystem::exists(rear)) << item.path();
        }
    }
    // The loop showed that each front has an entry; equal counts show that there are no others.
    EXPECT_EQ(catalogue.size(), fronts);

    // Trips read each recording's length from its file: 2 s, so each is a trip of its own but
    // for the event the camera copied out of the 09:31 recording, which shares its trip.
    const std::vector<Trip> trips = catalogue.trips();
    std::size_t inTrips = 0;
    for (const Trip& t : trips) {
        inTrips += t.recordings.size();
        // This holds for the trip with two recordings as well: the event was copied out of the
        // other one, so their times overlap and do not add up to 4 s.
        EXPECT_NEAR(t.duration(), 2, 0.1);
        for (const TripRecording& r : t.recordings)
            EXPECT_NEAR(r.duration, 2, 0.1);
    }
    EXPECT_EQ(inTrips, fronts);
    EXPECT_EQ(trips.size(), fronts - 1);

    ASSERT_EQ(catalogue.fillList(&rows, kAllModes, 1), 1);
    ASSERT_EQ(rows.rows.size(), fronts);
    // Strictly smaller, so this also rules out one key being listed twice.
    for (std::size_t i = 1; i < rows.rows.size(); ++i)
        EXPECT_LT(rows.rows[i - 1].key, rows.rows[i].key);
    ASSERT_EQ(catalogue.fillList(&rows, kModeEvent, 0), 1);
    // Without an event row the loop below would check nothing.
    ASSERT_FALSE(rows.rows.empty());
    for (std::size_t i = 0; i < rows.rows.size(); ++i) {
        EXPECT_EQ(catalogue.entry(rows.rows[i].key)->mode, kModeEvent);
        if (i > 0) {
            EXPECT_GT(rows.rows[i - 1].key, rows.rows[i].key);
        }
    }

    // The camera's own settings file comes back unchanged from a save of what was read.
    const std::string settings = test::readFile(root + "/default_r4.ini");
    // Two empty reads would compare equal at the end, so the file must have content before the
    // save is judged.
    ASSERT_FALSE(settings.empty());
    ASSERT_TRUE(catalogue.saveSettings());
    EXPECT_EQ(test::readFile(root + "/default_r4.ini"), settings);
}

} // namespace
} // namespace kv
