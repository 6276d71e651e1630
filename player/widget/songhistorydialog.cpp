/*
 * Lists one channel's songs, narrowed by search words and a starred-only box, and lets the user
 * copy a title or change a star. fill() rebuilds all rows from the history whenever a filter or
 * the channel's songs change. A star changed by check mark or by button takes one path, through
 * the item's change signal to onItemChanged(), which writes it to the history. The filling flag
 * keeps the rows that fill() makes from being taken for such changes.
 */
#include "songhistorydialog.h"

#include "player/core/medianame.h"
#include "player/core/songhistory.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QShortcut>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {
enum Column { StarColumn, TimeColumn, TitleColumn };
// The exact values behind a row's shown text: AtRole holds the song's time in TimeColumn,
// TitleRole its unaltered title in TitleColumn. Copying and starring read these, as the shown time
// is shortened and the shown title has been through shownSafely().
constexpr int AtRole = Qt::UserRole;
constexpr int TitleRole = Qt::UserRole + 1;

// Words for assistive technology in place of the check mark; they have to be set again whenever
// the mark changes.
QString starText(bool starred) {
    return starred ? SongHistoryDialog::tr("Starred") : SongHistoryDialog::tr("Not starred");
}
} // namespace

SongHistoryDialog::SongHistoryDialog(player::SongHistory &history, const QString &channel,
                                     const QString &channelName, QWidget *parent)
    : QDialog(parent), history(history), address(channel) {
    // The widgets come first: fill() reads both filters and writes to the list and the buttons.
    buildUi(channelName);
    fill();
    // Later, never within a change of one of the list's own items (a star set), which
    // filling anew would delete under it.
    connect(
        &history, &player::SongHistory::songsChanged, this,
        [this](const QString &changed) {
            if (changed == address)
                fill();
        },
        Qt::QueuedConnection);
}

void SongHistoryDialog::buildUi(const QString &channelName) {
    const QString name = player::shownSafely(channelName);
    setWindowTitle(tr("Song history: %1").arg(name));
    setAccessibleName(windowTitle());
    auto *column = new QVBoxLayout(this);
    problem = new QLabel(this);
    problem->setWordWrap(true);
    problem->setText(history.takeProblem());
    problem->setVisible(!problem->text().isEmpty());
    column->addWidget(problem);

    auto *filters = new QHBoxLayout;
    search = new QLineEdit(this);
    search->setPlaceholderText(tr("Search"));
    search->setAccessibleName(tr("Search songs"));
    search->setClearButtonEnabled(true);
    starredOnly = new QCheckBox(tr("Starred only"), this);
    filters->addWidget(search, 1);
    filters->addWidget(starredOnly);
    column->addLayout(filters);

    list = new QTreeWidget(this);
    list->setAccessibleName(tr("Songs played on %1, newest first").arg(name));
    list->setHeaderLabels({tr("Star"), tr("Time"), tr("Title")});
    list->setRootIsDecorated(false);
    list->setUniformRowHeights(true);
    list->setAllColumnsShowFocus(true);
    list->header()->setStretchLastSection(true);
    column->addWidget(list, 1);

    said = new QLabel(this);
    said->setAccessibleName(tr("Message"));
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    copyButton = buttons->addButton(tr("Copy"), QDialogButtonBox::ActionRole);
    starButton = buttons->addButton(tr("Star"), QDialogButtonBox::ActionRole);
    auto *bottom = new QHBoxLayout;
    bottom->addWidget(said, 1);
    bottom->addWidget(buttons);
    column->addLayout(bottom);
    resize(560, 420);

    connect(search, &QLineEdit::textChanged, this, &SongHistoryDialog::fill);
    connect(starredOnly, &QCheckBox::toggled, this, &SongHistoryDialog::fill);
    connect(list, &QTreeWidget::itemActivated, this, &SongHistoryDialog::copyCurrent);
    connect(list, &QTreeWidget::itemChanged, this, &SongHistoryDialog::onItemChanged);
    connect(list, &QTreeWidget::currentItemChanged, this, &SongHistoryDialog::updateButtons);
    connect(copyButton, &QPushButton::clicked, this, &SongHistoryDialog::copyCurrent);
    connect(starButton, &QPushButton::clicked, this, &SongHistoryDialog::toggleStar);
    // Close has the reject role, so its click arrives as rejected.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto *copyKey = new QShortcut(QKeySequence::Copy, list);
    // The copy key works only while the list itself has the focus; in the search field it still
    // copies the text selected there.
    copyKey->setContext(Qt::WidgetShortcut);
    connect(copyKey, &QShortcut::activated, this, &SongHistoryDialog::copyCurrent);
}

// Every search word must occur somewhere in the title, in any order and any case: "vid zed" finds
// "ZED Video", while "zed radio" does not. An empty search lets every title through.
bool SongHistoryDialog::isShown(const QString &title, bool starred) const {
    if (starredOnly->isChecked() && !starred)
        return false;
    const QStringList words = search->text().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (const QString &word : words)
        if (!title.contains(word, Qt::CaseInsensitive))
            return false;
    return true;
}

// Newest first; the line that was current stays current as songs come and go.
void SongHistoryDialog::fill() {
    const QTreeWidgetItem *current = list->currentItem();
    // The time is copied out now, since clear() deletes the item that current points to.
    const QVariant currentAt = current ? current->data(TimeColumn, AtRole) : QVariant();
    // Rows are already in the list while their check marks are set, so each one signals a change.
    // Without the flag, onItemChanged() would write every star back to the history during the
    // rebuild.
    filling = true;
    list->clear();
    const QList<player::Song> songs = history.songs(address);
    const QLocale locale;
    // Items are appended to the list, so walking the songs from the back puts the last one at the
    // top.
    for (auto song = songs.crbegin(); song != songs.crend(); ++song) {
        if (!isShown(song->title, song->starred))
            continue;
        auto *item = new QTreeWidgetItem(list);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(StarColumn, song->starred ? Qt::Checked : Qt::Unchecked);
        item->setData(StarColumn, Qt::AccessibleTextRole, starText(song->starred));
        item->setText(TimeColumn, locale.toString(song->at, QLocale::ShortFormat));
        item->setData(TimeColumn, AtRole, song->at);
        item->setText(TitleColumn, player::shownSafely(song->title));
        item->setData(TitleColumn, TitleRole, song->title);
        // A row is recognised by its song's time alone. If two shown songs share that time, the
        // lower row ends up current, as it is set last.
        if (currentAt.isValid() && song->at == currentAt.toDateTime())
            list->setCurrentItem(item);
    }
    filling = false;
    // The song that was current may be gone or filtered out; the top row then takes its place, so
    // that Copy and Star have a row to work on.
    if (!list->currentItem() && list->topLevelItemCount())
        list->setCurrentItem(list->topLevelItem(0));
    list->resizeColumnToContents(StarColumn);
    list->resizeColumnToContents(TimeColumn);
    // When the first fill finds no songs, no row becomes current and no signal comes to disable
    // the buttons, so they are set here.
    updateButtons();
}

void SongHistoryDialog::copyCurrent() {
    const QTreeWidgetItem *item = list->currentItem();
    if (!item)
        return;
    // The clipboard gets the title as the history holds it; only the message shows the
    // shownSafely() form.
    const QString title = item->data(TitleColumn, TitleRole).toString();
    QApplication::clipboard()->setText(title);
    said->setText(tr("Copied: %1").arg(player::shownSafely(title)));
}

// Only flips the mark. The change signal that follows does the storing and updates the button, as
// for a click on the mark itself.
void SongHistoryDialog::toggleStar() {
    if (QTreeWidgetItem *item = list->currentItem())
        item->setCheckState(StarColumn, item->checkState(StarColumn) == Qt::Checked ? Qt::Unchecked
                                                                                    : Qt::Checked);
}

void SongHistoryDialog::onItemChanged(QTreeWidgetItem *item, int column) {
    if (filling || column != StarColumn)
        return;
    const bool starred = item->checkState(StarColumn) == Qt::Checked;
    // The song is described as it was before the change, hence the negated star: when a star has
    // just been set, the song carries false and setStarred() is given true.
    const player::Song song{item->data(TimeColumn, AtRole).toDateTime(),
                            item->data(TitleColumn, TitleRole).toString(), !starred};
    // A new text is itself a change in this column, so this method is entered once more from here.
    // The text is equal by then and signals nothing, which ends the nesting.
    item->setData(StarColumn, Qt::AccessibleTextRole, starText(starred));
    history.setStarred(address, song, starred);
    updateButtons();
}

// Runs when the current row or its star changes and after each fill. The star button names what a
// press will do, not the present state; with no current row both buttons are disabled and it reads
// "Star".
void SongHistoryDialog::updateButtons() {
    const QTreeWidgetItem *item = list->currentItem();
    copyButton->setEnabled(item);
    starButton->setEnabled(item);
    const bool starred = item && item->checkState(StarColumn) == Qt::Checked;
    starButton->setText(starred ? tr("Remove star") : tr("Star"));
}
