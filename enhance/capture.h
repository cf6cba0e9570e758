// Still pictures to files and printers: the channel file names, the save flow with its dialog,
// the writer, and one print job per picture. Shared by the main view's capture commands and the
// defog panel.
#pragma once

#include "enhance/privacy.h"

#include <QImage>
#include <QString>

#include <functional>

class QPrinter;
class QWidget;

namespace kv::enhance {

// The save dialog's filter and default extension.
inline constexpr const char* kStillFilter =
    "JPEG File (*.jpg);;Bitmap File (*.bmp);;PNG File (*.png)";
inline constexpr const char* kStillDefaultSuffix = "jpg";
// Document name of every print job.
inline constexpr const char* kPrintDocumentName = "RUV";

// The front and rear file names for a chosen name: its extension (all of it, however long, or
// the default one when it has none) follows "-CH1." and "-CH2." after the rest of the name.
struct StillNames {
    QString front;
    QString rear;
};
StillNames stillNames(const QString& chosen);

// Writes the picture, in the format its extension names (any case), through a temporary file
// renamed into place. False with the reason when there is no encoder or the write fails.
bool writeStill(const QImage& picture, const QString& path, QString* reason);

// What the save flow shows the user.
struct StillTexts {
    QString exists; // the language text for a name that is taken; " (name)" follows it
    std::function<void(const QString&)> tell; // shows a message box
};

// The save flow: the dialog, again while a channel's file exists (front checked first, nothing
// written until both are free), then each given picture (a null one is a channel that is not
// there) to its file. A write that fails is told with the file's name and the reason. Answers
// the number of files written; 0 when the user cancels.
int saveStills(QWidget* parent, const QImage& front, const QImage& rear, const StillTexts& texts);

// Prints one picture as its own job on the application's printer: the print dialog, then the
// whole picture stretched over the whole printable area of a landscape page. The printer keeps
// the user's choice, with the orientation the dialog had, for the next job. Where no printer is
// installed the same page goes to a PDF file the user names instead, written whole or not at
// all (tell hears why not). False when the dialog is cancelled or the job cannot start.
bool printBitmap(QWidget* parent, const QImage& picture,
                 const std::function<void(const QString&)>& tell = {});
// The PDF file's dialog filter.
inline constexpr const char* kPdfFilter = "PDF File (*.pdf)";

// Blurs in a still what the privacy options ask for (the zones at picture `frame` of its
// recording, the faces and plates found in it). A picture that is not 32-bit becomes 32-bit
// first. Answers the number of regions blurred; `error`, when given, hears why asked-for
// detection did not run.
int blurStillPicture(QImage& picture, int frame, const PrivacyOptions& options,
                     std::string* error = nullptr);

// Seams for tests (and scripted use): a save dialog answering the chosen path ("" = cancel) and
// a print dialog that sets the printer up and answers whether to print. Each setter answers the
// hook it replaced; an empty hook restores the real dialog.
using SaveDialogHook = std::function<QString(QWidget* parent)>;
SaveDialogHook setSaveDialogHook(SaveDialogHook hook);
using PrintDialogHook = std::function<bool(QPrinter& printer)>;
PrintDialogHook setPrintDialogHook(PrintDialogHook hook);
// Whether a printer is installed, and the PDF file's dialog answering the chosen path ("" =
// cancel), for a machine without a printer.
using PrinterQuery = std::function<bool()>;
PrinterQuery setPrinterQuery(PrinterQuery query);
using PdfDialogHook = std::function<QString(QWidget* parent)>;
PdfDialogHook setPdfDialogHook(PdfDialogHook hook);

} // namespace kv::enhance
