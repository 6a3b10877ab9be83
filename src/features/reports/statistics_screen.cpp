/*
 * Computes chat statistics and reply-time figures for one account over a chosen period. A load
 * fetches the account's chats over the network while stored message times are read from the local
 * store. The chat step fills the counts, charts and awaiting list. The reply figures are computed
 * once both the stored times and the chats are present, by whichever of the two arrives second.
 * Choosing a preset or a date range resets the start and end and reloads. The getters and the CSV
 * export only format what the last loads left, and both loads are numbered so that a superseded
 * result is dropped.
 */
#include "statistics_screen.h"

#include "core/avito/messenger_api.h"
#include "core/console.h"
#include "core/exception.h"
#include "core/json/json_util.h"
#include "core/network.h"
#include "core/rules/chat_rules.h"
#include "core/rules/chat_time.h"
#include "core/rules/formats.h"
#include "features/chats/chat_record.h"
#include "providers/message_bar.h"
#include "providers/router_provider.h"
#include "services/account_registry.h"
#include "services/account_sessions.h"
#include "services/chat_events.h"
#include "services/store_service.h"

#include <QColor>
#include <QFileInfo>
#include <QPointer>
#include <QSaveFile>

#include <algorithm>

namespace {

// Scales every bar against the largest count, so the tallest bar reaches fullHeight; for example,
// counts 2 and 4 with height 100 give heights 50 and 100.
QVariantList bars(const QStringList& names, const int* counts, int size, double fullHeight) {
    int largest = 0;
    for (int i = 0; i < size; ++i)
        largest = std::max(largest, counts[i]);
    // No counts at all: every bar empty.
    if (largest == 0)
        largest = 1;
    QVariantList out;
    for (int i = 0; i < size; ++i)
        out.append(QVariantMap{{QStringLiteral("name"), names[i]},
                               {QStringLiteral("count"), counts[i]},
                               {QStringLiteral("height"), counts[i] * fullHeight / largest}});
    return out;
}

// What the fetch hands to the show step: the chats together with the user id of the same session,
// which is later used for chat titles and the store key.
struct LoadedChats {
    QString userId;
    QList<avito::ChatObject> chats;
};

// How far before the period messages are read: a buyer message there tells that a wait was
// already open when the period began, so a later message in it starts none.
constexpr int kLookBackDays = 7;

// A share is a fraction; for example, 0.25 is shown as the percent text of 25, and a missing share
// as a dash.
QString shareText(const std::optional<double>& share) {
    return share ? rules::percentText(*share * 100.0) : QStringLiteral("—");
}

QString shareNumber(const std::optional<double>& share) {
    // One decimal with a comma, so 0.256 becomes "25,6"; a missing share gives an empty field,
    // leaving the spreadsheet cell blank.
    return share ? QString::number(*share * 100.0, 'f', 1).replace(QLatin1Char('.'), QLatin1Char(','))
                 : QString();
}

// The labels "0" to "23" for the hourly bars.
QStringList hourNames() {
    QStringList names;
    for (int h = 0; h < 24; ++h)
        names << QString::number(h);
    return names;
}

} // namespace

StatisticsScreenState::StatisticsScreenState(QObject* parent) : AccountScreenState(Selector::Keep, parent) {
    // A rate-limit notice is shown only while a load runs; otherwise it is ignored.
    connect(&RateLimitNotifier::instance(), &RateLimitNotifier::rateLimited, this, [this](int seconds) {
        if (loading())
            setWaitingText(RateLimitNotifier::text(seconds));
    });
}

QString StatisticsScreenState::accountName() const {
    // A name passed by whoever opened the screen takes precedence over the registry's name for the
    // account.
    return m_givenName.isEmpty() ? AccountRegistry::instance().nameOf(clientId()) : m_givenName;
}

QString StatisticsScreenState::title() const {
    return QStringLiteral("Статистика - ") + accountName();
}

QString StatisticsScreenState::periodLine() const {
    return QStringLiteral("Выбранный период: ") + rules::shortDate(m_start.date()) + QStringLiteral(" - ") +
           rules::shortDate(m_end.date());
}

QVariantMap StatisticsScreenState::counts() const {
    // Before the first load the cards read "0".
    return {{QStringLiteral("totalChats"), QString::number(m_stats.totalChats)},
            {QStringLiteral("unreadChats"), QString::number(m_stats.unreadChats)},
            {QStringLiteral("periodChats"), QString::number(m_stats.periodChats)},
            {QStringLiteral("todayChats"), QString::number(m_stats.todayChats)}};
}

QVariantList StatisticsScreenState::topProducts() const {
    QVariantList out;
    int rank = 0;
    for (const auto& entry : m_stats.topProducts)
        out.append(QVariantMap{{QStringLiteral("rank"), ++rank},
                               {QStringLiteral("label"), entry.first},
                               {QStringLiteral("count"), entry.second}});
    return out;
}

QVariantList StatisticsScreenState::dailyBars() const {
    // Seven weekday bars and twenty-four hour bars; the activity arrays must hold at least that
    // many counts.
    return bars(rules::weekdayShortNames(), m_stats.dailyActivity.data(), 7, kWeekdayChartHeight);
}

QVariantList StatisticsScreenState::hourlyBars() const {
    // Built once and reused on every later call.
    static const QStringList names = hourNames();
    return bars(names, m_stats.hourlyActivity.data(), 24, kHourChartHeight);
}

QVariantList StatisticsScreenState::awaiting() const {
    QVariantList out;
    // One instant for every row, so all last-message times are measured from the same moment.
    const QDateTime at = now();
    for (const avito::ChatObject& chat : m_awaiting)
        out.append(QVariantMap{
            {QStringLiteral("title"), rules::getChatTitle(chat, m_userId, rules::Variant::AllChats)},
            {QStringLiteral("text"), rules::getLastMessageText(chat, rules::Variant::AllChats)},
            {QStringLiteral("time"), rules::getLastMessageTime(chat, at)},
            {QStringLiteral("product"),
             rules::getProductInfo(&chat, rules::Variant::Statistics).value_or(QString())}});
    return out;
}

void StatisticsScreenState::setWaitingText(const QString& text) {
    // Unchanged text emits nothing.
    if (text == m_waitingText)
        return;
    m_waitingText = text;
    Q_EMIT waitingTextChanged();
}

void StatisticsScreenState::start(const QVariantMap& args) {
    // When beginStart refuses, neither the period nor the account is touched.
    if (!beginStart())
        return;
    const QDateTime at = now();
    m_end = at;
    // The first period covers the 30 days up to the current instant.
    m_start = at.addDays(-30);
    Q_EMIT periodChanged();
    // Loading is set before the account is resolved, so the page shows the loading state at once.
    setLoading(true);
    m_givenName = args.value(QStringLiteral("accountName")).toString();
    resolveAndLoad(args.value(QStringLiteral("account")).toString());
}

void StatisticsScreenState::reload() {
    reloadAccount();
}

void StatisticsScreenState::selectPeriod(const QString& label) {
    // Deselecting the chosen chip does nothing.
    if (label == m_selectedPeriod || !rules::periodPresets().contains(label))
        return;
    // A preset always ends at the current instant; only its start comes from the preset rule.
    const QDateTime at = now();
    m_selectedPeriod = label;
    m_end = at;
    m_start = rules::presetStart(label, at);
    Q_EMIT periodChanged();
    reload();
}

void StatisticsScreenState::selectDateRange(const QDate& first, const QDate& last) {
    if (!first.isValid() || !last.isValid())
        return;
    // The order of the two dates does not matter: the earlier one becomes the start.
    const QDate from = std::min(first, last);
    const QDate to = std::max(first, last);
    // Both ends are set to midnight of their own day.
    m_start = QDateTime(from, QTime(0, 0));
    m_end = QDateTime(to, QTime(0, 0));
    // The range gets its own label in place of a preset label, so choosing any preset afterwards
    // differs from it and reloads.
    m_selectedPeriod = rules::rangeLabel(from, to);
    Q_EMIT periodChanged();
    reload();
}

void StatisticsScreenState::openAwaiting(int position) {
    // An out-of-range position is ignored.
    if (position < 0 || position >= m_awaiting.size())
        return;
    const avito::ChatObject& chat = m_awaiting[position];
    // Opens the chat page with the chat's open id, the account and the chat's own record.
    Router::instance().push(QStringLiteral("ChatScreen"),
                            {{QStringLiteral("chatId"), rules::chatOpenId(chat)},
                             {QStringLiteral("account"), clientId()},
                             {QStringLiteral("chat"), chatRecord::toVariant(chat)}});
}

QString StatisticsScreenState::suggestedFileName() const {
    // Named by the date the period ends.
    return QStringLiteral("statistics-%1.csv").arg(m_end.date().toString(Qt::ISODate));
}

QByteArray StatisticsScreenState::csv() const {
    QStringList lines;
    // Every field goes through csvField, and the fields are joined with semicolons.
    const auto row = [&lines](const QStringList& fields) {
        QStringList quoted;
        for (const QString& f : fields)
            quoted << rules::csvField(f);
        lines << quoted.join(QLatin1Char(';'));
    };
    row({QStringLiteral("Аккаунт"), accountName()});
    row({QStringLiteral("Период"), m_selectedPeriod});
    row({QStringLiteral("Начало"), rules::shortDate(m_start.date())});
    row({QStringLiteral("Конец"), rules::shortDate(m_end.date())});
    row({QStringLiteral("Всего чатов"), QString::number(m_stats.totalChats)});
    row({QStringLiteral("Непрочитанные"), QString::number(m_stats.unreadChats)});
    row({QStringLiteral("За период"), QString::number(m_stats.periodChats)});
    row({QStringLiteral("Сегодня"), QString::number(m_stats.todayChats)});
    // Empty lines separate the sections.
    lines << QString();
    row({QStringLiteral("Место"), QStringLiteral("Товар"), QStringLiteral("Чатов")});
    int rank = 0;
    for (const auto& entry : m_stats.topProducts)
        row({QString::number(++rank), entry.first, QString::number(entry.second)});
    lines << QString();
    row({QStringLiteral("День недели"), QStringLiteral("Сообщений")});
    // Uses the same weekday names and order as the daily bars.
    for (int i = 0; i < 7; ++i)
        row({rules::weekdayShortNames()[i], QString::number(m_stats.dailyActivity[size_t(i)])});
    lines << QString();
    row({QStringLiteral("Час"), QStringLiteral("Сообщений")});
    for (int h = 0; h < 24; ++h)
        row({QString::number(h), QString::number(m_stats.hourlyActivity[size_t(h)])});
    // Numbers alone, so a spreadsheet can compute with them: minutes and percents.
    lines << QString();
    row({QStringLiteral("Время ответа"), QStringLiteral("Обращений"), QStringLiteral("Отвечено"),
         QStringLiteral("Медиана (мин)"), QStringLiteral("За 15 мин (%)"), QStringLiteral("За час (%)")});
    const auto dayRow = [&row](const QString& name, const rules::ResponseDay& d) {
        row({name, QString::number(d.waits), QString::number(d.answered),
             d.medianMs ? QString::number(*d.medianMs / 60000) : QString(), shareNumber(d.within15),
             shareNumber(d.within60)});
    };
    for (const rules::ResponseDay& d : m_response.days)
        dayRow(rules::shortDate(d.date), d);
    // The period-wide row follows the daily rows, in the same columns.
    dayRow(QStringLiteral("Весь период"), m_response.total);
    lines << QString();
    row({QStringLiteral("Ждут ответа"), QStringLiteral("С"), QStringLiteral("Ждут (мин)")});
    for (const rules::OpenWait& w : m_response.open)
        row({chatTitle(w.chatId),
             QDateTime::fromMSecsSinceEpoch(w.since).toString(QStringLiteral("d.M.yyyy HH:mm")),
             QString::number(w.waitingMs / 60000)});
    // Lines are joined with CRLF and one more is added after the last; the text is encoded as
    // UTF-8 behind a fixed byte prefix.
    return QByteArray("\xEF\xBB\xBF") + lines.join(QStringLiteral("\r\n")).toUtf8() + "\r\n";
}

bool StatisticsScreenState::exportCsv(const QUrl& file) {
    const QString path = file.isLocalFile() ? file.toLocalFile() : file.toString();
    QSaveFile out(path);
    // QSaveFile replaces the file only at commit, so any failed step leaves an existing file
    // untouched; the message shows out's error text.
    if (path.isEmpty() || !out.open(QIODevice::WriteOnly) || out.write(csv()) < 0 || !out.commit()) {
        MessageBar::instance().show(QStringLiteral("Не удалось сохранить файл: ") + out.errorString(),
                                    messageColors::kError);
        return false;
    }
    MessageBar::instance().show(QStringLiteral("Статистика сохранена: ") + QFileInfo(path).fileName(),
                                messageColors::kSuccess);
    return true;
}

QCoro::Task<> StatisticsScreenState::_loadData() {
    // This load's serial, passed to request for the chat fetch.
    const int serial = beginLoad();
    // From the store, beside the network load: it needs only the account's user id.
    _loadResponseTimes();
    // Captures nothing and works only from the session that request passes in.
    const std::function<QCoro::Task<LoadedChats>(Session)> fetch = [](Session s) -> QCoro::Task<LoadedChats> {
        QList<avito::ChatObject> chats =
            co_await avito::fetchChats(s.token, s.userId, avito::ChatPaging::statistics());
        co_return LoadedChats{s.userId, std::move(chats)};
    };
    const std::function<void(LoadedChats)> show = [this](LoadedChats loaded) {
        // A chat read in this program since is not unread, as in every chat list.
        const QString account = clientId();
        // Asks the chat events service whether the chat's last message was read here, by the
        // chat's open id, the last message's id and its creation time. A missing or non-object
        // last_message is read as an empty object, so the id comes out empty.
        const rules::ReadHere readHere = [&account](const avito::ChatObject& chat) {
            const boost::json::value* last = chat.if_contains("last_message");
            const boost::json::object none;
            const boost::json::object& m = last && last->is_object() ? last->get_object() : none;
            return ChatEvents::instance().readHere(account, rules::chatOpenId(chat),
                                                   json::idTextAt(m, "id").value_or(QString()),
                                                   rules::lastMessageCreated(chat));
        };
        const rules::ChatStatistics stats =
            rules::calculateStatistics(loaded.chats, now(), m_start, m_end, readHere);
        m_userId = loaded.userId;
        // An earlier store read found no key because the user id was unknown; now that the id is
        // set, the read runs again.
        if (m_responseNeedsUser)
            _loadResponseTimes();
        m_stats = stats;
        // At most kAwaitingShown chats are kept for the awaiting list.
        m_awaiting = rules::awaitingReply(loaded.chats, kAwaitingShown);
        m_chats = std::move(loaded.chats);
        // The reply figures need both the stored times and the chats; when the times were read
        // first, they are computed here.
        if (m_timedRead)
            computeResponse();
        Q_EMIT statisticsChanged();
    };
    co_await request<LoadedChats>(serial, fetch, show, QStringLiteral("Ошибка загрузки статистики: "));
}

QString StatisticsScreenState::chatTitle(const QString& chatId) const {
    // A linear search over the loaded chats; an unknown id gives "Чат " followed by the id.
    for (const avito::ChatObject& chat : m_chats) {
        if (rules::chatOpenId(chat) == chatId)
            return rules::getChatTitle(chat, m_userId, rules::Variant::AllChats);
    }
    return QStringLiteral("Чат ") + chatId;
}

QString StatisticsScreenState::responseSummary() const {
    const rules::ResponseDay& t = m_response.total;
    // No waits gives an empty summary.
    if (t.waits == 0)
        return {};
    // countText chooses the word form that suits the count.
    QString text = rules::countText(t.waits, QStringLiteral("обращение"), QStringLiteral("обращения"),
                                    QStringLiteral("обращений"));
    if (t.medianMs)
        text += QStringLiteral(", медиана ") + rules::durationText(*t.medianMs);
    text += QStringLiteral(", за 15 мин ") + shareText(t.within15) + QStringLiteral(", за час ") +
            shareText(t.within60);
    return text;
}

QVariantList StatisticsScreenState::responseDays() const {
    QVariantList out;
    for (const rules::ResponseDay& d : m_response.days)
        out.append(QVariantMap{
            {QStringLiteral("date"), rules::shortDate(d.date)},
            {QStringLiteral("waits"), QString::number(d.waits)},
            {QStringLiteral("median"), d.medianMs ? rules::durationText(*d.medianMs) : QStringLiteral("—")},
            {QStringLiteral("within15"), shareText(d.within15)},
            {QStringLiteral("within60"), shareText(d.within60)}});
    return out;
}

QVariantList StatisticsScreenState::openWaits() const {
    QVariantList out;
    for (const rules::OpenWait& w : m_response.open)
        out.append(QVariantMap{{QStringLiteral("title"), chatTitle(w.chatId)},
                               {QStringLiteral("since"), QDateTime::fromMSecsSinceEpoch(w.since).toString(
                                                             QStringLiteral("d.M.yyyy HH:mm"))},
                               {QStringLiteral("waiting"), rules::durationText(w.waitingMs)}});
    return out;
}

void StatisticsScreenState::setResponse(rules::ResponseTimes times, const QString& note) {
    m_response = std::move(times);
    m_responseNote = note;
    // The loading flag ends whatever the result, and a single responseChanged follows.
    m_responseLoading = false;
    Q_EMIT responseChanged();
}

QCoro::Task<> StatisticsScreenState::_loadResponseTimes() {
    // Each read takes a new serial; after its await, a read that is no longer the latest drops its
    // result.
    const int serial = ++m_responseSerial;
    StoreService& service = StoreService::instance();
    LocalStore* store = service.store();
    // The key needs the account's user id, which is empty before the first chat load.
    const std::optional<store::AccountKey> key = service.keyOf(clientId(), m_userId);
    // True only when a store exists but no key could be made; the chat step then runs the read
    // again.
    m_responseNeedsUser = store && !key;
    // The old times are cleared at once, so the chat step cannot compute with the previous
    // period's times while this read runs.
    m_timed.clear();
    m_timedRead = false;
    if (!store || !key) {
        // A store with no key gives the no-data note; with no store at all, a note of its own is
        // given.
        setResponse({}, store ? kNoResponseData
                              : QStringLiteral("Локальные данные недоступны: время ответа не посчитать"));
        co_return;
    }
    m_responseLoading = true;
    Q_EMIT responseChanged();
    // The screen may be destroyed during the read; this pointer is checked after the await.
    QPointer<StatisticsScreenState> self(this);
    QList<store::MessageTime> stored;
    QString failure;
    try {
        // Reads from kLookBackDays before the period start, so a wait that was already open when
        // the period began is known.
        stored = co_await store->messageTimes(*key, m_start.addDays(-kLookBackDays).toMSecsSinceEpoch());
    } catch (...) {
        failure = QStringLiteral("Не удалось прочитать сохранённую переписку: ") + currentErrorText();
    }
    // A destroyed screen or a newer read drops this result.
    if (!self || serial != m_responseSerial)
        co_return;
    if (!failure.isEmpty()) {
        console::line(QStringLiteral("❌ ") + failure);
        // A failed read leaves no times, so the chat step will not compute reply figures from
        // them.
        m_timedRead = false;
        setResponse({}, failure);
        co_return;
    }
    m_timed.clear();
    m_timed.reserve(stored.size());
    for (const store::MessageTime& m : std::as_const(stored))
        m_timed.append(rules::TimedMessage{m.chatId, m.created, m.direction == QLatin1String("out")});
    // Once set, a later chat step recomputes with these times as well.
    m_timedRead = true;
    computeResponse();
}

void StatisticsScreenState::computeResponse() {
    // A chat the marketplace lists as ending with the seller's message was answered, even when
    // the answer (written on another device) is not stored yet.
    QHash<QString, qint64> answered;
    for (const avito::ChatObject& chat : std::as_const(m_chats)) {
        const boost::json::value* last = chat.if_contains("last_message");
        if (!last || !last->is_object() ||
            json::stringAt(last->get_object(), "direction") != QStringLiteral("out"))
            continue;
        // The listed creation time is multiplied by 1000, which turns seconds into the
        // milliseconds the stored times use.
        if (const auto created = rules::lastMessageCreated(chat))
            answered.insert(rules::chatOpenId(chat), *created * 1000);
    }
    // The current instant is taken at call time, so open waits are measured up to this call, and
    // at most kOpenWaitsShown of them are kept.
    rules::ResponseTimes times = rules::responseTimes(m_timed, periodFrom(), periodTo(),
                                                      now().toMSecsSinceEpoch(), kOpenWaitsShown, answered);
    // No waits in the period gives the no-data note; otherwise the note is empty.
    const QString note = times.total.waits == 0 ? kNoResponseData : QString();
    setResponse(std::move(times), note);
}
