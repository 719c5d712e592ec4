// One room of the shared-database bench: opens the database (a Data.mdb, or
// the server a program folder's Kelvor.ini names), says "ready", waits for a
// line on its input, then saves random marks of random candidates of the
// subject one after another and prints, per save, its time in microseconds,
// the moment it was committed (microseconds since the epoch) and the
// candidate ("-" for a save that failed, with the reason on its error output).
//   kelvor-save-worker file <Data.mdb> <key> <面试代号> <saves> <seed>
//   kelvor-save-worker server <目录> - <面试代号> <saves> <seed>
#include "store/Database.h"
#include "scoring/ScoreFile.h"
#include "scoring/Tally.h"
#include "links/Settings.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>

using namespace kelvor;

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 7) {
        std::fprintf(stderr, "用法：kelvor-save-worker file|server <位置> <密钥> <面试代号> <次数> <种子>\n");
        return 2;
    }
    try {
        auto db = args[1] == u"server" ? openScoreDatabase(readServerLocation(args[2])) : openScoreDatabase(args[2], args[3]);
        const QString code = args[4];
        const int saves = args[5].toInt();
        QRandomGenerator random(args[6].toUInt());
        QStringList records;
        Statement roster = db->prepare(QStringLiteral("select 自动编号 from 评委考生 where 面试代号=? and 类别='考生' order by 序号"));
        roster.bind({code});
        while (roster.next()) records << roster.text(0);
        QVector<int> weights;
        Statement items = db->prepare(QStringLiteral("select 占分比 from 结构字段 where 面试代号=? order by 序号"));
        items.bind({code});
        while (items.next()) weights << int(items.integer(0));
        const int judges = db->scalar(QStringLiteral("select count(*) from 评委考生 where 面试代号=? and 类别='评委'"), {code}).toInt();
        const int percent = db->scalar(QStringLiteral("select 占分比 from 面试名称 where 面试代号=?"), {code}).toInt();
        const int written = db->scalar(QStringLiteral("select 笔试比 from 面试名称 where 面试代号=?"), {code}).toInt();
        std::printf("ready\n");
        std::fflush(stdout);
        std::string go;
        std::getline(std::cin, go);
        for (int i = 0; i < saves; ++i) {
            TallyRequest rq;
            rq.interviewCode = code;
            rq.recordNumber = records[random.bounded(records.size())];
            rq.itemWeights = weights;
            rq.interviewPercent = percent;
            rq.writtenPercent = written;
            for (int j = 0; j < judges; ++j) {
                QStringList row{QString()};
                for (int k = 0; k < weights.size(); ++k) row << QString::number(5 + random.bounded(50) / 10.0);
                rq.marks << row;
            }
            rq.change = ChangeSource{QStringLiteral("2026-12-12 09:00:00"), QStringLiteral("考场") + args[6],
                                     QStringLiteral("保存")};
            QElapsedTimer timer;
            timer.start();
            try {
                tallyCandidate(*db, rq);
                const auto committed = std::chrono::duration_cast<std::chrono::microseconds>(
                    std::chrono::system_clock::now().time_since_epoch());
                std::printf("%lld %lld %s\n", timer.nsecsElapsed() / 1000, qint64(committed.count()),
                            qPrintable(rq.recordNumber));
            } catch (const DbError& e) {
                std::printf("-\n");
                std::fprintf(stderr, "%s\n", e.what());
            }
        }
    } catch (const DbError& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
