#pragma once

// Real parts for the relay's tests: a redis-server and quillo-relay processes on free loopback
// ports, WebSocket clients, and plain HTTP calls.
#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QString>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QWebSocket>

#include <memory>

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

namespace relaytest {

inline quint16 freePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// The secret every instance of a test shares; at least 32 characters.
inline const QString kSecret = QStringLiteral("test-secret-0123456789abcdef-0123456789");

class RedisProcess {
public:
    ~RedisProcess() { stop(); }
    static QString binary() { return QStandardPaths::findExecutable(QStringLiteral("redis-server")); }
    // Persistent as production runs it (append-only file, written through before each answer),
    // so a restart on the same port keeps what it acknowledged.
    bool start() {
        if (!m_port)
            m_port = freePort();
        m_process.setProgram(binary());
        m_process.setArguments(QStringList{QStringLiteral("--port"), QString::number(m_port),
                                           QStringLiteral("--bind"), QStringLiteral("127.0.0.1"),
                                           QStringLiteral("--save"), QString(),
                                           QStringLiteral("--appendonly"), QStringLiteral("yes"),
                                           QStringLiteral("--appendfsync"), QStringLiteral("always"),
                                           QStringLiteral("--dir"), m_dir.path()} +
                               m_extra);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start();
        if (!m_process.waitForStarted(5000))
            return false;
        // Ready once it accepts connections.
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 5000) {
            QTcpSocket s;
            s.connectToHost(QHostAddress::LocalHost, m_port);
            if (s.waitForConnected(200))
                return true;
            QTest::qWait(50);
        }
        return false;
    }
    void stop() {
        if (m_process.state() != QProcess::NotRunning) {
            pause(false);
            m_process.terminate();
            m_process.waitForFinished(3000);
        }
    }
    bool restart() {
        stop();
        return start();
    }
    // Arguments added to the command line of the next start (e.g. --requirepass).
    void setExtraArguments(const QStringList& extra) { m_extra = extra; }
    // SIGKILL: gone at once, no chance to write anything more.
    void killHard() {
        pause(false);
        m_process.kill();
        m_process.waitForFinished(3000);
    }
    // SIGSTOP / SIGCONT: a Redis that holds its connections and answers nothing.
    void pause(bool paused) { ::kill(pid_t(m_process.processId()), paused ? SIGSTOP : SIGCONT); }
    quint16 port() const { return m_port; }

private:
    QProcess m_process;
    QTemporaryDir m_dir;
    QStringList m_extra;
    quint16 m_port = 0;
};

class RelayProcess {
public:
    RelayProcess() {
        QObject::connect(&m_process, &QProcess::readyReadStandardError,
                         [this] { m_log += m_process.readAllStandardError(); });
    }
    ~RelayProcess() { kill(); }

    // `settings`: QUILLO_RELAY_<KEY> values over the defaults below.
    bool start(const QString& binary, quint16 port, const QMap<QString, QString>& settings) {
        m_port = port;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QUILLO_RELAY_LISTEN"), QStringLiteral("127.0.0.1:%1").arg(port));
        env.insert(QStringLiteral("QUILLO_RELAY_SECRET"), kSecret);
        for (auto it = settings.begin(); it != settings.end(); ++it)
            env.insert(QStringLiteral("QUILLO_RELAY_") + it.key().toUpper(), it.value());
        m_process.setProcessEnvironment(env);
        m_process.setProgram(binary);
        m_out.clear(); // a restart on the same port waits for its own line
        m_process.start();
        if (!m_process.waitForStarted(5000))
            return false;
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 5000 && !m_out.contains("listening on port")) {
            if (m_process.state() == QProcess::NotRunning)
                return false;
            m_process.waitForReadyRead(50);
            m_out += m_process.readAllStandardOutput();
            QTest::qWait(1);
        }
        return m_out.contains("listening on port");
    }
    // SIGTERM: the relay's graceful shutdown.
    void terminate() { m_process.terminate(); }
    bool waitStopped(int ms) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms && m_process.state() != QProcess::NotRunning)
            QTest::qWait(20);
        m_log += m_process.readAllStandardError();
        return m_process.state() == QProcess::NotRunning;
    }
    void kill() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(3000);
        }
    }
    int exitCode() const { return m_process.exitCode(); }
    qint64 pid() const { return m_process.processId(); }
    quint16 port() const { return m_port; }
    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }
    QString wsUrl() const { return QStringLiteral("ws://127.0.0.1:%1/ws").arg(m_port); }
    QByteArray log() {
        m_log += m_process.readAllStandardError();
        return m_log;
    }

private:
    QProcess m_process;
    quint16 m_port = 0;
    QByteArray m_out;
    QByteArray m_log;
};

struct HttpResult {
    int status = 0;
    QByteArray body;
};

inline HttpResult http(QNetworkAccessManager& net, const QByteArray& method, const QString& url,
                       const QByteArray& body = {}, const QByteArray& contentType = "application/json") {
    QNetworkRequest request{QUrl(url)};
    if (!body.isEmpty() || method == "POST")
        request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
    request.setTransferTimeout(10000);
    QNetworkReply* reply = net.sendCustomRequest(request, method, body);
    QSignalSpy done(reply, &QNetworkReply::finished);
    done.wait(15000);
    HttpResult r{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll()};
    reply->deleteLater();
    return r;
}

// A desktop's channel: the frames it received, decoded.
class Client {
public:
    Client() {
        QObject::connect(&m_socket, &QWebSocket::textMessageReceived, [this](const QString& text) {
            m_frames.append(QJsonDocument::fromJson(text.toUtf8()).object());
        });
        QObject::connect(&m_socket, &QWebSocket::disconnected, [this] {
            m_closeCode = int(m_socket.closeCode());
            m_disconnected = true;
        });
    }
    bool open(const QString& url) {
        m_disconnected = false;
        QSignalSpy connected(&m_socket, &QWebSocket::connected);
        m_socket.open(QUrl(url));
        return connected.wait(5000) || m_socket.state() == QAbstractSocket::ConnectedState;
    }
    void send(const QJsonObject& frame) {
        m_socket.sendTextMessage(QString::fromUtf8(QJsonDocument(frame).toJson(QJsonDocument::Compact)));
    }
    void subscribe(const QString& accountId, const QString& token, const QString& lastEventId = {}) {
        QJsonObject data{{"account_id", accountId}, {"access_token", token}};
        if (!lastEventId.isEmpty())
            data.insert("last_event_id", lastEventId);
        send({{"type", "subscribe"}, {"event", "account_messages"}, {"data", data}});
    }
    // Waits for the next frame of a type (any earlier frames stay); an empty object on time-out.
    QJsonObject waitFor(const QString& type, int ms = 5000) {
        QElapsedTimer t;
        t.start();
        do {
            for (qsizetype i = m_seen; i < m_frames.size(); ++i) {
                if (m_frames[i].value("type").toString() == type) {
                    m_seen = i + 1;
                    return m_frames[i];
                }
            }
            QTest::qWait(5);
        } while (t.elapsed() < ms);
        return {};
    }
    QList<QJsonObject> frames() const { return m_frames; }
    qsizetype framesOf(const QString& type) const {
        return std::count_if(m_frames.begin(), m_frames.end(),
                             [&](const QJsonObject& f) { return f.value("type").toString() == type; });
    }
    bool disconnected() const { return m_disconnected; }
    int closeCode() const { return m_closeCode; }
    QWebSocket& socket() { return m_socket; }

private:
    QWebSocket m_socket;
    QList<QJsonObject> m_frames;
    qsizetype m_seen = 0;
    bool m_disconnected = false;
    int m_closeCode = -1;
};

// Commands to Redis over its own protocol, pipelined; gives how many were answered without an
// error (bulk, integer or status replies; no arrays).
inline int redisPipeline(quint16 port, const QList<QByteArrayList>& commands) {
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, port);
    if (!s.waitForConnected(2000))
        return -1;
    QByteArray out;
    for (const QByteArrayList& args : commands) {
        out += "*" + QByteArray::number(args.size()) + "\r\n";
        for (const QByteArray& a : args)
            out += "$" + QByteArray::number(a.size()) + "\r\n" + a + "\r\n";
    }
    s.write(out);
    QByteArray in;
    int answered = 0, ok = 0;
    qsizetype at = 0;
    QElapsedTimer t;
    t.start();
    while (answered < commands.size() && t.elapsed() < 10000) {
        const qsizetype eol = in.indexOf("\r\n", at);
        if (eol < 0) {
            s.waitForReadyRead(100);
            in += s.readAll();
            continue;
        }
        const char kind = in[at];
        qsizetype next = eol + 2;
        if (kind == '$') {
            const int length = in.mid(at + 1, eol - at - 1).toInt();
            if (length >= 0)
                next += length + 2;
            if (in.size() < next) {
                s.waitForReadyRead(100);
                in += s.readAll();
                continue;
            }
        }
        ++answered;
        ok += kind != '-' ? 1 : 0;
        at = next;
    }
    return ok;
}

// One command to Redis (or a sentinel); gives the reply as read until it holds `until` or the
// time is up (INFO and the like are read as text).
inline QByteArray redisAsk(quint16 port, const QByteArrayList& args, const QByteArray& until, int ms = 2000) {
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, port);
    if (!s.waitForConnected(1000))
        return {};
    QByteArray out = "*" + QByteArray::number(args.size()) + "\r\n";
    for (const QByteArray& a : args)
        out += "$" + QByteArray::number(a.size()) + "\r\n" + a + "\r\n";
    s.write(out);
    QByteArray in;
    QElapsedTimer t;
    t.start();
    while (!in.contains(until) && t.elapsed() < ms) {
        s.waitForReadyRead(50);
        in += s.readAll();
    }
    return in;
}

// A Redis Sentinel (the redis-server binary in sentinel mode) watching the primary `name` at
// `primaryPort`: a failover once a quorum of two has not heard from it for a second.
class SentinelProcess {
public:
    ~SentinelProcess() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(3000);
        }
    }
    bool start(const QString& name, quint16 primaryPort) {
        m_port = freePort();
        QFile conf(m_dir.filePath(QStringLiteral("sentinel.conf")));
        if (!conf.open(QIODevice::WriteOnly))
            return false;
        conf.write(QStringLiteral("port %1\nbind 127.0.0.1\ndir %2\n"
                                  "sentinel monitor %3 127.0.0.1 %4 2\n"
                                  "sentinel down-after-milliseconds %3 1000\n"
                                  "sentinel failover-timeout %3 5000\n")
                       .arg(m_port)
                       .arg(m_dir.path(), name)
                       .arg(primaryPort)
                       .toUtf8());
        conf.close();
        m_process.setProgram(RedisProcess::binary());
        m_process.setArguments({conf.fileName(), QStringLiteral("--sentinel")});
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.setStandardOutputFile(QProcess::nullDevice());
        m_process.start();
        if (!m_process.waitForStarted(5000))
            return false;
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 5000) {
            if (redisAsk(m_port, {"PING"}, "PONG", 200).contains("PONG"))
                return true;
            QTest::qWait(50);
        }
        return false;
    }
    quint16 port() const { return m_port; }

private:
    QProcess m_process;
    QTemporaryDir m_dir;
    quint16 m_port = 0;
};

// A desktop that subscribes and then stops reading: a plain socket with a small receive buffer,
// so what the relay writes piles up on the relay's side.
class StalledReader {
public:
    ~StalledReader() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool connect(quint16 port) {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        int small = 4096;
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(m_fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0)
            return false;
        const QByteArray upgrade = "GET /ws HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n"
                                   "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                                   "Sec-WebSocket-Version: 13\r\n\r\n";
        return writeAll(upgrade) && readUntil("\r\n\r\n").startsWith("HTTP/1.1 101");
    }
    // A masked text frame, as a client sends it.
    bool sendText(const QByteArray& payload) {
        QByteArray frame;
        frame += char(0x81);
        if (payload.size() < 126) {
            frame += char(0x80 | payload.size());
        } else {
            frame += char(0x80 | 126);
            frame += char((payload.size() >> 8) & 0xff);
            frame += char(payload.size() & 0xff);
        }
        const char mask[4] = {0x12, 0x34, 0x56, 0x78};
        frame.append(mask, 4);
        for (qsizetype i = 0; i < payload.size(); ++i)
            frame += char(payload[i] ^ mask[i % 4]);
        return writeAll(frame);
    }
    // Reads (while it still reads) until `marker` has come. The test's own servers (the sandbox)
    // keep answering meanwhile.
    QByteArray readUntil(const QByteArray& marker, int ms = 5000) {
        QByteArray in;
        QElapsedTimer t;
        t.start();
        while (!in.contains(marker) && t.elapsed() < ms) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, 5) > 0) {
                char buf[1024];
                const ssize_t n = ::recv(m_fd, buf, sizeof buf, 0);
                if (n <= 0)
                    break;
                in.append(buf, n);
            }
        }
        return in;
    }
    // The relay has cut the connection (reset or closed), without this side reading anything.
    bool cutOff() {
        pollfd p{m_fd, POLLRDHUP, 0};
        return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLERR | POLLHUP | POLLRDHUP));
    }

private:
    bool writeAll(const QByteArray& bytes) {
        return ::send(m_fd, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL) == bytes.size();
    }
    int m_fd = -1;
};

} // namespace relaytest
