#pragma once

#include <QDialog>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace player {
class SongHistory;
}

// The songs a channel played, newest first: searchable, a line copied to the clipboard with
// a double click, Enter or Copy, a star to find a song again. It follows the history as new
// songs come.
class SongHistoryDialog : public QDialog {
    Q_OBJECT
public:
    SongHistoryDialog(player::SongHistory &history, const QString &channel,
                      const QString &channelName, QWidget *parent = nullptr);

    QString channel() const { return address; }

private:
    void buildUi(const QString &channelName);
    void fill();
    bool isShown(const QString &title, bool starred) const;
    void copyCurrent();
    void toggleStar();
    void onItemChanged(QTreeWidgetItem *item, int column);
    void updateButtons();

    player::SongHistory &history;
    QString address;
    QLabel *problem = nullptr;
    QLineEdit *search = nullptr;
    QCheckBox *starredOnly = nullptr;
    QTreeWidget *list = nullptr;
    QPushButton *copyButton = nullptr;
    QPushButton *starButton = nullptr;
    QLabel *said = nullptr;
    bool filling = false;
};
