#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>

class QWebEngineView;
class QWidget;

// Keeps a page a stop in its window's Tab order that the keyboard walks into and out of.
// Tab into the browser goes on to the page's first element (Shift+Tab to its last); past its
// last element (first, backwards) the focus goes to the window's next control after the
// browser. A page cannot keep it: when a Tab or Shift+Tab did not move the page's focus to an
// element not yet visited in this walk (the key was swallowed, a script took the focus back),
// the focus leaves all the same; F6 and Shift+F6 leave at once. While the keyboard is in the
// page, a frame in the desktop's highlight colour runs round it. What decides runs in a script
// world of its own, which the page's scripts cannot see or change.
class PageFocus : public QObject {
public:
    PageFocus(QWidget *browser, QWebEngineView *view);
    ~PageFocus() override;

    // The browser itself got the focus.
    void enter(int reason);
    // Moves the focus to the window's next (or previous) control outside the browser; false
    // when there is none.
    bool leave(bool forward);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void placeInput();
    void showFrame();
    void checkTab(bool forward);
    bool pageHasFocus() const;
    QWebEngineView *engineView() const;

    QWidget *browser;
    // Held as a widget: the application-wide filter compares it with objects being destroyed,
    // and a pointer to the view would be cast down from one that is no view any more.
    QPointer<QWidget> view;

    bool backedOut = false;   // the page's input lost the focus to Shift+Tab
    QPointer<QWidget> placed; // the input widget last put in its place
    QPointer<QWidget> frame;  // shows where the keyboard is; a child of the view
    QTimer tabSettled;        // from the last Tab or Shift+Tab in the page
    bool tabForward = true;
};
