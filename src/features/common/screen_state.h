#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

// What every screen's state shares: a load running, the text of its failure, a start that
// happens once, and what the body shows, so views bind to one value instead of repeating
// the rules for their loading, error, empty and list views.
class ScreenState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The base of the screens' states")
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(bool hasError READ hasError NOTIFY errorChanged)
    Q_PROPERTY(QString error READ error NOTIFY errorChanged)
    Q_PROPERTY(Body body READ body NOTIFY bodyChanged)
public:
    // What the body shows, in this order of precedence.
    enum class Body { Loading, Error, Empty, List };
    Q_ENUM(Body)

    using QObject::QObject;

    bool loading() const { return m_loading; }
    bool hasError() const { return m_error.has_value(); }
    QString error() const { return m_error.value_or(QString()); }
    Body body() const { return m_body; }

Q_SIGNALS:
    void loadingChanged();
    void errorChanged();
    void bodyChanged();

protected:
    // True the first time only: a screen's view may ask it to start more than once.
    bool beginStart();
    void setLoading(bool value);
    void setError(std::optional<QString> error);
    // Re-derives the body; call after what isEmpty() or showsError() read has changed.
    void refreshBody();
    // The body shows the loading view; by default while loading.
    virtual bool showsLoading() const { return m_loading; }
    // The body shows the error view; by default while there is an error text.
    virtual bool showsError() const { return hasError(); }
    // Nothing to list.
    virtual bool isEmpty() const = 0;

    // Taken before a co_await: still set afterwards only if the screen is still open.
    template <typename Self> QPointer<Self> guard(Self* self) { return QPointer<Self>(self); }

private:
    bool m_started = false;
    bool m_loading = false;
    std::optional<QString> m_error;
    Body m_body = Body::Empty;
};

// A screen whose list may be read further on demand.
class ListScreenState : public ScreenState {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The base of the list screens' states")
    Q_PROPERTY(bool canLoadMore READ canLoadMore NOTIFY canLoadMoreChanged)
public:
    using ScreenState::ScreenState;

    virtual bool canLoadMore() const { return false; }
    // Reads the next part of the list; nothing when there is none.
    Q_INVOKABLE virtual void loadMore() {}

Q_SIGNALS:
    void canLoadMoreChanged();
};
