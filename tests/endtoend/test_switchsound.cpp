// What a sound device receives over a channel switch: the window plays the demo server's
// channels into a PulseAudio server of the test's own, whose null sink's monitor is recorded.
// Every demo channel has its own tone, so the recording tells the old channel, the new one
// and silence apart; the new channel must sound with its picture and keep sounding.
// The monitor is recorded as a person would, with parec's own buffering: a recorder asking
// for a short latency keeps the sink at that latency whatever the player does, and hides
// what the player's own streams make of it. The recording then comes in chunks of up to 2 s,
// so what was heard is timed by its samples, one against the other, not by their arrival.
#include "catalogue/catalogue.h"
#include "ui/DUVIDE.h"

#include "player/widget/mediaplayer.h"
#include "player/widget/playervideo.h"
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <clocale>
#include <cmath>
#include <memory>
#include <numbers>
#include <optional>

namespace {

constexpr int rate = 48000;
constexpr int window = 960;       // 20 ms: tells tones 60 Hz apart
constexpr int step = 480;         // a verdict every 10 ms
constexpr double silence = 0.001; // RMS below -60 dBFS
constexpr double withPicture = 0.15;
constexpr double longestGap = 0.05;

// The two demo channels switched between: their buttons, tones and picture colours (as
// tools/make_demo_media.sh makes them).
struct DemoChannel {
    const char *button;
    double tone;
    QColor colour;
};
const DemoChannel demoChannels[] = {{"ZERUD", 330, QColor(0x1d, 0x35, 0x57)},
                                    {"LSWEBTV", 392, QColor(0x6a, 0x04, 0x0f)}};

enum Verdict { Silence = -1, Other = -2 };

// A PulseAudio daemon with one null sink on a socket in a directory of its own, its
// monitor recorded with parec from start on; every sample is placed on the test's clock.
class SoundServer {
public:
    explicit SoundServer(const QElapsedTimer &clock) : clock(clock) {}
    ~SoundServer() {
        for (QProcess *process : {&recorder, &daemon}) {
            process->terminate();
            if (!process->waitForFinished(3000))
                process->kill();
            process->waitForFinished(1000);
        }
    }

    // Empty when it started, else why not.
    QString start() {
        if (!dir.isValid())
            return QStringLiteral("no temporary directory");
        for (const char *program : {"pulseaudio", "parec"})
            if (QStandardPaths::findExecutable(program).isEmpty())
                return QStringLiteral("%1 is not installed").arg(program);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", dir.path());
        env.insert("XDG_RUNTIME_DIR", dir.path());
        env.insert("PULSE_RUNTIME_PATH", dir.path());
        env.remove("DISPLAY");
        daemon.setProcessEnvironment(env);
        daemon.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        daemon.setStandardOutputFile(QProcess::nullDevice());
        daemon.start(
            "pulseaudio",
            {"--daemonize=no", "--exit-idle-time=-1", "-n", "--use-pid-file=no", "--disallow-exit",
             "--log-level=error", "--log-target=stderr",
             QStringLiteral("--load=module-null-sink sink_name=test rate=%1 "
                            "channels=2")
                 .arg(rate),
             "--load=module-native-protocol-unix socket=" + socket() + " auth-anonymous=1"});
        if (!QTest::qWaitFor([this] { return QFileInfo::exists(socket()); }, 10000))
            return QStringLiteral("pulseaudio did not start");
        env.insert("PULSE_SERVER", server());
        recorder.setProcessEnvironment(env);
        QObject::connect(&recorder, &QProcess::readyReadStandardOutput, [this] { take(); });
        recorder.start("parec", {"--device=test.monitor", "--format=s16le",
                                 QStringLiteral("--rate=%1").arg(rate), "--channels=2", "--raw"});
        if (!QTest::qWaitFor([this] { return !samples.empty(); }, 10000))
            return QStringLiteral("parec recorded nothing");
        return {};
    }

    QByteArray server() const { return ("unix:" + socket()).toUtf8(); }

    // What was heard every 10 ms from `from` to `to` (seconds on the test's clock, as near as
    // the recording's arrival tells): the index of the tone heard, Silence or Other (several
    // at once, a click, noise). The times of two verdicts differ exactly by their samples.
    QList<std::pair<double, int>> verdicts(const QList<double> &tones, double from,
                                           double to) const {
        QList<std::pair<double, int>> out;
        if (!firstSample)
            return out;
        const qsizetype first = std::max<qsizetype>(0, qsizetype((from - *firstSample) * rate));
        const qsizetype last =
            std::min<qsizetype>(samples.size() - window, qsizetype((to - *firstSample) * rate));
        for (qsizetype start = first; start <= last; start += step)
            out.append({*firstSample + (start + window / 2.0) / rate, verdictAt(start, tones)});
        return out;
    }

private:
    QString socket() const { return dir.filePath("native"); }

    // parec hands samples over soon after their playing: the earliest start any chunk's
    // arrival allows is where the recording began.
    void take() {
        const double arrived = clock.nsecsElapsed() / 1e9;
        pending += recorder.readAllStandardOutput();
        const qsizetype frames = pending.size() / 4;
        const auto *pcm = reinterpret_cast<const qint16 *>(pending.constData());
        for (qsizetype n = 0; n < frames; ++n)
            samples.push_back((pcm[2 * n] + pcm[2 * n + 1]) / 65536.0);
        pending.remove(0, frames * 4);
        const double start = arrived - double(samples.size()) / rate;
        if (!firstSample || start < *firstSample)
            firstSample = start;
    }

    int verdictAt(qsizetype start, const QList<double> &tones) const {
        double energy = 0, shapedEnergy = 0;
        std::vector<double> shaped(window);
        for (int n = 0; n < window; ++n) {
            const double x = samples[start + n];
            energy += x * x;
            shaped[n] = x * 0.5 * (1 - std::cos(2 * std::numbers::pi * n / (window - 1)));
            shapedEnergy += shaped[n] * shaped[n];
        }
        if (std::sqrt(energy / window) < silence)
            return Silence;
        int best = Other;
        double bestLevel = 0;
        for (int index = 0; index < tones.size(); ++index) {
            double re = 0, im = 0;
            for (int n = 0; n < window; ++n) {
                const double phase = 2 * std::numbers::pi * tones[index] * n / rate;
                re += shaped[n] * std::cos(phase);
                im -= shaped[n] * std::sin(phase);
            }
            const double level = (re * re + im * im) * 2;
            if (level > bestLevel)
                bestLevel = level, best = index;
        }
        // A pure tone holds nearly all of the window's energy at its own frequency.
        return bestLevel > 0.6 * shapedEnergy * window ? best : Other;
    }

    const QElapsedTimer &clock;
    QTemporaryDir dir{QDir::tempPath() + "/zerud-sound-XXXXXX"};
    QProcess daemon;
    QProcess recorder;
    QByteArray pending;
    std::vector<double> samples;
    std::optional<double> firstSample;
};

// One switch as the sink heard it, in seconds after the press.
struct Heard {
    double picture = -1;           // seconds after the press
    std::optional<double> silence; // from the old channel's last sound to the new one's first
    bool oldAfterNew = false;      // the old channel heard once the new one sounded
    double longestGapAfter = 0;    // within the listened time after the new sound began
};

} // namespace

class TestSwitchSound : public QObject {
    Q_OBJECT

    QElapsedTimer clock;
    std::unique_ptr<SoundServer> sound;
    std::unique_ptr<TFMQORTV> form;
    const QList<double> tones{demoChannels[0].tone, demoChannels[1].tone};

    double now() const { return clock.nsecsElapsed() / 1e9; }

    PlayerVideo *video() const { return form->WM->findChild<PlayerVideo *>(); }

    // The picture's middle band, left of the caption's centre, where only the channel's own
    // colour is.
    bool shows(const DemoChannel &channel) const {
        const QImage frame = video()->grabFrame();
        if (frame.isNull())
            return false;
        const QColor c = frame.pixelColor(int(frame.width() * 0.3), int(frame.height() * 0.47));
        return std::abs(c.red() - channel.colour.red()) < 40 &&
               std::abs(c.green() - channel.colour.green()) < 40 &&
               std::abs(c.blue() - channel.colour.blue()) < 40;
    }

    bool hears(int tone, double from, double seconds) const {
        const auto heard = sound->verdicts(tones, from, now());
        int run = 0;
        for (const auto &[at, what] : heard)
            if ((run = what == tone ? run + 1 : 0) * step >= seconds * rate)
                return true;
        return false;
    }

    void press(const DemoChannel &channel) {
        QTest::mouseClick(form->findChild<QPushButton *>(channel.button), Qt::LeftButton);
    }

    Heard switchTo(int from, int to, double listen) {
        Heard result;
        const double pressed = now();
        press(demoChannels[to]);
        if (QTest::qWaitFor([&] { return shows(demoChannels[to]); }, 10000))
            result.picture = now() - pressed;
        // Judged below whether it came or not: the failure then says what was heard.
        (void)QTest::qWaitFor([&] { return hears(to, pressed, listen); }, 15000);
        // The recording's chunks may place the press a little off: the old channel is looked
        // for from well before it.
        const auto heard = sound->verdicts(tones, pressed - 1.0, now());
        std::optional<double> oldUntil, newFrom;
        for (qsizetype i = 0; i + 2 < heard.size() && !newFrom; ++i) {
            if (heard[i].second == from)
                oldUntil = heard[i].first;
            if (heard[i].second == to && heard[i + 1].second == to && heard[i + 2].second == to)
                newFrom = heard[i].first;
        }
        if (oldUntil && newFrom)
            result.silence = *newFrom - *oldUntil;
        double gap = 0;
        for (const auto &[at, what] : heard) {
            if (!newFrom || at < *newFrom)
                continue;
            result.oldAfterNew = result.oldAfterNew || what == from;
            gap = what == to ? 0 : gap + double(step) / rate;
            result.longestGapAfter = std::max(result.longestGapAfter, gap);
        }
        return result;
    }

private slots:
    void initTestCase() {
        clock.start();
        const QString streamHost = qEnvironmentVariable("ZERUD_STREAM_HOST");
        const QString webHost = qEnvironmentVariable("ZERUD_WEB_HOST");
        if (streamHost.isEmpty() || webHost.isEmpty())
            QFAIL("needs the demo server (ZERUD_STREAM_HOST, ZERUD_WEB_HOST): run through "
                  "scripts/test.sh");
        QVERIFY(catalogue::configureHosts(streamHost, webHost));
        sound = std::make_unique<SoundServer>(clock);
        if (const QString why = sound->start(); !why.isEmpty())
            QSKIP(qPrintable("no sound server of the test's own: " + why));
        // The engine finds the sound server when it first opens an output: from here on, the
        // test's own one.
        qputenv("PULSE_SERVER", sound->server());
        std::setlocale(LC_NUMERIC, "C");
        form = std::make_unique<TFMQORTV>();
        form->showMaximized();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        const double pressed = now();
        press(demoChannels[0]);
        QTRY_COMPARE_WITH_TIMEOUT(form->WM->state(), MediaPlayer::State::Playing, 20000);
        QVERIFY2(QTest::qWaitFor([&] { return hears(0, pressed, 1.0); }, 15000),
                 "the first channel was never heard");
    }

    void cleanupTestCase() {
        form.reset();
        sound.reset();
    }

    // Each press silences the channel that played, and the next one sounds with its picture,
    // without a gap once it has begun.
    void theNewChannelSoundsWithItsPicture() {
        int playing = 0;
        for (int round = 0; round < 4; ++round) {
            const int next = 1 - playing;
            const Heard heard = switchTo(playing, next, 1.5);
            const QString figures =
                QStringLiteral("switch %1: picture %2 s after the press, silence %3 s, old "
                               "channel after the new one: %4, longest gap after %5 s")
                    .arg(round)
                    .arg(heard.picture, 0, 'f', 3)
                    .arg(heard.silence ? QString::number(*heard.silence, 'f', 3) : "unknown")
                    .arg(heard.oldAfterNew ? "yes" : "no")
                    .arg(heard.longestGapAfter, 0, 'f', 3);
            qInfo().noquote() << figures;
            QVERIFY2(heard.picture >= 0, qPrintable(figures));
            QVERIFY2(heard.silence, qPrintable(figures));
            QVERIFY2(*heard.silence <= heard.picture + withPicture, qPrintable(figures));
            QVERIFY2(!heard.oldAfterNew, qPrintable(figures));
            QVERIFY2(heard.longestGapAfter < longestGap, qPrintable(figures));
            playing = next;
            QTest::qWait(500);
        }
    }
};

QTEST_MAIN(TestSwitchSound)
#include "test_switchsound.moc"
