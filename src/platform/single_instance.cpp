#include "single_instance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace {
const QByteArray kAck = QByteArrayLiteral("ok\n");
constexpr qint64 kMaxMessage = 64 * 1024; // a command line, not a file

QString userKey() {
#ifdef Q_OS_UNIX
    return QString::number(::getuid());
#else
    return qEnvironmentVariable("USERDOMAIN") + QLatin1Char('\\') + qEnvironmentVariable("USERNAME");
#endif
}

QString folderKey(const QString& settingsDir) {
    if (settingsDir.isEmpty()) {
        return QStringLiteral("native");
    }
    // The same folder reached by another spelling (a link, "..") is the same instance.
    const QFileInfo info(settingsDir);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}
} // namespace

SingleInstance::SingleInstance(const QString& settingsDir, QObject* parent) : QObject(parent) {
    const QString name = QStringLiteral("quillo-") + keyFor(settingsDir);
#ifdef Q_OS_UNIX
    // The per-user runtime folder (0700): no other user can reach or squat the socket.
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty()) {
        dir = QDir::tempPath();
    }
    m_serverName = dir + QLatin1Char('/') + name + QStringLiteral(".sock");
    m_lockPath = dir + QLatin1Char('/') + name + QStringLiteral(".lock");
#else
    m_serverName = name;
    m_lockPath = QDir::tempPath() + QLatin1Char('/') + name + QStringLiteral(".lock");
#endif
}

SingleInstance::~SingleInstance() {
    if (!m_thread.isRunning()) {
        return;
    }
    QMetaObject::invokeMethod(
        m_home.get(), [this] { m_server.reset(); }, Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
}

QString SingleInstance::keyFor(const QString& settingsDir) {
    const QByteArray text = (userKey() + QLatin1Char('\n') + folderKey(settingsDir)).toUtf8();
    return QString::fromLatin1(QCryptographicHash::hash(text, QCryptographicHash::Sha256).toHex().left(16));
}

bool SingleInstance::isListening() const {
    return m_listening;
}

SingleInstance::Role SingleInstance::claim(const QStringList& args, int timeoutMs) {
    m_lock = std::make_unique<QLockFile>(m_lockPath);
    // Stale only when its owner process is gone: a long-running first start is never stale.
    m_lock->setStaleLockTime(0);
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        if (m_lock->tryLock(0)) {
            listen();
            return Role::Primary;
        }
        if (m_lock->error() != QLockFile::LockFailedError) {
            // The lock cannot be made at all (no runtime folder): nothing to hand over to.
            qWarning("single instance: cannot lock %s", qUtf8Printable(m_lockPath));
            return Role::Primary;
        }
        const int left = int(timeoutMs - clock.elapsed());
        if (left <= 0) {
            return Role::Unanswered;
        }
        // The owner may have just taken the lock and not yet listen; try until the time is up.
        if (sendArgs(m_serverName, args, qMin(left, 1000))) {
            return Role::HandedOver;
        }
        QThread::msleep(50);
    }
}

bool SingleInstance::listen() {
    m_thread.setObjectName(QStringLiteral("single instance"));
    m_thread.start();
    m_home = std::make_unique<QObject>();
    m_home->moveToThread(&m_thread);
    QMetaObject::invokeMethod(
        m_home.get(), [this] { m_listening = listenOnThread(); }, Qt::BlockingQueuedConnection);
    return m_listening;
}

bool SingleInstance::listenOnThread() {
    // We hold the lock, so a socket already there was left by a run that crashed.
    QLocalServer::removeServer(m_serverName);
    m_server = std::make_unique<QLocalServer>();
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(m_serverName)) {
        qWarning("single instance: cannot listen on %s: %s", qUtf8Printable(m_serverName),
                 qUtf8Printable(m_server->errorString()));
        return false;
    }
    QLocalServer* server = m_server.get();
    connect(server, &QLocalServer::newConnection, server, [this, server] {
        while (QLocalSocket* socket = server->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, socket, [this, socket] {
                if (!socket->canReadLine()) {
                    if (socket->bytesAvailable() > kMaxMessage) {
                        socket->abort();
                    }
                    return;
                }
                const QJsonDocument doc = QJsonDocument::fromJson(socket->readLine(kMaxMessage));
                QStringList received;
                for (const QJsonValue& v : doc.array()) {
                    received.append(v.toString());
                }
                // Answered at once; the program acts on it when its own thread is free.
                socket->write(kAck);
                socket->flush();
                socket->disconnectFromServer();
                QMetaObject::invokeMethod(
                    this, [this, received] { Q_EMIT activated(received); }, Qt::QueuedConnection);
            });
        }
    });
    return true;
}

bool SingleInstance::sendArgs(const QString& serverName, const QStringList& args, int timeoutMs) {
    QLocalSocket socket;
    socket.connectToServer(serverName);
    if (!socket.waitForConnected(timeoutMs)) {
        return false;
    }
    QByteArray message = QJsonDocument(QJsonArray::fromStringList(args)).toJson(QJsonDocument::Compact);
    message.append('\n');
    socket.write(message);
    if (!socket.waitForBytesWritten(timeoutMs)) {
        return false;
    }
    QByteArray answer;
    while (!answer.endsWith('\n')) {
        // The first start closes right after its answer, which may already be buffered.
        const bool more = socket.waitForReadyRead(timeoutMs);
        answer += socket.readAll();
        if (!more) {
            break;
        }
    }
    return answer == kAck;
}
