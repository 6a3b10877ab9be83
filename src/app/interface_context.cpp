#include "interface_context.h"

#include "image_cache.h"

#include "core/preferences_store.h"
#include "features/feature_routes.h"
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
#include <QTranslator>

namespace interface {

namespace {
// Qt Quick's own file dialog (where the platform has none) labels two fields with words no Qt
// catalogue of Debian 12 translates; its buttons are named by the program (AppFileDialog).
class FileDialogWords : public QTranslator {
public:
    QString translate(const char* context, const char* source, const char* disambiguation,
                      int n) const override {
        Q_UNUSED(disambiguation)
        Q_UNUSED(n)
        if (qstrcmp(context, "FileDialog") != 0)
            return {};
        if (qstrcmp(source, "File name") == 0)
            return QStringLiteral("Имя файла");
        if (qstrcmp(source, "Filter") == 0)
            return QStringLiteral("Фильтр");
        return {};
    }
    bool isEmpty() const override { return false; }
};
} // namespace

void prepareApplication() {
    static FileDialogWords fileDialogWords;
    static const bool wordsInstalled = QCoreApplication::installTranslator(&fileDialogWords);
    Q_UNUSED(wordsInstalled)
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
    // One factory for the run (the engine does not own it); its folder is known by now.
    static ImageCacheFactory images(ImageCacheFactory::defaultFolder());
    if (!engine.networkAccessManagerFactory())
        engine.setNetworkAccessManagerFactory(&images);
    features::registerRoutes();
    // The theme, router and message bar reach QML as the module's singletons; the theme holder
    // reads the stored choice here, before the first frame is drawn with it.
    ThemeNotifier::instance();
}

} // namespace interface
