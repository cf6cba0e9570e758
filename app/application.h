// The application object: single instance, language file, main frame.
#pragma once

#include "app/childview.h"

#include <QByteArrayList>
#include <QString>

#include <memory>

namespace kv::app {

class CMainFrame;
class SingleInstance;

struct StartOptions {
    QByteArrayList paths;       // folders and files to open, as if dropped: absolute, as bytes
    QString instanceName;       // empty: SingleInstance::defaultName()
    bool singleInstance = true; // false: neither hand over to nor listen for other starts
    QString languageFile;       // empty: beside the program
    ViewOptions view;
};

class CKorvaViewerApp {
public:
    // Sets the C runtime locale to the user's default and reads the display values.
    CKorvaViewerApp();
    ~CKorvaViewerApp();

    enum class Start {
        Running,    // the frame is shown; run the event loop
        HandedOver, // a first instance took the paths; exit with success
        Failed,     // start-up ended (the message box has been shown); exit with failure
    };
    Start initInstance(const StartOptions& options);

    CMainFrame* frame() const { return frame_.get(); }
    SingleInstance* instance() const { return instance_.get(); }

private:
    void takeHandOver(const QByteArrayList& paths);

    std::unique_ptr<SingleInstance> instance_;
    std::unique_ptr<CMainFrame> frame_;
};

} // namespace kv::app
