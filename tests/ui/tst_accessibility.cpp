// Every main screen against the sandbox, read the way a screen reader reads it: through the
// QAccessible interfaces of the window, child by child. Whatever the user can act on has a
// name a person can understand and a role that says what it does; the rows of the lists are
// list items named from their data, so a seller who cannot see the screen can find a chat,
// open it and read it.
#include "screen_tour.h"

#include <QAbstractItemModel>
#include <QAccessible>
#include <QKeySequence>
#include <QPointer>
#include <QRegularExpression>
#include <QtGui/private/qguiapplication_p.h>
#include <QtGui/qpa/qplatformaccessibility.h>
#include <QtGui/qpa/qplatformintegration.h>

#include <algorithm>

namespace {
const QString kMaria = uitest::ScreenTour::kMaria;

// Roles the user acts on. A page (PageTab to Qt Quick) is a container and is not one of them.
bool interactiveRole(QAccessible::Role role) {
    switch (role) {
    case QAccessible::Button:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::ComboBox:
    case QAccessible::EditableText:
    case QAccessible::ListItem:
    case QAccessible::MenuItem:
    case QAccessible::Link:
    case QAccessible::Slider:
    case QAccessible::SpinBox:
    case QAccessible::ButtonMenu:
    case QAccessible::ButtonDropDown:
        return true;
    default:
        return false;
    }
}

bool interactive(QAccessibleInterface* iface) {
    if (interactiveRole(iface->role())) {
        return true;
    }
    // Anything else that can be pressed or toggled is a control too, whatever it calls itself.
    if (QAccessibleActionInterface* actions = iface->actionInterface()) {
        const QStringList names = actions->actionNames();
        return names.contains(QAccessibleActionInterface::pressAction()) ||
               names.contains(QAccessibleActionInterface::toggleAction());
    }
    return false;
}

QString roleName(QAccessible::Role role) {
    return QString::fromLatin1(QMetaEnum::fromType<QAccessible::Role>().valueToKey(role));
}

// The shown interfaces under iface, depth first, in the reader's order.
void walk(QAccessibleInterface* iface, QList<QAccessibleInterface*>& out) {
    if (!iface || !iface->isValid() || iface->state().invisible) {
        return;
    }
    out << iface;
    // A combo box is read as one control; its inner read-only field is its display.
    if (iface->role() == QAccessible::ComboBox) {
        return;
    }
    for (int i = 0; i < iface->childCount(); ++i) {
        walk(iface->child(i), out);
    }
}

QString describe(QAccessibleInterface* iface) {
    QObject* o = iface->object();
    return QStringLiteral("%1 \"%2\" (%3 %4)")
        .arg(roleName(iface->role()), iface->text(QAccessible::Name),
             o ? QString::fromLatin1(o->metaObject()->className()) : QString(),
             o ? o->objectName() : QString());
}

// A Material icon's ligature ("add", "delete_outline") read out instead of a word.
const QRegularExpression kIconId(QStringLiteral("^[a-z][a-z0-9_]*$"));

// What is wrong with one interactive element, if anything.
QStringList faultsOf(QAccessibleInterface* iface) {
    QStringList faults;
    const QString name = iface->text(QAccessible::Name).trimmed();
    const QAccessible::State state = iface->state();
    if (name.isEmpty()) {
        faults << QStringLiteral("no name");
    } else if (kIconId.match(name).hasMatch()) {
        faults << QStringLiteral("named by its icon");
    }
    if (state.checked && !state.checkable) {
        faults << QStringLiteral("checked but not checkable");
    }
    if (iface->role() == QAccessible::CheckBox && !state.checkable) {
        faults << QStringLiteral("a check box that cannot be checked");
    }
    return faults;
}

struct Census {
    int interactive = 0;
    int unnamed = 0; // without a name, or named by an icon's id
    QStringList faults;
};

Census censusOf(QQuickWindow* window) {
    Census c;
    QList<QAccessibleInterface*> all;
    walk(QAccessible::queryAccessibleInterface(window), all);
    QHash<QString, int> buttonNames;
    for (QAccessibleInterface* iface : all) {
        // A page is no control, but the reader names the screen by it.
        if (iface->role() == QAccessible::PageTab && iface->text(QAccessible::Name).trimmed().isEmpty()) {
            c.faults << describe(iface) + QStringLiteral(": a page without a name");
        }
        if (!interactive(iface)) {
            continue;
        }
        ++c.interactive;
        const QStringList faults = faultsOf(iface);
        for (const QString& fault : faults) {
            c.faults << describe(iface) + QStringLiteral(": ") + fault;
        }
        if (faults.contains(QStringLiteral("no name")) ||
            faults.contains(QStringLiteral("named by its icon"))) {
            ++c.unnamed;
        }
        if (iface->role() == QAccessible::Button && !iface->text(QAccessible::Name).isEmpty()) {
            ++buttonNames[iface->text(QAccessible::Name)];
        }
    }
    // Repeated buttons say what they act on: five "Действия" in a column tell nothing apart.
    // "Действия: Диван угловой" twice is two listings of the same title, each named.
    for (auto it = buttonNames.cbegin(); it != buttonNames.cend(); ++it) {
        if (it.value() > 1 && !it.key().contains(QStringLiteral(": "))) {
            c.faults << QStringLiteral("%1 buttons named \"%2\"").arg(it.value()).arg(it.key());
        }
    }
    return c;
}

// Texts of the named Text items under a row, as shown (hidden ones are not read either).
QStringList shownTexts(QQuickItem* row, const QStringList& names) {
    QStringList out;
    for (const QString& name : names) {
        for (QQuickItem* item : uitest::namedItems(row, name)) {
            const QString text = item->property("text").toString().trimmed();
            if (!text.isEmpty()) {
                out << text;
            }
        }
    }
    return out;
}

// What the reader is told of alerts as they show (their names), while recordAlert listens.
QStringList alertsShown;
void recordAlert(QAccessibleEvent* event) {
    QAccessibleInterface* iface = event->accessibleInterface();
    if (event->type() == QAccessible::ObjectShow && iface && iface->role() == QAccessible::AlertMessage) {
        alertsShown << iface->text(QAccessible::Name);
    }
}

// The items from the window's root down to item.
QList<QQuickItem*> lineage(QQuickItem* item) {
    QList<QQuickItem*> out;
    for (; item; item = item->parentItem()) {
        out.prepend(item);
    }
    return out;
}

// Where an item and what it holds stand in the window.
QRectF sceneBox(QQuickItem* item) {
    const QRectF own(0, 0, item->width(), item->height());
    return item->mapRectToScene(own.united(item->childrenRect()));
}

// Whether b is read before a: compared where their branches part, so the whole left pane is
// read before the right one however tall it is, and a title bar before the page under it.
bool readBefore(QQuickItem* b, QQuickItem* a) {
    const QList<QQuickItem*> la = lineage(a);
    const QList<QQuickItem*> lb = lineage(b);
    int i = 0;
    while (i < la.size() && i < lb.size() && la[i] == lb[i]) {
        ++i;
    }
    if (i == la.size() || i == lb.size()) {
        return false; // one holds the other
    }
    const QRectF ra = sceneBox(la[i]);
    const QRectF rb = sceneBox(lb[i]);
    constexpr double slack = 1.0;
    if (rb.bottom() <= ra.top() + slack) {
        return true; // above
    }
    const bool sideBySide = rb.top() < ra.bottom() - slack && ra.top() < rb.bottom() - slack;
    return sideBySide && rb.right() <= ra.left() + slack;
}

// Why the user cannot see a focused item, if they cannot.
QString unseenWhy(QQuickItem* item, QQuickWindow* window) {
    if (!item->isVisible()) {
        return QStringLiteral("hidden");
    }
    double opacity = 1.0;
    for (QQuickItem* p = item; p; p = p->parentItem()) {
        opacity *= p->opacity();
    }
    if (opacity < 0.05) {
        return QStringLiteral("transparent");
    }
    if (item->width() < 1 || item->height() < 1) {
        return QStringLiteral("no size");
    }
    const QRectF box = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    const QRectF shown = QRectF(QPointF(0, 0), window->size()).adjusted(-1, -1, 1, 1);
    if (!shown.contains(box)) {
        return QStringLiteral("outside the window");
    }
    for (QQuickItem* p = item->parentItem(); p; p = p->parentItem()) {
        if (p->clip() && !p->mapRectToScene(QRectF(0, 0, p->width(), p->height()))
                              .adjusted(-1, -1, 1, 1)
                              .intersects(box.adjusted(box.width() / 2 - 1, box.height() / 2 - 1,
                                                       1 - box.width() / 2, 1 - box.height() / 2))) {
            return QStringLiteral("scrolled out of view");
        }
    }
    return {};
}

QString itemName(QQuickItem* item) {
    if (QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(item)) {
        if (!iface->text(QAccessible::Name).isEmpty()) {
            return QStringLiteral("\"%1\" (%2)").arg(iface->text(QAccessible::Name), item->objectName());
        }
    }
    return QStringLiteral("%1 %2").arg(QString::fromLatin1(item->metaObject()->className()),
                                       item->objectName());
}

// The items a screen reader finds the user can act on; rows of a list are reached with the
// arrows once the list has the focus, so the lists stand for their rows.
QList<QQuickItem*> controlsOf(QQuickWindow* window) {
    QList<QAccessibleInterface*> all;
    walk(QAccessible::queryAccessibleInterface(window), all);
    QList<QQuickItem*> out;
    for (QAccessibleInterface* iface : all) {
        auto* item = qobject_cast<QQuickItem*>(iface->object());
        if (!item || !interactive(iface) || iface->state().disabled || !item->isEnabled()) {
            continue;
        }
        bool inList = false;
        for (QQuickItem* p = item->parentItem(); p && !inList; p = p->parentItem()) {
            inList = p->inherits("QQuickItemView");
        }
        if (!inList) {
            out << item;
        }
    }
    return out;
}
} // namespace

class TestAccessibility : public QObject {
    Q_OBJECT
    uitest::ScreenTour tour;
    QQuickWindow* m_window = nullptr;
    QString m_chatId;

    QQuickItem* show(const QString& location) { return tour.show(location); }

    // Tab round from where the focus is, until it comes back: every stop seen where it is and
    // in reading order, and every control a screen reader finds (under within, when given)
    // among them. What is wrong goes to faults; the stops, in reading order, are returned.
    QList<QPointer<QQuickItem>> tabRound(QQuickItem* within, QStringList& faults) {
        // Rows of a long list are made as they scroll in and dropped as they leave: a row
        // seen before is one still there.
        QList<QPointer<QQuickItem>> walked;
        for (int i = 0; i < 300; ++i) {
            QTest::keyClick(m_window, Qt::Key_Tab);
            QQuickItem* focused = m_window->activeFocusItem();
            if (!focused || focused == m_window->contentItem()) {
                faults << QStringLiteral("Tab leads nowhere");
                return {};
            }
            if (!walked.isEmpty() && focused == walked.first()) {
                break;
            }
            if (walked.contains(focused)) {
                faults << QStringLiteral("trapped: ") + itemName(focused) +
                              QStringLiteral(" again before the first");
                return {};
            }
            walked << focused;
        }
        if (walked.isEmpty() || m_window->activeFocusItem() != walked.first()) {
            faults << QStringLiteral("Tab never comes back");
            return {};
        }
        // The walk goes round: read from the stop the reading order puts first.
        const auto faultsFrom = [&walked](qsizetype start) {
            int count = 0;
            for (qsizetype i = 1; i < walked.size(); ++i) {
                QQuickItem* before = walked[(start + i - 1) % walked.size()];
                QQuickItem* after = walked[(start + i) % walked.size()];
                count += before && after && readBefore(after, before) ? 1 : 0;
            }
            return count;
        };
        qsizetype start = 0;
        for (qsizetype k = 1; k < walked.size(); ++k) {
            if (faultsFrom(k) < faultsFrom(start)) {
                start = k;
            }
        }
        QList<QPointer<QQuickItem>> round;
        for (qsizetype i = 0; i < walked.size(); ++i) {
            round << walked[(start + i) % walked.size()];
        }
        QList<QQuickItem*> stops;
        QQuickItem* previous = nullptr;
        for (const QPointer<QQuickItem>& stop : std::as_const(round)) {
            if (!stop) {
                continue;
            }
            // Seen as the focus reaches it (a scrolled page brings it into view).
            stop->forceActiveFocus(Qt::TabFocusReason);
            QTest::qWait(20);
            if (!stop) {
                continue;
            }
            const QString unseen = unseenWhy(stop, m_window);
            if (!unseen.isEmpty()) {
                faults << itemName(stop) + QStringLiteral(": ") + unseen;
            }
            if (previous && readBefore(stop, previous)) {
                faults << itemName(stop) + QStringLiteral(" comes after ") + itemName(previous);
            }
            previous = stop;
            stops << stop;
        }
        for (QQuickItem* control : controlsOf(m_window)) {
            if (within && !within->isAncestorOf(control)) {
                continue; // behind a dialog
            }
            const bool reached = std::any_of(stops.cbegin(), stops.cend(), [control](QQuickItem* stop) {
                return stop == control || control->isAncestorOf(stop) || stop->isAncestorOf(control);
            });
            if (!reached) {
                faults << itemName(control) + QStringLiteral(": not reached by Tab");
            }
        }
        return round;
    }

private Q_SLOTS:
    void initTestCase() {
        // As when a screen reader is attached: controls take their roles as they are made.
        QPlatformAccessibility* bridge = QGuiApplicationPrivate::platformIntegration()->accessibility();
        QVERIFY(bridge);
        bridge->setActive(true);
        QVERIFY(QAccessible::isActive());
        QVERIFY(tour.start());
        m_window = tour.window;
        m_chatId = tour.chatId;
    }
    void cleanupTestCase() { tour.stop(); }

    // Each screen: every control named and in its role; its list's rows are list items that
    // can be focused and pressed, named with what their row shows.
    void everyScreenReads_data() {
        QTest::addColumn<QString>("location");
        QTest::addColumn<QString>("list");      // the screen's list, empty when it has none
        QTest::addColumn<QString>("row");       // the rows' object name, empty for none
        QTest::addColumn<int>("rowRole");       // what a row is to a screen reader
        QTest::addColumn<QStringList>("shown"); // texts of a row its name must carry
        const QString account = QStringLiteral("?account=") + kMaria;
        const QStringList chatCard{"chatTitle", "lastMessage", "timeLabel", "accountLabel"};
        const int item = QAccessible::ListItem;
        // A card of Qt's Pane keeps the pane's role (set by the control as it completes).
        QTest::newRow("hub") << "/accounts" << QString() << "accountCard" << int(QAccessible::Pane)
                             << QStringList();
        QTest::newRow("chat list") << "/chats" + account << "chatList"
                                   << "chatCard" << item << chatCard;
        QTest::newRow("chat list chip") << "/chats" + account << QString() << "awaitingChip"
                                        << int(QAccessible::Button) << QStringList{"chipCount"};
        QTest::newRow("merged inbox") << "/all-chats"
                                      << "chatList"
                                      << "chatCard" << item << chatCard;
        QTest::newRow("conversation") << "/chat/" + m_chatId + account << "messageList"
                                      << "otherBubble" << item << QStringList{"messageText", "messageTime"};
        QTest::newRow("listings") << "/items" + account << "itemList"
                                  << "itemCard" << item << QStringList{"itemTitle", "itemPrice"};
        QTest::newRow("settings") << "/settings" << QString() << "settingSwitch" << int(QAccessible::CheckBox)
                                  << QStringList();
        QTest::newRow("settings rows") << "/settings" << QString() << "intervalItem" << item << QStringList();
        QTest::newRow("statistics") << "/statistics" + account << QString() << "awaitingRow" << item
                                    << QStringList();
        QTest::newRow("analytics") << "/analytics" + account << QString() << QString() << 0 << QStringList();
        QTest::newRow("profile") << "/profile" + account << QString() << QString() << 0 << QStringList();
        QTest::newRow("new listing") << "/create-item" + account << QString() << QString() << 0
                                     << QStringList();
        QTest::newRow("listing statistics")
            << "/item-stats/1" + account << QString() << QString() << 0 << QStringList();
        QTest::newRow("promotion") << "/promotion/1" + account << QString() << QString() << 0
                                   << QStringList();
        QTest::newRow("onboarding") << "/onboarding" << QString() << QString() << 0 << QStringList();
        QTest::newRow("personal sign-in") << "OAuthScreen" << QString() << QString() << 0 << QStringList();
    }
    void everyScreenReads() {
        QFETCH(QString, location);
        QFETCH(QString, list);
        QFETCH(QString, row);
        QFETCH(int, rowRole);
        QFETCH(QStringList, shown);
        QQuickItem* page = show(location);
        QVERIFY(page);

        const Census census = censusOf(m_window);
        qInfo("%s: %d interactive, %d unnamed, %lld faults", QTest::currentDataTag(), census.interactive,
              census.unnamed, qsizetype(census.faults.size()));
        QVERIFY(census.interactive > 0);
        QVERIFY2(census.faults.isEmpty(), qPrintable("\n" + census.faults.join('\n')));

        if (row.isEmpty()) {
            return;
        }
        QQuickItem* view = page;
        if (!list.isEmpty()) {
            view = uitest::namedItems(page, list).value(0);
            QVERIFY2(view, qPrintable(list));
            QAccessibleInterface* viewIface = QAccessible::queryAccessibleInterface(view);
            QVERIFY(viewIface);
            QCOMPARE(roleName(viewIface->role()), roleName(QAccessible::List));
            QVERIFY(!viewIface->text(QAccessible::Name).isEmpty());
        }
        const QList<QQuickItem*> rows = uitest::namedItems(view, row);
        QVERIFY2(!rows.isEmpty(), qPrintable(row));
        for (QQuickItem* r : rows) {
            QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(r);
            QVERIFY2(iface, qPrintable(row + " is not in the tree"));
            QCOMPARE(roleName(iface->role()), roleName(QAccessible::Role(rowRole)));
            // A chip toggles: checkable, checked while chosen.
            if (r->property("selected").isValid()) {
                QVERIFY(iface->state().checkable);
                QCOMPARE(bool(iface->state().checked), r->property("selected").toBool());
            }
            if (rowRole == QAccessible::CheckBox) {
                QVERIFY(iface->state().checkable);
                // Named after its row, whose title it shows beside it.
                QQuickItem* rowItem = r->parentItem();
                while (rowItem && !rowItem->property("switchOn").isValid()) {
                    rowItem = rowItem->parentItem();
                }
                QVERIFY(rowItem);
                QCOMPARE(bool(iface->state().checked), rowItem->property("switchOn").toBool());
                QCOMPARE(iface->text(QAccessible::Name), rowItem->property("title").toString());
            }
            QVERIFY2(iface->state().focusable, qPrintable(describe(iface)));
            QAccessibleActionInterface* actions = iface->actionInterface();
            QVERIFY(actions);
            QVERIFY2(actions->actionNames().contains(QAccessibleActionInterface::pressAction()) ||
                         row.endsWith(QLatin1String("Bubble")),
                     qPrintable(describe(iface)));
            const QString name = iface->text(QAccessible::Name);
            QVERIFY2(!name.trimmed().isEmpty(), qPrintable(describe(iface)));
            const QStringList texts = shownTexts(r, shown);
            QVERIFY2(shown.isEmpty() || !texts.isEmpty(), qPrintable(describe(iface)));
            for (const QString& text : texts) {
                QVERIFY2(name.contains(text), qPrintable(describe(iface) + " lacks \"" + text + "\""));
            }
        }
    }

    // From the keyboard alone, each screen: Tab goes through every control a screen reader
    // finds, each seen where it is, in reading order, and comes back to the first after the
    // last (no trap); Space and Enter press a focused button; Escape goes back to the hub.
    void theKeyboardGoesThroughEveryScreen_data() {
        QTest::addColumn<QString>("location");
        QTest::addColumn<QString>("escapeTo"); // the page Escape leads to; empty: it stays
        for (const auto& [tag, location] : tour.screens()) {
            const bool hub = location == QLatin1String("/accounts");
            QTest::newRow(tag) << location << (hub ? QString() : QStringLiteral("AccountsScreen"));
        }
    }
    void theKeyboardGoesThroughEveryScreen() {
        QFETCH(QString, location);
        QFETCH(QString, escapeTo);
        QQuickItem* page = show(location);
        QVERIFY(page);
        const QString pageName = page->objectName();
        m_window->contentItem()->forceActiveFocus();

        QStringList faults;
        const QList<QPointer<QQuickItem>> round = tabRound(nullptr, faults);
        QVERIFY2(!round.isEmpty(), qPrintable(faults.join('\n')));
        QCOMPARE(uitest::currentPageName(m_window), pageName);
        // Space and Enter hold a button down as a click would; the key is let go elsewhere, so
        // the button does not act and the screen stays as it is.
        QQuickItem sink(m_window->contentItem());
        int buttons = 0;
        for (const QPointer<QQuickItem>& stop : std::as_const(round)) {
            if (!stop || !stop->inherits("QQuickAbstractButton")) {
                continue;
            }
            ++buttons;
            for (const Qt::Key key : {Qt::Key_Space, Qt::Key_Return, Qt::Key_Enter}) {
                stop->forceActiveFocus(Qt::TabFocusReason);
                QTest::keyPress(m_window, key);
                const bool down = stop->property("pressed").toBool();
                sink.forceActiveFocus();
                QTest::keyRelease(m_window, key);
                if (!down) {
                    faults << itemName(stop) + QStringLiteral(": not pressed by ") +
                                  QKeySequence(key).toString();
                }
            }
        }
        QCOMPARE(uitest::currentPageName(m_window), pageName);
        qInfo("%s: %lld stops, %d buttons", QTest::currentDataTag(), qsizetype(round.size()), buttons);
        if (!faults.isEmpty()) {
            QStringList order;
            for (const QPointer<QQuickItem>& stop : std::as_const(round)) {
                order << (stop ? itemName(stop) : QStringLiteral("(a row gone)"));
            }
            faults << QStringLiteral("Tab order: ") + order.join(QStringLiteral(", "));
        }
        QVERIFY2(faults.isEmpty(), qPrintable("\n" + faults.join('\n')));

        QTest::keyClick(m_window, Qt::Key_Escape);
        if (escapeTo.isEmpty()) {
            QTest::qWait(100);
            QCOMPARE(uitest::currentPageName(m_window), pageName);
        } else {
            QTRY_COMPARE(uitest::currentPageName(m_window), escapeTo);
        }
    }

    // A dialog opened from its button: a screen reader hears its title (the dialog is the
    // focused element's ancestor, named so) and the focus is on its first field.
    void dialogsSayTheirTitleAndFocusTheirFirstField_data() {
        QTest::addColumn<QString>("location");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("title"); // the dialog's name, or the focused button's description
        QTest::addColumn<QString>("field"); // what has the focus as it opens
        QTest::newRow("add account") << "/accounts"
                                     << "addAccountButton"
                                     << "Добавить аккаунт Авито"
                                     << "clientIdField";
        // A question without a title: said with the button that has the focus.
        QTest::newRow("remove an account") << "/accounts"
                                           << "removeButton"
                                           << "Удалить аккаунт Мария Иванова?"
                                           << "confirmCancelButton";
        QTest::newRow("search across accounts") << "/accounts"
                                                << "hubSearchButton"
                                                << "Поиск по всем аккаунтам"
                                                << "globalSearchField";
        QTest::newRow("new quick reply") << "/settings"
                                         << "quickReplyAdd"
                                         << "Новый быстрый ответ"
                                         << "quickReplyTitle";
    }
    void dialogsSayTheirTitleAndFocusTheirFirstField() {
        QFETCH(QString, location);
        QFETCH(QString, button);
        QFETCH(QString, title);
        QFETCH(QString, field);
        QQuickItem* page = show(location);
        QVERIFY(page);
        QQuickItem* opener = uitest::namedItems(page, button).value(0);
        QVERIFY2(opener, qPrintable(button));
        QVERIFY(QMetaObject::invokeMethod(opener, "clicked"));
        QTRY_COMPARE(m_window->activeFocusItem() ? m_window->activeFocusItem()->objectName() : QString(),
                     field);

        QAccessibleInterface* focused = QAccessible::queryAccessibleInterface(m_window->activeFocusItem());
        QVERIFY(focused);
        QVERIFY2(!focused->text(QAccessible::Name).isEmpty(), qPrintable(describe(focused)));
        QAccessibleInterface* dialog = focused->parent();
        while (dialog && dialog->role() != QAccessible::Dialog) {
            dialog = dialog->parent();
        }
        QVERIFY2(dialog, "the focused field is in no dialog");
        if (dialog->text(QAccessible::Name).isEmpty()) {
            QCOMPARE(focused->text(QAccessible::Description), title);
        } else {
            QCOMPARE(dialog->text(QAccessible::Name), title);
        }
        const QPointer<QObject> shown = dialog->object();
        QVERIFY(shown && shown->property("visible").toBool());
        // Tab goes round the dialog's own controls in reading order, and stays in it.
        auto* box = qobject_cast<QQuickItem*>(shown.data());
        QVERIFY(box);
        QTRY_VERIFY(qFuzzyCompare(box->opacity(), 1.0)); // shown in full
        QStringList faults;
        const QList<QPointer<QQuickItem>> round = tabRound(box, faults);
        QVERIFY2(faults.isEmpty(), qPrintable("\n" + faults.join('\n')));
        QVERIFY(!round.isEmpty());
        for (const QPointer<QQuickItem>& stop : round) {
            QVERIFY2(!stop || box->isAncestorOf(stop), qPrintable(itemName(stop)));
        }
        QTest::keyClick(m_window, Qt::Key_Escape);
        QTRY_VERIFY(!m_window->activeFocusItem() || m_window->activeFocusItem()->objectName() != field);
        // Closed, and the screen under it still there.
        QTRY_VERIFY(!shown || !shown->property("visible").toBool());
        QCOMPARE(uitest::currentPage(m_window), page);
    }

    // A buyer's message that comes into the open chat is said: an alert shows with it.
    void aNewMessageInTheOpenChatIsSaid() {
        QQuickItem* page = show("/chat/" + m_chatId + "?account=" + kMaria);
        QVERIFY(page);
        QObject* chat = page->property("state").value<QObject*>();
        QVERIFY(chat);
        QStringList& shown = alertsShown;
        shown.clear();
        const QAccessible::UpdateHandler previous = QAccessible::installUpdateHandler(recordAlert);
        const QString text = QStringLiteral("Когда можно забрать?");
        QVERIFY(!tour.f->sandbox.addBuyerMessage(kMaria, m_chatId, text).isEmpty());
        QVERIFY(QMetaObject::invokeMethod(chat, "reload"));
        const bool said = QTest::qWaitFor([&] { return !shown.isEmpty(); }, 10000);
        QAccessible::installUpdateHandler(previous);
        QVERIFY(said);
        QCOMPARE(shown.size(), 1);
        const QString buyer = chat->property("interlocutorName").toString();
        QVERIFY(!buyer.isEmpty());
        QVERIFY2(shown.first().startsWith("Новое сообщение. " + buyer + ": " + text),
                 qPrintable(shown.first()));

        // The seller's own answer is not news.
        shown.clear();
        QAccessible::installUpdateHandler(recordAlert);
        auto* messages = chat->property("messages").value<QAbstractItemModel*>();
        QVERIFY(messages);
        const int before = messages->rowCount();
        QVERIFY(chat->setProperty("inputText", QStringLiteral("Хоть завтра")));
        QVERIFY(QMetaObject::invokeMethod(chat, "send"));
        QTRY_COMPARE(messages->rowCount(), before + 1);
        QTest::qWait(300);
        QAccessible::installUpdateHandler(previous);
        QVERIFY2(shown.isEmpty(), qPrintable(shown.join('\n')));
    }

    // From the keyboard alone: Tab reaches the chat list, the arrows move to a card, which
    // takes the focus, so a screen reader reads it; Enter opens it.
    void theKeyboardReachesAndOpensAChat() {
        m_window->resize(900, 900); // one pane: the chat opens as a page of its own
        QQuickItem* page = show("/chats?account=" + kMaria);
        QVERIFY(page);
        QQuickItem* list = uitest::namedItems(page, "chatList").value(0);
        QVERIFY(list);
        // Tab from the search field onwards until the list has the focus.
        uitest::namedItems(page, "searchField").value(0)->forceActiveFocus();
        for (int i = 0; i < 10 && !list->hasActiveFocus(); ++i) {
            QTest::keyClick(m_window, Qt::Key_Tab);
        }
        QVERIFY(list->hasActiveFocus());
        QTest::keyClick(m_window, Qt::Key_Down);
        QQuickItem* card = m_window->activeFocusItem();
        QVERIFY(card);
        QCOMPARE(card->objectName(), QString("chatCard"));
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(card);
        QVERIFY(iface);
        QVERIFY(iface->state().focused);
        const QString title = uitest::namedItems(card, "chatTitle").value(0)->property("text").toString();
        QVERIFY(iface->text(QAccessible::Name).startsWith(title));
        QTest::keyClick(m_window, Qt::Key_Return);
        QTRY_COMPARE(uitest::currentPageName(m_window), QString("ChatScreen"));
        m_window->resize(1300, 900);
    }
};

QTEST_MAIN(TestAccessibility)
#include "tst_accessibility.moc"
