// One viewer per user: the first start listens on a local socket, a later start hands it its paths.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class QLocalServer;

namespace kv::app {

// The socket is named after the viewer's instance event and the user id, so every start of the
// same user finds the first one whatever its window is titled.
class SingleInstance : public QObject {
public:
    explicit SingleInstance(QString name = defaultName(), QObject* parent = nullptr);
    ~SingleInstance() override;

    // "6taxbeldius5v69e7gremzgozu-<uid>".
    static QString defaultName();
    const QString& name() const { return name_; }

    // Gives paths (possibly none) to a running first instance; true when it took them, in which
    // case this start should end. False when no instance answers within timeoutMs.
    bool handOver(const QStringList& paths, int timeoutMs = 3000);

    // Becomes the first instance: listens for later starts. A socket left behind by a crashed
    // instance is removed first. False when the socket cannot be made.
    bool listen();
    bool isListening() const;

    // Called on the GUI thread with the paths of each later start.
    void setHandler(std::function<void(const QStringList&)> handler) {
        handler_ = std::move(handler);
    }

private:
    void onConnection();

    QString name_;
    QLocalServer* server_ = nullptr;
    std::function<void(const QStringList&)> handler_;
};

} // namespace kv::app
