#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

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
    // "quillo-accounts.key" beside the preferences file. Each setter forgets the key found so far.
    void setKeyringEnabled(bool enabled);
    void setKeyringEntry(QString service, QString entry);
    void setKeyFilePath(QString path);
    QString keyFilePath() const;

    Mechanism mechanism() const { return m_mechanism; }

Q_SIGNALS:
    // Internal: wakes callers that waited while another one was looking for the key.
    void keyLookupDone();

private:
    QCoro::Task<> ensureKey();
    QCoro::Task<> lookUpKey();
    QByteArray open(const QByteArray& sealed) const;

    bool m_keyringEnabled = true;
    QString m_service = QStringLiteral("Quillo Desktop");
    QString m_entry = QStringLiteral("accounts-protection-key");
    QString m_keyFilePath;
    QByteArray m_key;
    Mechanism m_mechanism = Mechanism::Undecided;
    bool m_lookingUp = false;
};
