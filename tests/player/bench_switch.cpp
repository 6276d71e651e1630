// Channel-switch time of the media player: from stop, URL put and play in one GUI event to
// the first frame on screen (the player reporting Playing), over N switches between two
// 720p live streams served from 127.0.0.1, or two addresses given. Prints the times; asserts
// nothing.
//   bench_switch [runs [address-a address-b]]      (needs an X display)
#include "fixtures.h"
#include "mediaserver.h"
#include "player/widget/mediaplayer.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <algorithm>
#include <clocale>
#include <cstdio>
#include <numeric>

namespace {
constexpr int bytesPerSecond = 250 * 1000; // 2 Mbit/s

double switchOnce(MediaPlayer &player, const QString &address) {
    QElapsedTimer clock;
    clock.start();
    player.controls()->stop();
    player.setURL(address);
    player.controls()->play();
    if (!QTest::qWaitFor([&] { return player.state() == MediaPlayer::State::Playing; }, 30000))
        return -1;
    return clock.nsecsElapsed() / 1e9;
}
} // namespace

int main(int argc, char **argv) {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 10;

    MediaServer server;
    QString addresses[2];
    if (argc > 3) {
        addresses[0] = QString::fromLocal8Bit(argv[2]);
        addresses[1] = QString::fromLocal8Bit(argv[3]);
    } else {
        const QByteArray live = Fixtures::liveTs(1280, 720, bytesPerSecond);
        server.serve("/one", MediaServer::Kind::Live, live, "video/mp2t", bytesPerSecond);
        server.serve("/two", MediaServer::Kind::Live, live, "video/mp2t", bytesPerSecond);
        addresses[0] = server.address("/one");
        addresses[1] = server.address("/two");
    }

    MediaPlayer player;
    player.resize(640, 400);
    player.show();
    if (!QTest::qWaitForWindowExposed(&player))
        return 1;

    std::vector<double> times;
    for (int run = 0; run < runs; ++run) {
        const double seconds = switchOnce(player, addresses[run % 2]);
        std::printf("switch %2d: %s\n", run + 1,
                    seconds < 0 ? qPrintable(player.statusText())
                                : qPrintable(QString::number(seconds, 'f', 3) + " s"));
        if (seconds >= 0)
            times.push_back(seconds);
        QTest::qWait(1000);
    }
    if (times.empty())
        return 1;
    std::sort(times.begin(), times.end());
    const double mean = std::accumulate(times.begin(), times.end(), 0.0) / times.size();
    std::printf("switch to first frame over %zu runs: median %.3f s, mean %.3f s, min %.3f s, "
                "max %.3f s\n",
                times.size(), times[times.size() / 2], mean, times.front(), times.back());
    return 0;
}
