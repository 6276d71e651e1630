// The song history's list on the offscreen platform: newest first, found by search and by
// star, a line copied, a star kept, new songs shown as they come, all of it named for
// assistive technology.

#include "player/core/songhistory.h"
#include "player/widget/songhistorydialog.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>
#include <memory>

using namespace player;

namespace {
const QString radio = QStringLiteral("http://streams.test/RADIO");
const QDateTime someTime = QDateTime(QDate(2027, 1, 4), QTime(21, 30));

// Column 2 holds the title. Every top-level item is counted, hidden or not, so a search has to
// take lines out of the tree, not merely hide them.
QStringList shownTitles(const QTreeWidget &list) {
    QStringList titles;
    for (int i = 0; i < list.topLevelItemCount(); ++i)
        titles << list.topLevelItem(i)->text(2);
    return titles;
}

// Compares the whole text as shown now, so "Star" finds the star button only while the current
// line is unstarred; later it reads "Remove star". Returns null when nothing matches, which
// callers have to check.
QPushButton *button(const QWidget &dialog, const QString &text) {
    for (QPushButton *b : dialog.findChildren<QPushButton *>())
        if (b->text() == text)
            return b;
    return nullptr;
}
} // namespace

class SongHistoryDialogTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void listsNewestFirstAndFinds_data();
    void listsNewestFirstAndFinds();
    void copiesAndStarsTheCurrentLine();
    void followsNewSongs();
    void isNamedForAssistiveTechnology();

private:
    // Each of these three uses the one before it, so they are destroyed from the last to the
    // first.
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<SongHistory> history;
    std::unique_ptr<SongHistoryDialog> dialog;
    // Owned by the dialog and found anew for each test; it must not be used once the dialog is
    // gone.
    QTreeWidget *list = nullptr;
};

void SongHistoryDialogTest::init() {
    dir = std::make_unique<QTemporaryDir>();
    history = std::make_unique<SongHistory>(dir->path());
    history->add(radio, QStringLiteral("ZED RADIO"), QStringLiteral("Alpha — First"), someTime);
    history->add(radio, {}, QStringLiteral("Beta — Second"), someTime.addSecs(180));
    history->add(radio, {}, QStringLiteral("Gamma — Third"), someTime.addSecs(360));
    // A song of another channel, which must not show up in any of the lists below.
    history->add(QStringLiteral("http://streams.test/OTHER"), {}, QStringLiteral("Elsewhere"),
                 someTime);
    // The history counts from the oldest and the list from the newest: Beta is 1 in both, but
    // Alpha is 0 here and 2 in the list, and Gamma the other way round.
    history->setStarred(radio, history->songs(radio)[1], true);
    dialog = std::make_unique<SongHistoryDialog>(*history, radio, QStringLiteral("ZED RADIO"));
    dialog->show();
    // The keys and focus used later need a window that is really shown. If a check fails in here,
    // Qt Test does not run the test itself.
    QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
    list = dialog->findChild<QTreeWidget *>();
    QVERIFY(list);
}

void SongHistoryDialogTest::cleanup() {
    dialog.reset();
    history.reset();
    dir.reset();
}

void SongHistoryDialogTest::listsNewestFirstAndFinds_data() {
    QTest::addColumn<QString>("search");
    QTest::addColumn<bool>("starredOnly");
    QTest::addColumn<QStringList>("shown");
    QTest::newRow("all") << "" << false
                         << QStringList{"Gamma — Third", "Beta — Second", "Alpha — First"};
    QTest::newRow("a word, any case") << "bETA" << false << QStringList{"Beta — Second"};
    QTest::newRow("every word") << "alpha first" << false << QStringList{"Alpha — First"};
    // Each word occurs in the list, but not both in one title, so nothing is found.
    QTest::newRow("words of two songs") << "alpha second" << false << QStringList{};
    QTest::newRow("starred") << "" << true << QStringList{"Beta — Second"};
    // The two filters narrow each other: Gamma matches the search but has no star.
    QTest::newRow("starred and searched") << "gamma" << true << QStringList{};
}

void SongHistoryDialogTest::listsNewestFirstAndFinds() {
    QFETCH(QString, search);
    QFETCH(bool, starredOnly);
    QFETCH(QStringList, shown);
    // Takes the first child of its type. A second line edit or check box in the dialog would call
    // for a lookup by name.
    dialog->findChild<QLineEdit *>()->setText(search);
    dialog->findChild<QCheckBox *>()->setChecked(starredOnly);
    QCOMPARE(shownTitles(*list), shown);
}

void SongHistoryDialogTest::copiesAndStarsTheCurrentLine() {
    list->setFocus();
    list->setCurrentItem(list->topLevelItem(2)); // Alpha
    QTest::keyClick(list, Qt::Key_Return);
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("Alpha — First"));
    list->setCurrentItem(list->topLevelItem(0)); // Gamma
    // Uses the platform's own shortcut for copying, on another line than before, so that the
    // clipboard cannot still hold the right text from the Return key.
    QTest::keySequence(list, QKeySequence::Copy);
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("Gamma — Third"));

    // Looked up while Gamma, which has no star, is current. The pointer is kept because the
    // button's text changes with the click.
    QPushButton *star = button(*dialog, QStringLiteral("Star"));
    QVERIFY(star);
    star->click();
    QVERIFY(history->songs(radio)[2].starred);
    // Starring a line must not move the selection, or the next press would change another song.
    QCOMPARE(list->currentItem()->text(2), QStringLiteral("Gamma — Third"));
    QCOMPARE(star->text(), QStringLiteral("Remove star"));
    // The star's own box, as a click or Space sets it.
    list->topLevelItem(1)->setCheckState(0, Qt::Unchecked); // Beta
    QVERIFY(!history->songs(radio)[1].starred);
    // Kept across runs.
    history.reset();
    SongHistory again(dir->path());
    QCOMPARE(again.songs(radio)[2].starred, true);
    QCOMPARE(again.songs(radio)[1].starred, false);
    dialog.reset(); // it refers to the history gone
}

void SongHistoryDialogTest::followsNewSongs() {
    list->setCurrentItem(list->topLevelItem(1)); // Beta
    history->add(radio, {}, QStringLiteral("Delta — Fourth"), someTime.addSecs(540));
    // Tried repeatedly, so the list may refresh itself through the event loop and not within
    // add().
    QTRY_COMPARE(shownTitles(*list).first(), QStringLiteral("Delta — Fourth"));
    // The selection belongs to the song, not to the row: Delta pushes Beta from row 1 to row 2.
    QCOMPARE(list->currentItem()->text(2), QStringLiteral("Beta — Second"));
    history->add(QStringLiteral("http://streams.test/OTHER"), {}, QStringLiteral("Not here"));
    // Something that must not happen can only be waited for: this gives a wrong line time to
    // appear. Four are right, the three from init() and Delta.
    QTest::qWait(50);
    QCOMPARE(shownTitles(*list).size(), 4);
}

void SongHistoryDialogTest::isNamedForAssistiveTechnology() {
    QAccessibleInterface *search =
        QAccessible::queryAccessibleInterface(dialog->findChild<QLineEdit *>());
    QCOMPARE(search->text(QAccessible::Name), QStringLiteral("Search songs"));
    QAccessibleInterface *table = QAccessible::queryAccessibleInterface(list);
    QVERIFY(table->text(QAccessible::Name).contains(QLatin1String("newest first")));
    QAccessibleTableInterface *cells = table->tableInterface();
    QVERIFY(cells);
    // Row 1 is Beta, the starred one, and row 0 Gamma. Column 0 holds only a check box, so without
    // a name of its own a screen reader would have nothing to say for it.
    QCOMPARE(cells->cellAt(1, 0)->text(QAccessible::Name), QStringLiteral("Starred"));
    QCOMPARE(cells->cellAt(0, 0)->text(QAccessible::Name), QStringLiteral("Not starred"));
    QCOMPARE(cells->cellAt(0, 2)->text(QAccessible::Name), QStringLiteral("Gamma — Third"));
    for (const QString &name : {QStringLiteral("Copy"), QStringLiteral("Star")}) {
        QPushButton *b = button(*dialog, name);
        QVERIFY(b);
        QAccessibleInterface *pressable = QAccessible::queryAccessibleInterface(b);
        // A name alone is not enough: assistive technology also has to be able to press the
        // button.
        QVERIFY(pressable->actionInterface()->actionNames().contains(
            QAccessibleActionInterface::pressAction()));
    }
}

// Widgets and the clipboard need a full QApplication, which the variant without a display does not
// create.
QTEST_MAIN(SongHistoryDialogTest)
#include "tst_songhistorydialog.moc"
