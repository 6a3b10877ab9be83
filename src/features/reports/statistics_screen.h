#pragma once

#include "core/avito/messenger_types.h"
#include "core/rules/report_rules.h"
#include "core/rules/response_times.h"
#include "features/common/account_screen_state.h"

#include <QDateTime>
#include <QList>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include <functional>

// Statistics computed here over up to 1000 chats of one account: the four counts, the
// listings met most often, the weekday and hour of the last messages, and the chats that
// wait for the seller's answer. Only the period count depends on the chosen period.
class StatisticsScreenState : public AccountScreenState {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString title READ title NOTIFY accountChanged)
    Q_PROPERTY(QString selectedPeriod READ selectedPeriod NOTIFY periodChanged)
    Q_PROPERTY(QString periodLine READ periodLine NOTIFY periodChanged)
    Q_PROPERTY(QDate startDate READ startDate NOTIFY periodChanged)
    Q_PROPERTY(QDate endDate READ endDate NOTIFY periodChanged)
    Q_PROPERTY(QStringList presets READ presets CONSTANT)
    Q_PROPERTY(QVariantMap counts READ counts NOTIFY statisticsChanged)
    Q_PROPERTY(QVariantList topProducts READ topProducts NOTIFY statisticsChanged)
    Q_PROPERTY(QVariantList dailyBars READ dailyBars NOTIFY statisticsChanged)
    Q_PROPERTY(QVariantList hourlyBars READ hourlyBars NOTIFY statisticsChanged)
    Q_PROPERTY(QVariantList awaiting READ awaiting NOTIFY statisticsChanged)
    Q_PROPERTY(QString waitingText READ waitingText NOTIFY waitingTextChanged)
    // Reply times of the period, from the messages stored on this computer.
    Q_PROPERTY(bool responseLoading READ responseLoading NOTIFY responseChanged)
    Q_PROPERTY(QString responseNote READ responseNote NOTIFY responseChanged)
    Q_PROPERTY(QString responseSummary READ responseSummary NOTIFY responseChanged)
    Q_PROPERTY(QVariantList responseDays READ responseDays NOTIFY responseChanged)
    Q_PROPERTY(QVariantList openWaits READ openWaits NOTIFY responseChanged)
public:
    // The full heights of the two charts.
    static constexpr double kWeekdayChartHeight = 100;
    static constexpr double kHourChartHeight = 60;
    static constexpr int kAwaitingShown = 20;
    static constexpr int kOpenWaitsShown = 10;
    static inline const QString kNoResponseData = QStringLiteral("Нет данных о переписке за период");

    explicit StatisticsScreenState(QObject* parent = nullptr);

    QString title() const;
    // The name the screen was opened with, else the stored one.
    QString accountName() const;
    QString selectedPeriod() const { return m_selectedPeriod; }
    QString periodLine() const;
    QDate startDate() const { return m_start.date(); }
    QDate endDate() const { return m_end.date(); }
    QDateTime startTime() const { return m_start; }
    QDateTime endTime() const { return m_end; }
    QStringList presets() const { return rules::periodPresets(); }
    QVariantMap counts() const;
    QVariantList topProducts() const;
    QVariantList dailyBars() const;
    QVariantList hourlyBars() const;
    QVariantList awaiting() const;
    QString waitingText() const { return m_waitingText; }
    const rules::ChatStatistics& statistics() const { return m_stats; }
    int loadedChats() const { return int(m_chats.size()); }

    // Takes "account" (client id; the first stored account when absent) and "accountName".
    Q_INVOKABLE void start(const QVariantMap& args);
    Q_INVOKABLE void reload();
    // A chip: a label that is not selected chooses that preset; the selected one does nothing.
    Q_INVOKABLE void selectPeriod(const QString& label);
    // A confirmed custom range, first and last day.
    Q_INVOKABLE void selectDateRange(const QDate& first, const QDate& last);
    // The first selectable day of the range picker.
    Q_INVOKABLE QDate firstSelectableDate() const { return QDate(2020, 1, 1); }
    // Opens a waiting chat (by its place in `awaiting`) in the chat screen of this account.
    Q_INVOKABLE void openAwaiting(int position);
    // The computed statistics as CSV (semicolons, UTF-8 with BOM for spreadsheets).
    QByteArray csv() const;
    // Writes csv() to the file; tells the outcome in the message bar.
    Q_INVOKABLE bool exportCsv(const QUrl& file);
    Q_INVOKABLE QString suggestedFileName() const;

    bool responseLoading() const { return m_responseLoading; }
    // Why there are no figures (no store, nothing stored for the period, a failed read).
    QString responseNote() const { return m_responseNote; }
    // "12 обращений, медиана 14 мин, за 15 мин 60,0 %, за час 90,0 %"; empty without waits.
    QString responseSummary() const;
    // [{ date, waits, median, within15, within60 }] newest day first, as shown.
    QVariantList responseDays() const;
    // [{ title, since, waiting }] longest first.
    QVariantList openWaits() const;
    const rules::ResponseTimes& responseTimes() const { return m_response; }

    // The clock of the computation and the presets; tests fix it.
    void setClock(std::function<QDateTime()> clock) { m_clock = std::move(clock); }

Q_SIGNALS:
    void periodChanged();
    void statisticsChanged();
    void waitingTextChanged();
    void responseChanged();

protected:
    bool isEmpty() const override { return noAccount(); }
    QCoro::Task<> loadAccount() override { return _loadData(); }
    // The wait belongs to one load.
    void loadEdge() override { setWaitingText(QString()); }

private:
    QCoro::Task<> _loadData();
    QCoro::Task<> _loadResponseTimes();
    void setResponse(rules::ResponseTimes times, const QString& note);
    // The figures from the stored messages read last and the chats the marketplace listed.
    void computeResponse();
    QString chatTitle(const QString& chatId) const;
    // The period's bounds as the "За период" count has them: the end day included.
    qint64 periodFrom() const { return m_start.toMSecsSinceEpoch(); }
    qint64 periodTo() const { return m_end.addDays(1).toMSecsSinceEpoch(); }
    QDateTime now() const { return m_clock ? m_clock() : QDateTime::currentDateTime(); }
    void setWaitingText(const QString& text);

    QString m_givenName; // "accountName" of the arguments
    QString m_userId;
    QString m_selectedPeriod = QStringLiteral("30 дней");
    QDateTime m_start;
    QDateTime m_end;
    rules::ChatStatistics m_stats;
    QList<avito::ChatObject> m_chats;
    QList<avito::ChatObject> m_awaiting;
    QString m_waitingText;
    std::function<QDateTime()> m_clock;
    QList<rules::TimedMessage> m_timed; // the stored messages of the last read
    bool m_timedRead = false;
    rules::ResponseTimes m_response;
    QString m_responseNote;
    bool m_responseLoading = false;
    int m_responseSerial = 0;
    bool m_responseNeedsUser = false; // no user id was known when the read was due
};
