#pragma once

#include "common/controlerror.h"

#include <QString>
#include <QVariant>
#include <QWidget>
#include <memory>

// The web browser control placed in the window as WB and WBL. Navigate starts loading and
// returns; every navigation the view is about to make is announced by BeforeNavigate2 first,
// on the GUI thread, and a handler that sets Cancel keeps the view where it is.
//
// A page may not reach this machine or the local network, other than the host and port the
// browser was sent to. A page stuck in a script never holds up the next Navigate; a page whose
// renderer crashed or outgrew its memory is reloaded after a pause.
class WebBrowser : public QWidget {
    Q_OBJECT
    // When set, an address given to Navigate that fails to load (no answer, an error status) is
    // tried again after growing pauses, at most a few seconds apart, until it has loaded once.
    Q_PROPERTY(bool retryUntilLoaded READ retryUntilLoaded WRITE setRetryUntilLoaded)

public:
    // Bits of BeforeNavigate2's Flags; 0 for an ordinary navigation of the view itself.
    enum NavigationFlag : int {
        NavigateNewWindow = 0x1, // the page asked for another window; TargetFrameName says which
        NavigateRedirect = 0x2,  // the server redirected a load already under way
    };

    // Sets the engine's start-up switches (a cap on a page's script heap) in the environment.
    // Call once, before the QApplication is created; the engine reads them when it starts.
    static void prepareEngine();

    // Throws ControlError when the web engine cannot be created.
    explicit WebBrowser(QWidget *parent = nullptr);
    ~WebBrowser() override;

    void Navigate(const QString &url); // throws ControlError

    QString LocationURL() const; // the address of the page in view, fully percent-encoded

    // While BeforeNavigate2 runs: whether a person asked for the navigation it announces. The
    // first navigation after each click or key press in the view, within a moment, is taken
    // for theirs, as are the addresses given to Navigate and windows the engine says a click
    // opened; a page's script navigating by itself is nobody's.
    bool askedByPerson() const;

    bool retryUntilLoaded() const;
    void setRetryUntilLoaded(bool retry);

signals:
    // pDisp names the navigating frame or window: the WebBrowser itself for its main frame and
    // for requests to open another window; for any frame inside the page, one child QObject of
    // the WebBrowser named "subframe" (the engine cannot tell those frames apart). URL is the
    // address as the view is about to load it, fully percent-encoded; Flags an int of
    // NavigationFlag bits; TargetFrameName the window name a link asked for ("_blank" when the
    // engine cannot tell it, "" for no other window); PostData and Headers null. Connect directly:
    // the handler writes Cancel before the signal returns, and any non-zero value cancels.
    // Navigations the view refuses anyway (addresses other than http and https) are announced too.
    void BeforeNavigate2(QObject *ASender, QObject *pDisp, const QVariant &URL,
                         const QVariant &Flags, const QVariant &TargetFrameName,
                         const QVariant &PostData, const QVariant &Headers, WordBool &Cancel);
    // For observers such as tests and the start-up screenshot; the window listens to nothing.
    void DocumentComplete(const QString &url, bool ok);

protected:
    void focusInEvent(QFocusEvent *event) override;
    bool focusNextPrevChild(bool next) override;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
