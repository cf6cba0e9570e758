// Still capture to files and printers: channel names, the save flow, failed writes, print jobs.
#include "enhance/capture.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QPainter>
#include <QPrinter>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <deque>

namespace {

using kv::enhance::saveStills;
using kv::enhance::stillNames;

QImage solid(int w, int h, QRgb colour) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// Answers the save dialog with the given names in turn, then cancels; records the messages.
struct SaveScript {
    explicit SaveScript(const QStringList& names) : answers(names.begin(), names.end()) {
        old = kv::enhance::setSaveDialogHook([this](QWidget*) {
            ++shown;
            if (this->answers.empty()) return QString();
            QString next = this->answers.front();
            this->answers.pop_front();
            return next;
        });
    }
    ~SaveScript() { kv::enhance::setSaveDialogHook(std::move(old)); }
    kv::enhance::StillTexts texts() {
        return {.exists = QStringLiteral("EXISTS"),
                .tell = [this](const QString& m) { messages << m; }};
    }
    std::deque<QString> answers;
    kv::enhance::SaveDialogHook old;
    int shown = 0;
    QStringList messages;
};

// A still with faces asked for: the astronaut photograph of the system's python3-skimage, in the
// 32-bit layout of a grab and in a 24-bit one that is made 32-bit first.
TEST(BlurStillPicture, BlursTheFaceOfAPhotographAndNothingFarFromIt) {
    const QImage photo(QString::fromLocal8Bit(qgetenv("KV_ASTRONAUT")));
    ASSERT_FALSE(photo.isNull()) << "no astronaut picture: install python3-skimage";
    kv::enhance::PrivacyOptions faces;
    faces.faces = true;
    const QRect face(200, 80, 60, 80); // inside the face as a person marks it
    const QRect flag(0, 0, 60, 60);    // the flag in the top left corner
    for (const QImage::Format format : {QImage::Format_RGB32, QImage::Format_RGB888}) {
        const QImage original = photo.convertToFormat(format);
        QImage still = original;
        std::string error;
        EXPECT_GE(kv::enhance::blurStillPicture(still, 0, faces, &error), 1) << error;
        EXPECT_EQ(error, "");
        EXPECT_EQ(still.depth(), 32);
        const QImage before = original.convertToFormat(QImage::Format_RGB32);
        EXPECT_EQ(still.copy(flag), before.copy(flag));
        EXPECT_NE(still.copy(face), before.copy(face));
    }
    // Nothing asked for: the still is not touched, not even converted.
    QImage untouched = photo.convertToFormat(QImage::Format_RGB888);
    EXPECT_EQ(kv::enhance::blurStillPicture(untouched, 0, {}), 0);
    EXPECT_EQ(untouched.format(), QImage::Format_RGB888);
}

TEST(StillNames, ChannelSuffixBeforeTheWholeExtension) {
    const std::pair<const char*, const char*> cases[] = {
        {"/p/shot.png", "/p/shot-CH%1.png"},
        {"/p/haze.jpg", "/p/haze-CH%1.jpg"},
        {"/p/shot.jpeg", "/p/shot-CH%1.jpeg"}, // four letters stay four letters
        {"/p/shot.TIFF", "/p/shot-CH%1.TIFF"},
        {"/p/shot", "/p/shot-CH%1.jpg"},     // no extension: the dialog's default
        {"/p.d/shot", "/p.d/shot-CH%1.jpg"}, // a dot in the folder is not an extension
        {"/p/.hidden", "/p/.hidden-CH%1.jpg"}};
    for (const auto& [chosen, pattern] : cases) {
        const auto names = stillNames(QString::fromUtf8(chosen));
        EXPECT_EQ(names.front, QString::fromUtf8(pattern).arg(1)) << chosen;
        EXPECT_EQ(names.rear, QString::fromUtf8(pattern).arg(2)) << chosen;
    }
}

TEST(SaveStills, WritesEachChannelInTheFormatOfItsExtension) {
    struct Case {
        const char* chosen;
        bool rear;
        QStringList written;
        const char* format;
    };
    const Case cases[] = {{"shot.png", true, {"shot-CH1.png", "shot-CH2.png"}, "png"},
                          {"front.png", false, {"front-CH1.png"}, "png"},
                          {"wide.jpeg", true, {"wide-CH1.jpeg", "wide-CH2.jpeg"}, "jpeg"},
                          {"upper.BMP", false, {"upper-CH1.BMP"}, "bmp"}};
    for (const Case& c : cases) {
        QTemporaryDir dir;
        SaveScript script({dir.filePath(QString::fromUtf8(c.chosen))});
        const QImage front = solid(64, 36, qRgb(200, 10, 10));
        const QImage rear = c.rear ? solid(48, 30, qRgb(10, 10, 200)) : QImage();
        EXPECT_EQ(saveStills(nullptr, front, rear, script.texts()), c.written.size()) << c.chosen;
        EXPECT_TRUE(script.messages.isEmpty()) << script.messages.join('|').toStdString();
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), c.written) << c.chosen;
        for (int i = 0; i < c.written.size(); ++i) {
            QImageReader reader(dir.filePath(c.written[i]));
            EXPECT_EQ(reader.format(), QByteArray(c.format)) << c.chosen;
            EXPECT_EQ(reader.size(), i == 0 ? front.size() : rear.size()) << c.chosen;
        }
    }
}

// A taken name is never overwritten: the message names the taken file (front checked first),
// the dialog comes again, and nothing is written until both names are free.
TEST(SaveStills, TakenNameAsksAgainAndWritesNothingMeanwhile) {
    QTemporaryDir dir;
    QFile taken(dir.filePath("shot-CH2.png"));
    ASSERT_TRUE(taken.open(QIODevice::WriteOnly));
    taken.write("keep");
    taken.close();

    SaveScript cancelled({dir.filePath("shot.png")});
    EXPECT_EQ(saveStills(nullptr, solid(8, 8, 0), solid(8, 8, 0), cancelled.texts()), 0);
    EXPECT_EQ(cancelled.shown, 2);
    EXPECT_EQ(cancelled.messages,
              QStringList{QStringLiteral("EXISTS (%1)").arg(dir.filePath("shot-CH2.png"))});
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"shot-CH2.png"});

    // Without a rear picture the rear name does not matter.
    SaveScript frontOnly({dir.filePath("shot.png")});
    EXPECT_EQ(saveStills(nullptr, solid(8, 8, 0), QImage(), frontOnly.texts()), 1);

    SaveScript again({dir.filePath("shot.png"), dir.filePath("other.png")});
    EXPECT_EQ(saveStills(nullptr, solid(8, 8, 0), solid(8, 8, 0), again.texts()), 2);
    EXPECT_EQ(again.messages,
              QStringList{QStringLiteral("EXISTS (%1)").arg(dir.filePath("shot-CH1.png"))});
    ASSERT_TRUE(taken.open(QIODevice::ReadOnly));
    EXPECT_EQ(taken.readAll(), QByteArray("keep"));
}

// A write that fails is told with the file's name and why; it is never dropped silently. Works
// as root too: an unknown format, and a folder that is a file.
TEST(SaveStills, FailedWriteIsToldWithNameAndReason) {
    QTemporaryDir dir;
    QFile file(dir.filePath("plain"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    const std::pair<QString, QString> cases[] = {
        {dir.filePath("shot.xyz"), QStringLiteral("no image encoder")},
        {dir.filePath("plain/shot.png"), QString()}};
    for (const auto& [chosen, reason] : cases) {
        SaveScript script({chosen});
        EXPECT_EQ(saveStills(nullptr, solid(8, 8, 0), QImage(), script.texts()), 0);
        ASSERT_EQ(script.messages.size(), 1) << chosen.toStdString();
        const QString name = stillNames(chosen).front;
        EXPECT_TRUE(script.messages[0].contains(name)) << script.messages[0].toStdString();
        EXPECT_GT(script.messages[0].size(), QStringLiteral("Could not save %1: ").arg(name).size())
            << "no reason given";
        if (!reason.isEmpty()) {
            EXPECT_TRUE(script.messages[0].contains(reason));
        }
    }
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"plain"});
}

// Renders page 1 of a PDF at a low resolution.
QImage renderPdf(const QString& pdf) {
    const QString prefix = pdf + QStringLiteral(".page");
    QProcess::execute(QStringLiteral("pdftoppm"), {"-r", "30", "-png", "-singlefile", pdf, prefix});
    return QImage(prefix + QStringLiteral(".png"));
}

// Each picture is its own job; the page is landscape and the whole picture fills it, whatever
// the picture's shape; the printer keeps the orientation the dialog had.
// A printer is installed, whatever this machine has.
struct WithAPrinter {
    kv::enhance::PrinterQuery old = kv::enhance::setPrinterQuery([] { return true; });
    ~WithAPrinter() { kv::enhance::setPrinterQuery(std::move(old)); }
};

// Quadrants: red, green / blue, white; taller than wide.
QImage quadrants() {
    QImage picture(100, 300, QImage::Format_RGB32);
    QPainter p(&picture);
    p.fillRect(0, 0, 50, 150, Qt::red);
    p.fillRect(50, 0, 50, 150, Qt::green);
    p.fillRect(0, 150, 50, 150, Qt::blue);
    p.fillRect(50, 150, 50, 150, Qt::white);
    return picture;
}

TEST(PrintBitmap, FillsALandscapePagePerPicture) {
    WithAPrinter installed;
    QTemporaryDir dir;
    int job = 0;
    QPrinter* used = nullptr;
    auto old = kv::enhance::setPrintDialogHook([&](QPrinter& printer) {
        used = &printer;
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(dir.filePath(QStringLiteral("job%1.pdf").arg(++job)));
        printer.setPageOrientation(QPageLayout::Portrait);
        printer.setPageMargins(QMarginsF(0, 0, 0, 0));
        return true;
    });
    const QImage picture = quadrants();
    EXPECT_TRUE(kv::enhance::printBitmap(nullptr, picture));
    EXPECT_TRUE(kv::enhance::printBitmap(nullptr, solid(640, 360, qRgb(0, 0, 0))));
    ASSERT_NE(used, nullptr);
    EXPECT_EQ(used->pageLayout().orientation(), QPageLayout::Portrait);
    EXPECT_EQ(used->docName(), QStringLiteral("RUV"));

    const QImage page = renderPdf(dir.filePath("job1.pdf"));
    ASSERT_FALSE(page.isNull());
    EXPECT_GT(page.width(), page.height());
    const int w = page.width(), h = page.height();
    const std::pair<QPoint, QColor> spots[] = {
        {{2, 2}, Qt::red},         {{w - 3, 2}, Qt::green},
        {{2, h - 3}, Qt::blue},    {{w - 3, h - 3}, Qt::white},
        {{w / 4, h / 4}, Qt::red}, {{3 * w / 4, 3 * h / 4}, Qt::white}};
    for (const auto& [at, colour] : spots) {
        const QColor seen = page.pixelColor(at);
        EXPECT_LT(std::abs(seen.red() - colour.red()) + std::abs(seen.green() - colour.green()) +
                      std::abs(seen.blue() - colour.blue()),
                  60)
            << "at " << at.x() << "," << at.y() << " saw " << seen.name().toStdString();
    }
    EXPECT_FALSE(renderPdf(dir.filePath("job2.pdf")).isNull());

    // A cancelled dialog prints nothing.
    kv::enhance::setPrintDialogHook([](QPrinter&) { return false; });
    EXPECT_FALSE(kv::enhance::printBitmap(nullptr, picture));
    kv::enhance::setPrintDialogHook(std::move(old));
}

// Without a printer the print dialog would list nothing: a PDF file is offered instead, and the
// page in it is the one the printer would have printed. The file is written whole or not at all,
// and a failure is told with its name.
TEST(PrintBitmap, WithoutAPrinterThePageGoesToAPdfFile) {
    QTemporaryDir dir;
    const QImage picture = quadrants();
    QImage printed;
    {
        WithAPrinter installed;
        auto old = kv::enhance::setPrintDialogHook([&](QPrinter& p) {
            p.setOutputFormat(QPrinter::PdfFormat);
            p.setOutputFileName(dir.filePath(QStringLiteral("printer.pdf")));
            p.setPageMargins(QMarginsF(0, 0, 0, 0));
            return true;
        });
        ASSERT_TRUE(kv::enhance::printBitmap(nullptr, picture));
        kv::enhance::setPrintDialogHook(std::move(old));
        printed = renderPdf(dir.filePath(QStringLiteral("printer.pdf")));
    }
    ASSERT_FALSE(printed.isNull());

    auto noPrinter = kv::enhance::setPrinterQuery([] { return false; });
    int dialogs = 0;
    QString chosen;
    auto oldPdf = kv::enhance::setPdfDialogHook([&](QWidget*) {
        ++dialogs;
        return chosen;
    });
    auto noPrintDialog = kv::enhance::setPrintDialogHook([](QPrinter&) -> bool {
        ADD_FAILURE() << "the print dialog came up without a printer";
        return false;
    });
    std::vector<QString> told;
    auto tell = [&](const QString& m) { told.push_back(m); };

    // An earlier file of that name is replaced.
    chosen = dir.filePath(QStringLiteral("still.pdf"));
    {
        QFile old(chosen);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("an earlier file");
    }
    EXPECT_TRUE(kv::enhance::printBitmap(nullptr, picture, tell));
    EXPECT_EQ(dialogs, 1);
    EXPECT_TRUE(told.empty());
    const QImage page = renderPdf(chosen);
    ASSERT_FALSE(page.isNull());
    EXPECT_GT(page.width(), page.height());
    ASSERT_EQ(page.size(), printed.size());
    int differing = 0;
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x) {
            const QColor a = page.pixelColor(x, y), b = printed.pixelColor(x, y);
            differing += std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
                             std::abs(a.blue() - b.blue()) >
                         30;
        }
    EXPECT_EQ(differing, 0);

    // Cancelled: nothing written, nothing told.
    chosen.clear();
    EXPECT_FALSE(kv::enhance::printBitmap(nullptr, picture, tell));
    EXPECT_TRUE(told.empty());

    // A folder that is not there: told with the file's name.
    chosen = dir.filePath(QStringLiteral("gone/still.pdf"));
    EXPECT_FALSE(kv::enhance::printBitmap(nullptr, picture, tell));
    ASSERT_EQ(told.size(), 1u);
    EXPECT_TRUE(told[0].contains(chosen)) << told[0].toStdString();
    EXPECT_FALSE(QFileInfo::exists(chosen));

    kv::enhance::setPrintDialogHook(std::move(noPrintDialog));
    kv::enhance::setPdfDialogHook(std::move(oldPdf));
    kv::enhance::setPrinterQuery(std::move(noPrinter));
}

} // namespace
