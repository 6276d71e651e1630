#pragma once

#include <QString>

// The address as libmpv must receive it: lower-case scheme and host, spaces and non-ASCII
// characters UTF-8 percent-encoded, existing escapes such as "%25" left alone. Only network
// schemes the player is meant to open pass; anything else gives an empty string.
QString engineAddress(const QString &text);
