/*
 * Builds scored interview databases for the benches to save into, and supplies the marks they save
 * and the figures they measure. A subject is built in a fixed order: file, interview, judges,
 * candidates, then marks written straight by SQL, and ranks last, since ranking reads the results.
 * Draws come from seeded generators, so the same calls in the same order give the same data on
 * each run.
 */
#include "bench/BenchSubject.h"

#include "store/Clock.h"
#include "scoring/Marks.h"
#include "scoring/Ranking.h"
#include "scoring/ScoreFile.h"
#include "tools/DemoData.h"

#include <QDir>
#include <QFile>
#include <map>
#include <unistd.h>

namespace kelvor::bench {

QString Subject::path() const { return QDir(dir.path()).filePath(kDatabaseFileName); }

Subject& subjectOf(const std::string& name, int size, int judges, QVector<int> weights) {
    static std::map<std::pair<std::string, int>, std::unique_ptr<Subject>> cache;
    // Only name and size pick the subject: on a hit, judges and weights are ignored. Map entries
    // stay in place as others are added, so callers may keep the reference.
    auto& slot = cache[{name, size}];
    if (slot) return *slot;
    slot = std::make_unique<Subject>();
    Subject& s = *slot;
    s.judges = judges;
    // The parameter is moved from here, so the code below reads s.weights.
    s.weights = std::move(weights);
    createScoreDatabase(s.path(), kBenchKey, QStringLiteral("基准"), QString());
    s.db = openScoreDatabase(s.path(), kBenchKey);
    FixedClock clock(QDateTime(QDate(2026, 12, 12), QTime(9, 0)));
    QVector<demo::Item> items;
    for (int k = 0; k < s.weights.size(); ++k) items.push_back({QStringLiteral("要素%1").arg(k + 1), s.weights[k]});
    s.code = demo::addInterview(*s.db, clock.now(), QStringLiteral("基准面试"), 50, 50, items);
    demo::addJudges(*s.db, clock, s.code, judges);
    QVector<double> written;
    for (int i = 0; i < size; ++i) written << 60 + s.random.bounded(30);
    // Candidate numbers run to 9999 per date: spread large subjects over days.
    for (int done = 0; done < size; done += 5000) {
        // 12,000 candidates make batches of 5,000, 5,000 and 2,000 on 13, 14 and 15 December.
        clock.set(clock.now().addDays(1));
        s.records += demo::addCandidates(*s.db, clock, s.code, QStringLiteral("甲"), std::min(5000, size - done),
                                         {}, written.mid(done, 5000));
    }
    // Every candidate already marked: judge rows, item rows and results, then
    // one ranking of the whole subject (the setup need not go through the tally).
    const int itemCount = int(s.weights.size());
    // One transaction, as SQLite would otherwise commit after every insert: 1,000 candidates with
    // 7 judges and 6 items take 13,000 inserts.
    Transaction tx(*s.db);
    QString judgeSql = QStringLiteral("insert into 考官打分 (面试代号, 考生序号, 评委序号, 面试总分");
    for (int k = 1; k <= itemCount; ++k) judgeSql += QStringLiteral(", 结构%1").arg(k);
    judgeSql += QStringLiteral(") values (?, ?, ?, ?") + QStringLiteral(", 8").repeated(itemCount) + QStringLiteral(")");
    Statement judge = s.db->prepare(judgeSql);
    QString itemSql = QStringLiteral("insert into 结构得分 (面试代号, 考生序号, 最后得分, 最高分, 最低分");
    for (int j = 1; j <= judges; ++j) itemSql += QStringLiteral(", 评委%1").arg(j);
    itemSql += QStringLiteral(") values (?, ?, 16, 16, 16") + QStringLiteral(", 16").repeated(judges) + QStringLiteral(")");
    Statement item = s.db->prepare(itemSql);
    Statement result = s.db->prepare(QStringLiteral(
        "update 考生得分 set 最后得分=?, 最高分=?, 最低分=?, 总成绩=?, 结构得分=?, 结构总成绩=? "
        "where 面试代号=? and 考生序号=?"));
    for (const QString& r : s.records) {
        // All judges give this one mark, so highest, lowest and final result are equal.
        const double mark = roundMark(60 + s.random.bounded(40.0));
        for (int j = 1; j <= judges; ++j) {
            judge.bind({s.code, r, j, mark});
            judge.run();
        }
        for (int k = 0; k < itemCount; ++k) {
            item.bind({s.code, r});
            item.run();
        }
        result.bind({mark, mark, mark, mark, mark, mark, s.code, r});
        result.run();
    }
    rerankSubject(*s.db, s.code, QStringLiteral("甲"));
    tx.commit();
    // The page cache as Kelvor sizes it when it opens a file of this size.
    sizePageCache(*s.db);
    // Building writes a great deal: let the disk finish writing it back
    // before anything is timed, or the first saves wait behind it.
    ::sync();
    return s;
}

QVector<QStringList> randomMarks(const Subject& s, QRandomGenerator& random) {
    QVector<QStringList> marks;
    for (int j = 0; j < s.judges; ++j) {
        QStringList row{QString()};
        // A draw of 37 gives "8.7", a draw of 0 gives "5".
        for (int k = 0; k < s.weights.size(); ++k) row << QString::number(5 + random.bounded(50) / 10.0);
        marks << row;
    }
    return marks;
}

// The field needs its colon: "VmRSS:" leaves "12345 kB", whose first word is the number. An
// unreadable file or unknown field gives 0.
qint64 memoryKb(const char* field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field)) return line.mid(int(qstrlen(field))).trimmed().split(' ').first().toLongLong();
    return 0;
}

// Casting to blob makes length count bytes: two Chinese characters in UTF-8 count 6, not 2. The
// inner coalesce keeps a row with one null snapshot in the sum, the outer turns an empty journal's
// null into 0.
JournalWeight journalWeight(Database& db) {
    Statement st = db.prepare(QStringLiteral(
        "select count(*), coalesce(sum(length(cast(coalesce(修改前, '') as blob)) + length(cast(coalesce(修改后, '') as blob))), 0) "
        "from 修改记录"));
    if (!st.next()) return {};
    return {st.integer(0), st.integer(1)};
}

}  // namespace kelvor::bench
