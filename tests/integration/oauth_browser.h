/*
 * Plays the sandbox's OAuth consent the way a browser would. It fetches the authorization page,
 * posts the page's hidden fields plus the chosen seller to /oauth/allow, follows the 303 redirect
 * and checks the callback page. Every request blocks through syncWait, and the first step that
 * fails logs its status with qWarning.
 */
#pragma once

#include "core/avito/http.h"
#include "core/sync_wait.h"
#include "sandbox_server.h"

#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>
#include <QtGlobal>

// What the user does in the browser against the sandbox: the authorization page, "Разрешить"
// as one of its sellers, and the redirect page's address (which shows the code). Empty when a
// step fails.
namespace oauthBrowser {

inline QString allow(SandboxServer& sandbox, const QString& authorizationUrl, const QString& seller) {
    const http::Response page = syncWait(http::get(authorizationUrl));
    if (page.status != 200 || !page.bodyText().contains("Разрешить")) {
        qWarning("authorization page: %d", page.status);
        return {};
    }
    QList<std::pair<QString, QString>> form;
    // Only inputs written in exactly this attribute order and unclosed form are picked up and sent
    // back.
    static const QRegularExpression hidden("<input type=\"hidden\" name=\"(\\w+)\" value=\"([^\"]*)\">");
    for (auto it = hidden.globalMatch(page.bodyText()); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        QString value = m.captured(2);
        // &amp; is undone last, so "&amp;lt;" becomes "&lt;" rather than "<".
        value.replace("&quot;", "\"").replace("&lt;", "<").replace("&gt;", ">").replace("&amp;", "&");
        form.append({m.captured(1), value});
    }
    form.append(std::make_pair(QStringLiteral("seller"), seller));
    const http::Response allowed =
        syncWait(http::post(sandbox.baseUrl() + "/oauth/allow",
                            {{"Content-Type", "application/x-www-form-urlencoded"}}, http::formEncode(form)));
    if (allowed.status != 303) {
        qWarning("allow: %d", allowed.status);
        return {};
    }
    const QString redirect = QString::fromUtf8(allowed.header("Location"));
    const http::Response callback = syncWait(http::get(redirect));
    // The code comes from the redirect address, and the callback page must show that same code.
    const QString code = QUrlQuery(QUrl(redirect)).queryItemValue("code", QUrl::FullyDecoded);
    if (callback.status != 200 || code.isEmpty() || !callback.bodyText().contains(code)) {
        qWarning("callback page: %d", callback.status);
        return {};
    }
    return redirect;
}

} // namespace oauthBrowser
