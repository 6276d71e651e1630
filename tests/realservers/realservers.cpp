#include "realservers.h"

#include "tests/common/freeport.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrlQuery>
#include <QtTest>
#include <unistd.h>

quint16 freePort() {
    return unusedPort();
}

namespace {
bool answers(quint16 port) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    return socket.waitForConnected(200);
}

void writeFile(const QString &path, const QString &text) {
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(text.toUtf8());
}
} // namespace

ServerProcess::~ServerProcess() {
    kill();
}

bool ServerProcess::start() {
    aboutToStart();
    process = std::make_unique<QProcess>();
    process->setProcessChannelMode(QProcess::MergedChannels);
    process->start(program(), arguments());
    if (!process->waitForStarted(5000))
        return false;
    return QTest::qWaitFor([this] { return isUp() || !isRunning(); }, 10000) && isRunning();
}

bool ServerProcess::isUp() const {
    return readyPort() == 0 || answers(readyPort());
}

void ServerProcess::stop() {
    if (!isRunning())
        return;
    process->terminate();
    if (!process->waitForFinished(5000))
        process->kill();
    process->waitForFinished(2000);
}

void ServerProcess::kill() {
    if (!isRunning())
        return;
    process->kill();
    process->waitForFinished(2000);
}

bool ServerProcess::isRunning() const {
    return process && process->state() != QProcess::NotRunning;
}

bool ServerProcess::hasCrashed() const {
    return process && !isRunning() && process->exitStatus() == QProcess::CrashExit;
}

QString ServerProcess::output() const {
    return process ? QString::fromLocal8Bit(process->readAll()) : QString();
}

Nginx::Nginx(const QString &root, const QString &workDir, int bytesPerSecondLimit)
    : workDir(workDir), listening(freePort()) {
    QDir().mkpath(workDir + "/temp");
    // Workers run as nobody when nginx starts as root; what they serve must be readable.
    const QString user = geteuid() == 0 ? QStringLiteral("user nobody nogroup;\n") : QString();
    writeFile(workDir + "/nginx.conf",
              user + QStringLiteral(
                         "daemon off;\nworker_processes 1;\npid %1/nginx.pid;\n"
                         "error_log %1/error.log;\nevents { worker_connections 64; }\n"
                         "http {\n  access_log %1/access.log;\n"
                         "  client_body_temp_path %1/temp; proxy_temp_path %1/temp;\n"
                         "  fastcgi_temp_path %1/temp; uwsgi_temp_path %1/temp;\n"
                         "  scgi_temp_path %1/temp;\n"
                         "  types { video/mp2t ts; application/vnd.apple.mpegurl m3u8;\n"
                         "          video/mp4 mp4; }\n"
                         "  server {\n    listen 127.0.0.1:%2;\n    root %3;\n"
                         "    location / { add_header Cache-Control no-cache; limit_rate %4; }\n"
                         "  }\n}\n")
                         .arg(workDir)
                         .arg(listening)
                         .arg(root)
                         .arg(bytesPerSecondLimit));
}

QStringList Nginx::arguments() const {
    return {"-p", workDir, "-c", workDir + "/nginx.conf"};
}

QString Nginx::address(const QString &path) const {
    return QStringLiteral("http://127.0.0.1:%1%2").arg(listening).arg(path);
}

QString Nginx::accessLog() const {
    QFile file(workDir + "/access.log");
    file.open(QIODevice::ReadOnly);
    return QString::fromUtf8(file.readAll());
}

Icecast::Icecast(const QString &workDir) : workDir(workDir), listening(freePort()) {
    // As root, Icecast insists on giving up its rights.
    const QString owner =
        geteuid() == 0 ? QStringLiteral("<changeowner><user>nobody</user><group>nogroup</group>"
                                        "</changeowner>")
                       : QString();
    writeFile(
        workDir + "/icecast.xml",
        QStringLiteral("<icecast><limits><clients>20</clients><sources>8</sources>"
                       "<source-timeout>5</source-timeout><burst-size>65536</burst-size></limits>"
                       "<authentication><source-password>feeder</source-password>"
                       "<admin-user>admin</admin-user><admin-password>admin</admin-password>"
                       "</authentication><hostname>127.0.0.1</hostname>"
                       "<listen-socket><port>%1</port><bind-address>127.0.0.1</bind-address>"
                       "</listen-socket><fileserve>0</fileserve>"
                       "<paths><basedir>/usr/share/icecast2</basedir><logdir>%2</logdir>"
                       "<webroot>/usr/share/icecast2/web</webroot>"
                       "<adminroot>/usr/share/icecast2/admin</adminroot></paths>"
                       "<logging><accesslog>access.log</accesslog><errorlog>error.log</errorlog>"
                       "<loglevel>3</loglevel></logging>"
                       "<security><chroot>0</chroot>%3</security></icecast>\n")
            .arg(listening)
            .arg(workDir)
            .arg(owner));
}

QStringList Icecast::arguments() const {
    return {"-c", workDir + "/icecast.xml"};
}

namespace {
const QString startLogged = QStringLiteral(" server started");
}

QString Icecast::errorLog() const {
    QFile file(workDir + "/error.log");
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Icecast listens before its statistics are set up, and a connection that comes in between
// may crash it: the count of connections is raised before it exists. The first connection
// waits until Icecast has logged its start, which comes later; nothing tells from outside
// that the statistics are set up but the statistics themselves, and a start that crashed
// all the same is tried again.
bool Icecast::start() {
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (ServerProcess::start())
            return true;
        if (!hasCrashed())
            return false;
        qInfo("Icecast crashed as it started; starting it again");
    }
    return false;
}

// The last of the counters Icecast sets up as it starts: once it is listed, every connection
// counts in counters that exist.
bool Icecast::isUp() const {
    return errorLog().count(startLogged) > startsLogged &&
           admin(QStringLiteral("stats"), {}).value_or("").contains("<stats_connections>");
}

// The log goes on over a restart.
void Icecast::aboutToStart() {
    startsLogged = errorLog().count(startLogged);
}

QString Icecast::address(const QString &mount) const {
    return QStringLiteral("http://127.0.0.1:%1%2").arg(listening).arg(mount);
}

// The body of the answer to an admin command; none when it failed.
std::optional<QByteArray> Icecast::admin(const QString &command,
                                         const QList<QPair<QString, QString>> &query) const {
    QUrl address(QStringLiteral("http://127.0.0.1:%1/admin/%2").arg(listening).arg(command));
    QUrlQuery items;
    items.setQueryItems(query);
    address.setQuery(items);
    QNetworkRequest request(address);
    request.setRawHeader("Authorization", "Basic " + QByteArray("admin:admin").toBase64());
    request.setTransferTimeout(5000);
    QNetworkAccessManager network;
    QNetworkReply *reply = network.get(request);
    QEventLoop wait;
    QObject::connect(reply, &QNetworkReply::finished, &wait, &QEventLoop::quit);
    wait.exec();
    std::optional<QByteArray> body;
    if (reply->error() == QNetworkReply::NoError)
        body = reply->readAll();
    delete reply;
    return body;
}

bool Icecast::setSongTitle(const QString &mount, const QString &title) const {
    return admin(QStringLiteral("metadata"),
                 {{"mount", mount}, {"mode", "updinfo"}, {"song", title}})
        .has_value();
}

// The admin's list names the mounts whose feeders are connected and streaming.
bool Icecast::isOnAir(const QString &mount) const {
    const QString listed = QStringLiteral("<source mount=\"%1\">").arg(mount);
    return admin(QStringLiteral("listmounts"), {}).value_or("").contains(listed.toUtf8());
}

QString Icecast::sourceAddress(const QString &mount) const {
    return QStringLiteral("icecast://source:feeder@127.0.0.1:%1%2").arg(listening).arg(mount);
}

Vlc::Vlc(const QString &media, const QString &protocol, const QString &workDir)
    : media(media), protocol(protocol), home(workDir + "/vlc-home"), listening(freePort()) {
    QDir().mkpath(home);
    QFile::setPermissions(home, QFile::Permissions(0x7777));
}

// setpriv replaces itself with VLC, so that stopping or killing the process reaches VLC.
QString Vlc::program() const {
    return geteuid() == 0 ? QStringLiteral("setpriv") : QStringLiteral("env");
}

QStringList Vlc::arguments() const {
    const QString chain =
        protocol == QLatin1String("mmsh")
            ? QStringLiteral("#std{access=mmsh,mux=asfh,dst=127.0.0.1:%1/VEZI}").arg(listening)
            : QStringLiteral("#rtp{sdp=rtsp://127.0.0.1:%1/VEZI}").arg(listening);
    QStringList vlc{"HOME=" + home, "cvlc", "-q",     "--intf", "dummy",      "--no-stats",
                    "--loop",       media,  "--sout", chain,    "--sout-keep"};
    if (geteuid() != 0)
        return vlc;
    return QStringList{"--reuid=nobody", "--regid=nogroup", "--clear-groups", "--", "env"} + vlc;
}

QString Vlc::address(const QString &scheme) const {
    return QStringLiteral("%1://127.0.0.1:%2/VEZI").arg(scheme).arg(listening);
}

namespace {
// What a plain GET of the address brings within a second.
QByteArray bodyStart(const QString &address) {
    QNetworkAccessManager network;
    QNetworkRequest request{QUrl(address)};
    request.setTransferTimeout(1000);
    QNetworkReply *reply = network.get(request);
    QEventLoop wait;
    QObject::connect(reply, &QNetworkReply::finished, &wait, &QEventLoop::quit);
    QObject::connect(reply, &QNetworkReply::readyRead, &wait, &QEventLoop::quit);
    wait.exec();
    const QByteArray body = reply->readAll();
    reply->abort();
    delete reply;
    return body;
}

// Whether the RTSP server's session description of the address, read within a second,
// offers a picture: it offers the streams it has once they are muxed.
bool offersPicture(quint16 port, const QString &address) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(1000))
        return false;
    socket.write("DESCRIBE " + address.toUtf8() +
                 " RTSP/1.0\r\nCSeq: 1\r\nAccept: application/sdp\r\n\r\n");
    QByteArray answer;
    const QDeadlineTimer deadline(1000);
    while (!answer.contains("\r\nm=video") && !deadline.hasExpired() &&
           socket.waitForReadyRead(int(deadline.remainingTime())))
        answer += socket.readAll();
    return answer.contains("\r\nm=video");
}
} // namespace

bool Vlc::startStreaming() {
    if (!start())
        return false;
    if (protocol == QLatin1String("mmsh"))
        return QTest::qWaitFor([this] { return bodyStart(address("http")).startsWith("$H"); },
                               10000);
    return QTest::qWaitFor([this] { return offersPicture(listening, address("rtsp")); }, 10000);
}
