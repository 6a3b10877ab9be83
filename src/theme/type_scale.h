#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <cmath>

// The program's text sizes by role, in logical pixels, grown by the text scale. Every text in
// QML takes its size from one of these (Theme.type.body ...), so a larger desktop font grows
// all of them alike. The sizes at scale 1 are Material's.
struct TypeScale {
    Q_GADGET
    Q_PROPERTY(qreal scale MEMBER scale CONSTANT)
    // Counts in small badges, tiny marks.
    Q_PROPERTY(int overline READ overline CONSTANT)
    // Times, hints, secondary lines under a title.
    Q_PROPERTY(int caption READ caption CONSTANT)
    // Chips, small buttons, a row's second line.
    Q_PROPERTY(int label READ label CONSTANT)
    // Running text and the controls' own font.
    Q_PROPERTY(int body READ body CONSTANT)
    // Text the user types or reads at length: fields, messages.
    Q_PROPERTY(int bodyLarge READ bodyLarge CONSTANT)
    // Names on cards, section titles inside a card.
    Q_PROPERTY(int subtitle READ subtitle CONSTANT)
    // Section headings; title bars with more to carry.
    Q_PROPERTY(int title READ title CONSTANT)
    // Title bars, the heading of a page.
    Q_PROPERTY(int titleLarge READ titleLarge CONSTANT)
    // Large figures and screen headings.
    Q_PROPERTY(int headline READ headline CONSTANT)
    // The one large figure of a card.
    Q_PROPERTY(int display READ display CONSTANT)
    // The splash and the lost page.
    Q_PROPERTY(int hero READ hero CONSTANT)
    QML_VALUE_TYPE(typeScale)

public:
    qreal scale = 1.0;

    int sized(int designPixels) const { return int(std::lround(designPixels * scale)); }
    int overline() const { return sized(11); }
    int caption() const { return sized(12); }
    int label() const { return sized(13); }
    int body() const { return sized(14); }
    int bodyLarge() const { return sized(15); }
    int subtitle() const { return sized(16); }
    int title() const { return sized(18); }
    int titleLarge() const { return sized(20); }
    int headline() const { return sized(24); }
    int display() const { return sized(28); }
    int hero() const { return sized(36); }

    bool operator==(const TypeScale& other) const { return scale == other.scale; }
};
