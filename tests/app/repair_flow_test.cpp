// The repair flow of the main view: question 210 after a failed open, ThreadRepair's messages,
// the references of the last playable recording, the broken file kept safe, and the repaired
// row playing afterwards.
#include "app/application.h"
#include "app/childview.h"
#include "app/childview_state.h"
#include "app/mainframe.h"
#include "app/msgbox.h"
#include "app/repair.h"
#include "app/repairwaitdlg.h"
#include "player/player.h"
#include "tools/sample-recording/sample_recording.h"
#include "view_support.h"

#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>

#include <filesystem>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

extern "C" {
#include <libavutil/log.h>
}

namespace {

using namespace kv::app;
using kvtest::binDir;
using kvtest::waitFor;

// The %1 takes the channel letter, so arg('F') and arg('R') name the two files of one recording.
// Everything before it is the time, which is what rowOf matches on.
const QString kGood = QStringLiteral("2026_01_15_09h_30m_00s_%1_norm.mp4");
const QString kBroken = QStringLiteral("2026_01_15_10h_00m_00s_%1_norm.mp4");

// Gives an empty array both for an empty file and for one that cannot be opened. A rear file that
// was not put in the folder therefore compares equal before and after, and it is the folder
// listing that would show one appearing.
QByteArray contents(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Hidden and system entries are included so that a working file left under a dot name would show
// too. The result is sorted by name, so two listings can be compared directly.
QStringList listing(const QString& folder) {
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

// Each test works on copies in folder_ of recordings held in cache_, with a viewer of its own.
// Message boxes never wait for a user: their texts gather in boxes, and the tests read the course
// of a repair from their order.
class RepairFlow : public ::testing::Test {
protected:
    // Recordings made once: a good pair, the same camera set-up at another size, a broken
    // front (no index) and a broken rear (cut short).
    static void SetUpTestSuite() {
        // The level holds for the whole process. It keeps FFmpeg's own errors about the
        // deliberately broken files out of the test output.
        av_log_set_level(AV_LOG_QUIET);
        cache_ = new QTemporaryDir;
        // The assertion inside leaves only this lambda, so after a failure the remaining
        // recordings are still made. The height follows from the width at 16:9: 640 gives 360, 320
        // gives 180.
        auto make = [](const QString& name, bool front, int seed, int width,
                       kv::samplerec::Broken broken) {
            kv::samplerec::Options o;
            o.seconds = 2;
            o.front = front;
            o.seed = seed;
            o.width = width;
            o.height = width * 9 / 16;
            o.broken = broken;
            std::string error;
            ASSERT_TRUE(kv::samplerec::generateRecording(cache_->filePath(name).toStdString(), o,
                                                         nullptr, &error))
                << error;
        };
        using kv::samplerec::Broken;
        make(QStringLiteral("good-F.mp4"), true, 1, 640, Broken::None);
        make(QStringLiteral("good-R.mp4"), false, 1, 640, Broken::None);
        // Same seed as the good front but 320x180, while broken-F.mp4 is 640x360. Used as the
        // reference it opens and plays, yet the conversion fails, which is the way to message 214.
        make(QStringLiteral("small-F.mp4"), true, 1, 320, Broken::None);
        make(QStringLiteral("broken-F.mp4"), true, 2, 640, Broken::NoMoov);
        make(QStringLiteral("broken-R.mp4"), false, 2, 640, Broken::Truncated);
    }
    static void TearDownTestSuite() {
        delete cache_;
        cache_ = nullptr;
    }

    void SetUp() override {
        // Questions are answered yes, so the repair question starts the worker without further
        // help. The hook holds this, which is why TearDown has to clear it before the fixture
        // goes.
        setMessageBoxHook([this](const QString& t, MessageKind k) {
            boxes.push_back(t);
            return k == MessageKind::Question ? kAnswerYes : kAnswerOk;
        });
        frame_ = kvtest::startViewer(config_.filePath(QStringLiteral("registry.ini")));
        ASSERT_NE(frame_, nullptr) << "the viewer does not start from the built archive";
    }
    void TearDown() override {
        // The viewer goes first, while the hook is still set, so a box raised during its closing
        // is still answered.
        frame_.reset();
        setMessageBoxHook({});
    }
    CChildView& view() { return *frame_->view(); }
    const ViewState& state() { return ViewProbe::state(view()); }
    // The dialog is found by its object name, and the cast is unchecked: it relies on that name
    // belonging to a RepairWaitDlg. The result is null if the view has no such child.
    RepairWaitDlg* waitDialog() {
        return static_cast<RepairWaitDlg*>(
            view().findChild<QDialog*>(QString::fromLatin1(RepairWaitDlg::kObjectName)));
    }

    // QFile::copy does not overwrite, so putting the same name twice in one folder fails. The
    // assertion returns from put only; the calling test goes on.
    void put(const QString& cached, const QString& name) {
        ASSERT_TRUE(QFile::copy(cache_->filePath(cached), folder_.filePath(name)))
            << name.toStdString();
    }
    // The first 22 characters are the time, as in "2026_01_15_10h_00m_00s", so a pattern with its
    // %1 still unfilled finds the row. Gives -1 when no row matches.
    int rowOf(const QString& name) {
        for (int row = 0; row < state().playlist->rowCount(); ++row)
            if (QString::fromStdU16String(state().playlist->rowKey(row)).startsWith(name.left(22)))
                return row;
        return -1;
    }
    // Opens the broken row, answers yes to 210 and waits for the worker's last message.
    std::vector<QString> repairBrokenRow(size_t messages) {
        // The indexes below count from this open, so boxes of earlier steps must go first.
        boxes.clear();
        // The open reports failure even though the repair was accepted: the question is answered
        // within this call, and the repair runs on after it.
        EXPECT_FALSE(view().openRow(rowOf(kBroken)));
        RepairWaitDlg* wait = waitDialog();
        // Two boxes come from the open itself and the rest from the worker, so one expected
        // message means waiting for three. The dialog must be hidden as well, so that the caller
        // finds the repair over.
        EXPECT_TRUE(
            waitFor([&] { return boxes.size() >= 2 + messages && !wait->isVisible(); }, 60000))
            << "messages so far: " << boxes.size();
        EXPECT_GE(boxes.size(), 2u);
        // The expectation above does not stop the function, and an assertion cannot be used in one
        // that returns a value. Without this return the two indexes below could run past the end.
        if (boxes.size() < 2) return {};
        EXPECT_EQ(boxes[0], view().text(text::CannotPlay));
        EXPECT_EQ(boxes[1], view().text(text::AskRepair));
        return {boxes.begin() + 2, boxes.end()};
    }

    // Shared by the tests of the suite. Being a pointer, it lets TearDownTestSuite choose when the
    // directory and its files are deleted.
    static QTemporaryDir* cache_;
    QTemporaryDir config_;
    QTemporaryDir folder_;
    std::unique_ptr<CMainFrame> frame_;
    std::vector<QString> boxes;
};
QTemporaryDir* RepairFlow::cache_ = nullptr;

TEST_F(RepairFlow, MessagesAndFilesForEachWayARepairGoes) {
    struct Case {
        const char* what;
        const char* reference; // cached front file played first; null: none
        bool referenceRear;    // the played recording has a rear file
        const char* rear;      // cached rear file of the broken recording; null: none
        bool originalTaken;    // "original_" + the front's name exists already
        // Text numbers for view().text, in the order the worker's boxes are expected, not counting
        // the two boxes of the failed open.
        std::vector<unsigned> messages;
        bool frontRepaired, rearRepaired;
    };
    // The message and the files are judged apart. With a broken rear and no rear reference the
    // message is 211, as with no reference at all, yet the front is still expected to be rebuilt
    // and its original kept.
    const Case cases[] = {
        {"no reference", nullptr, false, "good-R.mp4", false, {211}, false, false},
        {"front broken, rear fine", "good-F.mp4", true, "good-R.mp4", false, {212}, true, false},
        {"both broken", "good-F.mp4", true, "broken-R.mp4", false, {212}, true, true},
        {"rear broken, no rear reference",
         "good-F.mp4",
         false,
         "broken-R.mp4",
         false,
         {211},
         true,
         false},
        {"converter fails", "small-F.mp4", false, "good-R.mp4", false, {214}, false, false},
        {"original_ name taken", "good-F.mp4", true, nullptr, true, {212}, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // SetUp has already run once for the test, so each case first ends the running viewer,
        // then changes the folder, then starts a new viewer. The framework's own TearDown ends the
        // last one.
        TearDown();
        folder_.remove();
        new (&folder_) QTemporaryDir;
        SetUp();

        if (c.reference) put(QString::fromLatin1(c.reference), kGood.arg('F'));
        if (c.reference && c.referenceRear) put(QStringLiteral("good-R.mp4"), kGood.arg('R'));
        put(QStringLiteral("broken-F.mp4"), kBroken.arg('F'));
        if (c.rear) put(QString::fromLatin1(c.rear), kBroken.arg('R'));
        const QString front = folder_.filePath(kBroken.arg('F'));
        const QString rear = folder_.filePath(kBroken.arg('R'));
        const QString taken = folder_.filePath(QStringLiteral("original_") + kBroken.arg('F'));
        if (c.originalTaken) {
            QFile f(taken);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("an earlier original");
        }
        // Taken before the viewer sees the folder, so the comparisons below cover the open as well
        // as the repair.
        const QByteArray frontBefore = contents(front), rearBefore = contents(rear);
        const QStringList before = listing(folder_.path());

        const QString path = folder_.path();
        ASSERT_EQ(kv::platform::sendOpenFolder(&view(), path), 1);
        // Playing the good recording is what gives the repair its references. It is stopped again
        // before the broken row is opened.
        if (c.reference) {
            ASSERT_TRUE(view().openRow(rowOf(kGood)));
            view().stop(false);
        }
        std::vector<QString> expected;
        for (unsigned n : c.messages)
            expected.push_back(view().text(n));
        const std::vector<QString> got = repairBrokenRow(expected.size());
        // Must stop the case on a mismatch, since the loop and the later got[0] index by these
        // counts.
        ASSERT_EQ(got.size(), expected.size());
        // Only the beginning is compared because a message may go on after its fixed text, for
        // instance with the name the original was kept under.
        for (size_t i = 0; i < got.size(); ++i)
            EXPECT_TRUE(got[i].startsWith(expected[i])) << got[i].toStdString();

        // The broken front file: rebuilt under its name with the original kept beside it, or
        // untouched with nothing left behind.
        const QString keptName =
            QString::fromLatin1(c.originalTaken ? "original_2_" : "original_") + kBroken.arg('F');
        // The expected listing starts from the old one and gains just the kept originals, so any
        // other file left behind fails the comparison.
        QStringList after = before;
        if (c.frontRepaired) {
            EXPECT_EQ(contents(folder_.filePath(keptName)), frontBefore);
            EXPECT_NE(contents(front), frontBefore);
            // Different bytes alone would not prove a repair. A frame count above zero shows that
            // the rebuilt file can be read as a recording.
            kv::RecordingMetadata meta;
            meta.read(front.toStdString());
            EXPECT_GT(meta.frameCount, 0);
            after << keptName;
        } else {
            EXPECT_EQ(contents(front), frontBefore);
        }
        if (c.rearRepaired) {
            EXPECT_EQ(contents(folder_.filePath(QStringLiteral("original_") + kBroken.arg('R'))),
                      rearBefore);
            after << QStringLiteral("original_") + kBroken.arg('R');
        } else {
            EXPECT_EQ(contents(rear), rearBefore);
        }
        // The kept names were appended at the end, while listing gives its names sorted.
        after.sort();
        EXPECT_EQ(listing(folder_.path()).join(u' ').toStdString(), after.join(u' ').toStdString());
        if (c.originalTaken) {
            EXPECT_EQ(contents(taken), QByteArray("an earlier original"));
            EXPECT_TRUE(got[0].contains(keptName)) << got[0].toStdString(); // the user is told
        }

        // The repaired row now plays.
        if (c.frontRepaired) {
            // Emptied so that the check below proves this open raised no box, neither the failure
            // nor the repair question.
            boxes.clear();
            ASSERT_TRUE(view().openRow(rowOf(kBroken)));
            EXPECT_TRUE(waitFor(
                [&] { return kv::player::PlayerGetPosition(view().channelPlayer(0)) >= 0; }));
            EXPECT_TRUE(boxes.empty());
            // Once opened, the repaired recording has itself become the front reference, in place
            // of the good one.
            EXPECT_EQ(state().frontReference, front);
        }
    }
}

TEST_F(RepairFlow, WaitDialogPlaysItsPictureAndShowsTheProgress) {
    RepairWaitDlg* wait = waitDialog();
    ASSERT_NE(wait, nullptr);
    EXPECT_FALSE(wait->isVisible()); // made hidden at start-up
    EXPECT_GT(wait->picture()->frameCount(), 1);
    EXPECT_EQ(wait->text(), QString::fromUtf8("파일 복원중입니다"));

    put(QStringLiteral("good-F.mp4"), kGood.arg('F'));
    put(QStringLiteral("broken-F.mp4"), kBroken.arg('F'));
    const QString path = folder_.path();
    ASSERT_EQ(kv::platform::sendOpenFolder(&view(), path), 1);
    ASSERT_TRUE(view().openRow(rowOf(kGood)));
    view().stop(false);
    boxes.clear();
    // The call returns with the repair still under way, which lets the checks below see the dialog
    // before any events are processed.
    EXPECT_FALSE(view().openRow(rowOf(kBroken)));
    // Shown over the view while the worker runs, the picture playing.
    EXPECT_TRUE(wait->isVisible());
    EXPECT_TRUE(wait->picture()->playing());
    // The distance is the horizontal and vertical offsets added: 4 and 5 pixels pass, 6 and 4 do
    // not.
    EXPECT_LT((wait->frameGeometry().center() - view().mapToGlobal(view().rect().center()))
                  .manhattanLength(),
              10); // window decorations move the centre by a few pixels
    // Three boxes: cannot play, the repair question, and the worker's result.
    ASSERT_TRUE(waitFor([&] { return boxes.size() == 3; }, 60000));
    EXPECT_FALSE(wait->isVisible());
    EXPECT_FALSE(wait->picture()->playing());
    EXPECT_EQ(wait->progress(), 100);
}

// Cancel pressed as soon as the wait dialog shows: the repair stops at its first progress point.
TEST_F(RepairFlow, CancelledRepairSaysSoAndLeavesThePlaylistAndFolderAsTheyWere) {
    put(QStringLiteral("good-F.mp4"), kGood.arg('F'));
    put(QStringLiteral("good-R.mp4"), kGood.arg('R'));
    put(QStringLiteral("broken-F.mp4"), kBroken.arg('F'));
    const QString front = folder_.filePath(kBroken.arg('F'));
    const QByteArray frontBefore = contents(front);
    const QStringList filesBefore = listing(folder_.path());
    const QString path = folder_.path();
    ASSERT_EQ(kv::platform::sendOpenFolder(&view(), path), 1);
    ASSERT_TRUE(view().openRow(rowOf(kGood)));
    view().stop(false);
    auto rows = [&] {
        std::vector<std::u16string> keys;
        for (int row = 0; row < state().playlist->rowCount(); ++row)
            keys.push_back(state().playlist->rowKey(row));
        return keys;
    };
    const std::vector<std::u16string> rowsBefore = rows();

    // Runs before the dialog handles its own show event. Returning false lets that event go on to
    // the dialog, so it still appears as usual after the click.
    struct PressCancel : QObject {
        bool eventFilter(QObject* watched, QEvent* event) override {
            if (event->type() == QEvent::Show &&
                watched->objectName() == QLatin1String(RepairWaitDlg::kObjectName))
                static_cast<RepairWaitDlg*>(watched)->cancelButton()->click();
            return false;
        }
    } press;
    RepairWaitDlg* wait = waitDialog();
    // Has to be in place before the row is opened, because the dialog is shown during that call.
    wait->installEventFilter(&press);
    const std::vector<QString> got = repairBrokenRow(1);
    // Without this the second repair below would be cancelled as well.
    wait->removeEventFilter(&press);
    EXPECT_EQ(wait->cancelButton()->text(), view().text(repairtext::Cancel));
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], view().text(repairtext::Cancelled));
    EXPECT_EQ(contents(front), frontBefore);
    EXPECT_EQ(listing(folder_.path()), filesBefore); // no original_, no working file
    EXPECT_EQ(rows(), rowsBefore);

    // The cancel was the last repair's only: the next one runs to its end.
    const std::vector<QString> again = repairBrokenRow(1);
    ASSERT_EQ(again.size(), 1u);
    EXPECT_TRUE(again[0].startsWith(view().text(repairtext::Repaired))) << again[0].toStdString();
}

} // namespace

namespace {

// Paths are bytes: a folder whose name is not UTF-8 is repaired in place like any other. The
// rebuilt recording keeps the broken one's permissions.
TEST_F(RepairFlow, RepairFileWorksOnTheFileSystemsBytesAndKeepsThePermissions) {
    // The two last bytes of the name can never occur in UTF-8. The path is built as a std::string
    // and the directory made with mkdir, since a QString could not carry those bytes through
    // unchanged.
    const std::string folder = QFile::encodeName(folder_.path()).toStdString() + "/card-\xff\xfe/";
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    const std::string broken = folder + "2026_01_15_10h_00m_00s_F_norm.mp4";
    auto cached = [](const char* name) {
        return QFile::encodeName(cache_->filePath(QString::fromLatin1(name))).toStdString();
    };
    const std::string reference = cached("good-F.mp4");
    std::error_code ec;
    ASSERT_TRUE(std::filesystem::copy_file(cached("broken-F.mp4"), broken, ec)) << ec.message();
    // Under the common umask of 022 a newly created file gets 0644, so 0640 tells kept permissions
    // from default ones.
    ASSERT_EQ(::chmod(broken.c_str(), 0640), 0);
    // Called directly, without the view or its worker. The repaired file takes the broken one's
    // path, and keptAs is a bare file name, hence the folder put before it below.
    const kv::repair::RepairFileResult r = kv::repair::repairFile(broken, reference);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.keptAs, "original_2026_01_15_10h_00m_00s_F_norm.mp4");
    kv::RecordingMetadata meta;
    meta.read(broken);
    EXPECT_GT(meta.frameCount, 0);
    struct stat st {};
    EXPECT_EQ(::stat((folder + r.keptAs).c_str(), &st), 0);
    ASSERT_EQ(::stat(broken.c_str(), &st), 0);
    // The second stat has overwritten the first, so this is the mode of the rebuilt file. The mask
    // drops the file type: 0100640 becomes 0640.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

} // namespace
