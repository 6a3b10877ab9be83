#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

class AppShell;

// Screenshots, the demo tour and start-up timing: one-off runs of a development build, driven
// from outside. The packaged program has none of this.
struct AutomationOptions {
    QString screenshotFile; // write a PNG of the settled route and quit
    int waitMs = 1200;      // how long a route gets to settle before the screenshot
    bool quitAfterFirstFrame = false;
    bool quitAfterFirstCards = false; // the first frame whose screen shows cards (stored ones count)
    QString tourDir;                  // headless demo: screenshots of the first screens, then quit
    QVariantMap tourAccount; // the account whose chats the tour opens (account: its client identifier)

    bool active() const {
        return !screenshotFile.isEmpty() || quitAfterFirstFrame || quitAfterFirstCards || !tourDir.isEmpty();
    }
};

namespace automation {

enum class Parsed { NotOurs, Taken, Invalid };
// Reads the automation option at args[at] and its value (moving at past it).
Parsed takeOption(const QStringList& args, qsizetype& at, AutomationOptions& out);

// The usage lines of those options.
extern const char* const kUsage;

} // namespace automation

// Runs the one-off work over a started shell once its interface is up; finished() carries the
// process exit code.
class Automation : public QObject {
    Q_OBJECT
public:
    Automation(AppShell& shell, AutomationOptions options, QObject* parent = nullptr);

Q_SIGNALS:
    void finished(int exitCode);

private:
    void run();
    void takeScreenshot(const QString& file);
    void runTour();
    void quitAtFirstCards();
    QObject* currentPageState() const;

    AppShell& m_shell;
    AutomationOptions m_options;
};
