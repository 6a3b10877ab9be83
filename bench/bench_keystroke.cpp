// One search keystroke as the user feels it: the interface thread's time from setting the
// search text until the list view has been polished, synchronized and drawn once, with the
// real chat card as its delegate. Ours (the chat list's state and model) next to a stock
// QSortFilterProxyModel filtering the same rows with setFilterFixedString, in the same view.
//
// Offscreen with the software scene graph, so the whole frame runs on the interface thread
// and its CPU time is the figure (idle waits for the next frame tick are not counted).
#include "app/interface_context.h"
#include "chats_answer.h"
#include "core/avito/messenger_api.h"
#include "core/preferences_store.h"
#include "core/rules/chat_row.h"
#include "features/chats/chat_list_model.h"
#include "features/chats/chat_list_screen.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSortFilterProxyModel>
#include <QTemporaryDir>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>

#include <benchmark/benchmark.h>

#include <ctime>
#include <map>
#include <memory>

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
        QList<rules::ChatRow> rows =
            rules::makeChatRows(avito::chatsFromAnswer(bench::chatsAnswer(count)), bench::kOwnUserId,
                                rules::Variant::ChatList, QDateTime::currentDateTime());
        for (rules::ChatRow& row : rows)
            row.avatarUrl.clear();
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
const char* const kListQml = R"(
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

// One window with the list; the keystroke is whatever `type` does to its model.
struct View {
    std::unique_ptr<QQuickWindow> window;
    QQuickItem* list = nullptr;

    explicit View(QAbstractItemModel* model) : window(std::make_unique<QQuickWindow>()) {
        window->resize(1200, 800);
        QQmlComponent component(g_engine);
        component.setData(kListQml, QUrl(QStringLiteral("qrc:/bench/KeystrokeList.qml")));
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

void BM_Keystroke(benchmark::State& state, Kind kind, Keystroke key) {
    const QList<rules::ChatRow>& rows = rowsFor(int(state.range(0)));
    const QString from = QString::fromUtf8(key.from);
    const QString to = QString::fromUtf8(key.to);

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
    View view(model);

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
    for (const auto& [name, key] : keys) {
        for (const auto& [kindName, kind] :
             {std::pair{"ours", Kind::Ours}, std::pair{"proxy", Kind::Proxy}}) {
            benchmark::RegisterBenchmark((std::string("Keystroke/") + name + "/" + kindName).c_str(),
                                         [kind, key](benchmark::State& s) { BM_Keystroke(s, kind, key); })
                ->Arg(1100)
                ->Arg(11000)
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
