#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QString>
#include <QUrl>
#include <chrono>

// The browser's own rules, free of the engine so that they can be checked in isolation: which
// addresses a page may reach, how long to wait before loading a page again, and the switches
// the engine starts with.
namespace browserrules {

// Loopback, private-network, link-local and unspecified addresses, written as a literal IPv4 or
// IPv6 address, and the names that always mean this machine ("localhost", "*.localhost").
// Other names count as public: they are not looked up here.
bool isPrivateNetworkHost(const QString &host);

// Loopback, private-network, link-local, unique-local and unspecified addresses, IPv4 ones
// written as IPv6 included.
bool isPrivateNetworkAddress(const QHostAddress &address);

// Whether a page shown after navigating to `ownPage` may send a request to `target`: anything
// public, and the private network only at the very host and port of `ownPage`.
bool mayRequest(const QUrl &target, const QUrl &ownPage);

// Whether `host` and `port`, as a page's connection names them, are the host and port of one
// of `ownPages`: those may be reached wherever they resolve.
bool isOwnPageHost(const QString &host, int port, const QList<QUrl> &ownPages);

// Of the addresses a name resolved to, those a page's connection may go to: the public ones.
QList<QHostAddress> publicAddresses(const QList<QHostAddress> &resolved);

// The pause before the attempt after `failures` failed ones (1 for the first retry): the
// player's reconnect rule (short at first, doubling, a fifth either way at random from `jitter`
// in [0, 1)), capped so that attempts stay about 4 s apart at most.
std::chrono::milliseconds retryPause(int failures, double jitter);

// The longest pause retryPause ever gives.
constexpr std::chrono::milliseconds LongestRetryPause{4200};

// The pause before reloading a page whose renderer ended abnormally, after `crashes` such ends
// in a row: a second, doubling up to a minute, so that a page that always crashes costs little.
std::chrono::milliseconds crashReloadPause(int crashes);

// The memory a page's renderer may hold before it is ended, in MiB. The engine has no switch
// for it, so the control watches the renderer itself.
constexpr int RendererMemoryLimitMiB = 512;

// The script heap a page may fill before its renderer is ended, in MiB.
constexpr int ScriptHeapLimitMiB = 256;

// The engine's command-line switches: those the user gave (`existing`, as in
// QTWEBENGINE_CHROMIUM_FLAGS), and the script engine's switches: a cap on a page's script heap
// and no just-in-time compiler (which also takes WebAssembly away), where most published
// exploits of the engine live and which pages shown here do not need; then the user's own
// script switches, which win over those.
QByteArray engineFlags(const QByteArray &existing);

// The switches that send every connection of a page through the gate listening on 127.0.0.1
// at `gatePort` (loopback addresses included, which the engine would otherwise reach
// directly), and keep peer connections from sending UDP anywhere, since UDP cannot go through
// the gate. They come after the user's switches, so that they win.
QByteArray laneFlags(quint16 gatePort);

} // namespace browserrules
