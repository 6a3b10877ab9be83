// Every screen in both themes against the sandbox: each text and icon shown must stand out
// from what lies behind it (WCAG AA: 4.5:1 for text, 3:1 for large text and for icons).
// The colours are the palette's roles as the views use them, read from the live items.
#include "../integration/accounts_fixture.h"
#include "core/sync_wait.h"
#include "platform/account_vault.h"
#include "providers/message_bar.h"
#include "providers/theme_provider.h"
#include "services/settings_service.h"
#include "ui_fixture.h"

#include <QFont>
#include <QJSValue>
#include <QQmlListReference>

namespace {
const QString kMaria = QStringLiteral("demo_maria_client");
const QString kAlexey = QStringLiteral("demo_alexey_client");

// Relative luminance of an sRGB colour per WCAG: each channel in 0..1 is linearised, then weighted
// toward green, so pure white gives 1.0 and pure black 0.0.
double luminance(const QColor& c) {
    const auto channel = [](double v) {
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

// The ratio is always at least 1 whichever argument is lighter: white against black gives (1 +
// 0.05) / (0 + 0.05) = 21, and equal colours give 1.
double contrast(const QColor& a, const QColor& b) {
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// c drawn over what lies below it.
QColor over(const QColor& c, const QColor& below) {
    // Plain alpha blending with an opaque result, e.g. black at alpha 0.5 over white gives mid
    // grey (0.5, 0.5, 0.5).
    const double a = c.alphaF();
    return QColor::fromRgbF(float(c.redF() * a + below.redF() * (1 - a)),
                            float(c.greenF() * a + below.greenF() * (1 - a)),
                            float(c.blueF() * a + below.blueF() * (1 - a)));
}

// A filled rectangle's colour, when the item is one and lies behind the point (scene
// coordinates). A gradient is read as its first stop.
std::optional<QColor> fillOf(QQuickItem* item, QPointF at) {
    // Only visible rectangles that actually cover the point count, so a sibling panel elsewhere on
    // screen never becomes the background.
    if (!item || !item->isVisible() || !item->inherits("QQuickRectangle") ||
        !item->contains(item->mapFromScene(at))) {
        return std::nullopt;
    }
    QColor c = item->property("color").value<QColor>();
    const QJSValue gradient = item->property("gradient").value<QJSValue>();
    if (QObject* g = gradient.toQObject()) {
        QQmlListReference stops(g, "stops");
        if (stops.count() > 0) {
            c = stops.at(0)->property("color").value<QColor>();
        }
    }
    // A fully transparent colour or a nearly invisible item is treated as no layer at all rather
    // than a weightless one.
    if (c.alpha() == 0 || item->opacity() < 0.05) {
        return std::nullopt;
    }
    QColor shown = c;
    // The item's own opacity is folded into the colour's alpha, so a white rectangle at opacity
    // 0.5 later blends like white at alpha 0.5.
    shown.setAlphaF(c.alphaF() * float(item->opacity()));
    return shown;
}

// What an item is drawn on: the fills of the rectangles it lies in (its own ancestors, and the
// backgrounds of the controls among them), composed down to the window's colour.
QColor backgroundOf(QQuickItem* item, const QColor& windowColor) {
    // Every layer is probed at the item's centre, so a text straddling two fills is judged by the
    // one under its middle.
    const QPointF at = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QList<QColor> layers; // nearest first
    for (QQuickItem* a = item->parentItem(); a; a = a->parentItem()) {
        if (auto fill = fillOf(a, at)) {
            layers << *fill;
        }
        // Controls keep their background as a property, not as an ancestor, so it is checked
        // separately; a background that is the item itself or contains it is skipped to avoid
        // counting the item as its own backdrop.
        QQuickItem* background = a->property("background").value<QQuickItem*>();
        if (background && background != item && !background->isAncestorOf(item)) {
            QList<QColor> inBackground;
            if (auto fill = fillOf(background, at)) {
                inBackground << *fill;
            }
            for (QQuickItem* child : background->childItems()) {
                // A card's surface is a rectangle inside its background item.
                if (auto fill = fillOf(child, at)) {
                    // The inner surface sits above the background's own fill, so it is prepended
                    // to stay nearest; only the first child hit is taken.
                    inBackground.prepend(*fill);
                    break;
                }
            }
            layers << inBackground;
        }
        // Once the farthest layer found so far is opaque, nothing further up the chain can show
        // through, so the walk stops.
        if (!layers.isEmpty() && layers.last().alpha() == 255) {
            break;
        }
    }
    QColor shown = windowColor;
    // Layers are composed from farthest to nearest, starting from the window's colour, so
    // translucent fills tint whatever lies beneath them.
    for (auto it = layers.crbegin(); it != layers.crend(); ++it) {
        shown = over(*it, shown);
    }
    return shown;
}

// Opacity multiplies down the tree, e.g. parent 0.5 and child 0.8 give 0.4.
double shownOpacity(QQuickItem* item) {
    double o = 1;
    for (QQuickItem* a = item; a; a = a->parentItem()) {
        o *= a->opacity();
    }
    return o;
}

// A single disabled ancestor marks the whole subtree disabled, and such texts are left out of the
// check.
bool enabledAll(QQuickItem* item) {
    for (QQuickItem* a = item; a; a = a->parentItem()) {
        if (!a->isEnabled()) {
            return false;
        }
    }
    return true;
}

// Texts and icons under root that miss their contrast, one line each.
void collectFaults(QQuickItem* root, const QColor& windowColor, QStringList& faults) {
    // Invisible or nearly transparent subtrees are skipped whole, children included.
    if (!root || !root->isVisible() || root->opacity() < 0.05) {
        return;
    }
    const QString text = root->property("text").toString();
    if (root->inherits("QQuickText") && !text.trimmed().isEmpty() && enabledAll(root) &&
        shownOpacity(root) > 0.9) {
        QColor color = root->property("color").value<QColor>();
        const QFont font = root->property("font").value<QFont>();
        // Icons are recognised only by their font family and always need 3:1.
        const bool icon = font.family() == QLatin1String("Material Icons");
        // Point sizes are converted at 96 dpi, e.g. 18 pt becomes 24 px and counts as large.
        const double px = font.pixelSize() > 0 ? font.pixelSize() : font.pointSizeF() * 4.0 / 3.0;
        // 18.66 px is 14 pt, the bold threshold for large text.
        const bool large = px >= 24 || (px >= 18.66 && font.weight() >= QFont::DemiBold);
        const double needed = icon || large ? 3.0 : 4.5;
        const QColor below = backgroundOf(root, windowColor);
        // Translucent text is blended onto its background first, so the ratio compares two opaque
        // colours.
        if (color.alpha() < 255) {
            color = over(color, below);
        }
        const double ratio = contrast(color, below);
        if (ratio < needed) {
            faults << QStringLiteral("%1 \"%2\" %3 on %4: %5")
                          .arg(icon ? QStringLiteral("icon") : QStringLiteral("text"), text.left(40),
                               color.name(), below.name())
                          .arg(ratio, 0, 'f', 2);
        }
    }
    // Recursion continues below every node, including texts that were checked.
    for (QQuickItem* child : root->childItems()) {
        collectFaults(child, windowColor, faults);
    }
}
} // namespace

class TestContrast : public QObject {
    Q_OBJECT
    std::unique_ptr<AccountsFixture> f;
    std::unique_ptr<QQmlApplicationEngine> m_engine;
    QQuickWindow* m_window = nullptr;

private Q_SLOTS:
    void initTestCase() {
        // Starts with saved accounts so that account-scoped routes have data to show.
        f = std::make_unique<AccountsFixture>();
        f->startWithSaved();
        m_window = uitest::loadRoot(m_engine);
        QVERIFY(m_window);
        m_window->resize(1600, 1000);
    }
    void cleanupTestCase() {
        ThemeNotifier::instance().setSessionValue(false);
        // The engine is released before the fixture, so no QML item outlives the state it was
        // built on.
        m_engine.reset();
        f.reset();
    }

    void everyScreenReads_data() {
        QTest::addColumn<QString>("location");
        QTest::addColumn<bool>("dark");
        const QString account = QStringLiteral("?account=") + kMaria;
        const QStringList locations{QStringLiteral("/accounts"),
                                    QStringLiteral("/onboarding"),
                                    QStringLiteral("/settings"),
                                    QStringLiteral("/chats") + account,
                                    QStringLiteral("/all-chats"),
                                    QStringLiteral("/messages"),
                                    QStringLiteral("/statistics") + account,
                                    QStringLiteral("/analytics") + account,
                                    QStringLiteral("/profile") + account,
                                    QStringLiteral("/items") + account,
                                    QStringLiteral("/item-stats/1001000") + account,
                                    QStringLiteral("/promotion/1001000") + account,
                                    QStringLiteral("/create-item") + account,
                                    QStringLiteral("/nowhere")};
        // 14 locations in both themes give 28 rows, named like "/settings dark".
        for (const bool dark : {false, true}) {
            for (const QString& location : locations) {
                QTest::newRow(qPrintable(location + (dark ? " dark" : " light"))) << location << dark;
            }
        }
    }
    void everyScreenReads() {
        QFETCH(QString, location);
        QFETCH(bool, dark);
        ThemeNotifier::instance().setSessionValue(dark);
        Router::instance().go(location);
        QQuickItem* page = uitest::currentPage(m_window);
        QVERIFY(page);
        // Loaded: the screen's state has left its loading, or has none.
        QObject* state = page->property("state").value<QObject*>();
        // Waits only when the screen's state exposes these properties; a screen without them is
        // checked at once.
        if (state && state->property("loading").isValid()) {
            QTRY_VERIFY_WITH_TIMEOUT(!state->property("loading").toBool(), 15000);
        }
        if (state && state->property("refreshing").isValid()) {
            QTRY_VERIFY_WITH_TIMEOUT(!state->property("refreshing").toBool(), 15000);
        }
        // The window's colour follows the theme after its 200 ms animation.
        const QColor windowColor = ThemeNotifier::instance().theme().background;
        QTRY_COMPARE(m_window->color(), windowColor);
        // Pictures still loading and rows still being laid out pass; what stays is what is read.
        QStringList faults;
        // Up to three looks, after 50, 300 and 300 ms; only the faults from the last look are
        // reported, so transient ones that clear in time pass.
        for (int look = 0; look < 3; ++look) {
            QTest::qWait(look == 0 ? 50 : 300);
            faults.clear();
            collectFaults(m_window->contentItem(), windowColor, faults);
            if (faults.isEmpty()) {
                break;
            }
        }
        // Identical lines from repeated items, such as list rows, are reported once.
        faults.removeDuplicates();
        QVERIFY2(faults.isEmpty(), qPrintable("\n" + faults.join('\n')));
    }

    // The message bar in each of its tones, over any screen.
    void messageBarReads_data() {
        QTest::addColumn<int>("tone");
        QTest::addColumn<bool>("dark");
        // Three tones in two themes give six rows.
        for (const bool dark : {false, true}) {
            const char* theme = dark ? "dark" : "light";
            QTest::addRow("neutral %s", theme) << int(MessageBar::Tone::Neutral) << dark;
            QTest::addRow("success %s", theme) << int(MessageBar::Tone::Success) << dark;
            QTest::addRow("error %s", theme) << int(MessageBar::Tone::Error) << dark;
        }
    }
    void messageBarReads() {
        QFETCH(int, tone);
        QFETCH(bool, dark);
        ThemeNotifier::instance().setSessionValue(dark);
        Router::instance().go(QStringLiteral("/settings"));
        const QColor windowColor = ThemeNotifier::instance().theme().background;
        QTRY_COMPARE(m_window->color(), windowColor);
        // Clearing first leaves only the bar shown by this row on screen.
        MessageBar::instance().clear();
        MessageBar::instance().show(QStringLiteral("Статистика сохранена: отчёт.csv"),
                                    MessageBar::Tone(tone));
        QQuickItem* bar = nullptr;
        // Waits until the named bar exists and is visible; only the bar's subtree is scanned, but
        // its backgrounds still come from the screen beneath.
        QTRY_VERIFY((bar = uitest::namedItems(m_window->contentItem(), "messageBar").value(0)) &&
                    bar->isVisible());
        QStringList faults;
        collectFaults(bar, windowColor, faults);
        // The bar is cleared before the verdict, so a failing row does not leave it over the next
        // one.
        MessageBar::instance().clear();
        QVERIFY2(faults.isEmpty(), qPrintable("\n" + faults.join('\n')));
    }
};

QTEST_MAIN(TestContrast)
#include "tst_contrast.moc"
