#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

// What the chat views read from the user's settings: which key sends a message, and how
// wide the chat-list pane beside a conversation is. Read from the settings service when
// asked; a change anywhere (the settings screen, a drag of the pane's edge) is told at once.
class ChatSettings : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool sendWithCtrlEnter READ sendWithCtrlEnter WRITE setSendWithCtrlEnter NOTIFY changed)
    // The input's hint: which key sends, which starts a new line.
    Q_PROPERTY(QString sendHint READ sendHint NOTIFY changed)
    Q_PROPERTY(QString sendKey READ sendKey NOTIFY changed)
    Q_PROPERTY(int listWidth READ listWidth WRITE setListWidth NOTIFY changed)
    Q_PROPERTY(int defaultListWidth READ defaultListWidth CONSTANT)
    Q_PROPERTY(int minListWidth READ minListWidth CONSTANT)
    Q_PROPERTY(int maxListWidth READ maxListWidth CONSTANT)
public:
    // The list pane's width until the user drags it, and the range a drag may give.
    static constexpr int kDefaultListWidth = 380;
    static constexpr int kMinListWidth = 300;
    static constexpr int kMaxListWidth = 720;

    static ChatSettings& instance();
    static ChatSettings* create(QQmlEngine*, QJSEngine*);

    bool sendWithCtrlEnter() const;
    void setSendWithCtrlEnter(bool on);
    QString sendHint() const;
    QString sendKey() const;
    int listWidth() const;
    // Kept within the range; the same width writes nothing.
    void setListWidth(int pixels);
    int defaultListWidth() const { return kDefaultListWidth; }
    int minListWidth() const { return kMinListWidth; }
    int maxListWidth() const { return kMaxListWidth; }

Q_SIGNALS:
    void changed();

private:
    ChatSettings();
};
