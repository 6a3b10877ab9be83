#include "interface_context.h"

#include "app/image_cache.h"
#include "app/keyboard_use.h"
#include "core/preferences_store.h"
#include "core/rules/text_scale.h"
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
#include <QScreen>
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

// The text scale the desktop asks for, read from its general font before the program sets
// its own: the platform theme fills QGuiApplication::font() from the desktop's settings (the
// GTK font name on GNOME, kdeglobals on KDE, the message font on Windows, which its "text
// size" setting grows). QUILLO_TEXT_SCALE ("1.5", "150%") overrides it; a platform without a
// desktop (offscreen, minimal) has no font to follow.
double desktopTextScale() {
    if (const std::optional<double> given =
            rules::parseTextScale(qEnvironmentVariable("QUILLO_TEXT_SCALE"))) {
        return *given;
    }
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal")) {
        return 1.0;
    }
    const QFont font = QGuiApplication::font();
    double pixels = font.pixelSize();
    if (pixels <= 0) {
        const QScreen* screen = QGuiApplication::primaryScreen();
        const double dpi = screen ? screen->logicalDotsPerInchY() : 96.0;
        pixels = font.pointSizeF() * dpi / 72.0;
    }
#ifdef Q_OS_WIN
    // Windows' own default is Segoe UI 9 pt (12 px); its text size setting grows that.
    const double reference = 12.0;
#else
    // Material's body text; desktops ship 9 to 11 pt, about this size.
    const double reference = 14.0;
#endif
    return rules::textScaleFor(pixels, reference);
}

double foundTextScale = 1.0;
} // namespace

void prepareApplication() {
    static const bool scaleFound = [] {
        foundTextScale = desktopTextScale();
        return true;
    }();
    Q_UNUSED(scaleFound)
    static FileDialogWords fileDialogWords;
    static const bool wordsInstalled = QCoreApplication::installTranslator(&fileDialogWords);
    Q_UNUSED(wordsInstalled)
    QQuickStyle::setStyle(QStringLiteral("Material"));
    QFontDatabase::addApplicationFont(QStringLiteral(":/fonts/MaterialIcons-Regular.ttf"));
    QFont font = QGuiApplication::font();
    // Colour emoji come after the text font; otherwise some fall back to monochrome symbols.
    font.setFamilies({QStringLiteral("Noto Sans"), QStringLiteral("Noto Color Emoji")});
    font.setPixelSize(TypeScale{foundTextScale}.body());
    QGuiApplication::setFont(font);
    KeyboardUse::install();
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
    ThemeNotifier::instance().setTextScale(foundTextScale);
}

} // namespace interface
