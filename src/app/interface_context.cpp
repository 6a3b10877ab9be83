#include "interface_context.h"

#include "core/preferences_store.h"
#include "providers/message_bar.h"
#include "providers/router_provider.h"
#include "providers/theme_provider.h"

#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QSettings>

namespace interface {

void prepareApplication() {
    QQuickStyle::setStyle(QStringLiteral("Material"));
    QFontDatabase::addApplicationFont(QStringLiteral(":/fonts/MaterialIcons-Regular.ttf"));
    QFont font = QGuiApplication::font();
    // Colour emoji come after the text font; otherwise some fall back to monochrome symbols.
    font.setFamilies({QStringLiteral("Noto Sans"), QStringLiteral("Noto Color Emoji")});
    font.setPixelSize(14);
    QGuiApplication::setFont(font);
}

void installContext(QQmlEngine& engine) {
    // Where the compiled-in "Quillo" module lives (not a default import path in Qt 6.4).
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    // The theme, router and message bar reach QML as the module's singletons; the theme holder
    // reads the stored choice here, before the first frame is drawn with it.
    ThemeNotifier::instance();
}

} // namespace interface
