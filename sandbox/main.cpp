// quillo-sandbox: the marketplace imitation on its own, for demo mode and manual checks.
#include "sandbox_server.h"

#include <QCommandLineParser>
#include <QGuiApplication>
#include <QTextStream>

// Exits with 2 on a bad --port and 1 if listening fails; otherwise prints where it listens and
// every seller's credentials, then runs the event loop with the server living in this stack frame.
int main(int argc, char* argv[]) {
    // The avatars need fonts, hence a GUI application; it never opens a window.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("quillo-sandbox"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("A local imitation of the marketplace API on 127.0.0.1."));
    parser.addHelpOption();
    const QCommandLineOption portOption(QStringLiteral("port"),
                                        QStringLiteral("Port to listen on (0: any free one)."),
                                        QStringLiteral("N"), QStringLiteral("0"));
    parser.addOption(portOption);
    const QCommandLineOption buyerOption(
        QStringLiteral("scripted-buyer"),
        QStringLiteral("A buyer writes to the first two sellers every 20-40 s, as in demo mode "
                       "(scaled by QUILLO_TIME_SCALE); request and relay logs are not kept."));
    parser.addOption(buyerOption);
    parser.process(app);

    bool ok = false;
    // toUInt fails on text or a minus sign but accepts values past the port range: "70000" parses
    // and is refused just below, a check that also keeps quint16(requested) from wrapping.
    const uint requested = parser.value(portOption).toUInt(&ok);
    QTextStream err(stderr);
    if (!ok || requested > 65535) {
        err << "quillo-sandbox: --port takes a number from 0 to 65535\n";
        return 2;
    }

    SandboxServer server;
    if (!server.start(quint16(requested))) {
        err << "quillo-sandbox: cannot listen on 127.0.0.1:" << requested << "\n";
        return 1;
    }

    if (parser.isSet(buyerOption)) {
        // A long run with nobody reading the logs: kept, they would be what grows.
        server.setLogLimit(0);
        bool scaled = false;
        const double scale = qEnvironmentVariable("QUILLO_TIME_SCALE").toDouble(&scaled);
        // An unset, unparsable or non-positive scale means 1; a scale of 0.5 gives gaps of 10000
        // to 20000 ms.
        const double factor = scaled && scale > 0 ? scale : 1.0;
        const QList<SandboxServer::Seller> sellers = server.sellers();
        // Needs at least two sellers; at() on a shorter list is out of range.
        server.startScriptedBuyer({sellers.at(0).clientId, sellers.at(1).clientId}, int(20000 * factor),
                                  int(40000 * factor));
    }

    // Sandbox-only demo credentials: printing them is the point.
    QTextStream out(stdout);
    out << "Sandbox listening on " << server.baseUrl() << "\n";
    for (const SandboxServer::Seller& seller : server.sellers()) {
        // A profile without a name reads as an empty string here.
        const QString name = seller.profile.value(QStringLiteral("name")).toString();
        out << "  " << seller.clientId << " / " << seller.clientSecret << "  "
            << (name.isEmpty() ? QStringLiteral("(no name)") : name) << (seller.refused ? "  [refused]" : "")
            << "\n";
    }
    out.flush();
    return app.exec();
}
