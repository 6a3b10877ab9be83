#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

// Per-user protection for values kept in the preferences store, so that only the same
// user on the same machine can read them back.
//
// Stored text (QSettings-safe, ASCII):
//   "qp1:"  + base64(nonce[24] | secretbox(plain))  libsodium XSalsa20-Poly1305 with a
//           32-byte key from the OS keyring, or from a 0600 key file where no keyring
//           answers; a fresh random nonce per value.
//   "qpw1:" + base64(DPAPI blob)                    Windows, current-user scope.
// Anything else is taken as plain text stored before protection existed.
//
// The key is looked up (and created if absent) once per instance, at first use; the console
// says once which protection is in use. A value that cannot be opened is an Exception.
// The program's own data folder (not the preferences' folder, so keys are not in their
// backups), named for the program whatever the running executable is called.
QString dataFolder();

class DataProtection : public QObject {
    Q_OBJECT
public:
    enum class Mechanism { Undecided, WindowsDpapi, Keyring, KeyFile };

    // Tests make their own instances to play a second run of the program.
    DataProtection();
    static DataProtection& instance();

    QCoro::Task<QString> protect(QByteArray plain);
    // Plain text comes back as its UTF-8 bytes; a protected value is opened or throws.
    QCoro::Task<QByteArray> unprotect(QString stored);
    static bool looksProtected(const QString& stored);

    // Defaults: the keyring on, entry "Quillo Desktop"/"accounts-protection-key", key file
    // "quillo-accounts.key" in the program's data folder (folder 0700, file 0600): directly in
    // it for the native store, under "keys/<id>/" for a settings folder given on the command
    // line. Each setter forgets the key found so far.
    void setKeyringEnabled(bool enabled);
    bool keyringEnabled() const { return m_keyringEnabled; }
    void setKeyringEntry(QString service, QString entry);
    void setKeyFilePath(QString path);
    // Empty while a settings folder has no key of its own yet.
    QString keyFilePath() const;
    // Where earlier versions kept the key file: beside the preferences file.
    static QString formerKeyFilePath();

    // Removes key-file temporaries a cut-short run left (older than a minute). Gives their names.
    QStringList removeLeftovers() const;

    Mechanism mechanism() const { return m_mechanism; }

Q_SIGNALS:
    // Internal: wakes callers that waited while another one was looking for the key.
    void keyLookupDone();

private:
    QCoro::Task<> ensureKey();
    QCoro::Task<> lookUpKey();
    QString settleKeyFile();
    QByteArray open(const QByteArray& sealed) const;

    bool m_keyringEnabled = true;
    QString m_service = QStringLiteral("Quillo Desktop");
    QString m_entry = QStringLiteral("accounts-protection-key");
    QString m_keyFilePath;
    QByteArray m_key;
    Mechanism m_mechanism = Mechanism::Undecided;
    bool m_lookingUp = false;
};
