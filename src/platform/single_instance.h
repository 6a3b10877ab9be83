#pragma once

#include <QLockFile>
#include <QObject>
#include <QStringList>
#include <QThread>

#include <memory>

class QLocalServer;

// One running program per user and preferences folder. The first start holds a lock file and
// listens on a local socket; a later start with the same folder hands its arguments over that
// socket and exits. The lock (owner checked by process id, never by age) says who is first, so
// a socket left by a crashed run is removed and taken over instead of blocking every start.
// The first start answers from a thread of its own: its interface thread can be busy for
// seconds (the window loading on a slow or loaded machine), and a later start waits only so
// long before it says the program does not answer. activated() comes on the object's thread.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    // settingsDir: the folder the preferences live in ("" for the native per-user store).
    explicit SingleInstance(const QString& settingsDir, QObject* parent = nullptr);
    ~SingleInstance() override;

    enum class Role {
        Primary,    // this process runs the program and listens
        HandedOver, // another process runs it and took our arguments: exit
        Unanswered  // another process holds the folder but did not answer in time: exit
    };
    // Decides and, for a later start, hands args over, waiting at most timeoutMs for a
    // running first start to answer.
    Role claim(const QStringList& args, int timeoutMs = 5000);
    bool isListening() const;

    // The name the local socket listens under (a path on Unix, a pipe name on Windows).
    QString serverName() const { return m_serverName; }
    QString lockPath() const { return m_lockPath; }

    // The key both starts derive for a folder: the user and the folder, hashed.
    static QString keyFor(const QString& settingsDir);

Q_SIGNALS:
    // A later start's arguments (without the program name).
    void activated(const QStringList& args);

private:
    bool listen();
    bool listenOnThread();
    static bool sendArgs(const QString& serverName, const QStringList& args, int timeoutMs);

    QString m_serverName;
    QString m_lockPath;
    std::unique_ptr<QLockFile> m_lock;
    QThread m_thread;
    std::unique_ptr<QObject> m_home; // lives on m_thread: where the server is made, used and closed
    std::unique_ptr<QLocalServer> m_server;
    bool m_listening = false;
};
