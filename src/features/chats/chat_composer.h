#pragma once

#include "core/avito/messenger_types.h"
#include "core/avito/transfer.h"
#include "features/chats/message_list_model.h"
#include "services/outbox.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QUrl>
#include <QVariantList>

#include <qcoro/qcorotask.h>

#include <optional>

// What the seller writes in one conversation and how it goes out: the input and its draft,
// quick replies, pictures waiting in the preview, and the sends themselves (text, pictures,
// retries, uploads). Each send is one request per press; an answer without a clear outcome
// leaves the bubble unknown and the conversation reads its history back before anything is
// sent again.
class ChatComposer : public QObject {
    Q_OBJECT
public:
    // What the composer needs of the conversation it writes into.
    class Host {
    public:
        virtual QString clientId() const = 0;
        virtual QString chatId() const = 0;
        // The account holder's user id once known ("" until then).
        virtual QString ownUserId() const = 0;
        virtual const avito::ChatObject* chat() const = 0;
        // Bubbles were added or removed.
        virtual void bubblesChanged() = 0;
        // Reads the history again, which settles sends of unknown outcome.
        virtual QCoro::Task<> readBack() = 0;
        // An own message went: its read mark is worth watching for.
        virtual void watchReadMarks() = 0;

    protected:
        ~Host() = default;
    };

    ChatComposer(MessageListModel& model, Host& host, QObject* parent = nullptr);
    ~ChatComposer() override;

    QString inputText() const { return m_inputText; }
    void setInputText(const QString& text);
    // Says so when the text is longer than the marketplace takes; "" otherwise.
    QString inputWarning() const;
    // The chat's stored draft, when the input is empty.
    void restoreDraft();
    // Bubbles for the chat's texts the outbox still holds (typed before this screen opened).
    void showQueued();
    // The conversation's history was read and applied to the bubbles.
    void historyApplied();

    void send();
    void retry(int position);
    void applyQuickReply(int index);
    void sendImages(const QList<QUrl>& files);
    void choosePhotos(const QList<QUrl>& files);
    void sendPhotos(const QString& caption);
    void cancelPhotos();
    QVariantList pendingPhotoUrls() const;
    QString captionWarning(const QString& caption) const;
    void cancelUpload(int position);

Q_SIGNALS:
    void inputTextChanged();
    void pendingPhotosChanged();

private:
    QCoro::Task<> _sendMessage();
    void saveDraft();
    // Hands a text bubble to the outbox; its states and outcome come back through the signals.
    void queueText(int localId, const QString& text);
    void showQueueState(int localId, OutboxQueue::State state);
    void queueStateChanged(quint64 ticket, OutboxQueue::State state);
    void queueFinished(quint64 ticket, const avito::SendResult& result);
    QCoro::Task<> _settleBubble(int localId, avito::SendOutcome outcome);
    // True when the picture went (the peer took it).
    QCoro::Task<bool> _deliverImage(int localId);
    QCoro::Task<> _sendPhotos(QList<int> images, int captionId, QString caption);
    // The file as a picture that can be sent; the message bar tells why not.
    static std::optional<QString> checkedImage(const QUrl& url);
    // An own bubble, sending; gives its local id.
    int appendImage(const QString& path);
    int appendText(const QString& text, qint64 at);

    MessageListModel& m_model;
    Host& m_host;
    QString m_inputText;
    int m_nextLocalId = 1;
    QTimer m_draftSave;
    QHash<int, QPointer<http::Transfer>> m_uploads; // local id -> its upload while it runs
    QStringList m_pendingPhotos;
    QHash<quint64, int> m_tickets; // outbox ticket -> its bubble's local id
};
