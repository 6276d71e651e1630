/*
 * Turns what a playlist read yields into one address to open, then into the addresses to step to
 * as the line's measured rate changes. read() starts the read and its callback hands the
 * references to take(), which rebuilds variants, chooser and untried together; one index names the
 * same variant in all three. Rates, waits and due() then go to the chooser with the time since
 * take(). Host rates and found HLS addresses live in function statics, shared by all instances.
 */
#include "hlsvariants.h"

#include "common/networkaddress.h"
#include "player/core/hlsmaster.h"

#include <QCoreApplication>
#include <QHash>
#include <QSet>
#include <QUrl>

namespace player {

namespace {
// Bytes a second each host's line was last seen to carry, for the rest of the run.
QHash<QString, double> &lineRates() {
    static QHash<QString, double> known;
    return known;
}

// Addresses that turned out to be HLS without being named so, for the rest of the run: the
// player reads them first from then on, as it reads any ".m3u8".
QSet<QByteArray> &foundHls() {
    static QSet<QByteArray> known;
    return known;
}

hls::Variant variantOf(const streamlist::Reference &reference) {
    return {reference.url, reference.bandwidth, reference.height};
}

// A master that gives any picture size names its sound-only variants by giving them none.
int lowestWithPicture(const QList<streamlist::Reference> &variants) {
    // Heights 0, 0, 360, 720 give index 2. With no height given at all, nothing tells sound from
    // picture, so index 0 is returned.
    for (int variant = 0; variant < variants.size(); ++variant)
        if (variants[variant].height > 0)
            return variant;
    return 0;
}
} // namespace

HlsVariants::HlsVariants(StreamListSource &source, const Limits &limits, const StreamLane &lane)
    : source(source),
      lane(lane), timing{limits.variantStepMs, limits.variantStableMs, limits.variantOpeningMs} {}

bool HlsVariants::read(const QByteArray &address, Open open) {
    const QUrl url = QUrl::fromEncoded(address);
    if (!hls::mayBeHls(url) && !foundHls().contains(address))
        return false;
    reading = true;
    source.read(url, lane, [this, address, open](const QList<streamlist::Reference> &references) {
        // Cleared before take(), since open may start another read or cancel: a finished read must
        // not make cancel() stop the shared source.
        reading = false;
        take(address, references, open);
    });
    return true;
}

void HlsVariants::cancel() {
    if (reading)
        source.cancel();
    reading = false;
}

void HlsVariants::take(const QByteArray &address, const QList<streamlist::Reference> &references,
                       const Open &open) {
    // Old state goes first, so that after the early returns below due(), stepBack() and another()
    // answer empty rather than with a variant of the previous address.
    variants.clear();
    untried.clear();
    chooser.reset();
    host = QUrl::fromEncoded(address).host();
    if (!references.isEmpty() && references.first().isRefused)
        return open({});
    QByteArray playlist = address;
    bool isHls = false;
    for (const streamlist::Reference &reference : references) {
        if (reference.isVariant)
            variants << reference;
        if (reference.isHls)
            playlist = netaddress::encoded(reference.url.toString());
        isHls = isHls || reference.isVariant || reference.isHls;
    }
    if (isHls)
        foundHls().insert(address);
    if (variants.isEmpty()) // a media playlist, or something else the engine reads itself
        return open(playlist.isEmpty() ? address : playlist);
    QList<qint64> bandwidths;
    for (const streamlist::Reference &variant : variants)
        bandwidths << variant.bandwidth;
    chooser.emplace(bandwidths, timing, lowestWithPicture(variants));
    clock.start();
    // A host not seen before gives a rate of 0. The time passed is 0 because the clock has just
    // been started; later calls pass its elapsed time.
    const int first = chooser->start(lineRates().value(host), 0);
    // With five variants and first 2, the order becomes 1, 0, 3, 4: down to the lowest, then
    // upwards from the chosen one.
    for (int variant = first - 1; variant >= 0; --variant)
        untried << variant;
    for (int variant = first + 1; variant < variants.size(); ++variant)
        untried << variant;
    open(addressOf(first));
}

QByteArray HlsVariants::another() {
    if (untried.isEmpty())
        return {};
    const int variant = untried.takeFirst();
    chooser->openInstead(variant, clock.elapsed());
    return addressOf(variant);
}

QByteArray HlsVariants::stepBack() {
    if (!chooser)
        return {};
    const int variant = chooser->stepBack(clock.elapsed());
    return variant < 0 ? QByteArray() : addressOf(variant);
}

QByteArray HlsVariants::addressOf(int variant) const {
    return netaddress::encoded(variants.value(variant).url.toString());
}

void HlsVariants::rateMeasured(qint64 bytesPerSecond) {
    if (!chooser)
        return;
    chooser->rateMeasured(bytesPerSecond, clock.elapsed());
    remember();
}

void HlsVariants::bufferingChanged(bool waiting) {
    if (chooser)
        chooser->bufferingChanged(waiting, clock.elapsed());
}

QByteArray HlsVariants::due() {
    if (!chooser)
        return {};
    const int next = chooser->due(clock.elapsed());
    remember();
    return next < 0 ? QByteArray() : addressOf(next);
}

void HlsVariants::remember() {
    // A rate of 0 is not stored, so a chooser without a rate yet cannot wipe what an earlier open
    // learned about the host.
    if (chooser->lineRate() > 0)
        lineRates().insert(host, chooser->lineRate());
}

QString HlsVariants::shown() const {
    if (!chooser || chooser->current() == chooser->best())
        return {};
    const QString now = hls::nameOf(variantOf(variants.value(chooser->current())));
    if (!chooser->lineTooSlowFor(chooser->best()))
        return now;
    return QCoreApplication::translate("MediaPlayer", "%1, line too slow for %2")
        .arg(now, hls::nameOf(variantOf(variants.value(chooser->best()))));
}

} // namespace player
