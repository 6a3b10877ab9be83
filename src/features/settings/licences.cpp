/*
 * Lists the third-party components and reads their licence texts from resources. The list is built
 * once, on the first call, by a function-local static initializer, so its order is fixed for the
 * run. licenceText takes an index into that same order, which is how a row picked in the view maps
 * back to its texts.
 */
#include "licences.h"

#include <QFile>

const std::vector<ThirdPartyComponent>& thirdPartyComponents() {
    // C++ initializes a function-local static once, even with concurrent first calls; every later
    // call returns this same vector.
    static const std::vector<ThirdPartyComponent> list = [] {
        std::vector<ThirdPartyComponent> l = {
            {QStringLiteral("Qt 6 (Core, Gui, Network, WebSockets, DBus, Multimedia, Qml, Quick, Quick "
                            "Controls, Svg)"),
             QStringLiteral("GNU LGPL 3.0"),
             {QStringLiteral(":/licenses/LGPL-3.txt"), QStringLiteral(":/licenses/GPL-3.txt")}},
            {QStringLiteral("QCoro"), QStringLiteral("MIT"), {QStringLiteral(":/licenses/qcoro.txt")}},
            {QStringLiteral("Boost (Boost.JSON)"),
             QStringLiteral("Boost Software License 1.0"),
             {QStringLiteral(":/licenses/BSL-1.0.txt")}},
            {QStringLiteral("QtKeychain"),
             QStringLiteral("BSD 2-Clause"),
             {QStringLiteral(":/licenses/qtkeychain.txt")}},
            {QStringLiteral("libsodium"),
             QStringLiteral("ISC"),
             {QStringLiteral(":/licenses/libsodium.txt")}},
            {QStringLiteral("Material Icons (шрифт значков)"),
             QStringLiteral("Apache 2.0"),
             {QStringLiteral(":/licenses/material-icons.txt"), QStringLiteral(":/licenses/Apache-2.0.txt")}},
            {QStringLiteral("Noto Sans (шрифт)"),
             QStringLiteral("SIL Open Font License 1.1"),
             {QStringLiteral(":/licenses/noto-sans.txt")}},
            {QStringLiteral("Noto Color Emoji (шрифт)"),
             QStringLiteral("SIL Open Font License 1.1"),
             {QStringLiteral(":/licenses/noto-color-emoji.txt")}},
        };
#ifdef QUILLO_WITH_SANDBOX
        // The demo's built-in marketplace imitation serves HTTP with it.
        l.insert(l.begin() + 1, {QStringLiteral("Qt HTTP Server (демо-режим)"),
                                 QStringLiteral("GNU GPL 3.0"),
                                 {QStringLiteral(":/licenses/GPL-3.txt")}});
#endif
        // When QUILLO_WITH_SANDBOX is defined, the HTTP server entry is second, so every later
        // component's index is one higher than without it.
        return l;
    }();
    return list;
}

QString licenceText(int index) {
    const auto& list = thirdPartyComponents();
    // A negative or past-the-end index gives an empty string; the cast to size_t comes only after
    // the negative check, so -1 cannot wrap into a huge index.
    if (index < 0 || size_t(index) >= list.size()) {
        return {};
    }
    QStringList parts;
    for (const QString& path : list[size_t(index)].texts) {
        QFile file(path);
        // A text that fails to open is skipped without notice, so the other texts of that
        // component are still shown.
        if (file.open(QIODevice::ReadOnly)) {
            parts << QString::fromUtf8(file.readAll());
        }
    }
    // Texts are separated by a blank line: for Qt, this gives the LGPL text, an empty line, then
    // the GPL text.
    return parts.join(QStringLiteral("\n\n"));
}
