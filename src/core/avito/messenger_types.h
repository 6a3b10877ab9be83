#pragma once

#include <QString>

#include <boost/json.hpp>

// The messenger's records, kept exactly as decoded and read key by key. Kept apart from
// the requests so that rules and list models use them without the network layer.
namespace avito {

using ChatObject = boost::json::object;
using MessageObject = boost::json::object;

// The marketplace refuses longer texts; the input says so before anything is sent.
inline constexpr int kMaxMessageLength = 1000;

// Length as the marketplace counts it: Unicode characters, so an emoji counts once.
inline int messageTextLength(const QString& text) {
    int n = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!(text.at(i).isLowSurrogate() && i > 0 && text.at(i - 1).isHighSurrogate()))
            ++n;
    }
    return n;
}

inline bool fitsMessageLimit(const QString& text) {
    return messageTextLength(text) <= kMaxMessageLength;
}

} // namespace avito
