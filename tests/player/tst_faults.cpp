// The fault table against the real player and the real engine: every way a server can fail or
// turn hostile, with what the user must see in the end and how many requests it may cost.
#include "faulttable.h"

#include <QApplication>
#include <QtTest>
#include <clocale>
#include <memory>

class FaultTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void faultEndsAsTheUserExpects_data();
    void faultEndsAsTheUserExpects();

private:
    std::unique_ptr<FaultServer> faults;
    std::unique_ptr<MediaPlayer> player;
};

void FaultTest::initTestCase() {
    if (!faults)
        faults = std::make_unique<FaultServer>();
}

void FaultTest::init() {
    player = std::make_unique<MediaPlayer>();
    player->resize(480, 320);
    player->show();
    QVERIFY(QTest::qWaitForWindowExposed(player.get()));
}

void FaultTest::cleanup() {
    player.reset();
}

void FaultTest::faultEndsAsTheUserExpects_data() {
    // Listing the rows (-datatags, which the test command deals out to shards) comes before
    // initTestCase, if that runs at all.
    initTestCase();
    QTest::addColumn<int>("row");
    const QList<Fault> rows = faults->faults();
    for (int i = 0; i < rows.size(); ++i)
        QTest::newRow(rows[i].name) << i;
}

void FaultTest::faultEndsAsTheUserExpects() {
    QFETCH(int, row);
    const Fault fault = faults->faults().at(row);
    const FaultResult result = faults->run(*player, fault);
    QVERIFY2(result.unplayable.isEmpty(), qPrintable(result.unplayable));
    const QByteArray story = result.shown.join(" | ").toUtf8();
    QCOMPARE(result.state, fault.end);
    QVERIFY2(fault.saysAsExpected(result.text), story.constData());
    QCOMPARE(result.untouchedRequests, 0);
    if (fault.resumes)
        QVERIFY(result.resumedWithRange);
    QVERIFY2(result.requests <= fault.requests,
             qPrintable(QStringLiteral("%1 requests (%2): %3")
                            .arg(result.requests)
                            .arg(result.requested.join(' '), story)));
}

int main(int argc, char **argv) {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C"); // libmpv needs it, and QApplication has just changed it
    FaultTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_faults.moc"
