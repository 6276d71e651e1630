#include "DUVIDE.h"
#include "desktopmedia.h"
#include "programtitle.h"
#include "webbrowser.h"

#include <QApplication>
#include <QIcon>
#include <QMessageBox>
#include <clocale>
#include <exception>
#include <memory>

namespace {

void showMainWindow(TFMQORTV &form) {
    if (form.property("windowStateAtStart").toString() == QLatin1String("maximized"))
        form.showMaximized();
    else
        form.show();
}

} // namespace

int main(int argc, char *argv[]) {
    // The web engine and the player's OpenGL video share one GL context group.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    WebBrowser::prepareEngine();
    QApplication app(argc, argv);
    // libmpv parses numbers with the C locale; Qt has just set the user's.
    std::setlocale(LC_NUMERIC, "C");
    QApplication::setApplicationName(programTitle(QString::fromLocal8Bit(argv[0])));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/zerud.png")));

    std::unique_ptr<TFMQORTV> FMQORTV;
    try {
        FMQORTV = std::make_unique<TFMQORTV>();
    } catch (const std::exception &error) {
        QMessageBox::critical(nullptr, QApplication::applicationName(),
                              QStringLiteral("ZERUD cannot start: %1").arg(error.what()));
        return 1;
    }
    DesktopMedia desktop(FMQORTV.get(), FMQORTV->findChildren<MediaPlayer *>());
    showMainWindow(*FMQORTV);
    return QApplication::exec();
}
