// The messenger as a seller works it in a wide window, against the sandbox: the list and
// the conversation side by side and back to pages when the window narrows, the chats
// awaiting a reply, day separators and read receipts in the conversation, drafts kept
// across chats and restarts, and a muted chat.
#include "../integration/accounts_fixture.h"
#include "../integration/notification_doubles.h"
#include "app/tray_icon.h"
#include "core/rules/conversation.h"
#include "core/sync_wait.h"
#include "features/chats/awaiting_reply.h"
#include "features/chats/chat_list_screen.h"
#include "features/chats/chat_pane.h"
#include "features/chats/chat_screen.h"
#include "features/chats/chat_settings.h"
#include "features/chats/quick_replies.h"
#include "features/chats/voice_player.h"
#include "features/inbox/all_chats_screen.h"
#include "platform/account_vault.h"
#include "services/chat_prefs.h"
#include "services/notification_service.h"
#include "services/reply_tracker.h"
#include "services/settings_service.h"
#include "ui_fixture.h"

#include <QClipboard>
#include <QDropEvent>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeData>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSettings>

namespace {

const QString kMaria = QStringLiteral("demo_maria_client");
const QString kMariaSecret = QStringLiteral("demo_maria_secret");
const QString kMariaName = QStringLiteral("Мария Иванова");

constexpr int kWide = 1400;
constexpr int kNarrow = 1000;

} // namespace

class TestMessenger : public QObject {
    Q_OBJECT
    std::unique_ptr<AccountsFixture> f;
    std::unique_ptr<QQmlApplicationEngine> m_engine;
    QQuickWindow* m_window = nullptr;

    QQuickItem* page() { return uitest::currentPage(m_window); }
    QQuickItem* stack() { return m_window->findChild<QQuickItem*>(QStringLiteral("pageStack")); }
    void settle() { QTRY_VERIFY(!stack()->property("busy").toBool()); }
    template <typename T> static T* stateOf(QQuickItem* item) {
        return item ? qobject_cast<T*>(item->property("state").value<QObject*>()) : nullptr;
    }

    void setWidth(int width) {
        m_window->setWidth(width);
        QTRY_COMPARE(m_window->width(), width);
        settle();
    }

    ChatListScreenState* openList() {
        Router::instance().go("/accounts");
        settle();
        Router::instance().push("ChatListScreen", {{"accountName", kMariaName}, {"account", kMaria}});
        settle();
        ChatListScreenState* state = stateOf<ChatListScreenState>(page());
        if (state && !QTest::qWaitFor([state] { return !state->loading(); }, 10000))
            qWarning("the chat list did not finish loading");
        return state;
    }

    // The card at this shown place, scrolled into view and tapped.
    bool tapCard(int position) {
        QQuickItem* list = uitest::namedItems(page(), "chatList").value(0);
        if (!list)
            return false;
        QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, position), Q_ARG(int, 0));
        QQuickItem* card = nullptr;
        if (!QTest::qWaitFor([&] {
                for (QQuickItem* c : uitest::namedItems(list, "chatCard")) {
                    if (c->property("index").toInt() == position)
                        card = c;
                }
                return card != nullptr;
            }))
            return false;
        tap(card);
        return true;
    }
    // Typed as the keyboard would, one character at a time, into the focused item.
    void typeText(const QString& text) {
        for (const QChar ch : text) {
            const auto key = Qt::Key(ch.toUpper().unicode());
            QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(ch));
            QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(ch));
            QCoreApplication::sendEvent(m_window, &press);
            QCoreApplication::sendEvent(m_window, &release);
        }
    }
    void tap(QQuickItem* item) {
        QTest::mouseClick(m_window, Qt::LeftButton, Qt::NoModifier,
                          item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
    }

    // The chat screen shown beside the list; nullptr when none is.
    ChatScreenState* paneChat() {
        QQuickItem* pane = uitest::namedItems(page(), "chatPane").value(0);
        QQuickItem* screen = pane ? pane->property("screen").value<QQuickItem*>() : nullptr;
        return stateOf<ChatScreenState>(screen);
    }
    QList<SandboxServer::Request> requestsTo(const QString& method, const QString& pathPart) {
        QList<SandboxServer::Request> out;
        for (const auto& r : f->sandbox.requests()) {
            if (r.method == method && r.path.contains(pathPart))
                out << r;
        }
        return out;
    }
    // The conversation of the first chat in the list, beside it.
    ChatScreenState* openFirstChat(int position = 0) {
        ChatListScreenState* list = openList();
        if (!list || !tapCard(position))
            return nullptr;
        ChatScreenState* chat = paneChat();
        return loaded(chat) ? chat : nullptr;
    }
    QString uploadPath() {
        return "/messenger/v1/accounts/" +
               QString::number(f->seller(kMaria).profile.value("id").toInteger()) + "/uploadImages";
    }
    // A small picture on disk.
    QString picture(const QString& name) {
        QImage image(64, 48, QImage::Format_RGB32);
        image.fill(QColor("#1976D2"));
        const QString path = f->dir.filePath(name);
        image.save(path);
        return path;
    }
    static SandboxServer::Override answer(int status, const QByteArray& body = "{}") {
        SandboxServer::Override o;
        o.status = status;
        o.body = body;
        return o;
    }
    // An object of the shown screens by name (dialogs and menus are not items of the page).
    QObject* named(const QString& name) {
        if (QObject* o = page()->findChild<QObject*>(name))
            return o;
        return m_window->findChild<QObject*>(name);
    }
    static bool loaded(ChatScreenState* chat) {
        return chat &&
               QTest::qWaitFor([chat] { return !chat->loading() && chat->messageCount() > 0; }, 10000);
    }

private Q_SLOTS:
    void initTestCase() {
        f = std::make_unique<AccountsFixture>();
        syncWait(writeSavedAccounts(QStringLiteral(R"([{"clientId":"%1","clientSecret":"%2","name":"%3"}])")
                                        .arg(kMaria, kMariaSecret, kMariaName)
                                        .toUtf8()));
        f->freshRegistry();
        syncWait(f->registry->_loadAccounts());
        syncWait(globalSettingsService().initialize());
        ChatPrefs::instance().reload();
        m_window = uitest::loadRoot(m_engine);
        QVERIFY(m_window);
        setWidth(kWide);
    }
    void cleanupTestCase() {
        Router::instance().go("/accounts");
        m_engine.reset();
        f.reset();
    }
    void init() {
        f->freshSessions();
        f->sandbox.clearOverrides();
        f->sandbox.clearRequests();
        f->sandbox.setBuyerReadDelay(std::nullopt);
        f->lines.clear();
        setWidth(kWide);
    }

    // One list state and one chat screen serve both layouts: the chosen chat moves between
    // the pane and a page as the window crosses the width, and the list stays as it was.
    void twoPanesFollowTheWindowWidth() {
        ChatListScreenState* list = openList();
        QVERIFY(list);
        QVERIFY(list->shownCount() > 3);
        const int depth = uitest::stackDepth(m_window);
        // No raw chat id on the cards, in either layout.
        QTRY_VERIFY(!uitest::namedItems(page(), "chatCard").isEmpty());
        QVERIFY(uitest::namedItems(page(), "cardIdLine").isEmpty());
        QVERIFY(uitest::namedItems(page(), "listPane").value(0)->width() < 400);

        QVERIFY(tapCard(1));
        ChatScreenState* beside = paneChat();
        QVERIFY(loaded(beside));
        QCOMPARE(beside->chatId(), list->chats()->shownRow(1)->chatId);
        // Chosen without leaving the list.
        QCOMPARE(page()->objectName(), QString("ChatListScreen"));
        QCOMPARE(uitest::stackDepth(m_window), depth);
        QVERIFY(uitest::namedItems(page(), "chatList").value(0)->isVisible());
        const QString key = list->pane()->chatKey();
        const QString chosenId = beside->chatId();

        // Narrow: the same chat as a page over the list.
        setWidth(kNarrow);
        QTRY_COMPARE(page()->objectName(), QString("ChatScreen"));
        QCOMPARE(uitest::stackDepth(m_window), depth + 1);
        ChatScreenState* paged = stateOf<ChatScreenState>(page());
        QCOMPARE(paged->chatId(), chosenId);
        QVERIFY(loaded(paged));

        // Wide again: the page closes and the chat is beside the same list, still chosen.
        setWidth(kWide);
        QTRY_COMPARE(page()->objectName(), QString("ChatListScreen"));
        QCOMPARE(stateOf<ChatListScreenState>(page()), list);
        QCOMPARE(list->pane()->chatKey(), key);
        QVERIFY(loaded(paneChat()));

        // Narrow, and back from the page: no chat is chosen any more, so widening shows none.
        setWidth(kNarrow);
        QTRY_COMPARE(page()->objectName(), QString("ChatScreen"));
        Router::instance().pop();
        settle();
        QCOMPARE(page()->objectName(), QString("ChatListScreen"));
        QVERIFY(!list->pane()->hasChat());
        QVERIFY(uitest::namedItems(page(), "cardIdLine").isEmpty());
        setWidth(kWide);
        QCOMPARE(page()->objectName(), QString("ChatListScreen"));
        QVERIFY(!paneChat());
        QTRY_VERIFY(uitest::visibleTexts(page()).contains("Выберите чат слева"));
    }

    // The chip counts the chats whose last message is the buyer's and shows only them; the
    // window's title carries the count of chats awaiting a reply that the tray shows.
    void awaitingReplyFilterAndTitle() {
        ChatListScreenState* list = openList();
        QVERIFY(list);
        // The monitor's look at the account feeds the count the title and the tray share.
        syncWait(f->monitor->_checkForNewMessages());
        const int tracked = ReplyTracker::instance().total();
        QVERIFY(tracked > 0);
        int awaiting = 0;
        for (const rules::ChatRow& row : list->chats()->rows())
            awaiting += row.awaiting;
        QVERIFY(awaiting > 0 && awaiting < list->totalCount());
        QCOMPARE(list->awaitingCount(), awaiting);
        QCOMPARE(m_window->title(), QStringLiteral("(%1) Quillo Desktop").arg(tracked));
        QQuickItem* chip = uitest::namedItems(page(), "awaitingChip").value(0);
        QVERIFY(chip);
        QCOMPARE(chip->property("label").toString(), QString("Ждут ответа"));
        QCOMPARE(chip->property("badge").toString(), QString::number(awaiting));

        tap(chip);
        QTRY_VERIFY(list->awaitingOnly());
        QCOMPARE(list->shownCount(), awaiting);
        for (int i = 0; i < list->shownCount(); ++i)
            QVERIFY(list->chats()->shownRow(i)->awaiting);
        // The search narrows further; off again, every chat is back.
        list->setSearchText(list->chats()->shownRow(0)->title());
        QVERIFY(list->shownCount() >= 1 && list->shownCount() <= awaiting);
        list->setSearchText({});
        tap(chip);
        QTRY_VERIFY(!list->awaitingOnly());
        QCOMPARE(list->shownCount(), list->totalCount());

        // Back on the hub the count stays: it is the program's, not the list's. It goes with
        // the account's watch.
        Router::instance().go("/accounts");
        settle();
        QCOMPARE(m_window->title(), QStringLiteral("(%1) Quillo Desktop").arg(tracked));
        ReplyTracker::instance().forgetAccount(kMaria);
        QTRY_COMPARE(m_window->title(), QString("Quillo Desktop"));
    }

    // The window's title and the tray icon count one thing from one source: a buyer writing,
    // the chat opened (read) and a reply sent move both together, while the list's chip keeps
    // counting its own rows as they change in place.
    void titleAndTrayAgreeOnLiveChanges() {
        // Outlives the test: the service keeps the backend.
        static NotificationRecord record;
        globalNotificationService().setBackend(std::make_unique<RecordingBackend>(record));
        globalNotificationService().setSoundPlayer(std::make_unique<RecordingPlayer>(record));
        TrayIcon tray(ReplyTracker::instance());
        ChatListScreenState* list = openList();
        QVERIFY(list);
        const auto cycle = [this] { syncWait(f->monitor->_checkForNewMessages()); };
        const auto agree = [&](int count) {
            QCOMPARE(tray.count(), count);
            QCOMPARE(ReplyTracker::instance().total(), count);
            QTRY_COMPARE(m_window->title(), AwaitingReply::titleFor(count));
            QVERIFY(tray.toolTip().contains(QStringLiteral(": новых %1, ждут ответа ").arg(count)));
        };
        cycle();
        const int base = tray.count();
        agree(base);
        QCOMPARE(m_window->title(), base > 0 ? QStringLiteral("(%1) Quillo Desktop").arg(base)
                                             : QStringLiteral("Quillo Desktop"));

        // A chat the seller answered last.
        QString chatId;
        for (const rules::ChatRow& row : list->chats()->rows()) {
            if (!row.awaiting)
                chatId = row.chatId;
        }
        QVERIFY(!chatId.isEmpty());
        const int chip = list->awaitingCount();

        f->sandbox.addBuyerMessage(kMaria, chatId, QStringLiteral("Ещё продаёте?"));
        cycle();
        agree(base + 1);
        QTRY_COMPARE(list->awaitingCount(), chip + 1);
        QTRY_COMPARE(list->chats()->shownRow(0)->chatId, chatId);

        // Opened beside the list, the chat is read: off the count.
        QVERIFY(tapCard(0));
        ChatScreenState* chat = paneChat();
        QVERIFY(loaded(chat));
        QCOMPARE(chat->chatId(), chatId);
        QTRY_COMPARE(tray.count(), base);
        agree(base);

        // The buyer writes again while it is open, and the seller answers. The buyer reads the
        // answer late enough for it to be seen sent and not yet read (one tick) on a loaded machine.
        f->sandbox.setBuyerReadDelay(std::chrono::seconds(2));
        f->sandbox.addBuyerMessage(kMaria, chatId, QStringLiteral("А доставка есть?"));
        cycle();
        agree(base + 1);
        chat->setInputText(QStringLiteral("Да, Авито Доставкой"));
        chat->send();
        QTRY_COMPARE_WITH_TIMEOUT(MessageListModel::receiptOf(chat->messages()->entries().last()), 1, 5000);
        cycle();
        agree(base);
        QTRY_COMPARE(list->awaitingCount(), chip);

        // The count is the program's, not the open list's: the hub's window says the same.
        Router::instance().go("/accounts");
        settle();
        agree(base);
    }

    // Days begin with a separator; a message sent here gets one tick, and two once the
    // scripted buyer has read it.
    void separatorsAndReceipts() {
        ChatListScreenState* list = openList();
        QVERIFY(list);
        QVERIFY(tapCard(0));
        ChatScreenState* chat = paneChat();
        QVERIFY(loaded(chat));
        MessageListModel* model = chat->messages();
        QVERIFY(!model->dayLabelAt(0).isEmpty());
        for (int i = 1; i < model->rowCount(); ++i) {
            const QString label = model->dayLabelAt(i);
            const qint64 before = rules::createdOf(model->entries()[i - 1].row.message).value_or(0);
            const qint64 now = rules::createdOf(model->entries()[i].row.message).value_or(0);
            QCOMPARE(label.isEmpty(), rules::sameDay(before, now, QDateTime::currentDateTime()));
        }
        QTRY_VERIFY(!uitest::namedItems(page(), "daySeparator").isEmpty());

        // Read late enough for the one tick to be seen on a loaded machine (a scaled 3 s is 30 ms).
        f->sandbox.setBuyerReadDelay(std::chrono::seconds(2));
        chat->setInputText(QStringLiteral("Да, ещё продаётся"));
        chat->send();
        // The sent message's own receipt: the scripted buyer may write after it meanwhile.
        const auto sentReceipt = [model] {
            const QList<MessageListModel::Entry>& entries = model->entries();
            for (qsizetype i = entries.size() - 1; i >= 0; --i) {
                if (rules::getMessageText(entries[i].row.message, rules::Variant::ChatScreen) ==
                    QStringLiteral("Да, ещё продаётся"))
                    return MessageListModel::receiptOf(entries[i]);
            }
            return -1;
        };
        QTRY_COMPARE_WITH_TIMEOUT(sentReceipt(), 1, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(sentReceipt(), 2, 10000);
        // The view draws two ticks on it.
        QTRY_VERIFY([this] {
            for (QQuickItem* icon : uitest::namedItems(page(), "receiptIcon")) {
                if (icon->property("name").toString() == "done_all")
                    return true;
            }
            return false;
        }());
        // The history was read again for the mark; the chat was marked read once, on opening.
        int reads = 0;
        int histories = 0;
        for (const auto& r : f->sandbox.requests()) {
            reads += r.method == "POST" && r.path.endsWith("/read");
            histories += r.method == "GET" && r.path.contains("/messenger/v3/");
        }
        QCOMPARE(reads, 1);
        QVERIFY(histories >= 2);
    }

    // Text typed and not sent stays with its chat when another is chosen, and comes back
    // after a restart from the settings folder.
    void draftsSurviveSwitchAndRestart() {
        ChatListScreenState* list = openList();
        QVERIFY(list);
        QVERIFY(tapCard(2));
        ChatScreenState* first = paneChat();
        QVERIFY(loaded(first));
        const QString firstId = first->chatId();
        first->setInputText(QStringLiteral("Могу уступить 500 ₽"));

        QVERIFY(tapCard(3));
        QTRY_VERIFY(paneChat() && paneChat()->chatId() != firstId);
        ChatScreenState* second = paneChat();
        QCOMPARE(second->inputText(), QString());
        second->setInputText(QStringLiteral("Во второй чат"));

        QVERIFY(tapCard(2));
        QTRY_VERIFY(paneChat() && paneChat()->chatId() == firstId);
        QCOMPARE(paneChat()->inputText(), QString("Могу уступить 500 ₽"));
        // Sent, the draft is gone.
        QVERIFY(loaded(paneChat()));
        paneChat()->send();
        QCOMPARE(ChatPrefs::instance().draft(kMaria, firstId), QString());

        // The program closes: the window and every screen go. The file holds the draft.
        Router::instance().go("/accounts");
        settle();
        m_engine.reset();
        {
            QSettings disk(f->dir.filePath("quillo.ini"), QSettings::IniFormat);
            QVERIFY(disk.value(ChatPrefs::kDraftsKey).toString().contains("Во второй чат"));
        }
        preferences::resetForTests();
        // As a start does: the settings read the store anew.
        syncWait(globalSettingsService().initialize());
        ChatPrefs::instance().reload();
        m_window = uitest::loadRoot(m_engine);
        QVERIFY(m_window);
        setWidth(kWide);
        list = openList();
        QVERIFY(list);
        QVERIFY(tapCard(3));
        QTRY_VERIFY(paneChat());
        QCOMPARE(paneChat()->inputText(), QString("Во второй чат"));
        QTRY_COMPARE(uitest::namedItems(page(), "messageField").value(0)->property("text").toString(),
                     QString("Во второй чат"));
        paneChat()->setInputText({});
    }

    // A muted chat, chosen from its menu, brings neither a popup nor a sound; the others do,
    // and the mute outlives a restart.
    void muteSilencesOnlyThatChat() {
        NotificationRecord record;
        NotificationService& service = globalNotificationService();
        service.setBackend(std::make_unique<RecordingBackend>(record));
        service.setSoundPlayer(std::make_unique<RecordingPlayer>(record));
        syncWait(service.initialize());

        ChatListScreenState* list = openList();
        QVERIFY(list);
        QVERIFY(tapCard(0));
        ChatScreenState* chat = paneChat();
        QVERIFY(loaded(chat));
        const QString mutedId = chat->chatId();
        const QString otherId = list->chats()->shownRow(1)->chatId;
        QQuickItem* more = uitest::namedItems(page(), "moreButton").value(0);
        QVERIFY(more);
        tap(more);
        QObject* item = nullptr;
        QTRY_VERIFY((item = named("menuMute")) && item->property("visible").toBool());
        QCOMPARE(item->property("text").toString(), QString("Без звука и уведомлений"));
        QMetaObject::invokeMethod(item, "triggered");
        QTRY_VERIFY(chat->muted());
        QTRY_VERIFY(!uitest::namedItems(page(), "mutedIcon").isEmpty());

        syncWait(
            service.showNewMessageNotification(mutedId, "Тихий", "Здравствуйте", std::nullopt, {}, kMaria));
        syncWait(
            service.showNewMessageNotification(otherId, "Другой", "Добрый день", std::nullopt, {}, kMaria));
        // A relay frame without an account still finds the mute by the chat.
        syncWait(service.showNewMessageNotification(mutedId, "Тихий", "Ещё раз", std::nullopt, {}, {}));
        QCOMPARE(record.shown.size(), 1);
        QCOMPARE(record.shown.first().title, QString("Другой"));
        QCOMPARE(record.sounds.size(), 1);

        preferences::resetForTests();
        syncWait(globalSettingsService().initialize());
        ChatPrefs::instance().reload();
        QVERIFY(ChatPrefs::instance().isMuted(kMaria, mutedId));
        QVERIFY(!ChatPrefs::instance().isMuted(kMaria, otherId));
        ChatPrefs::instance().setMuted(kMaria, mutedId, false);
        syncWait(
            service.showNewMessageNotification(mutedId, "Тихий", "Снова слышно", std::nullopt, {}, kMaria));
        QCOMPARE(record.shown.size(), 2);
    }

    // A photo goes up as multipart "uploadfile[]" and is then sent by its id; a refused upload
    // is marked on its bubble and sent by "Повторить"; a cancelled one goes away.
    void photoUploadThenSend() {
        ChatScreenState* chat = openFirstChat();
        QVERIFY(chat);
        const QString path = picture("photo.png");
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        const int before = chat->messageCount();

        f->sandbox.setOverride("POST", uploadPath(),
                               answer(500, R"({"error":{"code":500,"message":"Internal"}})"));
        chat->sendImages({QUrl::fromLocalFile(path)});
        QCOMPARE(chat->messageCount(), before + 1);
        MessageListModel* model = chat->messages();
        const int at = chat->messageCount() - 1;
        QCOMPARE(model->data(model->index(at), MessageListModel::KindRole).toString(), QString("image"));
        QTRY_COMPARE_WITH_TIMEOUT(model->entries()[at].state, MessageListModel::SendState::Failed, 5000);
        QTRY_VERIFY(!uitest::namedItems(page(), "sendFailed").isEmpty());
        QVERIFY(requestsTo("POST", "/messages/image").isEmpty());

        f->sandbox.clearOverrides();
        f->sandbox.clearRequests();
        chat->retry(at);
        QTRY_VERIFY_WITH_TIMEOUT(model->entries()[at].localId == 0, 5000);
        const QList<SandboxServer::Request> uploads = requestsTo("POST", "/uploadImages");
        QCOMPARE(uploads.size(), 1);
        QVERIFY(uploads.first().headers.value("content-type").startsWith("multipart/form-data; boundary="));
        QVERIFY(uploads.first().body.contains(
            R"(Content-Disposition: form-data; name="uploadfile[]"; filename="photo.png")"));
        QVERIFY(uploads.first().body.contains("Content-Type: image/png"));
        QVERIFY(uploads.first().body.contains(bytes));
        const QList<SandboxServer::Request> sends = requestsTo("POST", "/messages/image");
        QCOMPARE(sends.size(), 1);
        const QJsonObject body = QJsonDocument::fromJson(sends.first().body).object();
        QVERIFY(!body.value("image_id").toString().isEmpty());
        QCOMPARE(body.size(), 1);
        // The bubble is now the peer's stored picture, shown from its address.
        QVERIFY(model->data(model->index(at), MessageListModel::ImageUrlRole)
                    .toString()
                    .contains("/static/upload/" + body.value("image_id").toString()));
        QCOMPARE(MessageListModel::receiptOf(model->entries()[at]), 1);

        // A slow upload is cancelled: its bubble goes, nothing is sent.
        f->sandbox.clearRequests();
        SandboxServer::Override slow = answer(200, "{}");
        slow.delayMs = 3000;
        f->sandbox.setOverride("POST", uploadPath(), slow);
        chat->sendImages({QUrl::fromLocalFile(path)});
        const int last = chat->messageCount() - 1;
        QTRY_VERIFY(!uitest::namedItems(page(), "cancelUploadButton").isEmpty());
        chat->cancelUpload(last);
        QTRY_COMPARE(chat->messageCount(), last);
        QVERIFY(requestsTo("POST", "/messages/image").isEmpty());

        // Not a picture: refused before anything goes out.
        QFile text(f->dir.filePath("notes.png"));
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.write("not a picture");
        text.close();
        f->lines.clear();
        chat->sendImages({QUrl::fromLocalFile(text.fileName())});
        QCOMPARE(chat->messageCount(), last);
        QVERIFY(f->messages.contains("Это не изображение: notes.png"));
    }

    // Files dragged from the desktop onto the conversation: the drop hint shows while they
    // are over it; a dropped picture goes up with uploadImages and is sent by its id with
    // messages/image; a dropped file that is not a picture is refused before anything goes out.
    void photoDroppedOnTheConversation() {
        ChatScreenState* chat = openFirstChat(1);
        QVERIFY(chat);
        QQuickItem* area = uitest::namedItems(page(), "photoDropArea").value(0);
        QVERIFY(area);
        const QString path = picture("dropped.png");
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        const int before = chat->messageCount();
        f->sandbox.clearRequests();

        const QPoint at = area->mapToScene(QPointF(area->width() / 2, area->height() / 2)).toPoint();
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(path)});
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(m_window, &enter);
        QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(m_window, &move);
        QTRY_VERIFY(area->property("containsDrag").toBool());
        QTRY_VERIFY(uitest::visibleTexts(area).contains("Отпустите, чтобы отправить фото"));
        QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(m_window, &drop);
        QVERIFY(drop.isAccepted());
        QTRY_VERIFY(!uitest::visibleTexts(area).contains("Отпустите, чтобы отправить фото"));
        // Shown first; "Отправить" sends it.
        QObject* preview = named("photoPreview");
        QTRY_VERIFY(preview->property("opened").toBool());
        QCOMPARE(chat->messageCount(), before);
        tap(uitest::namedItems(m_window->contentItem(), "previewSendButton").value(0));

        QCOMPARE(chat->messageCount(), before + 1);
        MessageListModel* model = chat->messages();
        const int sent = before;
        QCOMPARE(model->data(model->index(sent), MessageListModel::KindRole).toString(), QString("image"));
        QTRY_VERIFY_WITH_TIMEOUT(model->entries()[sent].localId == 0, 5000);
        const QList<SandboxServer::Request> uploads = requestsTo("POST", uploadPath());
        QCOMPARE(uploads.size(), 1);
        QVERIFY(uploads.first().body.contains(
            R"(Content-Disposition: form-data; name="uploadfile[]"; filename="dropped.png")"));
        QVERIFY(uploads.first().body.contains(bytes));
        const QList<SandboxServer::Request> sends = requestsTo("POST", "/messages/image");
        QCOMPARE(sends.size(), 1);
        QVERIFY(sends.first().path.contains("/chats/" + chat->chatId() + "/messages/image"));
        const QString imageId =
            QJsonDocument::fromJson(sends.first().body).object().value("image_id").toString();
        QVERIFY(!imageId.isEmpty());
        QVERIFY(model->data(model->index(sent), MessageListModel::ImageUrlRole)
                    .toString()
                    .contains("/static/upload/" + imageId));

        // Not a picture, though named like one: nothing goes out.
        QFile text(f->dir.filePath("dropped-notes.png"));
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.write("not a picture");
        text.close();
        f->sandbox.clearRequests();
        QMimeData other;
        other.setUrls({QUrl::fromLocalFile(text.fileName())});
        QDragEnterEvent enterOther(at, Qt::CopyAction, &other, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(m_window, &enterOther);
        QDropEvent dropOther(at, Qt::CopyAction, &other, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(m_window, &dropOther);
        QTRY_VERIFY(f->messages.contains("Это не изображение: dropped-notes.png"));
        QTRY_VERIFY(!preview->property("visible").toBool());
        QCOMPARE(chat->messageCount(), before + 1);
        QVERIFY(requestsTo("POST", "/uploadImages").isEmpty());
        QVERIFY(requestsTo("POST", "/messages/image").isEmpty());
    }

    // A chosen photo is shown first: "Отмена" sends nothing; "Отправить" sends the picture once
    // and then the caption once, as a text message after it.
    void photoPreviewCancelsOrSendsWithCaption() {
        ChatScreenState* chat = openFirstChat(4);
        QVERIFY(chat);
        const QString path = picture("preview.png");
        const int before = chat->messageCount();
        f->sandbox.clearRequests();
        QObject* preview = named("photoPreview");
        QVERIFY(preview);

        chat->choosePhotos({QUrl::fromLocalFile(path)});
        QTRY_VERIFY(preview->property("opened").toBool());
        QQuickItem* image = uitest::namedItems(m_window->contentItem(), "previewImage").value(0);
        QVERIFY(image);
        QTRY_COMPARE(image->property("status").toInt(), 1); // Image.Ready
        QVERIFY(uitest::visibleTexts(m_window->contentItem()).contains("Отмена"));
        tap(uitest::namedItems(m_window->contentItem(), "previewCancelButton").value(0));
        QTRY_VERIFY(!preview->property("visible").toBool());
        QVERIFY(chat->property("pendingPhotos").toList().isEmpty());
        QCOMPARE(chat->messageCount(), before);
        QVERIFY(requestsTo("POST", "/uploadImages").isEmpty());

        chat->choosePhotos({QUrl::fromLocalFile(path)});
        QTRY_VERIFY(preview->property("opened").toBool());
        QQuickItem* caption = uitest::namedItems(m_window->contentItem(), "captionField").value(0);
        QTRY_VERIFY(caption->hasActiveFocus());
        QCOMPARE(caption->property("text").toString(), QString());
        typeText("Вот фото");
        QQuickItem* send = uitest::namedItems(m_window->contentItem(), "previewSendButton").value(0);
        tap(send);
        QTRY_VERIFY(!preview->property("visible").toBool());
        // A second press finds nothing waiting.
        chat->sendPhotos("Вот фото");
        QCOMPARE(chat->messageCount(), before + 2);
        MessageListModel* model = chat->messages();
        const auto kindAt = [&](int i) {
            return model->data(model->index(i), MessageListModel::KindRole).toString();
        };
        QTRY_VERIFY_WITH_TIMEOUT(std::none_of(model->entries().cbegin(), model->entries().cend(),
                                              [](const MessageListModel::Entry& e) {
                                                  return e.state == MessageListModel::SendState::Sending;
                                              }),
                                 5000);
        QCOMPARE(chat->messageCount(), before + 2);
        // Both bubbles are there (sent within one second, the history may list them either way).
        int images = 0;
        int captions = 0;
        for (int i = 0; i < chat->messageCount(); ++i) {
            images += kindAt(i) == "image" ? 1 : 0;
            captions += model->entries()[i].row.text == "Вот фото" ? 1 : 0;
        }
        QVERIFY(images >= 1);
        QCOMPARE(captions, 1);
        QList<SandboxServer::Request> sends;
        for (const auto& r : f->sandbox.requests()) {
            if (r.method == "POST" && (r.path.endsWith("/messages") || r.path.endsWith("/messages/image")))
                sends << r;
        }
        QCOMPARE(requestsTo("POST", "/uploadImages").size(), 1);
        QCOMPARE(sends.size(), 2);
        QVERIFY(sends[0].path.endsWith("/messages/image"));
        QVERIFY(sends[1].path.endsWith("/messages"));
        QVERIFY(QString::fromUtf8(sends[1].body).contains("Вот фото"));
    }

    // Alt+Down and Alt+Up open the next and previous chat of the list beside the conversation;
    // Ctrl+F searches the conversation while it has the focus, else the list.
    void keysMoveBetweenChatsAndFindWhereTheFocusIs() {
        ChatListScreenState* list = openList();
        QVERIFY(list);
        m_window->requestActivate();
        QTRY_VERIFY(m_window->isActive());
        QVERIFY(tapCard(2));
        QTRY_COMPARE(list->pane()->chatId(), list->chats()->shownRow(2)->chatId);
        QTest::keyClick(m_window, Qt::Key_Down, Qt::AltModifier);
        QTRY_COMPARE(list->pane()->chatId(), list->chats()->shownRow(3)->chatId);
        QTest::keyClick(m_window, Qt::Key_Up, Qt::AltModifier);
        QTest::keyClick(m_window, Qt::Key_Up, Qt::AltModifier);
        QTRY_COMPARE(list->pane()->chatId(), list->chats()->shownRow(1)->chatId);
        QTRY_VERIFY(paneChat() && paneChat()->chatId() == list->chats()->shownRow(1)->chatId);

        // The conversation's input has the focus: its find.
        QQuickItem* input = uitest::namedItems(page(), "messageField").value(0);
        QTRY_VERIFY(input && input->hasActiveFocus());
        QTest::keySequence(m_window, QKeySequence("Ctrl+F"));
        QQuickItem* find = nullptr;
        QTRY_VERIFY((find = uitest::namedItems(page(), "findField").value(0)) != nullptr);
        QTRY_VERIFY(find->hasActiveFocus());
        QTest::keyClick(m_window, Qt::Key_Escape);
        QTRY_VERIFY(uitest::namedItems(page(), "findBar").isEmpty());
        // The list has it: the list's search.
        QQuickItem* search =
            uitest::namedItems(uitest::namedItems(page(), "listPane").value(0), "searchField").value(0);
        QVERIFY(search);
        tap(search);
        QTRY_VERIFY(search->hasActiveFocus());
        typeText("ab");
        QTest::keySequence(m_window, QKeySequence("Ctrl+F"));
        QTRY_COMPARE(search->property("selectedText").toString(), QString("ab"));
        QVERIFY(search->hasActiveFocus());
        QVERIFY(uitest::namedItems(page(), "findBar").isEmpty());
        list->setSearchText({});
    }

    // Ctrl+Shift+K finds a chat the lists have loaded by a part of its name and opens it.
    void switcherJumpsToAChatByName() {
        ChatListScreenState* list = openList();
        QVERIFY(list);
        const rules::ChatRow wanted = *list->chats()->shownRow(4);
        const QString word = wanted.title().section(' ', 0, 0);
        QVERIFY(word.size() >= 3);
        m_window->requestActivate();
        QTRY_VERIFY(m_window->isActive());
        QTest::keySequence(m_window, QKeySequence("Ctrl+Shift+K"));
        QObject* switcher = named("chatSwitcher");
        QVERIFY(switcher);
        QTRY_VERIFY(switcher->property("opened").toBool());
        QQuickItem* field = uitest::namedItems(m_window->contentItem(), "switcherField").value(0);
        QTRY_VERIFY(field && field->hasActiveFocus());
        typeText(word.toLower());
        QTRY_VERIFY(!uitest::namedItems(m_window->contentItem(), "switcherEntry").isEmpty());
        // Down to the wanted chat among those found, then Enter.
        auto* results = uitest::namedItems(m_window->contentItem(), "switcherList").value(0);
        QVERIFY(results);
        int at = -1;
        for (int i = 0; i < results->property("count").toInt() && at < 0; ++i) {
            QMetaObject::invokeMethod(results, "positionViewAtIndex", Q_ARG(int, i), Q_ARG(int, 0));
            for (QQuickItem* e : uitest::namedItems(results, "switcherEntry")) {
                if (e->property("index").toInt() == i && e->property("title").toString() == wanted.title())
                    at = i;
            }
        }
        QVERIFY(at >= 0);
        for (int i = 0; i < at; ++i)
            QTest::keyClick(m_window, Qt::Key_Down);
        QTest::keyClick(m_window, Qt::Key_Return);
        QTRY_COMPARE(page()->objectName(), QString("ChatScreen"));
        ChatScreenState* chat = stateOf<ChatScreenState>(page());
        QCOMPARE(chat->chatId(), wanted.chatId);
        QVERIFY(loaded(chat));
        QTRY_VERIFY(!switcher->property("visible").toBool());
        Router::instance().pop();
        settle();
    }

    // "Копировать" in a message's menu puts its text on the clipboard and says "Скопировано".
    void copyingAMessageSaysSo() {
        ChatScreenState* chat = openFirstChat(5);
        QVERIFY(chat);
        QQuickItem* text = nullptr;
        QTRY_VERIFY([&] {
            for (QQuickItem* t : uitest::namedItems(page(), "messageText")) {
                if (!t->property("text").toString().trimmed().isEmpty())
                    text = t;
            }
            return text != nullptr;
        }());
        QVERIFY(uitest::namedItems(page(), "copiedNote").isEmpty());
        QTest::mouseClick(m_window, Qt::RightButton, Qt::NoModifier,
                          text->mapToScene(QPointF(4, text->height() / 2)).toPoint());
        QQuickItem* copy = nullptr;
        QTRY_VERIFY((copy = uitest::namedItems(m_window->contentItem(), "copyItem").value(0)) != nullptr);
        QTRY_VERIFY(copy->window() && copy->isVisible() && copy->height() > 0);
        tap(copy);
        QTRY_COMPARE(QGuiApplication::clipboard()->text(), text->property("text").toString());
        QTRY_VERIFY(uitest::visibleTexts(page()).contains("Скопировано"));
    }

    // The list pane beside the conversation is widened by dragging its edge; the width is kept
    // in the preferences (so the next list, and the next start, have it) and a double click
    // gives the default back.
    void listPaneWidthIsDraggedAndKept() {
        ChatListScreenState* list = openList();
        QVERIFY(list);
        QQuickItem* pane = uitest::namedItems(page(), "listPane").value(0);
        QQuickItem* edge = uitest::namedItems(page(), "paneSplitter").value(0);
        QVERIFY(pane && edge);
        QCOMPARE(pane->width(), qreal(ChatSettings::kDefaultListWidth));
        const QPoint from = edge->mapToScene(QPointF(edge->width() / 2, edge->height() / 2)).toPoint();
        QTest::mousePress(m_window, Qt::LeftButton, Qt::NoModifier, from);
        for (int dx = 20; dx <= 120; dx += 20)
            QTest::mouseMove(m_window, from + QPoint(dx, 0));
        QTRY_COMPARE(pane->width(), qreal(ChatSettings::kDefaultListWidth + 120));
        QTest::mouseRelease(m_window, Qt::LeftButton, Qt::NoModifier, from + QPoint(120, 0));
        QCOMPARE(globalSettingsService().chatListWidth(), ChatSettings::kDefaultListWidth + 120);
        {
            QSettings disk(f->dir.filePath("quillo.ini"), QSettings::IniFormat);
            QCOMPARE(disk.value("chat_list_width").toInt(), ChatSettings::kDefaultListWidth + 120);
        }
        // Dragged far: the conversation keeps its room.
        QTest::mousePress(m_window, Qt::LeftButton, Qt::NoModifier, from + QPoint(120, 0));
        QTest::mouseMove(m_window, from + QPoint(900, 0));
        QTest::mouseRelease(m_window, Qt::LeftButton, Qt::NoModifier, from + QPoint(900, 0));
        QVERIFY(pane->width() <= m_window->width() - 420);
        QVERIFY(pane->width() <= ChatSettings::kMaxListWidth);
        const int kept = int(pane->width());

        // Another list opens at that width.
        list = openList();
        QVERIFY(list);
        pane = uitest::namedItems(page(), "listPane").value(0);
        QCOMPARE(int(pane->width()), kept);
        edge = uitest::namedItems(page(), "paneSplitter").value(0);
        QTest::mouseDClick(m_window, Qt::LeftButton, Qt::NoModifier,
                           edge->mapToScene(QPointF(edge->width() / 2, edge->height() / 2)).toPoint());
        QTRY_COMPARE(pane->width(), qreal(ChatSettings::kDefaultListWidth));
    }

    // A voice message asks the marketplace for its file and plays it; with no device to
    // play on it says so in the bubble and nothing breaks.
    void voiceWithoutAnAudioDevice() {
        ChatListScreenState* list = openList();
        QVERIFY(list);
        // The chat whose history holds a voice message.
        ChatScreenState* chat = nullptr;
        int voiceAt = -1;
        for (int i = 0; i < list->shownCount() && voiceAt < 0; ++i) {
            QVERIFY(tapCard(i));
            QTRY_VERIFY(paneChat() && paneChat()->chatId() == list->chats()->shownRow(i)->chatId);
            chat = paneChat();
            if (!loaded(chat))
                continue;
            MessageListModel* model = chat->messages();
            for (int m = 0; m < model->rowCount(); ++m) {
                if (!model->data(model->index(m), MessageListModel::VoiceIdRole).toString().isEmpty())
                    voiceAt = m;
            }
        }
        QVERIFY2(voiceAt >= 0, "no voice message in the sandbox's chats");
        const QString voiceId = chat->messages()
                                    ->data(chat->messages()->index(voiceAt), MessageListModel::VoiceIdRole)
                                    .toString();
        VoicePlayer::setDeviceCheckForTests([] { return false; });
        f->sandbox.clearRequests();
        chat->toggleVoice(voiceAt);
        QTRY_COMPARE(chat->voice()->error(), QString("Нет устройства для воспроизведения звука"));
        QCOMPARE(chat->voice()->current(), voiceId);
        QVERIFY(!chat->voice()->playing());
        const QList<SandboxServer::Request> asked = requestsTo("GET", "/getVoiceFiles");
        QCOMPARE(asked.size(), 1);
        QCOMPARE(asked.first().query, "voice_ids=" + voiceId);
        QTRY_VERIFY([this] {
            for (QQuickItem* e : uitest::namedItems(page(), "voiceError")) {
                if (e->property("text").toString() == "Нет устройства для воспроизведения звука")
                    return true;
            }
            return false;
        }());
        // The generated file is real audio.
        QNetworkAccessManager net;
        std::unique_ptr<QNetworkReply> reply(
            net.get(QNetworkRequest(QUrl(f->sandbox.baseUrl() + "/static/voice/" + voiceId + ".wav"))));
        QTRY_VERIFY(reply->isFinished());
        QVERIFY(reply->readAll().startsWith("RIFF"));
        QCOMPARE(reply->header(QNetworkRequest::ContentTypeHeader).toString(), QString("audio/wav"));
        VoicePlayer::setDeviceCheckForTests(nullptr);
    }

    // An own message is deleted and the buyer blocked, each after its confirmation.
    void deleteOwnMessageAndBlock() {
        ChatScreenState* chat = openFirstChat(1);
        QVERIFY(chat);
        chat->setInputText(QStringLiteral("Это сообщение будет удалено"));
        chat->send();
        MessageListModel* model = chat->messages();
        // Sent and read back from the history with its id.
        QTRY_VERIFY_WITH_TIMEOUT(
            model->entries().last().localId == 0 &&
                model->data(model->index(model->rowCount() - 1), MessageListModel::DeletableRole).toBool(),
            10000);
        const int at = model->rowCount() - 1;
        const QString id = model->data(model->index(at), MessageListModel::MessageIdRole).toString();
        QObject* confirm = named("confirmDeleteMessage");
        QVERIFY(confirm);
        confirm->setProperty("position", at);
        QMetaObject::invokeMethod(confirm, "open");
        QTRY_VERIFY(confirm->property("opened").toBool());
        QVERIFY(requestsTo("POST", "/messages/" + id).isEmpty());
        QMetaObject::invokeMethod(confirm, "confirmed");
        QTRY_COMPARE(requestsTo("POST", "/messages/" + id).size(), 1);
        QTRY_COMPARE(model->data(model->index(at), MessageListModel::KindRole).toString(),
                     QString("deleted"));
        QVERIFY(!model->data(model->index(at), MessageListModel::DeletableRole).toBool());

        QVERIFY(chat->canBlock());
        QMetaObject::invokeMethod(named("confirmBlockBuyer"), "confirmed");
        QTRY_COMPARE(requestsTo("POST", "/blacklist").size(), 1);
        const QJsonObject body =
            QJsonDocument::fromJson(requestsTo("POST", "/blacklist").first().body).object();
        const QJsonObject user = body.value("users").toArray().first().toObject();
        QVERIFY(user.value("user_id").toInteger() > 0);
        QCOMPARE(user.value("context").toObject().value("reason_id").toInt(), 4);
        QTRY_VERIFY(f->messages.contains("Пользователь заблокирован"));
    }

    // Ctrl+F in the conversation: the matches, the current one moved by previous/next.
    void searchInsideTheConversation() {
        ChatScreenState* chat = openFirstChat();
        QVERIFY(chat);
        const QString word = chat->messages()->entries().first().row.text.left(4);
        QVERIFY(!word.trimmed().isEmpty());
        QQuickItem* pane = uitest::namedItems(page(), "chatPane").value(0);
        QTest::mouseClick(m_window, Qt::LeftButton, Qt::NoModifier,
                          pane->mapToScene(QPointF(pane->width() / 2, 100)).toPoint());
        QTest::keySequence(m_window, QKeySequence("Ctrl+F"));
        QTRY_VERIFY(!uitest::namedItems(page(), "findBar").isEmpty());
        QQuickItem* field = uitest::namedItems(page(), "findField").value(0);
        QTRY_VERIFY(field->hasActiveFocus());
        typeText(word);
        QTRY_COMPARE(chat->findText(), word);
        QVERIFY(chat->findCount() >= 1);
        int expected = 0;
        for (int i = 0; i < chat->messageCount(); ++i)
            expected +=
                chat->messages()->data(chat->messages()->index(i), MessageListModel::MatchedRole).toBool();
        QCOMPARE(chat->findCount(), expected);
        // The newest match first; Enter goes to older ones, round the end.
        QCOMPARE(chat->findIndex(), chat->findCount() - 1);
        const int newest = chat->findPosition();
        QTest::keyClick(m_window, Qt::Key_Return);
        QCOMPARE(chat->findIndex(), chat->findCount() > 1 ? chat->findCount() - 2 : 0);
        chat->findStep(1);
        QCOMPARE(chat->findPosition(), newest);
        QTest::keyClick(m_window, Qt::Key_Escape);
        QTRY_VERIFY(uitest::namedItems(page(), "findBar").isEmpty());
        QCOMPARE(chat->findCount(), 0);
    }

    // Quick replies: kept per program, offered by "/" as the seller types, filled from the chat.
    void quickRepliesFromTheSlashMenu() {
        QuickReplies& replies = QuickReplies::instance();
        replies.fromJson(R"([{"title":"Приветствие","text":"Здравствуйте, {имя}! {объявление} в наличии."},
                             {"title":"Цена","text":"Цена {цена}, торг возможен."}])");
        ChatScreenState* chat = openFirstChat(2);
        QVERIFY(chat);
        QQuickItem* field = uitest::namedItems(page(), "messageField").value(0);
        QVERIFY(field);
        field->forceActiveFocus();
        typeText("/цен");
        QObject* menu = named("quickMenu");
        QTRY_VERIFY(menu && menu->property("opened").toBool());
        QTRY_COMPARE(uitest::namedItems(m_window->contentItem(), "quickItem").size(), 1);
        QTest::keyClick(m_window, Qt::Key_Return);
        QTRY_VERIFY(!menu->property("opened").toBool());
        const rules::ChatRow* row = nullptr;
        ChatListScreenState* list = stateOf<ChatListScreenState>(page());
        for (int i = 0; i < list->shownCount(); ++i) {
            if (list->chats()->shownRow(i)->chatId == chat->chatId())
                row = list->chats()->shownRow(i);
        }
        QVERIFY(row);
        const rules::ReplyValues values = rules::replyValues(&row->chat.get(), QString());
        QCOMPARE(chat->inputText(), "Цена " + values.price + ", торг возможен.");
        QVERIFY(!chat->inputText().contains('{'));
        chat->setInputText({});

        // Kept by the program, in order, across a restart; moved and deleted in place.
        replies.move(1, -1);
        preferences::resetForTests();
        syncWait(globalSettingsService().initialize());
        replies.reload();
        QCOMPARE(replies.count(), 2);
        QCOMPARE(replies.replies().first().title, QString("Цена"));
        replies.remove(0);
        QCOMPARE(QJsonDocument::fromJson(replies.toJson()).array().size(), 1);
        QVERIFY_THROWS_EXCEPTION(Exception, replies.fromJson(R"({"title":"x"})"));
        QCOMPARE(replies.count(), 1);
    }
};

QTEST_MAIN(TestMessenger)
#include "tst_messenger.moc"