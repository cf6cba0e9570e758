// The resource store on archives made here: language choice, lookups, documents and failures.
#include "skin/resstorage.h"

#include "fixtures.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kv::skin {
namespace {

using namespace test;

// Keeps the progress texts in the order they arrive. The caption carries the language id it was
// asked for, so a test can read from the text which language the store passed on.
struct RecordingSink : LoadProgressSink {
    QStringList texts;
    void ShowLoadProgress(const QString& text) override { texts << text; }
    QString ProgressCaption(std::uint16_t languageId) override {
        return QStringLiteral("Skin(%1)").arg(languageId);
    }
};

class StoreTest : public testing::Test {
protected:
    // The counter gives each archive its own name, so a test can write several without replacing
    // an earlier one. A failed write is reported, but the path is still returned, and the Load
    // that follows then fails too.
    QString write(const Entries& e, const std::string& password = BuiltInArchivePassword()) {
        const QString path = dir.filePath(QStringLiteral("ResStorage%1.dat").arg(++count));
        EXPECT_TRUE(writeZip(path, e, password));
        return path;
    }
    QTemporaryDir dir;
    // A test may make another PrivateRegistry inside its body: that one remembers this file's path
    // and points the store back at it when destroyed.
    PrivateRegistry registry;
    int count = 0;
};

// The default place is x 10, y 20, 30 wide and 40 high, which the tests expect back as left, top,
// right and bottom: {10, 20, 40, 60}. Type and id go in as given, so wrong ones can be written
// too.
QByteArray item(const char* type, const char* id,
                const QByteArray& rest = "<location><x>10</x><y>20</y></location><size><width>30</"
                                         "width><height>40</height></size>") {
    return "<item><type>" + QByteArray(type) + "</type><id>" + id + "</id>" + rest + "</item>";
}

TEST_F(StoreTest, LanguageFromRegistry) {
    // Text that is not a number counts as 0, while a number outside 0 to 5 counts as no choice:
    // index -1, with the English id 1033 until the configuration is read.
    const struct {
        const char* value; // nullptr: no value at all
        int index;
        int id;
    } cases[] = {{"3", 3, 2052},   {"0", 0, 1042},   {"5", 5, 1034},     {"9", -1, 1033},
                 {"-1", -1, 1033}, {"abc", 0, 1042}, {nullptr, -1, 1033}};
    for (const auto& c : cases) {
        // A new registry for each case, so the missing value does not find the one stored by the
        // case before.
        PrivateRegistry reg;
        if (c.value) reg.setLanguage(c.value);
        // No archive of this name exists and Load is not called: the language is settled when the
        // store is constructed.
        ResStorage store(dir.filePath("none.dat"));
        EXPECT_EQ(store.languageIndex(), c.index) << (c.value ? c.value : "(missing)");
        EXPECT_EQ(store.languageId(), c.id) << (c.value ? c.value : "(missing)");
    }
}

// With no language chosen the desktop's is taken when it is one of the six, else English (the
// configuration's); tests run under LC_ALL=C.UTF-8, which is none of them.
TEST_F(StoreTest, LanguageFromTheDesktopWhenNoneIsChosen) {
    // For English and Spanish the region makes no difference. For Chinese it decides: TW and HK
    // give index 2, CN and Hans_SG give 3. The locale is passed in, so the environment need not be
    // changed.
    const struct {
        const char* locale;
        int index;
    } cases[] = {{"ko_KR", 0},      {"en_GB", 1}, {"zh_TW", 2}, {"zh_HK", 2},  {"zh_CN", 3},
                 {"zh_Hans_SG", 3}, {"ru_RU", 4}, {"es_MX", 5}, {"de_DE", -1}, {"C", -1}};
    for (const auto& c : cases)
        EXPECT_EQ(ResStorage::DesktopLanguageIndex(QLocale(QString::fromLatin1(c.locale))), c.index)
            << c.locale;

    // A chosen language wins over the desktop's; none chosen on a desktop of none of the six
    // reads the configuration's.
    registry.setLanguage("4");
    // The configuration in this archive names language 1, so the id 1049 can only come from the
    // registry's 4.
    ResStorage chosen(write(minimalArchive("<component/>")));
    ASSERT_TRUE(chosen.Load()) << chosen.ErrorText().toStdString();
    EXPECT_EQ(chosen.languageId(), 1049);
}

// The archive is looked for beside the executable, not in the working directory.
TEST_F(StoreTest, DefaultArchiveBesideTheExecutable) {
    // On Linux this link leads to the running program, so the expected folder does not depend on
    // where the tests are started.
    const QString exeDir = QFileInfo(QFile::symLinkTarget("/proc/self/exe")).absolutePath();
    EXPECT_EQ(ResStorage::DefaultArchivePath(), exeDir + "/ResStorage.dat");
    EXPECT_EQ(ResStorage().archivePath(), ResStorage::DefaultArchivePath());
}

TEST_F(StoreTest, UnknownLanguageSettledByConfiguration) {
    // A stored -1 means that nothing is chosen, which leaves the decision to the configuration.
    registry.setLanguage("-1");
    Entries e = minimalArchive("<component/>");
    e["cfg/cfg.xml"] = cfgXml(nullptr); // no "language": English
    ResStorage store(write(e));
    ASSERT_TRUE(store.Load()) << store.ErrorText().toStdString();
    EXPECT_EQ(store.languageIndex(), 1);
    EXPECT_EQ(store.languageId(), 1033);
    EXPECT_EQ(store.skinFolder(), QStringLiteral("s1"));

    // Hides the outer registry with an empty one, so the configuration's language counts again. A
    // 7 there fails the load instead of falling back to English.
    PrivateRegistry reg;
    Entries bad = minimalArchive("<component/>");
    bad["cfg/cfg.xml"] = cfgXml("7");
    ResStorage outOfRange(write(bad));
    EXPECT_FALSE(outOfRange.Load());

    // A registry choice wins over the configuration.
    reg.setLanguage("4");
    // The same archive as in the first part, which names no language: index 4 now selects folder
    // s4.
    ResStorage russian(write(e));
    ASSERT_TRUE(russian.Load());
    EXPECT_EQ(russian.skinFolder(), QStringLiteral("s4"));
    EXPECT_EQ(russian.languageId(), 1049);
}

TEST_F(StoreTest, EntriesFoundWhateverCaseAndSeparator) {
    Entries e = minimalArchive("<component/>");
    e["s1/pic.bmp"] = solidBmp(2, 2);
    ResStorage store(write(e));
    EXPECT_EQ(store.FindEntry("cfg\\cfg.xml"), -1) << "nothing is found before the archive is open";
    ASSERT_TRUE(store.Load());
    // The entry was written as s1/pic.bmp; capitals and a backslash must lead to the same index.
    // The shortened name below must not, so a matching beginning is not enough.
    const int index = store.FindEntry("S1\\PIC.BMP");
    ASSERT_GE(index, 0);
    EXPECT_EQ(store.FindEntry("s1/pic.bmp"), index);
    EXPECT_EQ(store.FindEntry("s1\\pic.bm"), -1);
    const auto bytes = store.ExtractToMemory(index);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(*bytes, solidBmp(2, 2));
    // An index beyond the last entry gives an empty result, not a read outside the table.
    EXPECT_FALSE(store.ExtractToMemory(9999));

    const QString out = dir.filePath("extracted.bmp");
    // The old file is much longer than the 70 bytes of the bitmap, so without truncation a tail of
    // x would remain and the comparison below would fail.
    QFile stale(out);
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.write(QByteArray(5000, 'x'));
    stale.close();
    ASSERT_TRUE(store.ExtractToFile(index, out));
    QFile in(out);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    EXPECT_EQ(in.readAll(), solidBmp(2, 2))
        << "an existing file is replaced, not overwritten in part";
}

TEST_F(StoreTest, SkinItemsAndLookupOrders) {
    // Each item sets up one rule that is checked below: spelling of types, hex ids with and
    // without prefix, duplicates, one id under two types, and pictures that are present, missing
    // or damaged.
    const QByteArray skin =
        "<component>"
        "<junk>before the first item: not an item</junk>" +
        item("Button", "10000001") + // wrong case: skipped
        item("button", "1000000b") + // hex without prefix
        item("button", "0x1000000B",
             "<location><x>99</x><y>99</y></location>") +               // duplicate: dropped
        item("static", "20", "<location><x>5</x><y>6</y></location>") + // no size
        item("slider", "20") +                                          // same id, other type
        item("dummy", "30", "<image><bg>pic.bmp</bg></image>") +
        item("list", "31",
             "<image><col_hdr_start>pic.bmp</col_hdr_start><ver_scrollbar_thumb>pic.bmp</"
             "ver_scrollbar_thumb></image>") +
        item("button", "32",
             "<image><normal>pic.bmp</normal><hover>missing.bmp</hover><mask>broken.bmp</mask></"
             "image>") +
        "<other><type>combobox</type><id>110000E6</id><color><highlight_bg r=\"300\" g=\"1\" "
        "b=\"2\"/>"
        "<highlight_fg r=\"7\"/><normal_bg r=\"-1\" g=\"0\" b=\"0\"/></color></other>"
        "</component>";
    Entries e = minimalArchive(skin);
    // The pictures go into s1 because no language is chosen and the configuration names 1. File
    // names in the skin are relative to that folder.
    e["s1/pic.bmp"] = solidBmp(4, 3);
    // Keeps the 54 header bytes and only 6 of the 36 pixel bytes, so the entry can be extracted
    // but gives no bitmap.
    e["s1/broken.bmp"] = solidBmp(4, 3).left(60);
    ResStorage store(write(e));
    ASSERT_TRUE(store.Load()) << store.ErrorText().toStdString();

    EXPECT_TRUE(store.GetRect(0x10000001).isNull()) << "type \"Button\" is not a type";
    EXPECT_EQ(store.GetRect(0x1000000B), (SkinRect{10, 20, 40, 60}))
        << "the first record of an id stays";
    // The two extra arguments are an origin that is subtracted from all sides: 10 - 4 = 6, 20 - 5
    // = 15, 40 - 4 = 36 and 60 - 5 = 55.
    EXPECT_EQ(store.GetRect(0x1000000B, 4, 5), (SkinRect{6, 15, 36, 55}));
    // The count follows from the type, 5 for a button, even though this item names no image.
    EXPECT_EQ(store.GetImages(0x1000000B).count, 5);

    // Same id as static and slider: GetRect looks at sliders first, GetImages at statics first.
    EXPECT_EQ(store.GetRect(0x20), (SkinRect{10, 20, 40, 60}));
    // The count of 3 is that of a static, while the rectangle above is the slider's.
    EXPECT_EQ(store.GetImages(0x20).count, 3);
    EXPECT_EQ(store.GetType(0x20), SkinType::Slider);

    const SkinImageSet dummy = store.GetImages(0x30);
    EXPECT_EQ(dummy.count, 1);
    ASSERT_NE(dummy[0], nullptr);
    EXPECT_EQ(dummy[0]->size(), QSize(4, 3));
    // Reading a slot past the count, up to 12, is allowed and gives null.
    for (int i = 1; i < 13; ++i)
        EXPECT_EQ(dummy[i], nullptr);

    const SkinImageSet list = store.GetImages(0x31);
    EXPECT_EQ(list.count, 13);
    // The skin names the first and the last of the 13 pictures, so each must land in its own slot
    // and the one next to it stays null.
    EXPECT_NE(list[0], nullptr);
    EXPECT_NE(list[12], nullptr);
    EXPECT_EQ(list[1], nullptr);
    EXPECT_EQ(list[0], list[0]) << "handles are stable";

    // A picture that is missing or cannot be decoded leaves its slot null and the load still
    // succeeds. An entry whose stored data is damaged is another matter and fails the load, as
    // BadArchivesFailWithAMessage shows.
    const SkinImageSet button = store.GetImages(0x32);
    EXPECT_NE(button[0], nullptr);
    EXPECT_EQ(button[1], nullptr) << "missing entry";
    EXPECT_EQ(button[4], nullptr) << "damaged bitmap";

    const SkinImageSet unknown = store.GetImages(0x12345678);
    EXPECT_EQ(unknown.count, 0);
    for (int i = 0; i < 13; ++i)
        EXPECT_EQ(unknown[i], nullptr);
    EXPECT_TRUE(store.GetRect(0x12345678, 3, 3).isNull());

    // Argument 1 selects the background and 0 the text colour, with red in the lowest byte. The
    // red of 300 wraps to 300 - 256 = 44.
    EXPECT_EQ(store.GetComboHighlightColour(1), 44u + 256u * 1 + 65536u * 2)
        << "components taken modulo 256";
    EXPECT_EQ(store.GetComboHighlightColour(0), 7u) << "missing attributes count 0";
    // A red of -1 wraps to 255.
    EXPECT_EQ(store.GetComboNormalColour(1), 255u);
    EXPECT_EQ(store.GetComboNormalColour(0), 0u) << "missing colour element";
    EXPECT_EQ(store.GetRect(0x110000E6), (SkinRect{0, 0, 0, 0})) << "no location, no size";
    EXPECT_EQ(store.GetType(0x110000E6), SkinType::Combobox);
}

TEST_F(StoreTest, ProgressTextsCountEveryItem) {
    // 255 is the count at which the percentage reaches 100; 300 shows that it is not capped there.
    for (int items : {255, 300}) {
        QByteArray skin = "<component>" + item("mystery", "1"); // counted, no text
        // Ids start at 2 because the mystery item has taken 1, so no item is a duplicate.
        for (int i = 1; i < items; ++i)
            skin += item("dummy", QByteArray::number(i + 1, 16).constData());
        skin += "</component>";
        PrivateRegistry reg;
        reg.setLanguage("2");
        ResStorage store(write(minimalArchive(skin)));
        RecordingSink sink;
        ASSERT_TRUE(store.Load(&sink));
        // The mystery item gives no text, and the configuration text makes up for it: 1 + (items -
        // 1) texts.
        ASSERT_EQ(sink.texts.size(), items)
            << "one configuration text, then one per item of a known type";
        EXPECT_EQ(sink.texts.front(), QStringLiteral("Loading the configuration file..."));
        EXPECT_EQ(sink.texts[1], QStringLiteral("Skin(1028) 0%"));
        // The figures fit position * 100 / 255 in whole numbers: item 2 gives 0, item 255 gives
        // 100 and item 300 gives 117. The mystery item counts as position 1.
        EXPECT_EQ(sink.texts.back(), items == 255 ? QStringLiteral("Skin(1028) 100%")
                                                  : QStringLiteral("Skin(1028) 117%"));
    }
}

TEST_F(StoreTest, ModelsAndDefaultSettings) {
    QTemporaryDir tmp;
    const QByteArray oldTmp = qgetenv("TMPDIR");
    // Sends temporary files to a folder of the test's own, so that anything left behind can be
    // seen there afterwards.
    qputenv("TMPDIR", tmp.path().toLocal8Bit());
    ResStorage store(write(minimalArchive("<component/>")));
    const bool loaded = store.Load();
    // Restored before the first ASSERT, because a failing one returns at once and would leave
    // TMPDIR changed for later tests. A null old value means the variable was not set, which
    // differs from being empty.
    oldTmp.isNull() ? qunsetenv("TMPDIR") : qputenv("TMPDIR", oldTmp);
    ASSERT_TRUE(loaded) << store.ErrorText().toStdString();

    ASSERT_EQ(store.Models().size(), 3u) << "document order, duplicates kept";
    // Two models share these ids, one written in lower-case hex; the search gives the first in
    // document order.
    EXPECT_EQ(store.FindModel(0x4B56, 0x5204)->name, QStringLiteral("First"));
    // Names are cut to 15 characters. This record comes from an element called other, has a
    // prefixed vid and no pid, which counts as 0.
    EXPECT_EQ(store.Models()[2].name, QStringLiteral("A name much lon"));
    EXPECT_EQ(store.Models()[2].vid, 0x10u);
    EXPECT_EQ(store.Models()[2].pid, 0u);
    EXPECT_FALSE(store.FindModel(0x4B56, 0x5205));

    EXPECT_EQ(store.GetDefaultSettings(), QByteArray("Driving Mode Accelerator=4\r\nLDWS=0\r\n"));
    EXPECT_TRUE(QDir(tmp.path()).entryList(QDir::Files | QDir::Hidden).isEmpty())
        << "the temporary copy is removed";
    EXPECT_EQ(store.passwordCheck(), 0);
}

TEST_F(StoreTest, NoTemporaryFileFailsTheLoad) {
    const QByteArray oldTmp = qgetenv("TMPDIR");
    // The folder does not exist, so the temporary copy that Load needs cannot be made.
    qputenv("TMPDIR", dir.filePath("no such folder").toLocal8Bit());
    ResStorage store(write(minimalArchive("<component/>")));
    const bool loaded = store.Load();
    oldTmp.isNull() ? qunsetenv("TMPDIR") : qputenv("TMPDIR", oldTmp);
    EXPECT_FALSE(loaded);
    EXPECT_TRUE(store.ErrorText().contains("temporary")) << store.ErrorText().toStdString();
}

TEST_F(StoreTest, SecondLoadFailsAndKeepsTables) {
    ResStorage store(write(minimalArchive("<component>" + item("button", "5") + "</component>")));
    ASSERT_TRUE(store.Load());
    // A store loads once: the second call returns false with a message but leaves the tables of
    // the first in use.
    EXPECT_FALSE(store.Load());
    EXPECT_FALSE(store.ErrorText().isEmpty());
    EXPECT_EQ(store.GetRect(5), (SkinRect{10, 20, 40, 60}));
}

TEST_F(StoreTest, MissingDocumentsFailTheLoad) {
    for (const char* missing :
         {"cfg/cfg.xml", "s1/skin.xml", "cfg/pidinfo.xml", "default/default_r4.ini"}) {
        // Builds the archive anew for each pass, so exactly one document is missing at a time.
        Entries e = minimalArchive("<component/>");
        e.erase(missing);
        ResStorage store(write(e));
        EXPECT_FALSE(store.Load()) << missing;
        // The message names the entry with backslashes, so the name is converted before the
        // search; letter case is left open.
        EXPECT_TRUE(store.ErrorText().contains(QString::fromLatin1(missing).replace('/', '\\'),
                                               Qt::CaseInsensitive))
            << store.ErrorText().toStdString();
    }
    // No "cfg" element: no skin folder, so the skin description is not found.
    Entries e = minimalArchive("<component/>");
    // The document is there but has another root element, so no folder is found for the language.
    e["cfg/cfg.xml"] = "<config/>";
    ResStorage store(write(e));
    EXPECT_FALSE(store.Load());

    // Malformed XML counts as absent parts, not as a failure.
    Entries m = minimalArchive("<component><item><type>button</type><id>7</id>");
    // The item and the component are never closed, yet the load succeeds.
    ResStorage tolerant(write(m));
    EXPECT_TRUE(tolerant.Load()) << tolerant.ErrorText().toStdString();
}

TEST_F(StoreTest, BadArchivesFailWithAMessage) {
    ResStorage absent(dir.filePath("absent.dat"));
    EXPECT_FALSE(absent.Load());
    EXPECT_TRUE(absent.ErrorText().contains("absent.dat"));

    // A correct ZIP under another password, so what is refused here is the password and not the
    // file's structure.
    ResStorage wrongPassword(write(minimalArchive("<component/>"), "not the password"));
    EXPECT_FALSE(wrongPassword.Load());
    EXPECT_FALSE(wrongPassword.ErrorText().isEmpty());

    const QString garbage = dir.filePath("garbage.dat");
    QFile g(garbage);
    ASSERT_TRUE(g.open(QIODevice::WriteOnly));
    g.write(QByteArray(4096, '\x5a'));
    g.close();
    ResStorage notZip(garbage);
    EXPECT_FALSE(notZip.Load());
    EXPECT_FALSE(notZip.ErrorText().isEmpty());

    // Damage inside the data of one entry, a document or a skin bitmap: its CRC (or its
    // inflation) fails and the load with it, naming the entry. A bitmap is no exception: the
    // viewer must not start with pictures missing from a damaged archive.
    const QByteArray noisy = makeBmp(
        64, 64, 24, [](int x, int y) { return std::uint32_t(x * 2654435761u ^ y * 40503u); });
    // Pixels that look random hardly compress, so the bitmap's stored data is long enough for the
    // changed byte to fall inside it.
    const std::pair<std::string, QByteArray> damaged[] = {
        {"cfg/pidinfo.xml", QByteArray(20000, 'p')},
        {"s1/pic.bmp", noisy},
    };
    for (const auto& [entry, data] : damaged) {
        SCOPED_TRACE(entry);
        // The item refers to the bitmap, so the second case damages a picture that the skin really
        // uses.
        Entries e =
            minimalArchive("<component>" + item("dummy", "30", "<image><bg>pic.bmp</bg></image>") +
                           "</component>");
        e["s1/pic.bmp"] = solidBmp(4, 3);
        e[entry] = data;
        const QString path = write(e);
        // Proves that the later failure comes from the changed byte. The run of p is not XML, but
        // malformed documents do not fail the load.
        ASSERT_TRUE(ResStorage(path).Load()); // intact, it loads
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        QByteArray bytes = f.readAll();
        // Local header: the data follows the name and the 12-byte encryption header.
        const qsizetype name = bytes.indexOf(QByteArray::fromStdString(entry));
        ASSERT_GT(name, 0);
        // Lands 20 bytes into the entry's data, past the name and the encryption header. XOR with
        // a value other than zero is certain to change the byte.
        const qsizetype at = name + qsizetype(entry.size()) + 12 + 20;
        bytes[at] = char(bytes[at] ^ 0x55);
        // Reading left the position at the end, so without this the changed bytes would be
        // appended. The length is the same, so the file is fully replaced.
        f.seek(0);
        f.write(bytes);
        f.close();
        ResStorage corrupted(path);
        EXPECT_FALSE(corrupted.Load());
        // Looks only for the part after the slash, such as pidinfo.xml, so the separator used in
        // the message does not matter.
        EXPECT_TRUE(corrupted.ErrorText().contains(QString::fromStdString(entry).section('/', 1)))
            << corrupted.ErrorText().toStdString();
    }
}

// Damage anywhere in an archive must end in a clean failure or a load, never a crash or a read
// out of bounds (run under ASan); a failed load always says why.
TEST_F(StoreTest, RandomDamageFailsCleanly) {
    Entries e = minimalArchive("<component>" +
                               item("button", "5", "<image><normal>pic.bmp</normal></image>") +
                               "</component>");
    e["s1/pic.bmp"] = solidBmp(16, 8);
    QFile f(write(e));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray good = f.readAll();
    // A fixed seed repeats the same damage in each run, so a failing round can be replayed. The
    // generator relies on unsigned arithmetic wrapping at 32 bits.
    std::uint32_t seed = 12345;
    auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
    for (int round = 0; round < 150; ++round) {
        QByteArray bad = good;
        // Writes one to four bytes at random places. A new byte may equal the old one or fall
        // where it does no harm, so a successful load is a valid result too.
        for (int flips = 1 + int(next() % 4); flips > 0; --flips)
            bad[qsizetype(next() % std::uint32_t(bad.size()))] = char(next() & 0xFF);
        // Every tenth round also cuts the file, to anything from nothing up to one byte short.
        if (round % 10 == 0) bad.truncate(qsizetype(next() % std::uint32_t(bad.size())));
        const QString path = dir.filePath(QStringLiteral("damaged%1.dat").arg(round));
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bad);
        out.close();
        ResStorage store(path);
        if (!store.Load()) {
            EXPECT_FALSE(store.ErrorText().isEmpty()) << round;
        }
    }
}

// Interoperability: an archive written by Info-ZIP with the derived password, stored and deflated.
TEST_F(StoreTest, ReadsInfoZipArchives) {
    // Level 0 stores the entries as they are and level 9 compresses them, so both ways of reading
    // are used.
    for (const char* level : {"-0", "-9"}) {
        QTemporaryDir tree;
        // Creates the entry's folder first, since opening a file for writing does not. A failing
        // ASSERT in here leaves only the lambda, not the test.
        auto put = [&](const QString& name, const QByteArray& data) {
            QDir(tree.path()).mkpath(QFileInfo(name).path());
            QFile f(tree.filePath(name));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(data);
        };
        for (const auto& [name, data] :
             minimalArchive("<component>" + item("dummy", "30", "<image><bg>Pic.BMP</bg></image>") +
                            "</component>"))
            put(QString::fromStdString(name), data);
        // The skin asks for Pic.BMP, so the picture is found only if case is ignored.
        put("s1/pic.bmp", solidBmp(6, 2, 0xFF00FF));
        const QString archive = dir.filePath(QStringLiteral("infozip%1.dat").arg(level));
        QProcess zip;
        // Run from inside the tree on ".", zip records names relative to it, such as s1/pic.bmp,
        // as the store expects.
        zip.setWorkingDirectory(tree.path());
        zip.start("zip", {"-q", "-r", level, "-P", QString::fromStdString(BuiltInArchivePassword()),
                          archive, "."});
        // Needs the zip program on the path; if it cannot be started, this check fails.
        ASSERT_TRUE(zip.waitForFinished(30000));
        ASSERT_EQ(zip.exitCode(), 0) << zip.readAllStandardError().toStdString();

        ResStorage store(archive);
        ASSERT_TRUE(store.Load()) << store.ErrorText().toStdString();
        const SkinImageSet set = store.GetImages(0x30);
        ASSERT_NE(set[0], nullptr);
        EXPECT_EQ(set[0]->pixel(0, 0) & 0xFFFFFF, 0xFF00FFu);
    }
}

} // namespace
} // namespace kv::skin
