#pragma once

// Real servers from Debian's packages, started by the tests on free ports of 127.0.0.1 in a
// directory of their own: nginx for files and HLS, Icecast for radio, VLC as a Windows Media
// and an RTSP server, ffmpeg as the encoder or feeder behind them. Each can be stopped and started
// again to make an outage.

#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <memory>
#include <optional>

quint16 freePort();

class ServerProcess {
public:
    virtual ~ServerProcess();
    virtual bool start(); // waits until the process is up (or its port answers)
    void stop();          // SIGTERM, as an administrator stops a service
    void kill();          // SIGKILL, as a crash does
    bool isRunning() const;
    bool hasCrashed() const;
    QString output() const;

protected:
    virtual QString program() const = 0;
    virtual QStringList arguments() const = 0;
    virtual quint16 readyPort() const { return 0; } // 0: running is enough
    virtual bool isUp() const;                      // by default, once readyPort() answers
    virtual void aboutToStart() {}

private:
    std::unique_ptr<QProcess> process;
};

// nginx serving root, with byte ranges, and a rate limit so that a film is still being
// fetched while it plays.
class Nginx : public ServerProcess {
public:
    Nginx(const QString &root, const QString &workDir, int bytesPerSecondLimit);
    quint16 port() const { return listening; }
    QString address(const QString &path) const;
    QString accessLog() const;

protected:
    QString program() const override { return QStringLiteral("nginx"); }
    QStringList arguments() const override;
    quint16 readyPort() const override { return listening; }

private:
    QString workDir;
    quint16 listening;
};

// Icecast with one source password; mounts appear when a feeder connects.
class Icecast : public ServerProcess {
public:
    explicit Icecast(const QString &workDir);
    quint16 port() const { return listening; }
    QString address(const QString &mount) const;
    QString sourceAddress(const QString &mount) const;
    // What Icecast sends its listeners as the mount's current title (an MP3 mount's ICY
    // metadata), as a studio's playout system sets it.
    bool setSongTitle(const QString &mount, const QString &title) const;
    // Whether the mount is on the air: its feeder is connected and listeners can come.
    bool isOnAir(const QString &mount) const;
    QString errorLog() const;
    bool start() override;

protected:
    QString program() const override { return QStringLiteral("icecast2"); }
    QStringList arguments() const override;
    bool isUp() const override;
    void aboutToStart() override;

private:
    std::optional<QByteArray> admin(const QString &command,
                                    const QList<QPair<QString, QString>> &query) const;

    QString workDir;
    quint16 listening;
    qsizetype startsLogged = 0;
};

// ffmpeg making a live signal in real time: an arbitrary command line after the input.
class Encoder : public ServerProcess {
public:
    explicit Encoder(QStringList arguments) : args(std::move(arguments)) {}

protected:
    QString program() const override { return QStringLiteral("ffmpeg"); }
    QStringList arguments() const override { return args; }

private:
    QStringList args;
};

// VLC streaming a file in a loop, in real time, through one of its stream outputs: "mmsh" as a
// Windows Media server does (its HTTP streaming, at /VEZI), or "rtsp" (RTP over UDP, offered
// through RTSP at /VEZI). VLC refuses to run as root: it runs as nobody then.
class Vlc : public ServerProcess {
public:
    Vlc(const QString &media, const QString &protocol, const QString &workDir);
    quint16 port() const { return listening; }
    QString address(const QString &scheme) const; // scheme://127.0.0.1:port/VEZI
    // Up, and streaming: VLC listens before its first packets are muxed.
    bool startStreaming();

protected:
    QString program() const override;
    QStringList arguments() const override;
    quint16 readyPort() const override { return listening; }

private:
    QString media;
    QString protocol;
    QString home;
    quint16 listening;
};
