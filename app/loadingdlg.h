// The small dialog the main view shows while it starts or opens a card.
#pragma once

#include "platform/messages.h"

#include <QDialog>

class QLabel;

namespace kv::app {

class LoadingMsgDlg : public QDialog, public platform::MessageTarget {
public:
    static constexpr int kStatusId = 1020;
    static constexpr int kVersionId = 1021;

    explicit LoadingMsgDlg(QWidget* parent = nullptr);
    ~LoadingMsgDlg() override;

    QString statusText() const;
    QString versionText() const;

    // msg::LoadingText (platform::sendLoadingText) sets the status line.
    platform::LResult onMessage(unsigned message, platform::WParam wParam,
                                platform::LParam lParam) override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* status_;
    QLabel* version_;
};

} // namespace kv::app
