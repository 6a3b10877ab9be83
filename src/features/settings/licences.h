#pragma once

#include <QString>
#include <QStringList>

#include <vector>

// The third-party components the program is built with or ships, each with its licence and
// the texts that carry it (resource paths, shown one after the other).
struct ThirdPartyComponent {
    QString name;
    QString licence;
    QStringList texts;
};

const std::vector<ThirdPartyComponent>& thirdPartyComponents();

// The full text of one component's licence; empty for an unknown index.
QString licenceText(int index);
