#pragma once

#include "ui/filmpacer.h"

class ChannelKeys;
class KeptChoices;
#include "ui_DUVIDE.h"

#include <QElapsedTimer>
#include <QTimer>

#include <QString>
#include <QVariant>
#include <QWidget>

// The main window. Its controls, their layout, captions, tab order and the binding of every
// event to its handler come from DUVIDE.ui; this class holds the handlers and GURL.
class TFMQORTV : public QWidget, public Ui::TFMQORTV {
    Q_OBJECT

public:
    // Throws when a hosted control (player or browser engine) cannot be created.
    explicit TFMQORTV(QWidget *parent = nullptr);

    // The stream base address, set once when the window is first shown.
    QString GURL;

    // The next (by > 0) or previous live channel, as the desktop's media keys ask; false
    // when the live page is not in view.
    bool stepChannel(int by);
    bool stepsChannels() const;

    // Takes what the viewer chose in earlier runs, and keeps what is chosen from now on, in
    // the XDG config folder. A program's window does; a window made for a test need not.
    void rememberChoices();
    // Kept and asked for at start (the live player's menu entry): the last channel, its page
    // and the window's state as the last run left them.
    bool resumesAtStart() const;
    bool startsMaximised() const;
    void resumeLastChannel();
    // Writes at once what is chosen and not yet written, for a program about to end.
    void saveChoices();

public slots:
    void FormShow();

    void ZERUDClick();
    void LSWEBTVClick();
    void ZEDClick();
    void BTMOONLIGHTClick();
    void DERORUROClick();
    void btmusitaClick();
    void btZIZUVADUVODEWEBTVClick();
    void BTQORVIDEOClick();
    void bttuttoschermoClick();

    void BTLISTAFILMClick();
    void BTTUTTOSCHERMO2Click();
    void WBLBeforeNavigate2(QObject *ASender, QObject *pDisp, const QVariant &URL,
                            const QVariant &Flags, const QVariant &TargetFrameName,
                            const QVariant &PostData, const QVariant &Headers, WordBool &Cancel);

private:
    void playChannel(const QString &button);
    void markChannel(const QString &button);
    static void turnFullScreen(MediaPlayer *player);
    void openHeldFilm();
    bool playFilm(const QString &film);

    ChannelKeys *channelKeys = nullptr;
    KeptChoices *keptChoices = nullptr;
    // Films a page's script opens by itself wait their turn here; see FilmPacer.
    FilmPacer filmPacer;
    QElapsedTimer filmClock;
    QTimer heldFilmTimer;
    QString heldFilm;
};
