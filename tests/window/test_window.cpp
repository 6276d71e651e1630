#include "app/programtitle.h"
#include "catalogue/catalogue.h"
#include "tests/common/initialsettings.h"
#include "tests/common/taborder.h"
#include "tests/standins/standins.h"
#include "ui/DUVIDE.h"
#include "ui/channelkeys.h"
#include "ui/filmpacer.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeySequence>
#include <QLineEdit>
#include <QMap>
#include <QPushButton>
#include <QScopeGuard>
#include <QSettings>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The warnings the program prints, caught for the test at hand.
QStringList &warnings() {
    static QStringList caught;
    return caught;
}

void catchWarning(QtMsgType type, const QMessageLogContext &, const QString &message) {
    if (type == QtWarningMsg)
        warnings() << message;
}

const QString base = catalogue::streamBaseAddress();
const QString onDemand = catalogue::onDemandBase();

// The channel buttons' captions, as the window definition gives them.
const QMap<QString, QString> channelCaptions{
    {"ZERUD", "ZED FILM TV"},
    {"LSWEBTV", "RA ZURUDORA WEBTV"},
    {"ZED", "VARUDIVIRODAD"},
    {"BTMOONLIGHT", "DUZIDAZOD WEBTV"},
    {"DERORURO", "DERORURO"},
    {"btmusita", "ZED MUSICA ITALIANA"},
    {"btZIZUVADUVODEWEBTV", "ZIZUVA DUVODE WEB TV"},
    {"BTQORVIDEO", "ZED VIDEO"},
};

using taborder::liveButtons;

QStringList channelSwitch(const QString &address, const QString &caption) {
    return {"WM.controls",           "WM.stop",     "WM.URL=" + address,
            "WM.caption=" + caption, "WM.controls", "WM.play"};
}

// The channel buttons as they read on screen, row by row, left to right: what the keys count.
const QStringList readingOrder{"ZERUD",    "LSWEBTV",    "BTMOONLIGHT", "ZED",
                               "DERORURO", "BTQORVIDEO", "btmusita",    "btZIZUVADUVODEWEBTV"};

// What a channel key does: the channel over the picture, then the button's own procedure.
QStringList channelKey(const QString &button) {
    const catalogue::Channel &c =
        *std::find_if(catalogue::channels().begin(), catalogue::channels().end(),
                      [&](const catalogue::Channel &row) { return row.button == button; });
    const QString caption = channelCaptions.value(button);
    return QStringList{QStringLiteral("WM.notice=%1 · %2")
                           .arg(readingOrder.indexOf(button) + 1)
                           .arg(caption)} +
           channelSwitch(base + c.streamName, caption);
}

QString parentName(QWidget *w) {
    // Layouts are not widgets: the parent is the nearest widget up the tree.
    return w->parentWidget() ? w->parentWidget()->objectName() : QString();
}

} // namespace

class WindowTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TFMQORTV> form;
    QTemporaryDir configHome;

    QString settingsFile() const { return configHome.path() + "/zerud/zerud.conf"; }

    // A window of a program run: it takes and keeps the viewer's choices.
    void startAgain() {
        form.reset();
        form = std::make_unique<TFMQORTV>();
        form->setObjectName("FMQORTV");
        form->rememberChoices();
        standin::journal().clear();
    }

    // Raises the film list's before-navigate event as the browser would, returns Cancel.
    WordBool navigateFilmList(const QString &address, WordBool cancel = WordFalse) {
        emit form->WBL->BeforeNavigate2(form->WBL, form->WBL, address, 0, QString(), QVariant(),
                                        QVariant(), cancel);
        return cancel;
    }

private slots:
    // The definition's own checks run with a desktop font no larger than its own: the window
    // is then exactly as defined. A larger one is checked by desktopFontSetLargerFitsEveryCaption.
    void initTestCase() {
        QApplication::setFont(QFont(QStringLiteral("MS Sans Serif"), 8));
        // What the viewer chooses is kept in a throwaway config folder, never the user's.
        QVERIFY(configHome.isValid());
        qputenv("XDG_CONFIG_HOME", configHome.path().toLocal8Bit());
    }

    void init() {
        standin::reset();
        form = std::make_unique<TFMQORTV>();
        form->setObjectName("FMQORTV");
        standin::journal().clear(); // the stored state is not under test here
    }

    void cleanup() { form.reset(); }

    void definitionHoldsEveryControl_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("parent");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QRect>("geometry"); // checked where no layout moves it: the buttons

        const struct {
            const char *name, *parent, *caption;
            QRect geometry;
        } rows[] = {
            {"ZERUD", "Panel3", "ZED FILM TV", {8, 8, 121, 25}},
            {"LSWEBTV", "Panel3", "RA ZURUDORA WEBTV", {136, 8, 129, 25}},
            {"ZED", "Panel3", "VARUDIVIRODAD", {408, 8, 161, 25}},
            {"BTMOONLIGHT", "Panel3", "DUZIDAZOD WEBTV", {273, 8, 129, 25}},
            {"DERORURO", "Panel3", "DERORURO", {576, 8, 178, 25}},
            {"bttuttoschermo", "Panel3", "TUTTO SCHERMO", {8, 40, 121, 25}},
            {"btmusita", "Panel3", "ZED MUSICA ITALIANA", {408, 41, 161, 25}},
            {"btZIZUVADUVODEWEBTV", "Panel3", "ZIZUVA DUVODE WEB TV", {576, 41, 178, 25}},
            {"BTQORVIDEO", "Panel3", "ZED VIDEO", {272, 41, 130, 25}},
            {"BTTUTTOSCHERMO2", "Panel5", "TUTTO SCHERMO", {8, 8, 121, 25}},
            {"BTLISTAFILM", "Panel5", "LISTA FILM", {135, 11, 121, 25}},
            {"PageControl1", "FMQORTV", "", {}},
            {"TabSheet1", "qt_tabwidget_stackedwidget", "", {}},
            {"Panel1", "TabSheet1", "", {}},
            {"WM", "Panel1", "", {}},
            {"Panel3", "Panel1", "", {}},
            {"Panel2", "TabSheet1", "", {}},
            {"WB", "Panel2", "", {}},
            {"TabSheet2", "qt_tabwidget_stackedwidget", "", {}},
            {"Panel4", "TabSheet2", "", {}},
            {"WM2", "Panel4", "", {}},
            {"Panel5", "TabSheet2", "", {}},
            {"Panel6", "TabSheet2", "", {}},
            {"WBL", "Panel6", "", {}},
        };
        for (const auto &r : rows)
            QTest::newRow(r.name) << r.name << r.parent << r.caption << r.geometry;
    }

    void definitionHoldsEveryControl() {
        QFETCH(QString, name);
        QFETCH(QString, parent);
        QFETCH(QString, caption);
        QFETCH(QRect, geometry);
        auto *control = form->findChild<QWidget *>(name);
        QVERIFY2(control, qPrintable(name));
        QCOMPARE(parentName(control), parent);
        if (auto *button = qobject_cast<QPushButton *>(control)) {
            QCOMPARE(button->text(), caption);
            QVERIFY(button->icon().isNull());
            QCOMPARE(button->geometry(), geometry);
        }
    }

    void windowAndPages() {
        QCOMPARE(form->windowTitle(), "ZERUD 1.4");
        QCOMPARE(form->size(), QSize(883, 634));
        QCOMPARE(form->font().family(), "MS Sans Serif");
        QCOMPARE(form->font().pointSize(), 8);
        QCOMPARE(form->property("windowStateAtStart").toString(), "maximized");
        QCOMPARE(form->PageControl1->count(), 2);
        QCOMPARE(form->PageControl1->tabText(0), "ZERUD");
        QCOMPARE(form->PageControl1->tabText(1), "FILM");
        QCOMPARE(form->PageControl1->currentWidget(), form->TabSheet1);
        QVERIFY(form->GURL.isEmpty());
    }

    // Panels aligned to the top or bottom keep their design height however the window grows;
    // the client-aligned ones take what is left.
    void alignedPanelsKeepTheirHeight() {
        form->resize(1600, 1000);
        form->show();
        QCOMPARE(form->Panel3->height(), 72);
        QCOMPARE(form->Panel2->height(), 125);
        QCOMPARE(form->Panel5->height(), 41);
        QCOMPARE(form->Panel4->height(), 288);
        QCOMPARE(form->Panel3->width(), form->Panel1->width() - 2);
        QVERIFY(form->WM->height() > 407);
        QCOMPARE(form->WM->y(), 73);
    }

    // A desktop font set larger for reading is the window's, and the controls placed by hand
    // grow with it: every caption fits its button, no button covers another or leaves its
    // panel, and the panel heights the definition fixes grow with them.
    void desktopFontSetLargerFitsEveryCaption_data() {
        QTest::addColumn<qreal>("points");
        for (qreal points : {9.0, 11.0, 16.0, 24.0})
            QTest::newRow(qPrintable(QStringLiteral("%1 pt").arg(points))) << points;
    }

    void desktopFontSetLargerFitsEveryCaption() {
        QFETCH(qreal, points);
        const QFont before = QApplication::font();
        QFont desktop(QStringLiteral("DejaVu Sans"));
        desktop.setPointSizeF(points);
        QApplication::setFont(desktop);
        const auto restore = qScopeGuard([&] { QApplication::setFont(before); });
        TFMQORTV grown;
        grown.resize(2600, 1600); // wide enough for the largest font here
        grown.show();
        QCOMPARE(grown.font().pointSizeF(), points);
        for (QWidget *sheet : {grown.TabSheet1, grown.TabSheet2}) {
            grown.PageControl1->setCurrentWidget(sheet);
            for (QFrame *panel : sheet->findChildren<QFrame *>()) {
                const QList<QPushButton *> buttons =
                    panel->findChildren<QPushButton *>(Qt::FindDirectChildrenOnly);
                for (QPushButton *button : buttons) {
                    const QString name = button->objectName();
                    QCOMPARE(button->font().pointSizeF(), points);
                    QVERIFY2(button->width() >= button->sizeHint().width(), qPrintable(name));
                    QVERIFY2(button->height() >= button->sizeHint().height(), qPrintable(name));
                    QVERIFY2(panel->rect().contains(button->geometry()), qPrintable(name));
                    for (QPushButton *other : buttons)
                        QVERIFY2(other == button ||
                                     !other->geometry().intersects(button->geometry()),
                                 qPrintable(name + " and " + other->objectName()));
                }
            }
        }
    }

    void tabOrderFollowsTheDefinition() {
        const QStringList expected =
            liveButtons +
            QStringList{"WM", "WB", "PageControl1", "BTTUTTOSCHERMO2", "BTLISTAFILM", "WM2", "WBL"};
        QStringList chain;
        QWidget *w = form->ZERUD;
        do {
            if (expected.contains(w->objectName()))
                chain << w->objectName();
            w = w->nextInFocusChain();
        } while (w != form->ZERUD);
        QCOMPARE(chain, expected);
    }

    // From each control, Tab and Shift+Tab lead to its neighbours, round each page. The
    // players' stops are their bars' (tested with the bar and end to end); here the players
    // are stand-ins with none.
    void tabWalksEachPageInOrder_data() {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QStringList>("order");
        QTest::newRow("ZERUD") << "TabSheet1" << liveButtons + QStringList{"WB", "PageControl1"};
        QTest::newRow("FILM") << "TabSheet2"
                              << QStringList{"PageControl1", "BTTUTTOSCHERMO2", "BTLISTAFILM",
                                             "WBL"};
    }

    void tabWalksEachPageInOrder() {
        QFETCH(QString, page);
        QFETCH(QStringList, order);
        form->PageControl1->setCurrentWidget(form->findChild<QWidget *>(page));
        form->show();
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        // The tab control's stop is its tab bar.
        const auto stopName = [&](QWidget *w) {
            for (; w; w = w->parentWidget())
                if (order.contains(w->objectName()))
                    return w->objectName();
            return QString("none");
        };
        const qsizetype n = order.size();
        for (qsizetype i = 0; i < n; ++i) {
            const struct {
                Qt::Key key;
                Qt::KeyboardModifiers modifiers;
                QString to;
            } steps[] = {{Qt::Key_Tab, Qt::NoModifier, order[(i + 1) % n]},
                         {Qt::Key_Backtab, Qt::ShiftModifier, order[(i + n - 1) % n]}};
            for (const auto &step : steps) {
                QWidget *from = form->findChild<QWidget *>(order[i]);
                (from->focusProxy() ? from->focusProxy() : from)->setFocus();
                QTest::keyClick(QApplication::focusWidget(), step.key, step.modifiers);
                QVERIFY2(stopName(QApplication::focusWidget()) == step.to,
                         qPrintable(order[i] + " " + QKeySequence(step.key).toString() + " -> " +
                                    stopName(QApplication::focusWidget())));
            }
        }
    }

    void playersStartFromTheirStoredState() {
        for (MediaPlayer *player : {form->WM, form->WM2})
            QVERIFY2(initialsettings::differences(*player).isEmpty(),
                     qPrintable(initialsettings::differences(*player).join("; ")));
        // Building the window plays and navigates nothing.
        QVERIFY(!standin::journal().join(' ').contains("play"));
        QVERIFY(!standin::journal().join(' ').contains("Navigate"));
    }

    // A real mouse click on every button reaches the handler the definition binds to it.
    void clicksReachTheirHandlers_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QStringList>("calls");
        for (const catalogue::Channel &c : catalogue::channels())
            QTest::newRow(qPrintable(c.button))
                << c.button << channelSwitch(base + c.streamName, channelCaptions[c.button]);
        QTest::newRow("bttuttoschermo") << "bttuttoschermo" << QStringList{"WM.fullScreen=true"};
        QTest::newRow("BTTUTTOSCHERMO2") << "BTTUTTOSCHERMO2" << QStringList{"WM2.fullScreen=true"};
        QTest::newRow("BTLISTAFILM")
            << "BTLISTAFILM" << QStringList{"WBL.Navigate=" + catalogue::filmListPage()};
    }

    void clicksReachTheirHandlers() {
        QFETCH(QString, button);
        QFETCH(QStringList, calls);
        form->show(); // sets GURL and asks for the banner
        auto *target = form->findChild<QPushButton *>(button);
        if (form->TabSheet2->isAncestorOf(target))
            form->PageControl1->setCurrentWidget(form->TabSheet2);
        standin::journal().clear();
        QTest::mouseClick(target, Qt::LeftButton);
        QCOMPARE(standin::journal(), calls);
        // The button draws its new look once the handler has run, and goes on drawing.
        QTRY_VERIFY(target->updatesEnabled());
    }

    // What a screen reader, switch access or voice control finds and does: every button is a
    // push button named by its caption whose first action presses it, running exactly what a
    // click runs; a channel's mark is a state, and no action flips it without the handler.
    void everyButtonPressesByItsAccessibleAction_data() { clicksReachTheirHandlers_data(); }

    void everyButtonPressesByItsAccessibleAction() {
        QFETCH(QString, button);
        QFETCH(QStringList, calls);
        form->show();
        auto *target = form->findChild<QPushButton *>(button);
        if (form->TabSheet2->isAncestorOf(target))
            form->PageControl1->setCurrentWidget(form->TabSheet2);
        QAccessibleInterface *seen = QAccessible::queryAccessibleInterface(target);
        QVERIFY(seen && seen->actionInterface());
        QCOMPARE(seen->role(), QAccessible::Button);
        QCOMPARE(seen->text(QAccessible::Name), target->text());
        const QStringList actions = seen->actionInterface()->actionNames();
        QCOMPARE(actions.value(0), QAccessibleActionInterface::pressAction());
        QVERIFY2(!actions.contains(QAccessibleActionInterface::toggleAction()),
                 qPrintable(actions.join(", ")));
        standin::journal().clear();
        seen->actionInterface()->doAction(actions.first());
        QCOMPARE(standin::journal(), calls);
        for (const catalogue::Channel &c : catalogue::channels()) {
            QAccessibleInterface *other =
                QAccessible::queryAccessibleInterface(form->findChild<QPushButton *>(c.button));
            QVERIFY(other->state().checkable);
            QCOMPARE(bool(other->state().checked), c.button == button);
        }
        // Asked for by name all the same, Toggle presses too: the mark never parts from play.
        if (target->isCheckable()) {
            standin::journal().clear();
            seen->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
            QCOMPARE(standin::journal(), calls);
            QVERIFY(target->isChecked());
        }
    }

    // Held down, a button looks pressed before it is let go.
    void heldButtonLooksPressed() {
        form->show();
        auto *target = form->ZED;
        QTest::mousePress(target, Qt::LeftButton);
        QTRY_VERIFY(target->updatesEnabled());
        QVERIFY(target->isDown());
        QTest::mouseRelease(target, Qt::LeftButton);
        QTRY_VERIFY(target->updatesEnabled());
        QVERIFY(!target->isDown());
    }

    // A failed step ends the channel handler: the later steps do not run.
    void channelSwitchStopsAtTheFailedStep_data() {
        QTest::addColumn<QString>("failing");
        QTest::addColumn<int>("callsMade");
        QTest::newRow("stop fails") << "WM.stop" << 2;
        QTest::newRow("URL put fails") << "WM.URL" << 3;
        QTest::newRow("caption put fails") << "WM.caption" << 4;
        QTest::newRow("controls for play fail") << "WM.controls#2" << 5;
        QTest::newRow("play fails") << "WM.play" << 6;
    }

    void channelSwitchStopsAtTheFailedStep() {
        QFETCH(QString, failing);
        QFETCH(int, callsMade);
        form->FormShow();
        form->WM->setURL("HTTP://before/");
        standin::journal().clear();
        const bool secondFetch = failing.endsWith("#2");
        standin::failOn(failing.section('#', 0, 0), secondFetch ? 1 : 0);
        form->LSWEBTVClick();
        const QStringList all = channelSwitch(base + "RA ZURUDORA WEBTV", "RA ZURUDORA WEBTV");
        QCOMPARE(standin::journal(), all.mid(0, callsMade));
        const bool urlWasPut = callsMade > 3;
        QCOMPARE(form->WM->URL(), urlWasPut ? base + "RA ZURUDORA WEBTV" : "HTTP://before/");
    }

    void sameChannelRestartsAndFilmPlayerIsUntouched() {
        form->FormShow();
        standin::journal().clear();
        form->btmusitaClick();
        form->btmusitaClick();
        const QStringList once =
            channelSwitch(base + "VARUDIVIRODAD MUSICA ITALIANA", "ZED MUSICA ITALIANA");
        QCOMPARE(standin::journal(), once + once);
        QCOMPARE(form->WM2->URL(), QString());
    }

    void channelReadsGurlAtTheClick() {
        form->FormShow();
        form->GURL = "HTTP://other.example:8000/";
        standin::journal().clear();
        form->ZERUDClick();
        QCOMPARE(standin::journal(),
                 channelSwitch("HTTP://other.example:8000/VEZI", "ZED FILM TV"));
    }

    // The button of the channel in play stays pressed in, and only that one; pressing it again
    // restarts the channel and keeps it marked.
    void channelInPlayIsMarked() {
        form->show();
        for (const QString name : {"ZED", "BTQORVIDEO", "BTQORVIDEO"}) {
            QTest::mouseClick(form->findChild<QPushButton *>(name), Qt::LeftButton);
            for (const catalogue::Channel &c : catalogue::channels())
                QCOMPARE(form->findChild<QPushButton *>(c.button)->isChecked(), c.button == name);
        }
        QVERIFY(!form->bttuttoschermo->isCheckable());
    }

    void channelsReadRowByRow() {
        QList<QAbstractButton *> buttons;
        for (const catalogue::Channel &c : catalogue::channels())
            buttons << form->findChild<QAbstractButton *>(c.button);
        QStringList names;
        for (const QAbstractButton *b : inReadingOrder(buttons))
            names << b->objectName();
        QCOMPARE(names, readingOrder);
    }

    // The channel keys from the channel in play (by hand, "" for none) and the channel played
    // before it: the button whose procedure runs ("" for none).
    void channelKeysRunTheButtons_data() {
        QTest::addColumn<QStringList>("byHand");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("runs");
        const struct {
            const char *name;
            QStringList byHand;
            int key;
            int modifiers;
            const char *runs;
        } rows[] = {
            {"Page Down from none: the first", {}, Qt::Key_PageDown, 0, "ZERUD"},
            {"Page Up from none: the last", {}, Qt::Key_PageUp, 0, "btZIZUVADUVODEWEBTV"},
            {"Page Down along the row", {"LSWEBTV"}, Qt::Key_PageDown, 0, "BTMOONLIGHT"},
            {"Page Up along the row", {"ZED"}, Qt::Key_PageUp, 0, "BTMOONLIGHT"},
            {"Page Down to the next row", {"DERORURO"}, Qt::Key_PageDown, 0, "BTQORVIDEO"},
            {"Page Up to the row above", {"BTQORVIDEO"}, Qt::Key_PageUp, 0, "DERORURO"},
            {"Page Down wraps", {"btZIZUVADUVODEWEBTV"}, Qt::Key_PageDown, 0, "ZERUD"},
            {"Page Up wraps", {"ZERUD"}, Qt::Key_PageUp, 0, "btZIZUVADUVODEWEBTV"},
            {"1", {}, Qt::Key_1, 0, "ZERUD"},
            {"3", {"ZED"}, Qt::Key_3, 0, "BTMOONLIGHT"},
            {"6", {}, Qt::Key_6, 0, "BTQORVIDEO"},
            {"8", {}, Qt::Key_8, 0, "btZIZUVADUVODEWEBTV"},
            {"keypad 4", {}, Qt::Key_4, Qt::KeypadModifier, "ZED"},
            {"digit of the channel in play restarts it", {"ZED"}, Qt::Key_4, 0, "ZED"},
            {"Backspace: the one before", {"ZED", "btmusita"}, Qt::Key_Backspace, 0, "ZED"},
            {"Backspace over a restart",
             {"ZED", "btmusita", "btmusita"},
             Qt::Key_Backspace,
             0,
             "ZED"},
            {"Backspace with none before", {"ZED"}, Qt::Key_Backspace, 0, ""},
            {"9 stays the volume", {}, Qt::Key_9, 0, ""},
            {"0 stays the volume", {}, Qt::Key_0, 0, ""},
            {"Ctrl+Page Down stays the window's", {}, Qt::Key_PageDown, Qt::ControlModifier, ""},
            {"Alt+1 stays the window's", {}, Qt::Key_1, Qt::AltModifier, ""},
        };
        for (const auto &r : rows)
            QTest::newRow(r.name) << r.byHand << r.key << r.modifiers << QString(r.runs);
    }

    void channelKeysRunTheButtons() {
        QFETCH(QStringList, byHand);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QString, runs);
        form->show();
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        for (const QString &name : byHand)
            QTest::mouseClick(form->findChild<QPushButton *>(name), Qt::LeftButton);
        standin::journal().clear();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(key),
                        Qt::KeyboardModifiers(modifiers));
        QCOMPARE(standin::journal(), runs.isEmpty() ? QStringList() : channelKey(runs));
    }

    // Presses faster than a stream opens: the first switches at once, the rest are one switch,
    // to the last channel pressed, once the presses have settled; each shows its channel.
    void channelKeyStormSettlesOnTheLast() {
        form->show();
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        for (int press = 0; press < 10; ++press) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_PageDown);
            QTest::qWait(ChannelKeys::settleMs / 4);
        }
        QTRY_COMPARE(standin::journal().filter("WM.URL=").size(), 2);
        QCOMPARE(standin::journal().filter("WM.notice=").size(), 10);
        QCOMPARE(form->WM->URL(), base + "RA ZURUDORA WEBTV"); // ten steps from none: the second
        QTest::qWait(ChannelKeys::settleMs * 2);
        QCOMPARE(standin::journal().filter("WM.URL=").size(), 2);
        QCOMPARE(standin::journal().filter("WM.URL=").first(), "WM.URL=" + base + "VEZI");
        QVERIFY(form->LSWEBTV->isChecked());
    }

    // Back and forth within one switch's time ends where it began: nothing more opens.
    void channelKeysThereAndBackAgainOpenNothingMore() {
        form->show();
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        QTest::keyClick(form.get(), Qt::Key_3);
        QTest::keyClick(form.get(), Qt::Key_5);
        QTest::keyClick(form.get(), Qt::Key_3);
        QTest::qWait(ChannelKeys::settleMs * 2);
        QCOMPARE(standin::journal().filter("WM.URL="),
                 QStringList{"WM.URL=" + base + "DUZIDAZOD WEBTV"});
    }

    // The channel keys are the live page's and its full screen's; a field typed into and the
    // film page keep theirs.
    void channelKeysOnlyOnTheLivePage() {
        form->show();
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        auto *field = new QLineEdit(form->Panel2);
        field->show();
        field->setFocus();
        QTRY_VERIFY(field->hasFocus());
        QTest::keyClick(field, Qt::Key_3);
        QTest::keyClick(field, Qt::Key_PageDown);
        QCOMPARE(field->text(), "3");
        form->ZERUD->setFocus();
        form->PageControl1->setCurrentWidget(form->TabSheet2);
        QTest::keyClick(form.get(), Qt::Key_3);
        QVERIFY(standin::journal().filter("WM.").isEmpty());
        QVERIFY(!form->stepChannel(1));
        QVERIFY(!form->stepsChannels());
        form->bttuttoschermoClick(); // the live player over the film page
        QVERIFY(form->stepsChannels());
        QVERIFY(form->stepChannel(-1));
        QCOMPARE(form->WM->URL(), base + "ZIZUVADUVODEWEBTV");
    }

    // Each player's sound as it was left, and what a start that picks up needs: the channel,
    // the page, the window's state. Written at the end of the pass the change came in.
    void choicesAreKeptAcrossRuns() {
        QFile::remove(settingsFile());
        startAgain();
        QCOMPARE(form->WM->volume(), 50); // nothing kept yet: the stored state
        form->WM->setVolume(35);
        form->WM->setMute(true);
        form->WM2->setEvenLoudness(true);
        QTest::mouseClick(form->BTMOONLIGHT, Qt::LeftButton);
        form->PageControl1->setCurrentWidget(form->TabSheet2);
        QVERIFY(!QFile::exists(settingsFile())); // not yet: the pass has not ended
        QTRY_VERIFY(QFile::exists(settingsFile()));
        {
            QSettings written(settingsFile(), QSettings::IniFormat);
            QCOMPARE(written.value("WM/volume").toInt(), 35);
            QCOMPARE(written.value("WM/mute").toString(), "true");
            QCOMPARE(written.value("WM2/evenLoudness").toString(), "true");
            QCOMPARE(written.value("live/channel").toString(), "BTMOONLIGHT");
            QCOMPARE(written.value("window/page").toInt(), 1);
        }
        startAgain();
        QCOMPARE(form->WM->volume(), 35);
        QVERIFY(form->WM->mute());
        QVERIFY(form->WM2->evenLoudness());
        QVERIFY(!form->WM2->mute());
        QVERIFY(!form->resumesAtStart()); // off unless asked for
        QCOMPARE(form->PageControl1->currentWidget(), form->TabSheet1);
        form->show(); // the stream base address is known once it shows
        QVERIFY(standin::journal().filter("WM.URL").isEmpty()); // the live player starts idle
        standin::journal().clear();
        form->resumeLastChannel();
        QCOMPARE(form->PageControl1->currentWidget(), form->TabSheet2);
        QCOMPARE(standin::journal(), channelSwitch(base + "DUZIDAZOD WEBTV", "DUZIDAZOD WEBTV"));
    }

    // Each channel's sound track and subtitles, as chosen, are the player's again next run.
    void trackChoicesAreKeptPerChannel() {
        QFile::remove(settingsFile());
        startAgain();
        form->show();
        QTest::mouseClick(form->BTMOONLIGHT, Qt::LeftButton);
        const QString address = base + "DUZIDAZOD WEBTV";
        form->WM->setChosenTracks(address, 2, 0); // as the viewer chose them in the menu
        emit form->WM->tracksChosen();
        QTRY_VERIFY(QFile::exists(settingsFile()));
        startAgain();
        QCOMPARE(form->WM->chosenTracks(address), (std::pair<qint64, qint64>{2, 0}));
        QCOMPARE(form->WM->chosenTracks(base + "VEZI"), (std::pair<qint64, qint64>{-1, -1}));
    }

    // The live player's menu entry asks for the last channel at every start.
    void menuEntryPlaysTheLastChannelAtStart() {
        QFile::remove(settingsFile());
        startAgain();
        QAction *entry = nullptr;
        for (QAction *action : form->WM->actions())
            entry = action->text() == "Play the last channel at start" ? action : entry;
        QVERIFY(entry);
        QVERIFY(entry->isCheckable() && !entry->isChecked());
        entry->trigger();
        QTRY_VERIFY(QFile::exists(settingsFile()));
        startAgain();
        QVERIFY(form->resumesAtStart());
    }

    // A file the program cannot use gives the defaults and one warning, and is never written
    // back as it was: replaced by a sound one, or, when it cannot be read, left alone.
    void unsoundSettingsGiveTheDefaults_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("volume");
        QTest::addColumn<bool>("replaced");
        QTest::newRow("binary") << QByteArray("\x00\x01\xff\xfe[WM]\nvolume=20\n", 20) << 50
                                << true;
        QTest::newRow("not text") << QByteArray("\xc3\x28 volume 20\n") << 50 << true;
        QTest::newRow("not settings") << QByteArray("hello\nworld\n") << 50 << true;
        QTest::newRow("volume not a number") << QByteArray("[WM]\nvolume=loud\n") << 50 << true;
        QTest::newRow("volume out of range") << QByteArray("[WM]\nvolume=900\n") << 50 << true;
        QTest::newRow("mute neither true nor false")
            << QByteArray("[WM]\nvolume=20\nmute=maybe\n") << 20 << true;
        QTest::newRow("unreadable: a folder in its place") << QByteArray() << 50 << false;
    }

    void unsoundSettingsGiveTheDefaults() {
        QFETCH(QByteArray, content);
        QFETCH(int, volume);
        QFETCH(bool, replaced);
        QDir(configHome.path()).mkpath("zerud");
        QFile::remove(settingsFile());
        QDir(settingsFile()).removeRecursively();
        if (replaced) {
            QFile file(settingsFile());
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        } else {
            QVERIFY(QDir().mkpath(settingsFile()));
        }
        warnings().clear();
        const QtMessageHandler before = qInstallMessageHandler(catchWarning);
        startAgain();
        form->WM->setVolume(form->WM->volume()); // a change to write
        QTest::qWait(50);
        qInstallMessageHandler(before);
        QCOMPARE(form->WM->volume(), volume);
        QVERIFY(!form->WM->mute());
        QCOMPARE(warnings().size(), 1);
        QVERIFY2(warnings().first().contains(settingsFile()), qPrintable(warnings().first()));
        QCOMPARE(QFileInfo(settingsFile()).isDir(), !replaced);
        if (!replaced)
            return QDir(settingsFile()).removeRecursively(), void();
        QFile written(settingsFile());
        QVERIFY(written.open(QIODevice::ReadOnly));
        const QByteArray now = written.readAll();
        QVERIFY2(!now.contains('\0') && !now.contains("maybe") && !now.contains("loud") &&
                     !now.contains("900") && !now.contains("hello"),
                 now.constData());
        QSettings sound(settingsFile(), QSettings::IniFormat);
        QCOMPARE(sound.value("WM/volume").toInt(), volume);
    }

    // With space left to the player, Enter presses the focused button; Tab walks the buttons.
    void keyboardPressesTheFocusedButton_data() {
        QTest::addColumn<int>("key");
        QTest::newRow("Enter") << int(Qt::Key_Enter);
        QTest::newRow("Return") << int(Qt::Key_Return);
    }

    void keyboardPressesTheFocusedButton() {
        QFETCH(int, key);
        form->show();
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        form->ZERUD->setFocus();
        QVERIFY(form->ZERUD->hasFocus());
        QTest::keyClick(form.get(), Qt::Key_Tab);
        QVERIFY2(form->LSWEBTV->hasFocus(), qPrintable(QApplication::focusWidget()->objectName()));
        standin::journal().clear();
        QTest::keyClick(form->LSWEBTV, Qt::Key(key));
        QCOMPARE(standin::journal(),
                 channelSwitch(base + "RA ZURUDORA WEBTV", "RA ZURUDORA WEBTV"));
        QVERIFY(form->LSWEBTV->isChecked());
    }

    // The live player starts idle, and says what to do; the film page's waits for its list.
    void livePlayerSaysWhatToDoFirst() {
        QCOMPARE(form->WM->idleHint(), "Choose a channel — keys 1–8, Page Up/Down");
        QCOMPARE(form->WM->URL(), QString());
        QVERIFY(form->WM2->idleHint().isEmpty());
    }

    void keyboardStartsOnTheFirstChannel() {
        form->show();
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        QCOMPARE(QApplication::focusWidget(), form->ZERUD);
    }

    void formShowRunsOnceAndAsksForTheBanner() {
        QVERIFY(form->GURL.isEmpty());
        form->show();
        QCOMPARE(form->GURL, base);
        QCOMPARE(standin::journal(), QStringList{"WB.Navigate=" + catalogue::bannerPage()});
        form->PageControl1->setCurrentWidget(form->TabSheet2);
        form->PageControl1->setCurrentWidget(form->TabSheet1);
        form->showMinimized();
        form->showNormal();
        form->showMaximized();
        QCOMPARE(standin::journal().size(), 1);
        QCOMPARE(form->WBL->LocationURL(), QString()); // the film list stays blank
        // A banner whose server is not up yet comes once it is; the film list is asked for.
        QVERIFY(form->WB->retryUntilLoaded());
        QVERIFY(!form->WBL->retryUntilLoaded());
    }

    void formShowKeepsGurlWhenTheBannerFails() {
        standin::failOn("WB.Navigate");
        form->show();
        QCOMPARE(form->GURL, base);
    }

    void fullScreenFailureIsSilent() {
        standin::failOn("WM.fullScreen");
        form->bttuttoschermoClick();
        QCOMPARE(form->WM->fullScreen(), false);
    }

    void filmListNavigations_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<bool>("cancelled");
        const QString film = "http://w/DERORUROTVONDEMAND/vedo.asp?N=";
        auto plays = [](const QString &address) {
            return QStringList{"WM2.URL=" + address, "WM2.controls", "WM2.play"};
        };
        QTest::newRow("film list page itself")
            << catalogue::filmListPage() << QStringList{} << false;
        QTest::newRow("ordinary link") << "http://w/altro.asp?N=x" << QStringList{} << false;
        QTest::newRow("film") << film + "Aurora" << plays(onDemand + "Aurora") << true;
        QTest::newRow("encoded space and ampersand")
            << film + "Sale%20%26%20Pepe" << plays(onDemand + "Sale%20%26%20Pepe") << true;
        QTest::newRow("params and fragment kept")
            << film + "A&b=1#t" << plays(onDemand + "A&b=1#t") << true;
        QTest::newRow("marker lower case in host")
            << "http://derorurotvondemand.example/?N=A" << plays(onDemand + "A") << true;
        QTest::newRow("tag twice") << film + "A?N=B" << plays(onDemand + "A?N=B") << true;
        QTest::newRow("empty name") << film << plays(onDemand) << true;
        QTest::newRow("marker broken")
            << "http://w/DERORURO_TVONDEMAND?N=A" << QStringList{} << false;
        QTest::newRow("no tag: not a film")
            << "http://w/DERORUROTVONDEMAND/Aurora.mp4" << QStringList{} << false;
        QTest::newRow("lower-case tag: not a film")
            << "http://w/DERORUROTVONDEMAND?n=Aurora" << QStringList{} << false;
    }

    void filmListNavigations() {
        QFETCH(QString, address);
        QFETCH(QStringList, calls);
        QFETCH(bool, cancelled);
        QCOMPARE(navigateFilmList(address), cancelled ? WordTrue : WordFalse);
        QCOMPARE(standin::journal(), calls);
    }

    // Cancel is set only after the player took the film; otherwise the browser follows the link.
    void filmHandOverFailureLeavesCancel_data() {
        QTest::addColumn<QString>("failing");
        QTest::addColumn<int>("callsMade");
        QTest::newRow("URL put fails") << "WM2.URL" << 1;
        QTest::newRow("controls fail") << "WM2.controls" << 2;
        QTest::newRow("play fails") << "WM2.play" << 3;
    }

    void filmHandOverFailureLeavesCancel() {
        QFETCH(QString, failing);
        QFETCH(int, callsMade);
        standin::failOn(failing);
        QCOMPARE(navigateFilmList("http://w/DERORUROTVONDEMAND?N=Aurora"), WordFalse);
        QCOMPARE(standin::journal().size(), callsMade);
    }

    // A name too long for the film player is not sent by the browser either; the film player
    // says why it does not play.
    void overlongFilmNameIsCancelledThoughRefused() {
        standin::failOn("WM2.URL");
        const QString name(3000, u'a');
        QCOMPARE(navigateFilmList("http://w/DERORUROTVONDEMAND?N=" + name), WordTrue);
        QCOMPARE(standin::journal().size(), 2);
        QCOMPARE(standin::journal().last(), QStringLiteral("WM2.caption=Film name too long"));
    }

    void handlerNeverClearsCancel() {
        QCOMPARE(navigateFilmList("http://w/altro.asp", WordTrue), WordTrue);
    }

    void secondFilmReplacesTheFirstWithoutStop() {
        navigateFilmList("http://w/DERORUROTVONDEMAND?N=One");
        navigateFilmList("http://w/DERORUROTVONDEMAND?N=Two");
        QVERIFY(!standin::journal().contains("WM2.stop"));
        QVERIFY(!standin::journal().join(' ').contains("WM."));
        QCOMPARE(form->WM2->URL(), onDemand + "Two");
    }

    // Opens asked at these times (ms; "p" marks a person's click) and how long each is held.
    void filmPacerHoldsScriptOpensOnly_data() {
        QTest::addColumn<QStringList>("asks");
        QTest::addColumn<QList<int>>("holds");
        const int gap = int(FilmPacer::Gap.count());
        QTest::newRow("first script open at once") << QStringList{"0"} << QList<int>{0};
        QTest::newRow("script burst held to the gap")
            << QStringList{"0", "1", "2", "100"} << QList<int>{0, gap - 1, gap - 2, gap - 100};
        QTest::newRow("script opens a gap apart")
            << QStringList{"0", QString::number(gap), QString::number(2 * gap)}
            << QList<int>{0, 0, 0};
        QTest::newRow("person's clicks always at once")
            << QStringList{"0p", "1p", "2p"} << QList<int>{0, 0, 0};
        QTest::newRow("a click in a burst at once, and the script waits after it")
            << QStringList{"0", "10", "20p", "30"} << QList<int>{0, gap - 10, 0, gap - 10};
    }

    void filmPacerHoldsScriptOpensOnly() {
        QFETCH(QStringList, asks);
        QFETCH(QList<int>, holds);
        FilmPacer pacer;
        for (qsizetype i = 0; i < asks.size(); ++i) {
            const bool byPerson = asks[i].endsWith('p');
            const FilmPacer::Ms now(QString(asks[i]).remove('p').toInt());
            QCOMPARE(int(pacer.holdFor(byPerson, now).count()), holds[i]);
        }
    }

    // A page's script opening films in a loop: the first plays, the rest wait their turn and
    // the last one asked plays next; a person's click plays at once, whatever was held.
    void filmStormFromAScriptIsPaced() {
        standin::navigationByPerson() = false;
        for (int i = 0; i < 50; ++i)
            QCOMPARE(navigateFilmList(QString("http://w/DERORUROTVONDEMAND?N=F%1").arg(i)),
                     WordTrue);
        QCOMPARE(form->WM2->URL(), onDemand + "F0");
        QTRY_COMPARE(form->WM2->URL(), onDemand + "F49");
        QCOMPARE(standin::journal().count(QString("WM2.URL=%1F49").arg(onDemand)), 1);
        QCOMPARE(standin::journal().filter("WM2.URL=").size(), 2);

        navigateFilmList("http://w/DERORUROTVONDEMAND?N=Held");
        standin::navigationByPerson() = true;
        navigateFilmList("http://w/DERORUROTVONDEMAND?N=Clicked");
        QCOMPARE(form->WM2->URL(), onDemand + "Clicked");
        QTest::qWait(2 * int(FilmPacer::Gap.count()));
        QCOMPARE(form->WM2->URL(), onDemand + "Clicked");
    }

    void programTitleFromFileName_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("title");
        QTest::newRow("plain") << "/usr/bin/ZERUD"
                               << "Zerud";
        QTest::newRow("extension") << "ZERUD.exe"
                                   << "Zerud";
        QTest::newRow("two dots") << "/opt/Zerud.bin.x"
                                  << "Zerud";
        QTest::newRow("lower") << "zerud"
                               << "zerud";
    }

    void programTitleFromFileName() {
        QFETCH(QString, path);
        QFETCH(QString, title);
        QCOMPARE(programTitle(path), title);
    }
};

QTEST_MAIN(WindowTest)
#include "test_window.moc"
