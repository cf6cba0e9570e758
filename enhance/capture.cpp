// Still pictures to files and printers.
#include "enhance/capture.h"

#include "metadata/file_io.h"

#include <QBuffer>
#include <QFileDialog>
#include <QFileInfo>
#include <QImageWriter>
#include <QPainter>
#include <QPdfWriter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>

#include <opencv2/core.hpp>

#include <cerrno>
#include <cstring>

namespace kv::enhance {

namespace {

SaveDialogHook& saveHook() {
    static SaveDialogHook hook;
    return hook;
}
PrintDialogHook& printHook() {
    static PrintDialogHook hook;
    return hook;
}
PrinterQuery& printerQuery() {
    static PrinterQuery query;
    return query;
}
PdfDialogHook& pdfHook() {
    static PdfDialogHook hook;
    return hook;
}

// The application's printer: the print dialog opens on the last choice.
QPrinter& applicationPrinter() {
    // Built on the first call, not at program load, because a QPrinter needs the application
    // object to exist. Later calls share it, so its settings last from one job to the next.
    static QPrinter printer(QPrinter::HighResolution);
    return printer;
}

// An empty result means the user backed out, and saveStills stops on it.
QString chooseFile(QWidget* parent) {
    if (saveHook()) return saveHook()(parent);
    QFileDialog dialog(parent);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(QString::fromLatin1(kStillFilter));
    dialog.setDefaultSuffix(QString::fromLatin1(kStillDefaultSuffix));
    dialog.selectFile(QStringLiteral("*.jpg"));
    // A taken name is answered by the flow itself, with its own message.
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().constFirst();
}

QString choosePdfFile(QWidget* parent) {
    if (pdfHook()) return pdfHook()(parent);
    QFileDialog dialog(parent);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(QString::fromLatin1(kPdfFilter));
    dialog.setDefaultSuffix(QStringLiteral("pdf"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().constFirst();
}

bool printersInstalled() {
    return printerQuery() ? printerQuery()() : !QPrinterInfo::availablePrinters().isEmpty();
}

// The printed page: the whole picture over the whole printable area, pixels copied as they are,
// not smoothed.
bool paintPage(QPagedPaintDevice& device, const QImage& picture) {
    QPainter painter;
    if (!painter.begin(&device)) return false;
    painter.drawImage(QRect(0, 0, device.width(), device.height()), picture);
    return painter.end();
}

// The page a printer would print, as a PDF file: the application printer's paper, landscape,
// all of it printable.
bool printToPdf(QWidget* parent, const QImage& picture,
                const std::function<void(const QString&)>& tell) {
    const QString path = choosePdfFile(parent);
    if (path.isEmpty()) return false;
    // Made in memory, so the file is written by the one replacement every save uses.
    QByteArray pdf;
    QBuffer buffer(&pdf);
    buffer.open(QIODevice::WriteOnly);
    bool painted = false;
    {
        QPdfWriter writer(&buffer);
        writer.setTitle(QString::fromLatin1(kPrintDocumentName));
        writer.setResolution(applicationPrinter().resolution());
        writer.setPageLayout(QPageLayout(applicationPrinter().pageLayout().pageSize(),
                                         QPageLayout::Landscape, QMarginsF(0, 0, 0, 0)));
        painted = paintPage(writer, picture);
    }
    QString why;
    if (!painted)
        why = QStringLiteral("the page could not be drawn");
    else if (!replaceFile(QFile::encodeName(path).toStdString(),
                          std::string_view(pdf.constData(), std::size_t(pdf.size()))))
        why = QString::fromLocal8Bit(std::strerror(errno));
    if (why.isEmpty()) return true;
    if (tell) tell(QStringLiteral("Could not save %1: %2").arg(path, why));
    return false;
}

bool taken(const QString& path) {
    const QFileInfo info(path);
    return info.exists() || info.isSymLink(); // a dangling link is a name in use too
}

} // namespace

// Puts the channel mark between base and extension: "/a/trip.png" gives "/a/trip-CH1.png" and
// "/a/trip-CH2.png". A name without an extension gets the default one.
StillNames stillNames(const QString& chosen) {
    const int slash = chosen.lastIndexOf(QLatin1Char('/'));
    const int dot = chosen.lastIndexOf(QLatin1Char('.'));
    QString base = chosen, ext = QString::fromLatin1(kStillDefaultSuffix);
    // The dot must also come after the last slash: in "/a.b/trip" the dot is at 2 and the slash at
    // 4, so the folder's dot is not taken for an extension.
    if (dot > slash + 1 && dot < chosen.size() - 1) { // a dot that starts the name is no extension
        base = chosen.left(dot);
        ext = chosen.mid(dot + 1);
    } else if (dot == chosen.size() - 1) {
        // A trailing dot is dropped, so "trip." does not become "trip.-CH1".
        base = chosen.left(dot);
    }
    return {base + QStringLiteral("-CH1.") + ext, base + QStringLiteral("-CH2.") + ext};
}

// The path's suffix alone picks the encoder. `reason` may be null and is set only on failure.
bool writeStill(const QImage& picture, const QString& path, QString* reason) {
    auto fail = [&](const QString& why) {
        if (reason) *reason = why;
        return false;
    };
    // Qt lists its formats in lower case, so "JPG" has to be lowered to match.
    const QByteArray format = QFileInfo(path).suffix().toLower().toLatin1();
    if (format.isEmpty() || !QImageWriter::supportedImageFormats().contains(format))
        return fail(
            QStringLiteral("no image encoder for \".%1\" files").arg(QFileInfo(path).suffix()));
    // Encoded in memory first, so the file is written by the one replacement every save uses.
    QByteArray encoded;
    QBuffer buffer(&encoded);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (!writer.write(picture)) return fail(writer.errorString());
    // The failure text comes from errno, so no call that could change it may be put between the
    // replacement and the read.
    if (!replaceFile(QFile::encodeName(path).toStdString(),
                     std::string_view(encoded.constData(), std::size_t(encoded.size()))))
        return fail(QString::fromLocal8Bit(std::strerror(errno)));
    return true;
}

// Returns how many files were written, 0 to 2; a null picture is skipped without a message.
// Cancelling also gives 0.
int saveStills(QWidget* parent, const QImage& front, const QImage& rear, const StillTexts& texts) {
    StillNames names;
    // Both derived names are checked before anything is written, so a taken rear name cannot leave
    // a lone front file behind. The loop ends only on free names or an empty choice, so an
    // installed hook must in time return one of these.
    for (;;) {
        const QString chosen = chooseFile(parent);
        if (chosen.isEmpty()) return 0;
        names = stillNames(chosen);
        const QString* busy = nullptr;
        if (!front.isNull() && taken(names.front))
            busy = &names.front;
        else if (!rear.isNull() && taken(names.rear))
            busy = &names.rear;
        if (!busy) break;
        if (texts.tell) texts.tell(texts.exists + QStringLiteral(" (%1)").arg(*busy));
    }
    int written = 0;
    const std::pair<const QImage*, const QString*> jobs[] = {{&front, &names.front},
                                                             {&rear, &names.rear}};
    // A failed picture is reported and the other is still tried.
    for (const auto& [picture, path] : jobs) {
        if (picture->isNull()) continue;
        QString reason;
        if (writeStill(*picture, *path, &reason))
            ++written;
        else if (texts.tell)
            texts.tell(QStringLiteral("Could not save %1: %2").arg(*path, reason));
    }
    return written;
}

bool printBitmap(QWidget* parent, const QImage& picture,
                 const std::function<void(const QString&)>& tell) {
    if (picture.isNull()) return false;
    // Without a printer the print dialog would offer nothing to print on.
    if (!printersInstalled()) return printToPdf(parent, picture, tell);
    QPrinter& printer = applicationPrinter();
    bool confirmed = false;
    if (printHook()) {
        confirmed = printHook()(printer);
    } else {
        QPrintDialog dialog(&printer, parent);
        dialog.setOption(QAbstractPrintDialog::PrintToFile, false);
        dialog.setOption(QAbstractPrintDialog::PrintSelection, false);
        dialog.setOption(QAbstractPrintDialog::PrintPageRange, false);
        dialog.setOption(QAbstractPrintDialog::PrintCollateCopies, true);
        confirmed = dialog.exec() == QDialog::Accepted;
    }
    if (!confirmed) return false;

    // This job is landscape; the printer goes back to the orientation the dialog chose.
    const QPageLayout::Orientation chosen = printer.pageLayout().orientation();
    printer.setPageOrientation(QPageLayout::Landscape);
    printer.setDocName(QString::fromLatin1(kPrintDocumentName));
    const bool printed = paintPage(printer, picture);
    printer.setPageOrientation(chosen);
    return printed;
}

// Hands back the previous hook so that a caller can reinstall it later; passing an empty one
// brings back the real dialog.
SaveDialogHook setSaveDialogHook(SaveDialogHook hook) {
    SaveDialogHook old = std::move(saveHook());
    saveHook() = std::move(hook);
    return old;
}

// Works as setSaveDialogHook does, for the hook printBitmap asks.
PrintDialogHook setPrintDialogHook(PrintDialogHook hook) {
    PrintDialogHook old = std::move(printHook());
    printHook() = std::move(hook);
    return old;
}

PrinterQuery setPrinterQuery(PrinterQuery query) {
    PrinterQuery old = std::move(printerQuery());
    printerQuery() = std::move(query);
    return old;
}

PdfDialogHook setPdfDialogHook(PdfDialogHook hook) {
    PdfDialogHook old = std::move(pdfHook());
    pdfHook() = std::move(hook);
    return old;
}

int blurStillPicture(QImage& picture, int frame, const PrivacyOptions& options,
                     std::string* error) {
    if (picture.isNull() || !blursAnything(options)) return 0;
    if (picture.format() != QImage::Format_RGB32 && picture.format() != QImage::Format_ARGB32)
        picture = picture.convertToFormat(QImage::Format_RGB32);
    // 32-bit pixels lie in memory as B, G, R, A on this platform: the blur works on them in place.
    cv::Mat pixels(picture.height(), picture.width(), CV_8UC4, picture.bits(),
                   static_cast<std::size_t>(picture.bytesPerLine()));
    return static_cast<int>(blurStill(pixels, frame, options, error).size());
}

} // namespace kv::enhance
