// Plain string literals make the JSON messages of these tests readable.
#undef QT_NO_CAST_FROM_ASCII

#include "entry/MarksGrid.h"
#include "entry/ScoreEntryTab.h"
#include "kelvor/MainWindow.h"
#include "links/IniFile.h"
#include "links/Settings.h"
#include "scoring/Journal.h"
#include "scoring/ScoreFile.h"
#include "ui/QrCode.h"
#include "tablet/TabletPanel.h"
#include "tablet/TabletServer.h"
#include "ui/Prompt.h"
#include "ui/WorkbenchContext.h"
#include "voxen/VoxenWindow.h"
#include "support/PeerServer.h"
#include "support/InterviewFixture.h"
#include "support/TabletPage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QJsonArray>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QJsonDocument>

using namespace kelvor;
using kelvor::test::InterviewFixture;
using kelvor::test::TabletPage;

// The scorer's side with real pages: Kelvor's score-entry tab serves the
// tablets, shows each seat's state on the judges' rows, fills sealed marks
// and journals where each mark came from.
class TestTabletEntry : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test runs init() before each test and cleanup() after it, so every test starts from its
    // own database folder, window and tablet server.
    void init();
    void cleanup();
    void sealedMarksFillTheGridAndAreJournalled();
    void theScorerTypesForASeatWithoutATablet();
    void reopeningNeedsTheScorersReason();
    void anEntryClientServesItsRoomsTablets();
    void pairingCodesReadBackFromTheirQrCodes();
    void pairingsOutlastARestartAsHashesOnly();

private:
    // Looks only below window_, so it can't be used while window_ is reset. A missing widget ends
    // the whole run through qFatal, because QVERIFY can't return from a function that has a
    // result.
    template <typename T>
    T* find(const char* name) {
        T* widget = window_->findChild<T*>(QString::fromLatin1(name));
        if (!widget) qFatal("no widget %s", name);
        return widget;
    }
    // Reads the fixture's clock when called, so it matches a journalled seal only while that clock
    // still shows the second of the seal.
    QString sealTime() const { return f_->clock.now().toString(QStringLiteral("hh:mm:ss")); }
    // Asked of window_ on each call, not kept: the restart test replaces the window, and a stored
    // pointer would dangle.
    TabletPanel* panel() { return window_->scoreEntryTab()->tabletPanel(); }
    MarksGrid* grid() { return window_->scoreEntryTab()->marksGrid(); }
    // A page paired with the seat and unlocked, shown the candidate.
    std::unique_ptr<TabletPage> judge(int seat) {
        auto page = std::make_unique<TabletPage>(panel()->server().port());
        // Null tells the caller that the page didn't open; callers check it with QVERIFY before
        // use.
        if (!page->open()) return nullptr;
        // The code comes straight from the desk, standing in for a judge who reads it off the
        // scorer's screen. The PIN sent next must equal the one init() types.
        page->say({{"t", "pair"}, {"seat", seat}, {"code", panel()->desk().seatView(seat).pairingCode}});
        page->say({{"t", "pin"}, {"pin", "2468"}});
        return page;
    }
    QJsonObject seal(TabletPage& page, const QStringList& marks) {
        // A mark names its candidate by the key the page was shown, so this waits for a
        // "candidate" message first. A subject must therefore be open before seal() is called.
        const QString key = page.waitFor("candidate").value("key").toString();
        return page.say({{"t", "mark"}, {"id", QUuid::createUuid().toString(QUuid::Id128)}, {"key", key},
                         {"marks", QJsonArray::fromStringList(marks)}, {"seal", true}});
    }

    // Order matters: the context is built on the fixture's database and clock, and the window on
    // the context. Members are destroyed in reverse order, so each goes before what it was built
    // on.
    std::unique_ptr<InterviewFixture> f_;
    std::unique_ptr<WorkbenchContext> context_;
    std::unique_ptr<MainWindow> window_;
    // Database keys of the candidates, in number order: records_[0] is the candidate shown as
    // number 1, records_[1] number 2.
    QStringList records_;
};

void TestTabletEntry::init() {
    Prompt::startScript();
    // Two items worth 40 and 60, marked by five judges. The tests rely on this shape: two marks
    // per seat, and grid rows 1 to 5.
    f_ = std::make_unique<InterviewFixture>(QVector<int>{40, 60}, 5);
    records_ = f_->candidates(QStringLiteral("综合岗"), 3);
    // A recognisable admission number, so that a test can search for it in what the tablets hear.
    f_->db->exec(QStringLiteral("update 评委考生 set 准考证号='AD20260001' where 自动编号=?"), {records_[0]});
    IniFile ini(QDir(f_->folder()).filePath(kSettingsFileName));
    // Port 0 lets the system choose a free port, so tests need no fixed one; pages must then ask
    // the server which port it got. The settings are written before the context and window exist.
    ini.setValue(QStringLiteral("Tablets"), QStringLiteral("Port"), QStringLiteral("0"));
    ini.setValue(QStringLiteral("ScoreEntry"), QStringLiteral("OutlierThreshold"), QStringLiteral("0"));
    context_ = std::make_unique<WorkbenchContext>(*f_->db, f_->clock, f_->folder(), QDir::tempPath());
    window_ = std::make_unique<MainWindow>(*context_);
    window_->LoadInterviewList();
    window_->pages()->setCurrentIndex(MainWindow::ScoreEntryPage);
    // A click toggles the box, so this relies on the tablets being off in the new folder. The
    // switch is kept in the settings, which the entry client and restart tests build on.
    find<QCheckBox>("CheckBoxTablets")->click();
    QVERIFY(panel()->isOn());
    QVERIFY(panel()->server().port() > 0);
    QTest::keyClicks(find<QLineEdit>("EditTabletPin"), "2468");
    find<QPushButton>("ButtonTabletPin")->click();
    // Choosing the subject opens its first candidate, which gives the desk its seats and the pages
    // something to show.
    find<QComboBox>("subjectChooser")->setCurrentText(QStringLiteral("综合岗"));
    QCOMPARE(panel()->desk().seats(), (QVector<int>{1, 2, 3, 4, 5}));
    Prompt::clearShown();
}

// Teardown comes before the check because a failing QCOMPARE returns at once; this way no window
// outlives its test, and prompts raised while closing are counted too. Resetting a window_ that a
// test already reset does nothing.
void TestTabletEntry::cleanup() {
    window_.reset();
    context_.reset();
    f_.reset();
    QCOMPARE(Prompt::unexpected(), QStringList());
    Prompt::stopScript();
}

void TestTabletEntry::sealedMarksFillTheGridAndAreJournalled() {
    // Holds the pages open for the whole test. Index and seat differ by one: pages[2] is seat 3.
    std::vector<std::unique_ptr<TabletPage>> pages;
    for (int seat = 1; seat <= 5; ++seat) {
        pages.push_back(judge(seat));
        QVERIFY(pages.back());
    }
    QVERIFY(panel()->seatText(3).contains(QStringLiteral("已连接")));
    // Every page is shown the scorer's candidate: subject, number and items,
    // neither name nor admission number.
    const QJsonObject shown = pages[2]->waitFor("candidate");
    // The whole message is searched as text, so the admission number would be found under whatever
    // key it was sent.
    const QByteArray heard = QJsonDocument(shown).toJson();
    QVERIFY(!heard.contains("AD20260001"));
    QCOMPARE(shown.value("subject").toString(), QStringLiteral("综合岗"));
    QCOMPARE(shown.value("number").toString(), QStringLiteral("1"));
    QCOMPARE(shown.value("items").toArray().size(), 2);

    // One list per seat, each with an empty first entry. Entry n lands in grid column n + 1: seat
    // 4's {"", "6", "7"} puts 6 in column 2 and 7 in column 3.
    const QList<QStringList> marks = {{"", "8", "9"}, {"", "7", "8"}, {"", "9", "9"}, {"", "6", "7"}, {"", "8", "8"}};
    for (int i = 0; i < 5; ++i) QCOMPARE(seal(*pages[i], marks[i]).value("state").toString(), QStringLiteral("sealed"));
    // The grid holds every seal (items in their columns) and each judge's heading shows it.
    QCOMPARE(grid()->item(3, 2)->text(), QStringLiteral("9"));
    QCOMPARE(grid()->item(4, 3)->text(), QStringLiteral("7"));
    QVERIFY(grid()->item(1, 0)->toolTip().contains(QStringLiteral("已封存")));
    QVERIFY(panel()->seatText(1).endsWith(QStringLiteral("已封存")));

    find<QPushButton>("saveButton")->click();
    // Seat 4 gave 6 and 7 out of 10 on items worth 40 and 60: 6 × 4 + 7 × 6 = 24 + 42 = 66.
    QCOMPARE(f_->db->scalar(QStringLiteral("select 面试总分 from 考官打分 where 考生序号=? and 评委序号=4"), {records_[0]})
                 .toDouble(),
             66.0);
    const JournalRow row = *lastChangeOf(*f_->db, f_->code, records_[0]);
    for (int seat = 1; seat <= 5; ++seat)
        QVERIFY2(row.change.source.contains(QStringLiteral("评委平板 第%1席 %2封存").arg(seat).arg(sealTime())),
                 qPrintable(row.change.source));
    // Every page hears that the candidate was saved, then the next candidate.
    QCOMPARE(pages[0]->waitFor("saved").value("key").toString(), shown.value("key").toString());
    // The next candidate arrives in a message of its own after "saved", so the newest message is
    // polled for up to 3 seconds.
    QVERIFY(QTest::qWaitFor([&] { return pages[0]->heard.last().value("number").toString() == QStringLiteral("2"); }, 3000));
}

void TestTabletEntry::theScorerTypesForASeatWithoutATablet() {
    auto one = judge(1);
    QVERIFY(one);
    seal(*one, {"", "8", "9"});
    QVERIFY(grid()->item(2, 0)->toolTip().contains(QStringLiteral("没有平板")));
    // The paper fallback: the scorer types the other judges, and changes the first judge's row too.
    for (int r = 2; r <= 5; ++r) {
        grid()->item(r, 2)->setText("8");
        grid()->item(r, 3)->setText("8");
    }
    // Seat 1 had sealed 9 here. Since no other seat has a tablet, this one change must leave the
    // save's source without a mention of any tablet.
    grid()->item(1, 3)->setText("8.5");
    find<QPushButton>("saveButton")->click();
    const JournalRow row = *lastChangeOf(*f_->db, f_->code, records_[0]);
    // A row the scorer changed is no longer the tablet's.
    QVERIFY2(!row.change.source.contains(QStringLiteral("评委平板")), qPrintable(row.change.source));
}

void TestTabletEntry::reopeningNeedsTheScorersReason() {
    auto one = judge(1);
    QVERIFY(one);
    // Kept for the second seal below: reopening stays with the same candidate, so the key still
    // holds.
    const QString key = one->waitFor("candidate").value("key").toString();
    seal(*one, {"", "8", "9"});
    one->say({{"t", "reopen"}});
    QVERIFY(panel()->seatText(1).contains(QStringLiteral("申请重开")));
    // Picks the seat to reopen. This table counts seats from row 0, while in the marks grid seat 1
    // is row 1.
    find<QTableWidget>("TableTabletSeats")->setCurrentCell(0, 0);
    // The answer must be in place before the button is clicked, since the click brings up the
    // dialog. The reason typed here is looked for in the journal at the end.
    Prompt::answerDialog([](QDialog* dialog) {
        dialog->findChild<QLineEdit*>(QStringLiteral("ReopenReason"))->setText(QStringLiteral("评委按错了键"));
        dialog->accept();
    });
    // Marks where the new messages begin. Without it, waitFor() could return the "candidate"
    // message from before the seal, which is still in the list.
    const qsizetype heardBefore = one->heard.size();
    find<QPushButton>("ButtonTabletReopen")->click();
    QCOMPARE(one->waitFor("candidate", heardBefore).value("state").toString(), QStringLiteral("entered"));
    // A second seal under an id of its own; the first item goes from 8 to 9, which the grid must
    // then show.
    QCOMPARE(one->say({{"t", "mark"}, {"id", "re1"}, {"key", key}, {"marks", QJsonArray{"", "9", "9"}}, {"seal", true}})
                 .value("state")
                 .toString(),
             QStringLiteral("sealed"));
    QCOMPARE(grid()->item(1, 2)->text(), QStringLiteral("9"));
    for (int r = 2; r <= 5; ++r) {
        grid()->item(r, 2)->setText("8");
        grid()->item(r, 3)->setText("8");
    }
    find<QPushButton>("saveButton")->click();
    const JournalRow row = *lastChangeOf(*f_->db, f_->code, records_[0]);
    QVERIFY2(row.change.source.contains(QStringLiteral("第1席 %1封存（重开1次：评委按错了键）").arg(sealTime())),
             qPrintable(row.change.source));
}

// A further room's entry client serves its own tablets through the same
// link to its grid, and journals the seats in its save.
void TestTabletEntry::anEntryClientServesItsRoomsTablets() {
    window_.reset();  // this room is the entry client's alone
    VoxenWindow::Settings settings{f_->folder(), test::closedPort(), test::closedPort(), 2, 1000, 50, 50};
    VoxenWindow voxen(f_->reopen(), f_->clock, settings);
    voxen.show();
    voxen.start();
    TabletPanel* tablets = voxen.tabletPanel();
    // init() ticked the box in the main window, and both windows use the same folder.
    QVERIFY(tablets->isOn());  // switched on in this room's settings
    tablets->desk().setPin(QStringLiteral("2468"));
    // The choosers are set from interview to subject to candidate, as each choice decides what the
    // next one offers.
    voxen.findChild<QComboBox*>(QStringLiteral("interviewChooser"))->setCurrentIndex(1);
    voxen.findChild<QComboBox*>(QStringLiteral("subjectChooser"))->setCurrentText(QStringLiteral("综合岗"));
    voxen.findChild<QComboBox*>(QStringLiteral("candidateChooser"))->setCurrentText(QStringLiteral("2"));
    // judge() can't be used here: it pairs with the main window's panel, and that window is gone.
    TabletPage page(tablets->server().port());
    QVERIFY(page.open());
    page.say({{"t", "pair"}, {"seat", 2}, {"code", tablets->desk().seatView(2).pairingCode}});
    page.say({{"t", "pin"}, {"pin", "2468"}});
    QCOMPARE(page.waitFor("candidate").value("number").toString(), QStringLiteral("2"));
    QCOMPARE(seal(page, {"", "7", "8"}).value("state").toString(), QStringLiteral("sealed"));
    auto* grid = voxen.findChild<MarksGrid*>(QStringLiteral("marksGrid"));
    QCOMPARE(grid->item(2, 3)->text(), QStringLiteral("8"));
    // Every row but 2, which the tablet has filled.
    for (int r : {1, 3, 4, 5}) {
        grid->item(r, 2)->setText("8");
        grid->item(r, 3)->setText("8");
    }
    voxen.findChild<QPushButton*>(QStringLiteral("saveButton"))->click();
    const JournalRow row = *lastChangeOf(*f_->db, f_->code, records_[1]);
    QVERIFY2(row.change.source.contains(QStringLiteral("评委平板 第2席")), qPrintable(row.change.source));
    QVERIFY(page.waitFor("saved").contains("key"));
}

// The QR codes of the pairing dialog, read back by a real QR reader (zbar),
// give the page's address with the seat and its code.
void TestTabletEntry::pairingCodesReadBackFromTheirQrCodes() {
    if (QStandardPaths::findExecutable(QStringLiteral("zbarimg")).isEmpty()) QSKIP("zbarimg (zbar-tools) is not installed");
    // The seat and code follow a "#", a part of the address that browsers don't send in the page
    // request. arg() applies to the literal alone, so a percent sign in the page address would be
    // left as it is.
    const QString link = panel()->pageAddress() + QStringLiteral("#seat=3&code=%1").arg(panel()->desk().seatView(3).pairingCode);
    QTemporaryDir dir;
    const QString png = dir.filePath(QStringLiteral("seat3.png"));
    QVERIFY(qrCodeImage(link, 5).save(png));
    QProcess zbar;
    // With --raw, zbarimg prints the bare text without its symbol type prefix; the line end it
    // adds is trimmed before comparing.
    zbar.start(QStringLiteral("zbarimg"), {QStringLiteral("--quiet"), QStringLiteral("--raw"), png});
    QVERIFY(zbar.waitForFinished(30000));
    QCOMPARE(QString::fromUtf8(zbar.readAllStandardOutput()).trimmed(), link);
    QVERIFY(qrCodeImage(QString(5000, QLatin1Char('x')), 5).isNull());  // too long for any code: no image
}

void TestTabletEntry::pairingsOutlastARestartAsHashesOnly() {
    // Pairs by hand instead of through judge(), which drops the reply that carries the token.
    auto page = std::make_unique<TabletPage>(panel()->server().port());
    QVERIFY(page->open());
    const QString token =
        page->say({{"t", "pair"}, {"seat", 2}, {"code", panel()->desk().seatView(2).pairingCode}}).value("token").toString();
    QCOMPARE(token.size(), 32);
    QFile ini(QDir(f_->folder()).filePath(kSettingsFileName));
    QVERIFY(ini.open(QIODevice::ReadOnly));
    const QByteArray settings = ini.readAll();
    QVERIFY(!settings.contains(token.toLatin1()));  // never the token itself
    // 64 hex digits are the length of a 256-bit hash, twice that of the 32-character token.
    QVERIFY(QRegularExpression(QStringLiteral("Seat2=[0-9a-f]{64}")).match(QString::fromLatin1(settings)).hasMatch());

    // Kelvor restarts: before the scorer opens any candidate, the tablet
    // resumes with its token, without pairing again, and the seats it did
    // not take still pair.
    window_.reset();
    // The old window is reset first, because a plain assignment would build the new one, with its
    // tablet server, while the old one still ran.
    window_ = std::make_unique<MainWindow>(*context_);
    window_->LoadInterviewList();
    window_->pages()->setCurrentIndex(MainWindow::ScoreEntryPage);
    QVERIFY(panel()->isOn());
    // The port is asked for again, as the restarted server may have been given another.
    TabletPage again(panel()->server().port());
    QVERIFY(again.open());
    QCOMPARE(again.say({{"t", "resume"}, {"token", token}}).value("seat").toInt(), 2);
    QVERIFY(panel()->seatText(2).contains(QStringLiteral("已连接")));
    TabletPage other(panel()->server().port());
    QVERIFY(other.open());
    QCOMPARE(other.say({{"t", "pair"}, {"seat", 1}, {"code", panel()->desk().seatView(1).pairingCode}})
                 .value("t").toString(),
             QStringLiteral("paired"));
    // Opening the candidate keeps both pairings.
    find<QComboBox>("subjectChooser")->setCurrentText(QStringLiteral("综合岗"));
    QVERIFY(panel()->desk().seatView(1).paired && panel()->desk().seatView(2).paired);
    // The resumed connection itself must survive opening the candidate, not just the pairing on
    // the desk.
    QCOMPARE(again.socket.state(), QAbstractSocket::ConnectedState);
}

// Supplies main() with the application object that widgets need. The moc file is included below
// because the Q_OBJECT class is declared in this source file, not in a header.
QTEST_MAIN(TestTabletEntry)
#include "tst_tablet_entry.moc"
