#include "chat_composer.h"

#include "core/avito/http.h"
#include "core/avito/messenger_api.h"
#include "core/avito/messenger_media.h"
#include "core/console.h"
#include "core/exception.h"
#include "core/json/json_util.h"
#include "core/rules/chat_rules.h"
#include "core/rules/conversation.h"
#include "core/rules/message_records.h"
#include "core/timing.h"
#include "features/chats/quick_replies.h"
#include "providers/message_bar.h"
#include "services/account_sessions.h"
#include "services/chat_events.h"
#include "services/chat_prefs.h"
#include "services/outbox.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QMimeDatabase>

#include <utility>

namespace {

using namespace std::chrono_literals;
// A draft is stored this long after the last keystroke (and when the chat closes).
constexpr std::chrono::milliseconds kDraftSaveDelay = 500ms;

QCoro::Task<avito::SendResult> sendImageOnce(Session s, QString chatId, QString imageId) {
    avito::SendResult result = co_await avito::sendImageMessage(s.token, s.userId, chatId, imageId);
    if (result.outcome == avito::SendOutcome::Failed && http::refusesToken(result.status))
        throw http::Refused(result.error, result.status);
    co_return result;
}

} // namespace

ChatComposer::ChatComposer(MessageListModel& model, Host& host, QObject* parent)
    : QObject(parent), m_model(model), m_host(host) {
    connect(&OutboxQueue::instance(), &OutboxQueue::stateChanged, this, &ChatComposer::queueStateChanged);
    connect(&OutboxQueue::instance(), &OutboxQueue::finished, this, &ChatComposer::queueFinished);
    // Opened before the stored drafts were read: the draft comes as soon as they are.
    connect(&ChatPrefs::instance(), &ChatPrefs::storeAdopted, this, &ChatComposer::restoreDraft);
    m_draftSave.setSingleShot(true);
    m_draftSave.setInterval(timing::scaledMs(kDraftSaveDelay));
    connect(&m_draftSave, &QTimer::timeout, this, &ChatComposer::saveDraft);
}

ChatComposer::~ChatComposer() {
    // Switching chats or closing the window keeps what was typed.
    if (m_draftSave.isActive())
        saveDraft();
}

void ChatComposer::restoreDraft() {
    // What was typed here before (another chat chosen, or the program closed) comes back.
    const QString draft = ChatPrefs::instance().draft(m_host.clientId(), m_host.chatId());
    if (!draft.isEmpty() && m_inputText.isEmpty()) {
        m_inputText = draft;
        Q_EMIT inputTextChanged();
    }
}

void ChatComposer::saveDraft() {
    m_draftSave.stop();
    if (!m_host.chatId().isEmpty())
        ChatPrefs::instance().setDraft(m_host.clientId(), m_host.chatId(), m_inputText);
}

void ChatComposer::setInputText(const QString& text) {
    if (text != m_inputText) {
        m_inputText = text;
        Q_EMIT inputTextChanged();
        if (!m_host.chatId().isEmpty())
            m_draftSave.start();
    }
}

QString ChatComposer::inputWarning() const {
    const int length = avito::messageTextLength(m_inputText.trimmed());
    if (length <= avito::kMaxMessageLength)
        return {};
    return QStringLiteral("Сообщение длиннее %1 символов (сейчас %2) и не будет отправлено")
        .arg(avito::kMaxMessageLength)
        .arg(length);
}

void ChatComposer::send() {
    _sendMessage();
}

QCoro::Task<> ChatComposer::_sendMessage() {
    const QString text = m_inputText.trimmed();
    if (text.isEmpty())
        co_return;
    if (!avito::fitsMessageLimit(text)) {
        // The input already says why; the marketplace would refuse it anyway.
        console::line(
            QStringLiteral(
                "⚠️ Сообщение длиннее %1 символов не отправлено")
                .arg(avito::kMaxMessageLength));
        co_return;
    }
    setInputText(QString());
    saveDraft();
    queueText(appendText(text, QDateTime::currentSecsSinceEpoch()), text);
}

void ChatComposer::retry(int position) {
    if (position < 0 || position >= m_model.entries().size())
        return;
    const MessageListModel::Entry& e = m_model.entries()[position];
    if (e.state != MessageListModel::SendState::Failed)
        return;
    if (!e.localFile.isEmpty()) {
        const int imageLocalId = e.localId;
        m_model.restartSend(position, QDateTime::currentSecsSinceEpoch());
        m_model.setProgress(position, 0);
        _deliverImage(imageLocalId);
        return;
    }
    const int localId = e.localId;
    const QString text = e.text;
    m_model.restartSend(position, QDateTime::currentSecsSinceEpoch());
    // A text the queue still holds goes from there (its stored entry kept); else anew.
    for (auto it = m_tickets.cbegin(); it != m_tickets.cend(); ++it) {
        if (*it == localId) {
            if (OutboxQueue::instance().retry(it.key()))
                return;
            m_tickets.erase(it);
            break;
        }
    }
    queueText(localId, text);
}

void ChatComposer::queueText(int localId, const QString& text) {
    OutboxQueue& queue = OutboxQueue::instance();
    const quint64 ticket = queue.submit(m_host.clientId(), m_host.chatId(), text);
    // The queue may have settled it already (no store, an immediate failure): then the bubble
    // has its outcome from the signal, which found no ticket yet.
    if (const std::optional<OutboxQueue::Job> job = queue.job(ticket)) {
        m_tickets.insert(ticket, localId);
        showQueueState(localId, job->state);
    }
}

void ChatComposer::showQueueState(int localId, OutboxQueue::State state) {
    const int position = m_model.positionOf(localId);
    if (position < 0)
        return;
    switch (state) {
    case OutboxQueue::State::Queued:
        m_model.setSendState(position, MessageListModel::SendState::Queued);
        break;
    case OutboxQueue::State::Sending:
        m_model.setSendState(position, MessageListModel::SendState::Sending);
        break;
    case OutboxQueue::State::Failed:
        m_model.setSendState(position, MessageListModel::SendState::Failed);
        break;
    case OutboxQueue::State::Unknown:
        m_model.setSendState(position, MessageListModel::SendState::Unknown);
        break;
    }
}

void ChatComposer::historyApplied() {
    // A history read settles the texts of unknown outcome: the load keeps an absent one as
    // failed and drops one the history holds. The outbox learns which, so a restart neither
    // sends a text the seller was shown as failed nor keeps one that arrived.
    OutboxQueue& queue = OutboxQueue::instance();
    for (auto it = m_tickets.begin(); it != m_tickets.end();) {
        const std::optional<OutboxQueue::Job> job = queue.job(it.key());
        if (!job || job->state != OutboxQueue::State::Unknown) {
            ++it;
            continue;
        }
        const int position = m_model.positionOf(it.value());
        if (position < 0) {
            queue.resolve(it.key(), true);
            it = m_tickets.erase(it);
            continue;
        }
        if (m_model.entries()[position].state == MessageListModel::SendState::Failed)
            queue.resolve(it.key(), false);
        ++it;
    }
}

void ChatComposer::showQueued() {
    // Texts of this chat not yet sent (typed before, in this run or an earlier one) are shown
    // where they wait, with their state.
    for (const OutboxQueue::Job& job : OutboxQueue::instance().jobsOf(m_host.clientId(), m_host.chatId())) {
        if (m_tickets.contains(job.ticket))
            continue;
        const int localId = appendText(job.text, job.createdSecs);
        m_tickets.insert(job.ticket, localId);
        showQueueState(localId, job.state);
    }
}

void ChatComposer::queueStateChanged(quint64 ticket, OutboxQueue::State state) {
    if (const auto it = m_tickets.constFind(ticket); it != m_tickets.constEnd())
        showQueueState(*it, state);
}

void ChatComposer::queueFinished(quint64 ticket, const avito::SendResult& result) {
    const auto it = m_tickets.constFind(ticket);
    if (it == m_tickets.constEnd())
        return;
    const int localId = *it;
    // A failed text keeps its ticket ("Повторить" sends it from the queue again), and so does
    // one of unknown outcome (the history read settles it in the queue too).
    if (result.outcome == avito::SendOutcome::Sent)
        m_tickets.erase(it);
    // The bubble says that it failed; the seller, watching it, also learns why.
    if (result.outcome == avito::SendOutcome::Failed && !result.error.isEmpty())
        MessageBar::instance().show(QStringLiteral("Сообщение не отправлено: ") + result.error);
    _settleBubble(localId, result.outcome);
}

QCoro::Task<> ChatComposer::_settleBubble(int localId, avito::SendOutcome outcome) {
    MessageListModel::SendState state = MessageListModel::SendState::Sent;
    if (outcome == avito::SendOutcome::Failed)
        state = MessageListModel::SendState::Failed;
    else if (outcome == avito::SendOutcome::Unknown)
        state = MessageListModel::SendState::Unknown;
    const int position = m_model.positionOf(localId);
    if (position < 0)
        co_return;
    if (state == MessageListModel::SendState::Sent && m_model.entries()[position].inHistory) {
        // A load while it was on its way already shows the peer's own copy.
        m_model.remove(position);
        m_host.bubblesChanged();
        co_return;
    }
    m_model.setSendState(position, state);
    if (state == MessageListModel::SendState::Sent)
        m_host.watchReadMarks();
    if (state == MessageListModel::SendState::Unknown) {
        // Whether the text arrived is read from the history, never by sending it again.
        co_await m_host.readBack();
    }
}

namespace {

// The marketplace takes single pictures up to 24 MB.
constexpr qint64 kMaxImageBytes = 24LL * 1024 * 1024;

// The bubble of a picture sent from this computer: it shows the file until the peer's copy comes.
avito::MessageObject localImageMessage(const QString& file, qint64 nowSecs, const QString& ownUserId) {
    avito::MessageObject m = rules::localSentMessage(QString(), nowSecs, ownUserId);
    const std::string url = QUrl::fromLocalFile(file).toString().toStdString();
    m["type"] = "image";
    m["content"] =
        boost::json::object{{"image", boost::json::object{{"sizes", boost::json::object{{"640x480", url}}}}}};
    return m;
}

} // namespace

std::optional<QString> ChatComposer::checkedImage(const QUrl& url) {
    const QString path = url.isLocalFile() ? url.toLocalFile() : url.toString();
    const QFileInfo info(path);
    if (!info.isFile()) {
        MessageBar::instance().show(QStringLiteral("Файл не найден: ") + info.fileName());
        return std::nullopt;
    }
    if (info.size() > kMaxImageBytes) {
        MessageBar::instance().show(QStringLiteral("Файл больше 24 МБ: ") + info.fileName());
        return std::nullopt;
    }
    if (QImageReader(path).format().isEmpty()) {
        MessageBar::instance().show(QStringLiteral("Это не изображение: ") + info.fileName());
        return std::nullopt;
    }
    return path;
}

int ChatComposer::appendImage(const QString& path) {
    const int localId = m_nextLocalId++;
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    MessageListModel::Entry entry{rules::makeMessageRow(localImageMessage(path, now, m_host.ownUserId())),
                                  localId,
                                  MessageListModel::SendState::Sending,
                                  QString(),
                                  now,
                                  false,
                                  path,
                                  QString(),
                                  0};
    m_model.append(std::move(entry));
    m_host.bubblesChanged();
    return localId;
}

int ChatComposer::appendText(const QString& text, qint64 at) {
    const int localId = m_nextLocalId++;
    MessageListModel::Entry entry{
        rules::makeMessageRow(rules::localSentMessage(text, at, m_host.ownUserId())),
        localId,
        MessageListModel::SendState::Queued,
        text,
        at,
        false};
    m_model.append(std::move(entry));
    m_host.bubblesChanged();
    return localId;
}

void ChatComposer::sendImages(const QList<QUrl>& files) {
    for (const QUrl& url : files) {
        if (const std::optional<QString> path = checkedImage(url))
            _deliverImage(appendImage(*path));
    }
}

void ChatComposer::choosePhotos(const QList<QUrl>& files) {
    QStringList chosen;
    for (const QUrl& url : files) {
        if (const std::optional<QString> path = checkedImage(url))
            chosen.append(*path);
    }
    if (chosen == m_pendingPhotos)
        return;
    m_pendingPhotos = chosen;
    Q_EMIT pendingPhotosChanged();
}

QVariantList ChatComposer::pendingPhotoUrls() const {
    QVariantList out;
    for (const QString& path : m_pendingPhotos)
        out.append(QUrl::fromLocalFile(path));
    return out;
}

void ChatComposer::cancelPhotos() {
    if (m_pendingPhotos.isEmpty())
        return;
    m_pendingPhotos.clear();
    Q_EMIT pendingPhotosChanged();
}

QString ChatComposer::captionWarning(const QString& caption) const {
    const int length = avito::messageTextLength(caption.trimmed());
    if (length <= avito::kMaxMessageLength)
        return {};
    return QStringLiteral("Подпись длиннее %1 символов (сейчас %2)")
        .arg(avito::kMaxMessageLength)
        .arg(length);
}

void ChatComposer::sendPhotos(const QString& caption) {
    // A second press while the first is on its way finds nothing chosen.
    if (m_pendingPhotos.isEmpty() || !captionWarning(caption).isEmpty())
        return;
    const QStringList paths = std::exchange(m_pendingPhotos, {});
    Q_EMIT pendingPhotosChanged();
    QList<int> images;
    for (const QString& path : paths)
        images.append(appendImage(path));
    const QString text = caption.trimmed();
    const int captionId = text.isEmpty() ? 0 : appendText(text, QDateTime::currentSecsSinceEpoch());
    _sendPhotos(images, captionId, text);
}

QCoro::Task<> ChatComposer::_sendPhotos(QList<int> images, int captionId, QString caption) {
    QPointer<ChatComposer> self(this);
    // One after another, and the caption last: the buyer sees them in the order they were chosen.
    bool allSent = true;
    for (const int localId : images) {
        const bool sent = co_await _deliverImage(localId);
        allSent = allSent && sent;
        if (!self)
            break;
    }
    if (captionId == 0)
        co_return;
    if (!self) {
        console::line(QStringLiteral("Подпись к фото не отправлена: переписка закрыта"));
        co_return;
    }
    const int position = m_model.positionOf(captionId);
    if (position < 0)
        co_return;
    if (!allSent) {
        // The words are about the picture: they wait for it, to be sent by "Повторить".
        console::line(QStringLiteral("Подпись к фото не отправлена: фото не отправлено"));
        m_model.setSendState(position, MessageListModel::SendState::Failed);
        co_return;
    }
    queueText(captionId, caption);
}

void ChatComposer::cancelUpload(int position) {
    if (position < 0 || position >= m_model.entries().size())
        return;
    if (QPointer<http::Transfer> transfer = m_uploads.value(m_model.entries()[position].localId))
        transfer->cancel();
}

QCoro::Task<bool> ChatComposer::_deliverImage(int localId) {
    QPointer<ChatComposer> self(this);
    int position = m_model.positionOf(localId);
    if (position < 0)
        co_return false;
    const QString path = m_model.entries()[position].localFile;
    QString imageId = m_model.entries()[position].imageId;
    const QString chatId = m_host.chatId();
    const QString clientId = m_host.clientId();
    // Held by this operation, so it outlives its request even when the screen closes.
    const auto transfer = std::make_shared<http::Transfer>();
    m_uploads.insert(localId, transfer.get());
    connect(transfer.get(), &http::Transfer::progress, this, [this, localId](qint64 sent, qint64 total) {
        if (total > 0)
            m_model.setProgress(m_model.positionOf(localId), double(sent) / double(total));
    });
    avito::SendResult result;
    try {
        if (imageId.isEmpty()) {
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly))
                throw Exception(QStringLiteral("Не удалось прочитать файл: ") + file.errorString());
            const QByteArray data = file.readAll();
            const QString name = QFileInfo(path).fileName();
            const QByteArray type = QMimeDatabase().mimeTypeForFileNameAndData(path, data).name().toLatin1();
            http::Transfer* watched = transfer.get();
            const std::function<QCoro::Task<avito::UploadedImage>(Session)> upload = [data, name, type,
                                                                                      watched](Session s) {
                return avito::uploadImage(s.token, s.userId, data, name, type, watched);
            };
            const avito::UploadedImage image =
                co_await AccountSessions::instance().withSession<avito::UploadedImage>(
                    clientId, upload, AccountSessions::Effect::Once);
            imageId = image.id;
            if (self)
                m_model.setImageId(m_model.positionOf(localId), imageId);
        }
        if (self)
            m_model.setProgress(m_model.positionOf(localId), 1);
        const std::function<QCoro::Task<avito::SendResult>(Session)> post = [chatId, imageId](Session s) {
            return sendImageOnce(std::move(s), chatId, imageId);
        };
        result = co_await AccountSessions::instance().withSession<avito::SendResult>(
            clientId, post, AccountSessions::Effect::Once);
    } catch (...) {
        result.outcome = avito::SendOutcome::Failed;
        result.error = currentErrorText();
    }
    const bool sent = result.outcome == avito::SendOutcome::Sent;
    if (!self)
        co_return sent;
    m_uploads.remove(localId);
    position = m_model.positionOf(localId);
    if (position < 0)
        co_return sent;
    if (transfer->cancelled()) {
        console::line(QStringLiteral("Загрузка изображения отменена"));
        m_model.remove(position);
        m_host.bubblesChanged();
        co_return false;
    }
    m_model.setProgress(position, -1);
    if (result.outcome == avito::SendOutcome::Sent)
        outbox::publishSent(clientId, chatId, result.message,
                            localImageMessage(path, QDateTime::currentSecsSinceEpoch(), QString()));
    if (result.outcome == avito::SendOutcome::Sent && json::idTextAt(result.message, "id")) {
        // The peer's stored message stands for the bubble from now on (its id, its sizes).
        m_model.replace(position, MessageListModel::fromHistory(std::move(result.message)));
        m_host.watchReadMarks();
        co_return true;
    }
    if (result.outcome != avito::SendOutcome::Sent)
        console::line(QStringLiteral("Ошибка отправки изображения: ") + result.error);
    switch (result.outcome) {
    case avito::SendOutcome::Sent:
        m_model.setSendState(position, MessageListModel::SendState::Sent);
        break;
    case avito::SendOutcome::Failed:
        m_model.setSendState(position, MessageListModel::SendState::Failed);
        break;
    case avito::SendOutcome::Unknown:
        // Never sent again by itself: the history tells whether it arrived before the seller
        // is offered to send it again.
        m_model.setSendState(position, MessageListModel::SendState::Unknown);
        co_await m_host.readBack();
        break;
    }
    co_return sent;
}

void ChatComposer::applyQuickReply(int index) {
    const QList<QuickReplies::Reply>& replies = QuickReplies::instance().replies();
    if (index < 0 || index >= replies.size())
        return;
    const QString filled =
        rules::fillPlaceholders(replies[index].text, rules::replyValues(m_host.chat(), m_host.ownUserId()));
    const bool typingSlash =
        m_inputText.startsWith(QLatin1Char('/')) && !m_inputText.contains(QLatin1Char('\n'));
    if (typingSlash || m_inputText.trimmed().isEmpty())
        setInputText(filled);
    else
        setInputText(m_inputText +
                     (m_inputText.endsWith(QLatin1Char(' ')) ? QString() : QStringLiteral(" ")) + filled);
}
