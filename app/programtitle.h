#pragma once

#include <QFileInfo>
#include <QString>

// The title task switchers show for the program: its file name up to the first ".", every
// character after the first in lower case ("ZERUD" gives "Zerud").
inline QString programTitle(const QString &programPath) {
    const QString name = QFileInfo(programPath).fileName().section(u'.', 0, 0);
    return name.left(1) + name.mid(1).toLower();
}
