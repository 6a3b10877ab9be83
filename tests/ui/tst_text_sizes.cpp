// Every main screen drawn at the designed text size and half as large again, as a desktop
// with a larger font asks for: no text is cut off at the top or bottom (each is as tall as
// its lines, and what holds it grows with it) and every text did grow.
#include "providers/theme_provider.h"
#include "screen_tour.h"

#include <QFont>
#include <QPointer>
#include <QQuickItem>

namespace {

bool isText(const QQuickItem* item) {
    return item->inherits("QQuickText") || item->inherits("QQuickTextEdit") ||
           item->inherits("QQuickTextInput");
}

QString describe(const QQuickItem* item) {
    QString name = item->objectName();
    for (const QQuickItem* p = item->parentItem(); name.isEmpty() && p; p = p->parentItem()) {
        if (!p->objectName().isEmpty()) {
            name = QStringLiteral("in ") + p->objectName();
        }
    }
    return QStringLiteral("\"%1\" (%2 %3)")
        .arg(item->property("text").toString().left(40), QString::fromLatin1(item->metaObject()->className()),
             name);
}

// The visible texts under root with something to read.
void collectTexts(QQuickItem* root, QList<QQuickItem*>& out) {
    if (!root || !root->isVisible() || root->opacity() <= 0.01) {
        return;
    }
    if (isText(root) && !root->property("text").toString().trimmed().isEmpty()) {
        out << root;
    }
    for (QQuickItem* child : root->childItems()) {
        collectTexts(child, out);
    }
}

// What holds a text and draws its bounds: a box (a rectangle, a control) or anything that
// clips. Nothing for a text in a scrolled view, which is cut only by being scrolled.
QQuickItem* holderOf(QQuickItem* text) {
    for (QQuickItem* p = text->parentItem(); p; p = p->parentItem()) {
        if (p->inherits("QQuickFlickable") ||
            (p->parentItem() && p->parentItem()->inherits("QQuickFlickable"))) {
            return nullptr;
        }
        if (p->clip() || p->inherits("QQuickRectangle") || p->inherits("QQuickControl")) {
            return p;
        }
    }
    return nullptr;
}

// Why a text is cut at the top or bottom, if it is.
QString cutOf(QQuickItem* text) {
    const double content = text->property("contentHeight").toDouble();
    if (content > text->height() + 1.0) {
        return QStringLiteral("%1 lines in a box %2 high").arg(content).arg(text->height());
    }
    QQuickItem* holder = holderOf(text);
    if (!holder || holder->height() <= 0) {
        return {};
    }
    const QRectF box = text->mapRectToItem(holder, QRectF(0, 0, text->width(), text->height()));
    // Where the lines stand inside the text's box (vertically centred ones stand mid-box).
    const double top = box.top() + (text->height() - qMin(content, text->height())) / 2;
    const double bottom = top + qMin(content, text->height());
    if (top < -1.0 || bottom > holder->height() + 1.0) {
        return QStringLiteral("lines from %1 to %2 in %3 %4 high")
            .arg(top)
            .arg(bottom)
            .arg(QString::fromLatin1(holder->metaObject()->className()))
            .arg(holder->height());
    }
    return {};
}

int pixelSizeOf(const QQuickItem* text) {
    const QFont font = text->property("font").value<QFont>();
    return font.pixelSize() > 0 ? font.pixelSize() : qRound(font.pointSizeF() * 96 / 72);
}

bool isIcon(const QQuickItem* text) {
    return text->property("font").value<QFont>().family() == QLatin1String("Material Icons");
}

} // namespace

class TestTextSizes : public QObject {
    Q_OBJECT
    uitest::ScreenTour tour;

    QStringList cutTexts() {
        QList<QQuickItem*> texts;
        collectTexts(tour.window->contentItem(), texts);
        QStringList faults;
        for (QQuickItem* t : texts) {
            const QString cut = cutOf(t);
            if (!cut.isEmpty()) {
                faults << describe(t) + QStringLiteral(": ") + cut;
            }
        }
        return faults;
    }
    void settle() {
        // Bindings run at once; layouts and lists are redone on the next polish.
        QTest::qWait(100);
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(tour.start());
        ThemeNotifier::instance().setTextScale(1.0);
    }
    void cleanupTestCase() {
        ThemeNotifier::instance().setTextScale(1.0);
        tour.stop();
    }
    void cleanup() { ThemeNotifier::instance().setTextScale(1.0); }

    void textGrowsAndIsNotCut_data() {
        QTest::addColumn<QString>("location");
        for (const auto& [tag, location] : tour.screens()) {
            QTest::newRow(tag) << location;
        }
    }
    void textGrowsAndIsNotCut() {
        QFETCH(QString, location);
        QVERIFY(tour.show(location));
        settle();
        const QStringList cutAtFirst = cutTexts();
        QVERIFY2(cutAtFirst.isEmpty(), qPrintable("at 1.0:\n" + cutAtFirst.join('\n')));

        QList<QQuickItem*> texts;
        collectTexts(tour.window->contentItem(), texts);
        QHash<QQuickItem*, int> sizes;
        QList<QPointer<QQuickItem>> watched;
        for (QQuickItem* t : texts) {
            if (!isIcon(t)) {
                sizes.insert(t, pixelSizeOf(t));
                watched << t;
            }
        }
        QVERIFY(!watched.isEmpty());

        ThemeNotifier::instance().setTextScale(1.5);
        settle();
        const QStringList cut = cutTexts();
        QVERIFY2(cut.isEmpty(), qPrintable("at 1.5:\n" + cut.join('\n')));
        int grown = 0;
        QStringList kept;
        for (const QPointer<QQuickItem>& t : watched) {
            if (!t) {
                continue; // a row made again
            }
            // 11 px becomes 17 (rounded), 14 becomes 21: at least 1.4 times as large.
            if (pixelSizeOf(t) >= sizes.value(t) * 1.4) {
                ++grown;
            } else {
                kept << QStringLiteral("%1: %2 px, %3 before")
                            .arg(describe(t))
                            .arg(pixelSizeOf(t))
                            .arg(sizes.value(t));
            }
        }
        qInfo("%s: %lld texts, %d grown", QTest::currentDataTag(), qsizetype(watched.size()), grown);
        QVERIFY2(kept.isEmpty(), qPrintable("not grown:\n" + kept.join('\n')));
        QVERIFY(grown > 0);
    }
};

QTEST_MAIN(TestTextSizes)
#include "tst_text_sizes.moc"
