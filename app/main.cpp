#include "app/commandline.h"
#include "app/heaptrim.h"
#include "app/programtitle.h"
#include "app/quietend.h"
#include "browser/view/webbrowser.h"
#include "catalogue/catalogue.h"
#include "desktop/desktopmedia.h"
#include "ui/DUVIDE.h"

#include <QApplication>
#include <QIcon>
#include <QKeySequence>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QShortcut>
#include <QTranslator>
#include <clocale>
#include <cstdio>
#include <exception>
#include <memory>

namespace {

// The desktop entry's id, also the Wayland app id and the icon's name.
const QString desktopId = QStringLiteral("org.zerud.Zerud");

QStringList argumentList(int argc, char *argv[]) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}

StartEnvironment startEnvironment() {
    return {qEnvironmentVariable("ZERUD_STREAM_HOST"), qEnvironmentVariable("ZERUD_WEB_HOST"),
            qEnvironmentVariable("ZERUD_LOG")};
}

void installTranslator(QCoreApplication &app, const QString &name, const QString &directory) {
    auto *translator = new QTranslator(&app);
    if (translator->load(QLocale(), name, QStringLiteral("_"), directory))
        QCoreApplication::installTranslator(translator);
    else
        delete translator;
}

// The program's own strings in the language of the system's locale, when it has a translation;
// English, the source language, otherwise. Qt's own strings (dialog buttons, the help's
// headings) follow when the system has Qt's translations installed.
void installTranslation(QCoreApplication &app) {
    installTranslator(app, QStringLiteral("qtbase"),
                      QLibraryInfo::path(QLibraryInfo::TranslationsPath));
    installTranslator(app, QStringLiteral("zerud"), QStringLiteral(":/i18n"));
}

// Help and version go to stdout and end well; a refusal goes to stderr with the usage status.
int answerWithoutWindow(const StartRequest &request) {
    if (request.action == StartRequest::Action::Refuse) {
        std::fprintf(stderr, "zerud: %s\n", qPrintable(request.text));
        return 2;
    }
    std::fputs(qPrintable(request.text), stdout);
    return 0;
}

// The player reads its debug log's file name from the environment.
void exportLogFile(const QString &logFile) {
    if (logFile.isEmpty())
        qunsetenv("ZERUD_LOG");
    else
        qputenv("ZERUD_LOG", logFile.toLocal8Bit());
}

// As the window definition says, unless the run picks up where the last one left off.
void showMainWindow(TFMQORTV &form, bool resume) {
    const bool maximised =
        form.property("windowStateAtStart").toString() == QLatin1String("maximized");
    if (resume ? form.startsMaximised() : maximised)
        form.showMaximized();
    else
        form.show();
    if (resume)
        form.resumeLastChannel();
}

// Ctrl+Q from any of the program's windows (the full-screen players included) closes the main
// window, as its close button does, and then ends the program.
void quitOnCtrlQ(TFMQORTV &form) {
    auto *quit = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), &form);
    quit->setContext(Qt::ApplicationShortcut);
    QObject::connect(quit, &QShortcut::activated, &form, [&form] {
        if (form.close())
            QApplication::quit();
    });
}

} // namespace

int main(int argc, char *argv[]) {
    tuneAllocator();
    const StartRequest request = readStartRequest(argumentList(argc, argv), startEnvironment());
    if (request.action != StartRequest::Action::Run) {
        // Answered without a window, so without a display: a console application is enough to
        // read the request again in the user's language.
        QCoreApplication console(argc, argv);
        installTranslation(console);
        return answerWithoutWindow(
            readStartRequest(QCoreApplication::arguments(), startEnvironment()));
    }
    catalogue::configureHosts(request.streamHost, request.webHost);
    exportLogFile(request.logFile);
    quietTheEngines(request.logFile);

    // The web engine and the player's OpenGL video share one GL context group.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    WebBrowser::prepareEngine();
    QApplication app(argc, argv);
    installTranslation(app);
    if (const QString unknown = rejectUnknownOptions(QApplication::arguments());
        !unknown.isEmpty()) {
        return answerWithoutWindow({StartRequest::Action::Refuse, unknown, {}, {}, {}});
    }
    // libmpv parses numbers with the C locale; Qt has just set the user's.
    std::setlocale(LC_NUMERIC, "C");
    // The program file itself, not the name of a link that started it.
    QApplication::setApplicationName(programTitle(QApplication::applicationFilePath()));
    QApplication::setApplicationVersion(QStringLiteral(PROJECT_VERSION));
    QGuiApplication::setDesktopFileName(desktopId);
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/zerud.png")));

    std::unique_ptr<TFMQORTV> FMQORTV;
    try {
        FMQORTV = std::make_unique<TFMQORTV>();
    } catch (const std::exception &error) {
        QMessageBox::critical(nullptr, QApplication::applicationName(),
                              QCoreApplication::translate("zerud", "ZERUD cannot start: %1")
                                  .arg(QString::fromLocal8Bit(error.what())));
        return 1;
    }
    DesktopMedia desktop(FMQORTV.get(), FMQORTV->findChildren<MediaPlayer *>());
    // The desktop's media keys step the live channel as Page Down and Page Up do.
    desktop.setChannelSteps([window = FMQORTV.get()] { return window->stepsChannels(); },
                            [window = FMQORTV.get()](int by) { return window->stepChannel(by); });
    HeapTrimmer trimmer(FMQORTV->findChildren<MediaPlayer *>());
    quitOnCtrlQ(*FMQORTV);
    FMQORTV->rememberChoices();
    closeOnSignals(*FMQORTV);
    showMainWindow(*FMQORTV, request.lastChannel || FMQORTV->resumesAtStart());
    const int status = QApplication::exec();
    FMQORTV->saveChoices();
    endNow(status);
}
