/*
 * Turns the arguments and the environment's values into a StartRequest, or into the reason to
 * refuse them. A normal run parses the arguments twice: readStartRequest before the application
 * object exists, rejectUnknownOptions once Qt has taken its own options out. Both build a fresh
 * Options and pass it through prepare, so that the two passes read an argument by the same rules.
 * Neither prints or exits; the caller acts on what comes back.
 */
#include "commandline.h"

#include "catalogue/catalogue.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>
#include <optional>

namespace {

// Built anew in each call rather than kept static, because the descriptions are translated as the
// members are constructed: main reads the request again after installing a translator, and the
// help then comes out in the user's language.
struct Options {
    QCommandLineOption help{{"h", "help"},
                            QCoreApplication::translate("zerud", "Shows this help.")};
    QCommandLineOption version{{"v", "version"},
                               QCoreApplication::translate("zerud", "Shows the version.")};
    // The value's name at the end makes the parser expect a value; an option without one, such as
    // lastChannel, is a mere flag. The default is only told here: chooseHost applies it, after the
    // environment has had its turn.
    QCommandLineOption streamHost{
        "stream-host",
        QCoreApplication::translate("zerud",
                                    "Host serving the live streams and the films (environment "
                                    "ZERUD_STREAM_HOST; default %1).")
            .arg(catalogue::defaultStreamHost()),
        "host[:port]"};
    QCommandLineOption webHost{
        "web-host",
        QCoreApplication::translate("zerud",
                                    "Host serving the banner and the film list pages (environment "
                                    "ZERUD_WEB_HOST; default %1).")
            .arg(catalogue::defaultWebHost()),
        "host[:port]"};
    QCommandLineOption log{
        "log",
        QCoreApplication::translate("zerud", "Writes the player's debug log to this file, "
                                             "with what the web engine and the sound "
                                             "system print, which otherwise is not "
                                             "shown (environment ZERUD_LOG; off by "
                                             "default)."),
        "file"};
    QCommandLineOption lastChannel{
        "last-channel", QCoreApplication::translate(
                            "zerud", "Starts playing the channel (and shows the page) the last run "
                                     "ended on, as the live player's menu entry \"Play the last "
                                     "channel at start\" does; off by default.")};
};

void prepare(QCommandLineParser &parser, const Options &options) {
    // Qt's own options are single-dash words ("-platform xcb"): read them as unknown long
    // options rather than as a row of one-letter ones.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.setApplicationDescription(
        QCoreApplication::translate(
            "zerud", "Live channels and films on demand of the ZERUD family.\n"
                     "A host is a name or address with an optional port, such as "
                     "streams.example.net or 127.0.0.1:8711; no scheme and no path.") +
        QStringLiteral("\n") +
        QCoreApplication::translate(
            "zerud", "Player keys, wherever the focus is but in a text field being typed into: "
                     "Space plays or pauses, F enters or leaves full screen, Escape leaves it, "
                     "M mutes, Up and Down (or 0 and 9) change the volume, Left and Right go "
                     "5 s back and on (30 s with Shift) in a film or in what a paused or "
                     "rewound channel has kept, End goes back to live, # goes to the next "
                     "sound track, J to the next subtitles, V shows or hides subtitles.") +
        QStringLiteral("\n") +
        QCoreApplication::translate(
            "zerud", "Channel keys, on the live page and in its full screen: Page Down and "
                     "Page Up go to the next and previous channel in the order of the buttons "
                     "(row by row, left to right), 1 to 8 choose that channel (the keypad's "
                     "too), Backspace goes back to the channel played before. The desktop's "
                     "media keys Next and Previous do as Page Down and Page Up."));
    parser.addOptions({options.help, options.version, options.streamHost, options.webHost,
                       options.log, options.lastChannel});
}

// Without an application object Qt has no program name for the usage line and leaves a
// placeholder, which the bare file name replaces: /usr/bin/zerud gives zerud.
QString helpText(const QCommandLineParser &parser, const QStringList &arguments) {
    const QString program =
        arguments.isEmpty() ? QStringLiteral("zerud") : QFileInfo(arguments.first()).fileName();
    return parser.helpText().replace(QStringLiteral("<executable_name>"), program);
}

// The option's value, else the environment's, else the built-in host; empty when the chosen
// value is not a host, with the reason in `reason`.
QString chooseHost(const QString &option, const std::optional<QString> &fromOption,
                   const QString &variable, const QString &fromEnvironment, const QString &builtIn,
                   QString &reason) {
    // An option that was given wins even when its value is empty, so "--web-host=" does not fall
    // through to the environment; an empty variable counts as unset and does fall through. The
    // winner alone is tested: a bad option is refused even if the variable holds a good host.
    const QString host = fromOption                  ? *fromOption
                         : fromEnvironment.isEmpty() ? builtIn
                                                     : fromEnvironment;
    if (catalogue::isHostAndPort(host))
        return host;
    const QString source = fromOption ? "--" + option : variable;
    reason = QCoreApplication::translate("zerud", "%1: \"%2\" is not a host with an optional "
                                                  "port (such as streams.example.net:8711)")
                 .arg(source, host);
    return {};
}

} // namespace

StartRequest readStartRequest(const QStringList &arguments, const StartEnvironment &environment) {
    const Options options;
    QCommandLineParser parser;
    prepare(parser, options);
    // parse() only reports, where process() would print and exit by itself and needs an
    // application object. It also returns false for Qt's own options, so false alone is no reason
    // to refuse.
    const bool known = parser.parse(arguments);
    StartRequest request;
    // Asked before any error is looked at, so that --help answers even beside a faulty option; it
    // also wins over --version.
    if (parser.isSet(options.help))
        return {StartRequest::Action::ShowHelp, helpText(parser, arguments), {}, {}, {}};
    if (parser.isSet(options.version))
        return {StartRequest::Action::ShowVersion, versionText + '\n', {}, {}, {}};
    // A missing value is the one parse error that can only be the program's own.
    if (!known && parser.unknownOptionNames().isEmpty())
        return {StartRequest::Action::Refuse, parser.errorText(), {}, {}, {}};

    QString reason;
    // Keeps "not given" (nullopt) apart from "given but empty". Of a repeated option the last
    // value counts: "--web-host a --web-host b" gives b.
    const auto optionValue = [&](const QCommandLineOption &option) -> std::optional<QString> {
        if (!parser.isSet(option))
            return std::nullopt;
        return parser.values(option).constLast();
    };
    request.streamHost =
        chooseHost("stream-host", optionValue(options.streamHost), "ZERUD_STREAM_HOST",
                   environment.streamHost, catalogue::defaultStreamHost(), reason);
    // An empty reason means that nothing has failed so far. After a bad stream host the web host
    // is not tried, so the refusal names the first fault and is not overwritten.
    if (reason.isEmpty())
        request.webHost = chooseHost("web-host", optionValue(options.webHost), "ZERUD_WEB_HOST",
                                     environment.webHost, catalogue::defaultWebHost(), reason);
    if (!reason.isEmpty())
        return {StartRequest::Action::Refuse, reason, {}, {}, {}};
    // "--log=" gives an empty name, which turns off a log that ZERUD_LOG asks for.
    request.logFile = optionValue(options.log).value_or(environment.logFile);
    request.lastChannel = parser.isSet(options.lastChannel);
    return request;
}

QString rejectUnknownOptions(const QStringList &arguments) {
    const Options options;
    QCommandLineParser parser;
    prepare(parser, options);
    // The positional arguments count only in this pass: in the first, the "xcb" of "-platform xcb"
    // is still among them.
    if (parser.parse(arguments) && parser.positionalArguments().isEmpty())
        return {};
    // With no error text the parse succeeded, so a positional argument must be what failed the
    // test above and first() has something to return: "zerud film" is refused for "film".
    if (!parser.errorText().isEmpty())
        return parser.errorText();
    return QCoreApplication::translate("zerud", "Unexpected argument: %1")
        .arg(parser.positionalArguments().first());
}
