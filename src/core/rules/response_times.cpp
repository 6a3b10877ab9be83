/*
 * Computes first-reply statistics in one pass over messages grouped by chat. The pass tracks when
 * the current wait in each chat began and feeds every answered or still-open wait into a Tally for
 * its local day and into a Tally for the whole period. Days turns a wait's start into its day's
 * place by a binary search over precomputed midnights. The Tallies become ResponseDay summaries
 * only at the end, newest day first. Open waits are sorted longest first and cut to the limit.
 */
#include "response_times.h"

#include <QDateTime>

#include <algorithm>
#include <vector>

namespace rules {

namespace {

constexpr qint64 kQuarterHourMs = 15 * 60 * 1000;
constexpr qint64 kHourMs = 60 * 60 * 1000;

// The waits of one day (or of the period) before they are summed up.
struct Tally {
    int waits = 0;
    std::vector<qint64> replies;
    int decided15 = 0, in15 = 0;
    int decided60 = 0, in60 = 0;

    // An answered wait's outcome is always known, so both decided counters grow. A reply of
    // exactly 15 minutes (900000 ms) still counts as within 15.
    void answered(qint64 ms) {
        ++waits;
        replies.push_back(ms);
        ++decided15;
        ++decided60;
        in15 += ms <= kQuarterHourMs ? 1 : 0;
        in60 += ms <= kHourMs ? 1 : 0;
    }
    void open(qint64 waitingMs) {
        ++waits;
        // Still within the limit: it may yet be answered in time.
        decided15 += waitingMs > kQuarterHourMs ? 1 : 0;
        decided60 += waitingMs > kHourMs ? 1 : 0;
    }
    ResponseDay day(const QDate& date) {
        ResponseDay d;
        d.date = date;
        d.waits = waits;
        d.answered = int(replies.size());
        if (!replies.empty()) {
            // Median without a full sort. For 4 replies {10, 40, 20, 30}, mid is 2 and nth_element
            // puts 30 there with the smaller ones before it; their largest is 20, giving (20 + 30)
            // / 2 = 25. The integer division truncates odd sums.
            const size_t mid = replies.size() / 2;
            std::nth_element(replies.begin(), replies.begin() + qsizetype(mid), replies.end());
            const qint64 upper = replies[mid];
            if (replies.size() % 2 == 0) {
                const qint64 lower = *std::max_element(replies.begin(), replies.begin() + qsizetype(mid));
                d.medianMs = (lower + upper) / 2;
            } else {
                d.medianMs = upper;
            }
        }
        if (decided15 > 0)
            d.within15 = double(in15) / decided15;
        if (decided60 > 0)
            d.within60 = double(in60) / decided60;
        return d;
    }
};

} // namespace

namespace {

// The local midnights from the day of `from` up to past `to`, so a wait's day is a binary
// search rather than a time-zone conversion per wait (a big shop has a hundred thousand).
struct Days {
    QDate first;
    std::vector<qint64> starts; // starts[i]: the midnight that begins first + i days

    // The loop stops at the first midnight at or past `to`, which is pushed as well. For from
    // 10:00 on day 1 and to 10:00 on day 2 this gives three midnights. The third day's Tally stays
    // empty and is skipped by the waits check.
    Days(qint64 from, qint64 to) : first(QDateTime::fromMSecsSinceEpoch(from).date()) {
        for (QDate d = first;; d = d.addDays(1)) {
            const qint64 start = d.startOfDay().toMSecsSinceEpoch();
            starts.push_back(start);
            if (start >= to)
                break;
        }
    }
    // The place of the day holding `at`, which lies within [from, to).
    size_t indexOf(qint64 at) const {
        // upper_bound finds the first midnight after `at`; the one before it begins at's day. This
        // needs `at` at or after starts[0], which holds for any `at` not before `from`.
        return size_t(std::upper_bound(starts.begin(), starts.end(), at) - starts.begin()) - 1;
    }
};

} // namespace

ResponseTimes responseTimes(const QList<TimedMessage>& messages, qint64 from, qint64 to, qint64 now,
                            int openLimit, const QHash<QString, qint64>& answeredElsewhere) {
    ResponseTimes out;
    // An empty or reversed period returns no days, no open waits and a default total.
    if (to <= from)
        return out;
    const Days calendar(from, to);
    std::vector<Tally> days(calendar.starts.size());
    Tally total;
    QList<OpenWait> open;
    // Only waits that start inside [from, to) enter the figures. Earlier messages still set
    // waitingSince, so a reply to a wait begun before `from` is not taken as the start of a new
    // one.
    const auto counts = [from, to](qint64 start) { return start >= from && start < to; };

    qsizetype i = 0;
    while (i < messages.size()) {
        const QString& chat = messages[i].chatId;
        std::optional<qint64> waitingSince;
        // Messages must be contiguous per chat: a chat id that reappears later in the list starts
        // a separate run with its own wait.
        for (; i < messages.size() && messages[i].chatId == chat; ++i) {
            const TimedMessage& m = messages[i];
            if (!m.outgoing) {
                // Later buyer messages before the answer keep the first one's time as the wait's
                // start.
                if (!waitingSince)
                    waitingSince = m.created;
                continue;
            }
            if (waitingSince && counts(*waitingSince)) {
                // Clamped to zero so a reply stamped before the buyer's message cannot give a
                // negative time.
                const qint64 reply = std::max<qint64>(m.created - *waitingSince, 0);
                days[calendar.indexOf(*waitingSince)].answered(reply);
                total.answered(reply);
            }
            // Any seller message ends the wait, even one whose wait fell outside the period. A
            // seller message with no wait before it changes nothing.
            waitingSince.reset();
        }
        const auto elsewhere = answeredElsewhere.constFind(chat);
        // The marketplace's latest seller time at or after the wait's start means the wait was
        // answered unseen. It is dropped here, before the open-wait count.
        if (waitingSince && elsewhere != answeredElsewhere.constEnd() && *elsewhere >= *waitingSince)
            waitingSince.reset();
        if (waitingSince && counts(*waitingSince)) {
            const qint64 waiting = std::max<qint64>(now - *waitingSince, 0);
            days[calendar.indexOf(*waitingSince)].open(waiting);
            total.open(waiting);
            open.append(OpenWait{chat, *waitingSince, waiting});
        }
    }

    // Walks the days backwards so `days` comes out newest first. The `d-- > 0` form stops at index
    // 0 without the unsigned counter wrapping.
    for (size_t d = days.size(); d-- > 0;) {
        if (days[d].waits > 0)
            out.days.append(days[d].day(calendar.first.addDays(qint64(d))));
    }
    // The period total carries an invalid date.
    out.total = total.day(QDate());
    // Stable, so equally long waits keep the chats' order.
    std::stable_sort(open.begin(), open.end(),
                     [](const OpenWait& a, const OpenWait& b) { return a.waitingMs > b.waitingMs; });
    // A negative limit keeps no open waits.
    out.open = open.mid(0, std::max(openLimit, 0));
    return out;
}

} // namespace rules
