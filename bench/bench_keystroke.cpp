// One search keystroke as the user feels it: the interface thread's time from setting the
// search text until the list view has been polished, synchronized and drawn once, with the
// real card as its delegate. Ours (the screen's state and model) next to a stock
// QSortFilterProxyModel filtering the same rows with setFilterFixedString, in the same view:
// the chat list (1,100 and 11,000 chats, ChatCard) and the items screen (1,000 listings,
// ItemCard).
//
// Offscreen with the software scene graph, so the whole frame runs on the interface thread
// and its CPU time is the figure (idle waits for the next frame tick are not counted).
#include "app/interface_context.h"
#include "chats_answer.h"
#include "core/avito/items_api.h"
#include "core/avito/messenger_api.h"
#include "core/preferences_store.h"
#include "core/rules/chat_row.h"
#include "features/chats/chat_list_model.h"
#include "features/chats/chat_list_screen.h"
#include "features/listings/item_list_model.h"
#include "features/listings/items_screen.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRandomGenerator>
#include <QSortFilterProxyModel>
#include <QTemporaryDir>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>

#include <benchmark/benchmark.h>

#include <ctime>
#include <map>
#include <memory>
#include <numeric>

Q_IMPORT_QML_PLUGIN(QuilloPlugin)

namespace {

QQmlEngine* g_engine = nullptr;

double threadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// The rows of a seller with `count` chats. Avatars are left out for both models alike: the
// bench has no server to fetch them from, and failed fetches would only add noise.
const QList<rules::ChatRow>& rowsFor(int count) {
    static std::map<int, QList<rules::ChatRow>> cache;
    auto it = cache.find(count);
    if (it == cache.end()) {
        QList<avito::ChatObject> chats = avito::chatsFromAnswer(bench::chatsAnswer(count));
        // What an avatar is read from: the participants' pictures and the listing's.
        for (avito::ChatObject& chat : chats) {
            if (boost::json::value* users = chat.if_contains("users"); users && users->is_array()) {
                for (boost::json::value& user : users->get_array()) {
                    boost::json::value* profile =
                        user.is_object() ? user.get_object().if_contains("public_user_profile") : nullptr;
                    if (profile && profile->is_object())
                        profile->get_object().erase("avatar");
                }
            }
            if (boost::json::value* context = chat.if_contains("context"); context && context->is_object()) {
                if (boost::json::value* value = context->get_object().if_contains("value");
                    value && value->is_object())
                    value->get_object().erase("images");
            }
        }
        QList<rules::ChatRow> rows = rules::makeChatRows(
            std::move(chats), bench::kOwnUserId, rules::Variant::ChatList, QDateTime::currentDateTime());
        it = cache.emplace(count, std::move(rows)).first;
    }
    return it->second;
}

// The chat list's model with the search key as a role, for the stock proxy to filter on.
class KeyedChatModel : public ChatListModel {
public:
    static constexpr int SearchKeyRole = Qt::UserRole + 100;
    using ChatListModel::ChatListModel;
    QVariant data(const QModelIndex& index, int role) const override {
        if (role != SearchKeyRole)
            return ChatListModel::data(index, role);
        const rules::ChatRow* row = shownRow(index.row());
        return row ? QVariant(row->searchKey) : QVariant();
    }
    QHash<int, QByteArray> roleNames() const override {
        QHash<int, QByteArray> names = ChatListModel::roleNames();
        names.insert(SearchKeyRole, "searchKey");
        return names;
    }
};

// The chat list screen's ListView and delegate, as ChatListScreen.qml has them.
const char* const kChatListQml = R"(
import QtQuick
import QtQuick.Controls
import Quillo

ListView {
    id: list
    spacing: 8
    topMargin: 12
    bottomMargin: 12
    clip: true
    boundsBehavior: Flickable.StopAtBounds
    ScrollBar.vertical: ScrollBar {}
    delegate: ChatCard {
        width: Math.min(list.width - 32, 900)
        x: (list.width - width) / 2
    }
}
)";

// The items screen's ListView and delegate, as ItemsScreen.qml has them (its handlers
// open dialogs, which a keystroke never does).
const char* const kItemListQml = R"(
import QtQuick
import QtQuick.Controls
import Quillo

ListView {
    id: list
    spacing: 12
    topMargin: 12
    bottomMargin: 88
    clip: true
    boundsBehavior: Flickable.StopAtBounds
    ScrollBar.vertical: ScrollBar {}
    delegate: ItemCard {
        width: Math.min(list.width - 32, 1000)
        x: (list.width - width) / 2
    }
}
)";

// One window with the list; the keystroke is whatever `type` does to its model.
struct View {
    std::unique_ptr<QQuickWindow> window;
    QQuickItem* list = nullptr;

    View(QAbstractItemModel* model, const char* qml) : window(std::make_unique<QQuickWindow>()) {
        window->resize(1200, 800);
        QQmlComponent component(g_engine);
        component.setData(qml, QUrl(QStringLiteral("qrc:/bench/KeystrokeList.qml")));
        list = qobject_cast<QQuickItem*>(component.create());
        if (!list)
            qFatal("%s", qPrintable(component.errorString()));
        list->setParentItem(window->contentItem());
        list->setSize(QSizeF(1200, 800 - 110)); // the screen's header takes the rest
        list->setProperty("model", QVariant::fromValue(model));
        window->show();
        frame();
    }
    ~View() { delete list; }

    // Until the next frame has been drawn, and what it released is gone.
    void frame() {
        QEventLoop loop;
        QObject::connect(window.get(), &QQuickWindow::frameSwapped, &loop, &QEventLoop::quit);
        QTimer::singleShot(10000, &loop, [&loop] {
            qWarning("no frame within 10 s");
            loop.quit();
        });
        window->update();
        loop.exec();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    int count() const { return list->property("count").toInt(); }
};

struct Keystroke {
    const char* from;
    const char* to;
};

enum class Kind { Ours, Proxy };

// Types `from`, waits for its frame, then times typing `to` until its frame is drawn.
void measure(benchmark::State& state, View& view, const std::function<void(const QString&)>& type,
             Keystroke key) {
    const QString from = QString::fromUtf8(key.from);
    const QString to = QString::fromUtf8(key.to);
    int before = 0;
    int after = 0;
    double wallMs = 0;
    double changeMs = 0; // the model's change and the view's handling of its signals
    for (auto _ : state) {
        type(from);
        view.frame();
        before = view.count();

        QElapsedTimer wall;
        wall.start();
        const double cpu0 = threadCpuSeconds();
        type(to);
        const double cpu1 = threadCpuSeconds();
        view.frame();
        const double cpu2 = threadCpuSeconds();
        state.SetIterationTime(cpu2 - cpu0);
        changeMs += (cpu1 - cpu0) * 1e3;
        wallMs += double(wall.nsecsElapsed()) / 1e6;
        after = view.count();
    }
    state.counters["rows_before"] = before;
    state.counters["rows_after"] = after;
    state.counters["wall_ms"] = wallMs / double(state.iterations());
    state.counters["change_ms"] = changeMs / double(state.iterations());
}

void BM_Keystroke(benchmark::State& state, Kind kind, Keystroke key) {
    const QList<rules::ChatRow>& rows = rowsFor(int(state.range(0)));

    ChatListScreenState ours;
    KeyedChatModel source;
    QSortFilterProxyModel proxy;
    std::function<void(const QString&)> type;
    QAbstractItemModel* model = nullptr;
    if (kind == Kind::Ours) {
        ours.chats()->setRows(rows);
        type = [&ours](const QString& text) { ours.setSearchText(text); };
        model = ours.chats();
    } else {
        source.setRows(rows);
        proxy.setSourceModel(&source);
        proxy.setFilterRole(KeyedChatModel::SearchKeyRole);
        proxy.setFilterCaseSensitivity(Qt::CaseInsensitive);
        type = [&proxy](const QString& text) { proxy.setFilterFixedString(text); };
        model = &proxy;
    }
    View view(model, kChatListQml);
    measure(state, view, type, key);
}

// A seller's listings as the items request reads them: the sandbox's categories, titles,
// prices, statuses and addresses, without pictures (no server to fetch them from).
QList<rules::ItemRow> itemRows(int count) {
    struct Category {
        int id;
        const char* name;
        const char* titles[3];
        int basePrice;
    };
    static constexpr Category kCategories[] = {
        {9, "Транспорт", {"Велосипед горный Stels", "Шины зимние R16", "Детский самокат"}, 8000},
        {24, "Недвижимость", {"Сдаётся комната у метро", "Гараж кирпичный", "Дача с участком"}, 25000},
        {98, "Личные вещи", {"Куртка зимняя мужская", "Кроссовки беговые", "Рюкзак городской"}, 3500},
        {21, "Для дома и дачи", {"Диван угловой раскладной", "Шкаф-купе с зеркалом", "Газонокосилка"}, 15000},
        {83, "Хобби и отдых", {"Гитара акустическая Yamaha", "Палатка трёхместная", "Коллекция марок"}, 6000},
        {84, "Электроника", {"Смартфон Samsung Galaxy", "Ноутбук Lenovo ThinkPad", "Наушники Sony"}, 20000},
    };
    static constexpr const char* kStatuses[] = {"active", "active",  "active",  "active",
                                                "old",    "removed", "blocked", "rejected"};
    QRandomGenerator rng(10000002);
    QJsonArray resources;
    for (int i = 0; i < count; ++i) {
        const Category& c = kCategories[rng.bounded(int(std::size(kCategories)))];
        const qint64 id = 2000000 + i;
        resources.append(QJsonObject{
            {"id", id},
            {"title", QString::fromUtf8(c.titles[rng.bounded(3)])},
            {"price", c.basePrice / 2 + int(rng.bounded(c.basePrice)) / 100 * 100},
            {"status", QString::fromLatin1(kStatuses[rng.bounded(int(std::size(kStatuses)))])},
            {"category", QJsonObject{{"id", c.id}, {"name", QString::fromUtf8(c.name)}}},
            {"address", QStringLiteral("Москва, ул. Тверская, %1").arg(i % 90 + 1)},
            {"url", QStringLiteral("https://www.avito.ru/items/%1").arg(id)},
        });
    }
    const QByteArray body =
        QJsonDocument(QJsonObject{{"resources", resources}}).toJson(QJsonDocument::Compact);
    QList<rules::ItemRow> rows;
    for (const QVariant& v : avito::itemsFromAnswer(body))
        rows.append(rules::makeItemRow(v.toMap()));
    return rows;
}

// The items model with what the screen's search reads (title and category) as a role.
class KeyedItemModel : public ItemListModel {
public:
    static constexpr int SearchKeyRole = Qt::UserRole + 100;
    using ItemListModel::ItemListModel;
    QVariant data(const QModelIndex& index, int role) const override {
        if (role != SearchKeyRole)
            return ItemListModel::data(index, role);
        const rules::ItemRow* row = shownRow(index.row());
        return row ? QVariant(row->titleKey + QChar(0x1F) + row->categoryKey) : QVariant();
    }
    QHash<int, QByteArray> roleNames() const override {
        QHash<int, QByteArray> names = ItemListModel::roleNames();
        names.insert(SearchKeyRole, "searchKey");
        return names;
    }
};

QList<int> everyIndex(qsizetype count) {
    QList<int> all(count);
    std::iota(all.begin(), all.end(), 0);
    return all;
}

void BM_ItemKeystroke(benchmark::State& state, Kind kind, Keystroke key) {
    static const QList<rules::ItemRow> rows = itemRows(1000);

    ItemsScreenState ours;
    KeyedItemModel source;
    QSortFilterProxyModel proxy;
    std::function<void(const QString&)> type;
    QAbstractItemModel* model = nullptr;
    if (kind == Kind::Ours) {
        ours.items()->setRows(rows);
        ours.items()->setShown(everyIndex(rows.size()));
        type = [&ours](const QString& text) { ours.setSearchText(text); };
        model = ours.items();
    } else {
        source.setRows(rows);
        source.setShown(everyIndex(rows.size()));
        proxy.setSourceModel(&source);
        proxy.setFilterRole(KeyedItemModel::SearchKeyRole);
        proxy.setFilterCaseSensitivity(Qt::CaseInsensitive);
        type = [&proxy](const QString& text) { proxy.setFilterFixedString(text); };
        model = &proxy;
    }
    View view(model, kItemListQml);
    measure(state, view, type, key);
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND"))
        qputenv("QT_QUICK_BACKEND", "software");
    QGuiApplication app(argc, argv);
    QTemporaryDir settings;
    preferences::setLocation(settings.path());
    interface::prepareApplication();
    QQmlEngine engine;
    interface::installContext(engine);
    g_engine = &engine;

    // Typing a word a letter at a time, then taking it back.
    const std::pair<const char*, Keystroke> keys[] = {
        {"first_letter", {"", "д"}},
        {"next_letter", {"ди", "див"}},
        {"no_match", {"дива", "дивав"}},
        {"erase_last", {"д", ""}},
    };
    const std::pair<const char*, Kind> kinds[] = {{"ours", Kind::Ours}, {"proxy", Kind::Proxy}};
    for (const auto& [name, key] : keys) {
        for (const auto& [kindName, kind] : kinds) {
            benchmark::RegisterBenchmark((std::string("Keystroke/") + name + "/" + kindName).c_str(),
                                         [kind, key](benchmark::State& s) { BM_Keystroke(s, kind, key); })
                ->Arg(1100)
                ->Arg(11000)
                ->UseManualTime()
                ->Iterations(20)
                ->Unit(benchmark::kMillisecond);
        }
    }
    // The items screen: a category or a title word, letter by letter.
    const std::pair<const char*, Keystroke> itemKeys[] = {
        {"first_letter", {"", "д"}},
        {"next_letter", {"ди", "див"}},
        {"no_match", {"диван", "диванв"}},
        {"erase_last", {"д", ""}},
    };
    for (const auto& [name, key] : itemKeys) {
        for (const auto& [kindName, kind] : kinds) {
            benchmark::RegisterBenchmark((std::string("ItemKeystroke/") + name + "/" + kindName).c_str(),
                                         [kind, key](benchmark::State& s) { BM_ItemKeystroke(s, kind, key); })
                ->Arg(1000)
                ->UseManualTime()
                ->Iterations(20)
                ->Unit(benchmark::kMillisecond);
        }
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_engine = nullptr;
    return 0;
}
