#pragma once

// How the player names what it plays, for its status line and for anyone who shows it.

#include <QString>

namespace player {

// A name a listener reads, made from an address alone: the last part of its path,
// percent-decoded ("…/Sale%20%26%20Pepe" → "Sale & Pepe"), or its host when the path is bare.
QString readableName(const QString &address);

// The status line: what plays, then what happens to it ("ZED VIDEO: Playing"). A status
// without a name stands alone; an idle player shows nothing.
QString statusLine(const QString &name, const QString &status);

} // namespace player
