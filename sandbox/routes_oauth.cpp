/*
 * Plays the marketplace's OAuth authorization-code flow in a browser, using the registered
 * sellers. GET /oauth checks the client and renders a form that carries client_id, redirect_uri,
 * scope and state through hidden fields. POST /oauth/allow checks those again, asks the
 * SellerRegistry for a one-time code for the chosen seller, and sends the browser on to
 * redirect_uri with a 303. GET /oauth/callback.php stands in for the program's redirect page and
 * shows the code so the user can copy it. All pages go through htmlPage.
 */
#include "routes.h"

#include <QUrl>

namespace sandbox {

namespace {

QString escaped(const QString& text) {
    return text.toHtmlEscaped();
}

// The title is escaped here, but the body is inserted as is, so each caller must escape any user
// text it puts into the body.
ApiResponse htmlPage(const QString& title, const QString& body, int status = 200) {
    const QString page =
        QStringLiteral("<!DOCTYPE html><html lang=\"ru\"><head><meta charset=\"utf-8\"><title>%1</title>"
                       "<style>body{font-family:sans-serif;max-width:560px;margin:48px auto;padding:0 16px;"
                       "color:#1A1A2E}h1{font-size:22px}code{display:block;font-size:20px;padding:12px;"
                       "background:#F1F3F5;border-radius:8px;word-break:break-all;user-select:all}"
                       "button{background:#FF6F00;color:#fff;border:0;border-radius:12px;padding:12px 28px;"
                       "font-size:16px;cursor:pointer}li{margin:2px 0}</style></head><body>%2</body></html>")
            .arg(escaped(title), body);
    return {status, page.toUtf8(), "text/html; charset=utf-8"};
}

// application/x-www-form-urlencoded, as a browser sends a form.
QString formValue(const QByteArray& body, const QString& name) {
    // The first matching field wins, and a missing field gives an empty string. '+' becomes a
    // space before percent-decoding, so an encoded "%2B" still decodes to '+'.
    for (QByteArray pair : body.split('&')) {
        pair.replace('+', ' ');
        const qsizetype eq = pair.indexOf('=');
        if (eq >= 0 && QString::fromUtf8(QByteArray::fromPercentEncoding(pair.left(eq))) == name)
            return QString::fromUtf8(QByteArray::fromPercentEncoding(pair.mid(eq + 1)));
    }
    return {};
}

QString queryValue(const ApiRequest& request, const QString& name) {
    // A form's "+" is a space; QUrlQuery leaves it as is.
    QString raw = request.query.queryItemValue(name, QUrl::PrettyDecoded);
    raw.replace(QLatin1Char('+'), QLatin1Char(' '));
    return QUrl::fromPercentEncoding(raw.toUtf8());
}

QString hidden(const QString& name, const QString& value) {
    // Only the value is escaped. Callers pass fixed names.
    return QStringLiteral("<input type=\"hidden\" name=\"%1\" value=\"%2\">").arg(name, escaped(value));
}

// A seller's clientId serves as the application id, and a refused seller's id is never accepted.
bool knownApp(const SellerRegistry& sellers, const QString& clientId) {
    for (const SandboxServer::Seller& s : sellers.sellers()) {
        if (s.clientId == clientId && !s.refused)
            return true;
    }
    return false;
}

// The marketplace's authorization page: the user picks who signs in and allows access.
ApiResponse authorizationPage(const ApiRequest& request, const SellerRegistry& sellers) {
    const QString clientId = queryValue(request, "client_id");
    const QString redirectUri = queryValue(request, "redirect_uri");
    // Any bad request gets a 400 page and is not redirected back, so a wrong redirect_uri never
    // receives an error.
    if (queryValue(request, "response_type") != QLatin1String("code") || redirectUri.isEmpty() ||
        !knownApp(sellers, clientId)) {
        return htmlPage(
            QStringLiteral("Ошибка авторизации"),
            QStringLiteral("<h1>Ошибка авторизации</h1><p>Неверный запрос: нужны response_type=code, "
                           "известный client_id и redirect_uri.</p>"),
            400);
    }
    const QString scope = queryValue(request, "scope");
    QString scopes;
    for (const QString& s : scope.split(QLatin1Char(','), Qt::SkipEmptyParts))
        scopes += QStringLiteral("<li>%1</li>").arg(escaped(s));
    QString options;
    // Each seller that has not refused is offered, labelled by its profile name, or by its
    // clientId when it has no name.
    for (const SandboxServer::Seller& s : sellers.sellers()) {
        if (s.refused)
            continue;
        const QString name = s.profile.value("name").toString();
        options += QStringLiteral("<option value=\"%1\">%2</option>")
                       .arg(escaped(s.clientId), escaped(name.isEmpty() ? s.clientId : name));
    }
    const QString body =
        QStringLiteral("<h1>Авито: доступ для приложения</h1><p>Приложение <b>%1</b> просит доступ к вашему "
                       "аккаунту:</p><ul>%2</ul><form method=\"post\" action=\"/oauth/allow\">"
                       "<p><label>Войти как <select name=\"seller\">%3</select></label></p>%4%5%6%7"
                       "<p><button type=\"submit\">Разрешить</button></p></form>")
            .arg(escaped(clientId), scopes, options, hidden("client_id", clientId),
                 hidden("redirect_uri", redirectUri), hidden("scope", scope),
                 hidden("state", queryValue(request, "state")));
    return htmlPage(QStringLiteral("Авито: доступ для приложения"), body);
}

// "Разрешить": a one-time code for the chosen seller, handed to the redirect address.
ApiResponse allow(const ApiRequest& request, SellerRegistry& sellers) {
    const QString clientId = formValue(request.body, "client_id");
    const QString redirectUri = formValue(request.body, "redirect_uri");
    const QString seller = formValue(request.body, "seller");
    const QUrl target(redirectUri);
    bool sellerKnown = false;
    for (const SandboxServer::Seller& s : sellers.sellers())
        sellerKnown = sellerKnown || (s.clientId == seller && !s.refused);
    // A redirect address without a scheme is rejected, because the Location built below would not
    // be an absolute address.
    if (!knownApp(sellers, clientId) || !sellerKnown || !target.isValid() || target.scheme().isEmpty()) {
        return htmlPage(QStringLiteral("Ошибка авторизации"),
                        QStringLiteral("<h1>Ошибка авторизации</h1><p>Неверный запрос.</p>"), 400);
    }
    const QString code = sellers.issueCode({seller, clientId, redirectUri, formValue(request.body, "scope")});
    QByteArray location = redirectUri.toUtf8();
    // An address that already has a query gets "&code=…". One without a query gets "?code=…",
    // followed by "&state=…" in both cases.
    location += location.contains('?') ? '&' : '?';
    location += "code=" + QUrl::toPercentEncoding(code) +
                "&state=" + QUrl::toPercentEncoding(formValue(request.body, "state"));
    // 303 makes the browser follow the Location with a GET, whatever the method of the form post.
    ApiResponse answer = htmlPage(QStringLiteral("Переход"), QStringLiteral("<p>Переход…</p>"), 303);
    answer.extraHeaders.append(qMakePair(QByteArray("Location"), location));
    return answer;
}

// The program's redirect page: shows the user the code to paste into the program.
ApiResponse callbackPage(const ApiRequest& request) {
    const QString code = queryValue(request, "code");
    // With no code, the page shows the error parameter, or a fixed text when that is also absent.
    if (code.isEmpty()) {
        const QString error = queryValue(request, "error");
        return htmlPage(QStringLiteral("Авторизация не выполнена"),
                        QStringLiteral("<h1>Авторизация не выполнена</h1><p>%1</p>")
                            .arg(escaped(error.isEmpty() ? QStringLiteral("В адресе нет кода.") : error)));
    }
    return htmlPage(
        QStringLiteral("Код авторизации"),
        QStringLiteral("<h1>Код авторизации</h1><code id=\"code\">%1</code><p>Скопируйте код и "
                       "вставьте его в поле «Код авторизации» программы. Можно вставить и адрес этой "
                       "страницы целиком.</p>")
            .arg(escaped(code)));
}

} // namespace

void addOAuthRoutes(RouteTable& routes, SellerRegistry& sellers) {
    routes.add("GET", "/oauth", RouteTable::Access::Public,
               [&sellers](const ApiRequest& request, const SandboxServer::Seller*) {
                   return authorizationPage(request, sellers);
               });
    routes.add("POST", "/oauth/allow", RouteTable::Access::Public,
               [&sellers](const ApiRequest& request, const SandboxServer::Seller*) {
                   return allow(request, sellers);
               });
    routes.add("GET", "/oauth/callback.php", RouteTable::Access::Public,
               [](const ApiRequest& request, const SandboxServer::Seller*) { return callbackPage(request); });
}

} // namespace sandbox
