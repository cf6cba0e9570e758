// Single-instance hand-over over a local socket: the later start sends a QStringList, the first
// answers one byte once it has the whole list.
#include "app/singleinstance.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>

#include <sys/stat.h>
#include <unistd.h>

namespace kv::app {

namespace {
constexpr char kAck = 'K';
constexpr quint32 kMagic = 0x4B564931; // "KVI1"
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

bool SingleInstance::handOver(const QStringList& paths, int timeoutMs) {
    const QString path = socketPath(name_);
    if (path.isEmpty()) return false;
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(timeoutMs)) return false;
    QByteArray block;
    {
        QDataStream out(&block, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_6_4);
        out << kMagic << paths;
    }
    socket.write(block);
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
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            QDataStream in(socket);
            in.setVersion(QDataStream::Qt_6_4);
            in.startTransaction();
            quint32 magic = 0;
            QStringList paths;
            in >> magic >> paths;
            if (!in.commitTransaction()) return; // wait for the rest
            if (magic != kMagic) {
                socket->disconnectFromServer();
                return;
            }
            socket->putChar(kAck);
            socket->flush();
            if (handler_) handler_(paths);
        });
    }
}

} // namespace kv::app
