// Single-instance hand-over over a local socket: the later start sends its paths as bytes, the
// first answers one byte once it has them all.
//
// The message, big-endian words: magic, body length, then the body: path count, and for each
// path its length and bytes. Anyone of this user may connect, so every length is checked
// against what is left and against the limits before it is used.
#include "app/singleinstance.h"

#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QSocketNotifier>
#include <QtEndian>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace kv::app {

namespace {
constexpr char kAck = 'K';
constexpr quint32 kMagic = 0x4B564932; // "KVI2"
constexpr qsizetype kHeaderBytes = 8;
constexpr int kBacklog = 64; // connections the kernel holds before they are accepted

void appendWord(QByteArray& out, quint32 v) {
    char word[4];
    qToBigEndian(v, word);
    out.append(word, 4);
}

quint32 wordAt(const QByteArray& in, qsizetype at) {
    return qFromBigEndian<quint32>(in.constData() + at);
}

// The paths of a whole body; none when it is not one.
std::optional<QByteArrayList> decodeBody(QByteArrayView body) {
    if (body.size() < 4) return std::nullopt;
    const quint32 count = qFromBigEndian<quint32>(body.data());
    qsizetype at = 4;
    QByteArrayList paths; // not reserved by count: it is the peer's word
    for (quint32 i = 0; i < count; ++i) {
        if (body.size() - at < 4) return std::nullopt;
        const quint32 length = qFromBigEndian<quint32>(body.data() + at);
        at += 4;
        if (length > quint32(SingleInstance::kMaxPathBytes) || body.size() - at < qsizetype(length))
            return std::nullopt;
        const QByteArrayView path = body.sliced(at, qsizetype(length));
        if (path.contains('\0')) return std::nullopt; // would name another file
        paths << path.toByteArray();
        at += qsizetype(length);
    }
    if (at != body.size()) return std::nullopt;
    return paths;
}
} // namespace

std::optional<QByteArray> SingleInstance::encodeMessage(const QByteArrayList& paths) {
    QByteArray body;
    appendWord(body, quint32(paths.size()));
    for (const QByteArray& path : paths) {
        if (path.size() > kMaxPathBytes || path.contains('\0')) return std::nullopt;
        appendWord(body, quint32(path.size()));
        body += path;
        if (body.size() > kMaxMessageBytes) return std::nullopt;
    }
    QByteArray message;
    appendWord(message, kMagic);
    appendWord(message, quint32(body.size()));
    return message + body;
}

std::optional<QByteArrayList> SingleInstance::decodeMessage(const QByteArray& message) {
    if (message.size() < kHeaderBytes || wordAt(message, 0) != kMagic) return std::nullopt;
    const quint32 length = wordAt(message, 4);
    if (length > quint32(kMaxMessageBytes) || message.size() - kHeaderBytes != qsizetype(length))
        return std::nullopt;
    return decodeBody(QByteArrayView(message).sliced(kHeaderBytes));
}

SingleInstance::SingleInstance(QString name, QObject* parent)
    : QObject(parent), name_(std::move(name)) {}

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

// The listening socket, served from the event loop. Not a QLocalServer: that one closes itself,
// and removes the socket file, the first time an accept fails (as it does when the process is
// out of file descriptors), so the next start would run a second viewer.
class SingleInstance::Listener {
public:
    Listener(int fd, QString path, QObject* owner, std::function<void(int)> accepted)
        : fd_(fd), path_(std::move(path)), accepted_(std::move(accepted)),
          notifier_(fd, QSocketNotifier::Read) {
        struct stat st {};
        if (::stat(QFile::encodeName(path_).constData(), &st) == 0) file_ = {st.st_dev, st.st_ino};
        spare_ = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        QObject::connect(&notifier_, &QSocketNotifier::activated, owner, [this] { acceptAll(); });
        resume_.setSingleShot(true);
        resume_.setInterval(kPauseMs);
        QObject::connect(&resume_, &QTimer::timeout, owner, [this] {
            notifier_.setEnabled(true);
            acceptAll();
        });
    }
    ~Listener() {
        notifier_.setEnabled(false);
        ::close(fd_);
        if (spare_ >= 0) ::close(spare_);
        // The socket file goes only while it is still ours, not one a later instance made.
        struct stat st {};
        const QByteArray path = QFile::encodeName(path_);
        if (::stat(path.constData(), &st) == 0 && std::pair(st.st_dev, st.st_ino) == file_)
            ::unlink(path.constData());
    }

private:
    // Pause after running out of descriptors, before accepting again.
    static constexpr int kPauseMs = 100;

    void acceptAll() {
        for (;;) {
            const int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd >= 0) {
                accepted_(fd);
                continue;
            }
            if (errno == EINTR || errno == ECONNABORTED || errno == EPROTO) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) return;
            // Out of descriptors (or another passing failure): the waiting connection is taken
            // with the spare descriptor and closed, so its peer hears at once rather than hang,
            // and the listener rests a moment instead of waking on it without end.
            if (spare_ >= 0) {
                ::close(spare_);
                const int dropped = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
                if (dropped >= 0) ::close(dropped);
                spare_ = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
            }
            notifier_.setEnabled(false);
            resume_.start();
            return;
        }
    }

    const int fd_;
    const QString path_;
    std::pair<dev_t, ino_t> file_{};
    int spare_ = -1; // held for the moment descriptors run out
    std::function<void(int)> accepted_;
    QSocketNotifier notifier_;
    QTimer resume_;
};

// One accepted connection: its unfinished message, and the time it has left.
class SingleInstance::Connection : public QObject {
public:
    explicit Connection(QObject* parent) : QObject(parent) {
        // What the socket itself holds stays small; the message grows only in `received`,
        // where it is counted.
        socket.setReadBufferSize(kReadChunk);
        deadline.setSingleShot(true);
    }
    // The socket's last signals, sent as it closes, find no one.
    ~Connection() override { QObject::disconnect(&socket, nullptr, nullptr, nullptr); }
    static constexpr qint64 kReadChunk = 64 << 10;

    QLocalSocket socket;
    QTimer deadline;
    QByteArray received;
    bool done = false; // answered or refused: nothing more is read
};

// Connections go with their owner, as children; their sockets no longer call back.
SingleInstance::~SingleInstance() = default;

namespace {
// A listening socket bound to path, closed to other users; -1 with errno set when it cannot be.
int bindSocket(const QString& path) {
    const QByteArray bytes = QFile::encodeName(path);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (bytes.size() >= qsizetype(sizeof address.sun_path)) {
        errno = ENAMETOOLONG;
        return -1;
    }
    std::memcpy(address.sun_path, bytes.constData(), std::size_t(bytes.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return -1;
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::chmod(bytes.constData(), 0600) != 0 || ::listen(fd, kBacklog) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}
} // namespace

bool SingleInstance::listen() {
    if (listener_) return true;
    const QString path = socketPath(name_);
    if (path.isEmpty()) return false;
    int fd = bindSocket(path);
    if (fd < 0 && errno == EADDRINUSE) {
        // A stale socket of a crashed instance: nobody answers on it, so it may go.
        QLocalSocket probe;
        probe.connectToServer(path);
        if (probe.waitForConnected(500)) return false;
        ::unlink(QFile::encodeName(path).constData());
        fd = bindSocket(path);
    }
    if (fd < 0) return false;
    listener_ =
        std::make_unique<Listener>(fd, path, this, [this](int accepted) { onAccepted(accepted); });
    return true;
}

bool SingleInstance::isListening() const {
    return listener_ != nullptr;
}

void SingleInstance::onAccepted(int fd) {
    if (open_ >= limits_.connections) {
        ::close(fd); // busy: the peer hears its refusal at once
        return;
    }
    auto* c = new Connection(this);
    if (!c->socket.setSocketDescriptor(fd, QLocalSocket::ConnectedState, QIODevice::ReadWrite)) {
        ::close(fd);
        delete c;
        return;
    }
    ++open_;
    c->deadline.start(limits_.timeoutMs);
    connect(&c->deadline, &QTimer::timeout, this, [this, c] {
        onDone(c);
        c->socket.abort();
    });
    connect(&c->socket, &QLocalSocket::disconnected, this, [this, c] {
        onDone(c);
        --open_;
        c->deadline.stop();
        c->deleteLater();
    });
    connect(&c->socket, &QLocalSocket::readyRead, this, [this, c] { readFrom(c); });
}

void SingleInstance::readFrom(Connection* c) {
    while (!c->done && c->socket.bytesAvailable() > 0) {
        // Never more than one whole message and a byte: a longer one is refused anyway.
        const qsizetype whole =
            c->received.size() < kHeaderBytes
                ? kHeaderBytes
                : kHeaderBytes + qsizetype(qMin(wordAt(c->received, 4), quint32(kMaxMessageBytes)));
        const qint64 take =
            qMin(qint64(whole + 1 - c->received.size()), c->socket.bytesAvailable());
        if (buffered_ + take > limits_.bufferedBytes) {
            onDone(c);
            c->socket.abort();
            return;
        }
        const QByteArray bytes = c->socket.read(take);
        c->received += bytes;
        buffered_ += bytes.size();
        if (c->received.size() < kHeaderBytes) continue;
        const quint32 length = wordAt(c->received, 4);
        const bool fits = wordAt(c->received, 0) == kMagic && length <= quint32(kMaxMessageBytes);
        if (fits && c->received.size() < kHeaderBytes + qsizetype(length)) continue; // the rest
        const std::optional<QByteArrayList> paths =
            fits ? decodeMessage(c->received) : std::nullopt;
        onDone(c);
        if (!paths) {
            c->socket.abort();
            return;
        }
        c->socket.putChar(kAck);
        c->socket.disconnectFromServer(); // once the answer is written
        // Opened from the event loop, not inside this socket's signal: opening may run a loop
        // of its own (a card's scan), in which the socket can go.
        QMetaObject::invokeMethod(
            this,
            [this, handed = *paths] {
                if (handler_) handler_(handed);
            },
            Qt::QueuedConnection);
    }
}

// The connection's message is finished with: its bytes are no longer held.
void SingleInstance::onDone(Connection* c) {
    if (c->done) return;
    c->done = true;
    buffered_ -= c->received.size();
    c->received = QByteArray();
}

} // namespace kv::app
