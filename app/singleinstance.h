// One viewer per user: the first start listens on a local socket, a later start hands it its paths.
#pragma once

#include <QByteArrayList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace kv::app {

// The socket is named after the viewer's instance event and the user id, so every start of the
// same user finds the first one whatever its window is titled; it lives in a folder only the
// user can enter.
class SingleInstance : public QObject {
public:
    explicit SingleInstance(QString name = defaultName(), QObject* parent = nullptr);
    ~SingleInstance() override;

    // "6taxbeldius5v69e7gremzgozu-<uid>".
    static QString defaultName();
    const QString& name() const { return name_; }
    // Where the socket of name lives: the user's runtime folder ($XDG_RUNTIME_DIR) when it is
    // the user's own and closed to others, else the private folder "korvane-viewer-<uid>" in
    // the temporary folder (made with mode 0700). Another local user could otherwise take the
    // name first and receive the paths later starts hand over. Empty when neither folder is
    // private: this start then runs on its own. A name holding a '/' is a path already.
    static QString socketPath(const QString& name);

    // Gives paths (possibly none; the file system's bytes, each at most kMaxPathBytes) to a
    // running first instance; true when it took them, in which case this start should end.
    // False when no instance answers within timeoutMs, or the paths cannot be carried.
    bool handOver(const QByteArrayList& paths, int timeoutMs = 3000);

    // What one hand-over may carry; a message beyond it is not from a viewer and is refused.
    static constexpr int kMaxPathBytes = 4096;
    static constexpr int kMaxMessageBytes = 16 << 20;

    // What the first instance grants the connections on its socket. Anyone of this user may
    // connect, so each bound stops one way of wearing the viewer down.
    struct Limits {
        int connections = 4; // open at once; a connection beyond them is closed at once
        // Held from all open connections together; the connection that would pass it is
        // dropped. One whole message of the greatest size still fits.
        qint64 bufferedBytes = kMaxMessageBytes + 16;
        // Time a connection has to deliver its whole message (idle or trickling) and take the
        // answer; then it is dropped.
        int timeoutMs = 1500;
    };
    // Takes effect for connections accepted from then on.
    void setLimits(const Limits& limits) { limits_ = limits; }
    const Limits& limits() const { return limits_; }

    // Becomes the first instance: listens for later starts. A socket left behind by a crashed
    // instance is removed first. False when the socket cannot be made. The listener outlives a
    // lack of file descriptors: it drops the connection it cannot take, pauses and listens on.
    bool listen();
    bool isListening() const;

    // Called on the GUI thread with the paths of each later start.
    void setHandler(std::function<void(const QByteArrayList&)> handler) {
        handler_ = std::move(handler);
    }

    // The hand-over message of paths; none when they cannot be carried.
    static std::optional<QByteArray> encodeMessage(const QByteArrayList& paths);
    // The paths of one whole message; none when it is not exactly one message within the
    // limits.
    static std::optional<QByteArrayList> decodeMessage(const QByteArray& message);

    class Listener;
    class Connection;

private:
    void onAccepted(int fd);
    void readFrom(Connection* connection);
    void onDone(Connection* connection);

    QString name_;
    Limits limits_;
    std::unique_ptr<Listener> listener_;
    int open_ = 0;        // connections open now
    qint64 buffered_ = 0; // bytes their unfinished messages hold
    std::function<void(const QByteArrayList&)> handler_;
};

} // namespace kv::app
