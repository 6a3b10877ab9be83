#include "network.h"

#include <QNetworkAccessManager>

QNetworkAccessManager& networkManager() {
    static auto* manager = [] {
        auto* m = new QNetworkAccessManager();
        // A request never times out by itself; the peer or the user decides.
        m->setTransferTimeout(0);
        return m;
    }();
    return *manager;
}
