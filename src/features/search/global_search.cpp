/*
 * Gives QML and C++ the same single search object, which is never freed; QML does not own it.
 */
#include "global_search.h"

#include <QJSEngine>

GlobalSearch& GlobalSearch::instance() {
    static GlobalSearch* search = new GlobalSearch;
    return *search;
}

GlobalSearch* GlobalSearch::create(QQmlEngine*, QJSEngine*) {
    GlobalSearch* search = &instance();
    QJSEngine::setObjectOwnership(search, QJSEngine::CppOwnership);
    return search;
}
