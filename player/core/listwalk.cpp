#include "listwalk.h"

#include "common/networkaddress.h"

namespace player {

bool ListWalk::readAsList(const QByteArray &address, std::function<void()> read) {
    if (depth >= limits.listDepth)
        return false;
    ++depth;
    source.read(QUrl::fromEncoded(address), [this, read](const QList<QUrl> &references) {
        pending = references + pending;
        read();
    });
    return true;
}

QByteArray ListWalk::next() {
    while (!pending.isEmpty() && tried < limits.listEntries) {
        const QByteArray address = netaddress::encoded(pending.takeFirst().toString());
        if (!address.isEmpty()) {
            ++tried;
            return address;
        }
    }
    pending.clear();
    return {};
}

void ListWalk::cancel() {
    if (depth > 0)
        source.cancel(); // the source may be reading for another open
    pending.clear();
}

} // namespace player
