// The child that the crash-kill test kills: it repeats one modifying
// operation on a Data.mdb, alternating between two outcomes, until SIGKILL
// stops it at a random moment.
//   kelvor-crash-worker save|remote FOLDER CODE RECORD
//   kelvor-crash-worker import FOLDER CODE RECORD
//   kelvor-crash-worker restore FOLDER ARCHIVE
//   kelvor-crash-worker rekey FOLDER -
// After each completed operation it prints "committed".
#include "store/Clock.h"
#include "store/Database.h"
#include "scoring/EntryTally.h"
#include "scoring/ScoreFile.h"
#include "scoring/Tally.h"
#include "exchange/CandidateWorkbook.h"
#include "exchange/InterviewExchange.h"
#include "setup/DatabaseKey.h"
#include "links/Settings.h"
#include "links/SignedMessage.h"
#include "tools/CrashKill.h"

#include <QCoreApplication>
#include <QDir>
#include <cstdio>

using namespace kelvor;

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 4) return 2;
    const QString op = args[1];
    const QString folder = args[2];
    QString key;
    const ServerLocation server = readServerLocation(folder);
    auto db = server.isSet() ? openScoreDatabase(server)
                             : openKelvorDatabase(QDir(folder).filePath(kDatabaseFileName), folder, &key);
    const ChangeSource change{QStringLiteral("2026-12-12 09:30:00"), QStringLiteral("本机"), op};
    std::printf("ready\n");
    std::fflush(stdout);
    for (qint64 i = 0;; ++i) {
        const bool first = i % 2 == 0;
        if (op == QStringLiteral("save")) {
            TallyRequest rq;
            rq.interviewCode = args[3];
            rq.recordNumber = args[4];
            rq.marks = crash::marks(first);
            rq.itemWeights = crash::kWeights;
            rq.interviewPercent = 60;
            rq.writtenPercent = 40;
            rq.change = change;
            tallyCandidate(*db, rq);
        } else if (op == QStringLiteral("remote")) {
            EntryMarks entry{args[3], args[4], crash::groups(first)};
            tallyEntryMessage(*db, entry, newMessageId(), change.time, change);
        } else if (op == QStringLiteral("import")) {
            ImportCandidateWorkbook(*db, systemClock(), args[3], 60, 40,
                                    {crash::kWorkbookHeadings,
                                     {args[4], crash::kSubject, QStringLiteral("1"), QStringLiteral("甲"),
                                      QString::number(crash::written(first))}});
        } else if (op == QStringLiteral("restore")) {
            const QString work = QDir(folder).filePath(QStringLiteral("tmp"));
            RestoreBackup(*db, crash::kKey, args[3], QDir(work).filePath(QStringLiteral("Kelvor恢复")), work,
                          crash::kArchivePassword);
            Transaction tx(*db);
            db->exec(QStringLiteral("update 使用单位 set 使用单位=?"), {crash::kOrganisationBefore});
            tx.commit();
        } else if (op == QStringLiteral("rekey")) {
            // Back and forth between two keys, Kelvor.ini following each change.
            const QString next = key == crash::kKey ? crash::kOtherKey : crash::kKey;
            changeDatabaseKey(*db, folder, systemClock(), crash::kArchivePassword, crash::kLoginPassword, key, next);
            key = next;
        } else {
            return 2;
        }
        std::printf("committed\n");
        std::fflush(stdout);
    }
}
