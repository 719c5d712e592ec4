// A Kelvor score-entry room for the judges' page tests and bench: makes a
// score file with one structured interview (SEATS judges, one subject of
// CANDIDATES), opens Kelvor's real window offscreen on its score-entry tab
// with the tablets switched on (a free port, PIN 2468) and the subject
// chosen, and is driven by lines on standard input:
//   grid   prints "GRID " and the grid's judge rows with their states as JSON
//   save   saves the candidate as the scorer's button does; prints "SAVED " and the journal's source
//   stats  prints "STATS " and the number of marks the tablets' desk applied
//   quit
// It prints "PORT p", a "CODE seat code" line per seat, then "READY"; and
// "FILLED seat ns" (the monotonic clock) each time a sealed mark fills a
// judge's row. An optional fourth argument sets the messages a page may send
// each second (the soak of the bench sends faster than a judge types).
#include "kelvor/MainWindow.h"
#include "entry/MarksGrid.h"
#include "entry/ScoreEntryTab.h"
#include "links/IniFile.h"
#include "links/Settings.h"
#include "scoring/Journal.h"
#include "scoring/ScoreFile.h"
#include "store/Clock.h"
#include "store/Database.h"
#include "tablet/TabletPanel.h"
#include "tablet/TabletServer.h"
#include "tools/DemoData.h"
#include "ui/Prompt.h"
#include "ui/WorkbenchContext.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>
#include <QSet>
#include <QSocketNotifier>
#include <QTextStream>

#include <chrono>
#include <cstdio>
#include <unistd.h>

using namespace kelvor;

namespace {

const QString kKey = QStringLiteral("tablet-host-key");

void say(const QString& line) {
    std::fputs(line.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 4) {
        std::fputs("usage: kelvor-tablet-host FOLDER SEATS CANDIDATES\n", stderr);
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    const int seats = QString::fromLatin1(argv[2]).toInt();
    const int candidates = QString::fromLatin1(argv[3]).toInt();
    QDir().mkpath(folder);
    const QString path = QDir(folder).filePath(QStringLiteral("Data.mdb"));
    QFile::remove(path);
    const SystemClock clock;
    createScoreDatabase(path, kKey, QStringLiteral("测试单位"), QStringLiteral("admin"));
    std::unique_ptr<Database> db = openScoreDatabase(path, kKey);
    const QString code = demo::addInterview(*db, clock.now(), QStringLiteral("结构化面试"), 60, 40,
                                            {{QStringLiteral("综合分析"), 30}, {QStringLiteral("应变能力"), 30},
                                             {QStringLiteral("语言表达"), 40}});
    demo::addJudges(*db, clock, code, seats);
    for (const QString& r : demo::addCandidates(*db, clock, code, QStringLiteral("综合岗"), candidates))
        demo::addJudgeRows(*db, code, r);

    IniFile ini(QDir(folder).filePath(kSettingsFileName));
    ini.setValue(QStringLiteral("Tablets"), QStringLiteral("Port"), QStringLiteral("0"));
    ini.setValue(QStringLiteral("ScoreEntry"), QStringLiteral("OutlierThreshold"), QStringLiteral("0"));
    Prompt::startScript();  // no box ever waits for a hand here

    WorkbenchContext context(*db, clock, folder + QLatin1Char('/'), QDir::tempPath() + QLatin1Char('/'));
    MainWindow window(context);
    window.show();
    window.LoadInterviewList();
    window.pages()->setCurrentIndex(MainWindow::ScoreEntryPage);
    TabletPanel* panel = window.scoreEntryTab()->tabletPanel();
    window.findChild<QCheckBox*>(QStringLiteral("CheckBoxTablets"))->click();
    window.findChild<QLineEdit*>(QStringLiteral("EditTabletPin"))->setText(QStringLiteral("2468"));
    window.findChild<QPushButton*>(QStringLiteral("ButtonTabletPin"))->click();
    window.findChild<QComboBox*>(QStringLiteral("subjectChooser"))->setCurrentText(QStringLiteral("综合岗"));
    say(QStringLiteral("PORT %1").arg(panel->server().port()));
    for (int seat : panel->desk().seats())
        say(QStringLiteral("CODE %1 %2").arg(seat).arg(panel->desk().seatView(seat).pairingCode));
    say(QStringLiteral("READY"));

    if (argc > 4) panel->desk().setMessagesPerSecond(QString::fromLatin1(argv[4]).toInt());
    // Connected after the grid's own link, so the row is filled when this runs.
    QSet<QString> filled;  // key and seat: each seal is told once
    QObject::connect(&panel->desk(), &TabletDesk::seatChanged, [&](int seat) {
        const QString which = panel->desk().candidate().key + QString::number(seat);
        if (panel->desk().seatView(seat).mark.state == SeatMarkState::Sealed && !filled.contains(which) &&
            (filled.insert(which), true))
            say(QStringLiteral("FILLED %1 %2").arg(seat).arg(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                                                  std::chrono::steady_clock::now().time_since_epoch())
                                                                  .count()));
    });
    MarksGrid* grid = window.scoreEntryTab()->marksGrid();
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[256];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            app.quit();
            return;
        }
        for (const QString& command : QString::fromUtf8(buffer, int(n)).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            if (command == QStringLiteral("grid")) {
                QJsonArray rows;
                const QVector<QStringList> matrix = grid->markMatrix();
                for (int r = 0; r < matrix.size(); ++r)
                    rows.append(QJsonObject{{QStringLiteral("marks"), QJsonArray::fromStringList(matrix[r])},
                                            {QStringLiteral("state"), grid->item(r + 1, 0)->toolTip()}});
                say(QStringLiteral("GRID ") + QString::fromUtf8(QJsonDocument(rows).toJson(QJsonDocument::Compact)));
            } else if (command == QStringLiteral("save")) {
                const QString record = window.scoreEntryTab()->currentRecord();
                window.findChild<QPushButton*>(QStringLiteral("saveButton"))->click();
                const auto row = lastChangeOf(*db, code, record);
                say(QStringLiteral("SAVED ") + (row ? row->change.source : QString()));
            } else if (command == QStringLiteral("stats")) {
                say(QStringLiteral("STATS %1").arg(panel->desk().appliedSubmissions()));
            } else if (command == QStringLiteral("quit")) {
                app.quit();
            }
        }
    });
    return app.exec();
}
