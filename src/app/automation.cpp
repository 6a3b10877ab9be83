/*
 * Parses the automation command-line options and, once the shell's interface is ready, carries out
 * one of them: printing the time to the first frame, printing the time to the first frame that
 * shows cards, saving a screenshot after a delay, or playing a timed tour of screenshots and
 * navigation. A caller's loop calls takeOption for each argument, and it moves the index past any
 * value it consumes. The Automation object hears interfaceReady once, and run picks the first set
 * option in a fixed order. Results reach the caller through finished as an exit code.
 * currentPageState finds the current page's state object and is shared by the cards check and the
 * tour.
 */
#include "automation.h"

#include "app_shell.h"
#include "core/console.h"
#include "providers/router_provider.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>

#include <iterator>
#include <memory>

namespace automation {

const char* const kUsage = R"(  --screenshot FILE --route PATH [--dark] [--wait MS]
                            open PATH, let it settle, write a PNG, exit
                            (QUILLO_WINDOW_SIZE=WxH sets the window's size)
  --tour DIR                write screenshots of the first screens to DIR, exit
  --quit-after-first-frame  print the milliseconds to the first frame, exit
  --quit-after-first-cards  print the milliseconds to the first frame showing the screen's
                            cards (use with --route), exit
)";

// Options that take a value are recognised only when another argument follows them, so a trailing
// "--screenshot" falls through to NotOurs; for a valued option, at is left on the value and the
// caller steps past it.
Parsed takeOption(const QStringList& args, qsizetype& at, AutomationOptions& out) {
    const QString& a = args.at(at);
    const bool hasValue = at + 1 < args.size();
    if (a == QLatin1String("--screenshot") && hasValue) {
        out.screenshotFile = args.at(++at);
    } else if (a == QLatin1String("--wait") && hasValue) {
        bool ok = false;
        out.waitMs = args.at(++at).toInt(&ok);
        // Non-numeric and negative waits are rejected: "500" gives waitMs 500, while "abc" or "-5"
        // give Invalid.
        if (!ok || out.waitMs < 0)
            return Parsed::Invalid;
    } else if (a == QLatin1String("--tour") && hasValue) {
        out.tourDir = args.at(++at);
    } else if (a == QLatin1String("--quit-after-first-frame")) {
        out.quitAfterFirstFrame = true;
    } else if (a == QLatin1String("--quit-after-first-cards")) {
        out.quitAfterFirstCards = true;
    } else {
        // NotOurs leaves at untouched, so the caller can try its own options on the same argument.
        return Parsed::NotOurs;
    }
    return Parsed::Taken;
}

} // namespace automation

Automation::Automation(AppShell& shell, AutomationOptions options, QObject* parent)
    : QObject(parent), m_shell(shell), m_options(std::move(options)) {
    // The single-shot connection makes run happen at most once, even if interfaceReady is emitted
    // again.
    connect(&shell, &AppShell::interfaceReady, this, &Automation::run, Qt::SingleShotConnection);
}

void Automation::run() {
    // Only one mode runs, in this order of precedence: first frame, then first cards, then
    // screenshot, then tour.
    if (m_options.quitAfterFirstFrame) {
        connect(
            &m_shell, &AppShell::firstFrameSwapped, this,
            [this] {
                console::line(QStringLiteral("first frame after %1 ms").arg(AppShell::processUptimeMs()));
                Q_EMIT finished(0);
            },
            Qt::SingleShotConnection);
        return;
    }
    if (m_options.quitAfterFirstCards) {
        quitAtFirstCards();
        return;
    }
    if (!m_options.screenshotFile.isEmpty()) {
        // The delay of waitMs (1200 by default) gives the route time to settle before the grab.
        QTimer::singleShot(m_options.waitMs, this, [this] { takeScreenshot(m_options.screenshotFile); });
        return;
    }
    // When no option is set, nothing is scheduled and finished is never emitted.
    if (!m_options.tourDir.isEmpty())
        runTour();
}

void Automation::quitAtFirstCards() {
    QQuickWindow* window = m_shell.window();
    // Without a window there is nothing to watch, so the run ends at once with exit code 1.
    if (!window) {
        Q_EMIT finished(1);
        return;
    }
    // The first-frame time is printed on the way, but it does not end the run.
    connect(
        &m_shell, &AppShell::firstFrameSwapped, this,
        [] { console::line(QStringLiteral("first frame after %1 ms").arg(AppShell::processUptimeMs())); },
        Qt::SingleShotConnection);
    // Every drawn frame is checked: the first one drawn once the screen's rows are in its model
    // holds the cards (the software scene graph draws on this thread, with the rows of the moment).
    auto done = std::make_shared<bool>(false);
    // This connection stays in place after finishing, so the shared flag keeps later frames from
    // reporting and emitting again.
    connect(window, &QQuickWindow::frameSwapped, this, [this, done] {
        QObject* state = currentPageState();
        // A missing state or a missing shownCount reads as 0, which means keep waiting.
        if (*done || !state || state->property("shownCount").toInt() <= 0)
            return;
        *done = true;
        console::line(QStringLiteral("first cards after %1 ms (%2 shown)")
                          .arg(AppShell::processUptimeMs())
                          .arg(state->property("shownCount").toInt()));
        Q_EMIT finished(0);
    });
}

void Automation::takeScreenshot(const QString& file) {
    QQuickWindow* window = m_shell.window();
    // With no window the image is null, and the run takes the failure path below.
    const QImage image = window ? window->grabWindow() : QImage();
    // The parent folder is created first, so a file path inside a folder that does not exist yet
    // still works.
    QDir().mkpath(QFileInfo(file).absolutePath());
    if (image.isNull() || !image.save(file, "PNG")) {
        console::line(QStringLiteral("❌ Не удалось сохранить снимок: ") + file);
        Q_EMIT finished(1);
        return;
    }
    console::line(QStringLiteral("📸 ") + QFileInfo(file).absoluteFilePath());
    Q_EMIT finished(0);
}

void Automation::runTour() {
    // The first screens as a newcomer sees them: the splash, the hub it hands over to, then
    // (with an account to show) that account's chats and its most recent conversation.
    struct Step {
        int atMs;
        const char* shot;   // file name, or nullptr for an action
        const char* action; // "openChats", "openFirstChat"
    };
    // Each atMs counts from the moment runTour is called, because every timer is started in the
    // same loop.
    static const Step withChats[] = {{700, "01-splash.png", nullptr},  {4500, "02-accounts.png", nullptr},
                                     {4600, nullptr, "openChats"},     {8000, "03-chat-list.png", nullptr},
                                     {8100, nullptr, "openFirstChat"}, {11000, "04-chat.png", nullptr}};
    const QString dir = m_options.tourDir;
    QDir().mkpath(dir);
    // Without a tour account only the splash and accounts shots run; with one, all six steps run.
    const qsizetype steps = m_options.tourAccount.isEmpty() ? 2 : qsizetype(std::size(withChats));
    for (qsizetype i = 0; i < steps; ++i) {
        const Step& step = withChats[i];
        QTimer::singleShot(step.atMs, this, [this, dir, step] {
            if (step.shot) {
                const QString file = QDir(dir).filePath(QString::fromLatin1(step.shot));
                QQuickWindow* window = m_shell.window();
                // A failed tour screenshot is skipped silently and does not change the exit code.
                if (window && window->grabWindow().save(file, "PNG"))
                    console::line(QStringLiteral("📸 ") + QFileInfo(file).absoluteFilePath());
            } else if (qstrcmp(step.action, "openChats") == 0) {
                Router::instance().push(QStringLiteral("ChatListScreen"), m_options.tourAccount);
            } else if (QObject* state = currentPageState()) {
                QMetaObject::invokeMethod(state, "openChat", Q_ARG(int, 0));
            }
        });
    }
    // Finishes 300 ms after the last step: at 4800 ms with two steps, or at 11300 ms with all six.
    QTimer::singleShot(withChats[steps - 1].atMs + 300, this, [this] { Q_EMIT finished(0); });
}

// Walks window → "pageStack" → currentItem → state, and returns nullptr at the first missing link.
QObject* Automation::currentPageState() const {
    QQuickWindow* window = m_shell.window();
    auto* stack = window ? window->findChild<QQuickItem*>(QStringLiteral("pageStack")) : nullptr;
    auto* page = stack ? stack->property("currentItem").value<QQuickItem*>() : nullptr;
    return page ? page->property("state").value<QObject*>() : nullptr;
}
