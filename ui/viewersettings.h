#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>
#include <optional>

// What the viewer chose, kept across runs in the XDG config folder ("zerud/zerud.conf").
// Read once, as it is made; a change is written at the end of the event loop's pass it came
// in, with every other change of that pass, and any change not yet written as it goes.
// A file that cannot be read, or holds what the program never writes, gives the defaults and
// one warning line. Only the values read and found sound, and those kept since, are ever
// written, to a new file put in the old one's place: a damaged file is replaced by a sound
// one, never written back. A file that cannot be read or written is left as it is, with one
// warning line.
class ViewerSettings : public QObject {
    Q_OBJECT
public:
    explicit ViewerSettings(QObject *parent = nullptr);
    ~ViewerSettings() override;

    QString fileName() const { return path; }

    // The value read or kept for key, when there is one of that kind (and within bounds).
    std::optional<bool> flag(const QString &key) const;
    std::optional<int> number(const QString &key, int lowest, int highest) const;
    std::optional<QString> text(const QString &key) const;

    void keep(const QString &key, const QVariant &value);
    void writePending(); // a write due at the end of this pass, now

private:
    void read();
    // A value of the wrong kind is forgotten, so that it is never written back.
    void forgetUnsound(const QString &key) const;
    void warnOnce(const QString &why) const;
    void writeSoon();
    void writeNow();

    QString path;
    mutable QVariantMap values;
    bool writable = true;
    mutable bool warned = false;
    bool writeQueued = false;
};
