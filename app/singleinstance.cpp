// Single-instance hand-over over a local socket: the later start sends its paths as bytes, the
// first answers one byte once it has them all.
//
// The message, big-endian words: magic, body length, then the body: path count, and for each
// path its length and bytes. Anyone of this user may connect, so every length is checked
// against what is left and against the limits before it is used.
#include "app/singleinstance.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QtEndian>

#include <memory>
#include <optional>

#include <sys/stat.h>
#include <unistd.h>

namespace kv::app {

namespace {
constexpr char kAck = 'K';
constexpr quint32 kMagic = 0x4B564932; // "KVI2"
constexpr qsizetype kHeaderBytes = 8;

void appendWord(QByteArray& out, quint32 v) {
    char word[4];
    qToBigEndian(v, word);
    out.append(word, 4);
}

quint32 wordAt(const QByteArray& in, qsizetype at) {
    return qFromBigEndian<quint32>(in.constData() + at);
}

// The whole message for paths; none when they cannot be carried.
std::optional<QByteArray> encodeMessage(const QByteArrayList& paths) {
    QByteArray body;
    appendWord(body, quint32(paths.size()));
    for (const QByteArray& path : paths) {
        if (path.size() > SingleInstance::kMaxPathBytes || path.contains('\0')) return std::nullopt;
        appendWord(body, quint32(path.size()));
        body += path;
        if (body.size() > SingleInstance::kMaxMessageBytes) return std::nullopt;
    }
    QByteArray message;
    appendWord(message, kMagic);
    appendWord(message, quint32(body.size()));
    return message + body;
}

// The paths of a whole body; none when it is not one.
std::optional<QByteArrayList> decodeBody(const QByteArray& body) {
    if (body.size() < 4) return std::nullopt;
    const quint32 count = wordAt(body, 0);
    qsizetype at = 4;
    QByteArrayList paths; // not reserved by count: it is the peer's word
    for (quint32 i = 0; i < count; ++i) {
        if (body.size() - at < 4) return std::nullopt;
        const quint32 length = wordAt(body, at);
        at += 4;
        if (length > quint32(SingleInstance::kMaxPathBytes) || body.size() - at < qsizetype(length))
            return std::nullopt;
        QByteArray path = body.mid(at, qsizetype(length));
        if (path.contains('\0')) return std::nullopt; // would name another file
        paths << path;
        at += qsizetype(length);
    }
    if (at != body.size()) return std::nullopt;
    return paths;
}
} // namespace

SingleInstance::SingleInstance(QString name, QObject* parent)
    : QObject(parent), name_(std::move(name)) {}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::defaultName() {
    return QStringLiteral("6taxbeldius5v69e7gremzgozu-%1").arg(uint(getuid()));
}

namespace {
// A folder of ours that no one else may enter or write to (not a link to one).
bool isPrivateFolder(const QByteArray& path) {
    struct stat st {};
    return !path.isEmpty() && path.startsWith('/') && ::lstat(path.constData(), &st) == 0 &&
           S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 077) == 0;
}

QString privateFolder() {
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (isPrivateFolder(runtime)) return QFile::decodeName(runtime);
    const QByteArray own = QFile::encodeName(
        QDir::tempPath() + QStringLiteral("/korvane-viewer-%1").arg(uint(::getuid())));
    ::mkdir(own.constData(), 0700); // an existing one is checked like any other
    return isPrivateFolder(own) ? QFile::decodeName(own) : QString();
}
} // namespace

QString SingleInstance::socketPath(const QString& name) {
    if (name.contains(QLatin1Char('/'))) return name;
    const QString folder = privateFolder();
    return folder.isEmpty() ? QString() : folder + QLatin1Char('/') + name;
}

bool SingleInstance::handOver(const QByteArrayList& paths, int timeoutMs) {
    const QString path = socketPath(name_);
    if (path.isEmpty()) return false;
    const std::optional<QByteArray> message = encodeMessage(paths);
    if (!message) return false;
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(timeoutMs)) return false;
    socket.write(*message);
    if (!socket.waitForBytesWritten(timeoutMs)) return false;
    while (socket.bytesAvailable() < 1) {
        if (!socket.waitForReadyRead(timeoutMs)) return false;
    }
    char answer = 0;
    return socket.getChar(&answer) && answer == kAck;
}

bool SingleInstance::listen() {
    if (server_ && server_->isListening()) return true;
    delete server_;
    server_ = new QLocalServer(this);
    // Only this user may connect.
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    const QString path = socketPath(name_);
    if (path.isEmpty()) return false;
    if (!server_->listen(path)) {
        // A stale socket of a crashed instance: nobody answers on it, so it may go.
        QLocalSocket probe;
        probe.connectToServer(path);
        if (probe.waitForConnected(500)) return false;
        QLocalServer::removeServer(path);
        if (!server_->listen(path)) return false;
    }
    connect(server_, &QLocalServer::newConnection, this, &SingleInstance::onConnection);
    return true;
}

bool SingleInstance::isListening() const {
    return server_ && server_->isListening();
}

void SingleInstance::onConnection() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        auto received = std::make_shared<QByteArray>();
        auto done = std::make_shared<bool>(false);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket, received, done] {
            if (*done) {
                socket->readAll();
                return;
            }
            // Never more than one whole message and a byte: a longer one is refused anyway.
            *received += socket->read(kHeaderBytes + kMaxMessageBytes + 1 - received->size());
            if (received->size() < kHeaderBytes) return;
            const quint32 length = wordAt(*received, 4);
            const bool fits = wordAt(*received, 0) == kMagic && length <= quint32(kMaxMessageBytes);
            if (fits && received->size() < kHeaderBytes + qsizetype(length)) return; // the rest
            const std::optional<QByteArrayList> paths =
                fits && received->size() == kHeaderBytes + qsizetype(length)
                    ? decodeBody(received->mid(kHeaderBytes))
                    : std::nullopt;
            *done = true;
            received->clear();
            if (!paths) {
                socket->disconnectFromServer();
                return;
            }
            socket->putChar(kAck);
            socket->flush();
            // Opened from the event loop, not inside this socket's signal: opening may run a
            // loop of its own (a card's scan), in which the socket can go.
            QMetaObject::invokeMethod(
                this,
                [this, handed = *paths] {
                    if (handler_) handler_(handed);
                },
                Qt::QueuedConnection);
        });
    }
}

} // namespace kv::app
