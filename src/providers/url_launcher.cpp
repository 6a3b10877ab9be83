#include "url_launcher.h"

#include <QDesktopServices>
#include <QUrl>

namespace urlLauncher {

namespace {
Handler& handler() {
    static Handler h;
    return h;
}
} // namespace

bool open(const QString& address) {
    if (handler())
        return handler()(address);
    const QUrl url(address);
    // Only web pages: an address taken from an answer must not start a local program.
    if (!url.isValid() || (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http")))
        return false;
    return QDesktopServices::openUrl(url);
}

void setHandler(Handler h) {
    handler() = std::move(h);
}

} // namespace urlLauncher
