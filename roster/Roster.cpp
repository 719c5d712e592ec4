/*
 * Lists, adds, edits and deletes the judges and candidates of an interview, who share the table
 * 评委考生 and are told apart by 类别. A candidate also has a row in 考生得分, which the listing joins and
 * the edits keep in step. Changes are checked against the stored row, not the one the caller
 * holds, and written inside a transaction whose commit comes last. A candidate's edit runs in a
 * fixed order: snapshot, writes, ranking, second snapshot, journal.
 */
#include "roster/Roster.h"

#include "scoring/Publication.h"

#include "store/Database.h"
#include "scoring/Marks.h"
#include "scoring/Ranking.h"
#include "scoring/SecondAveraging.h"
#include "store/RecordNumber.h"
#include "store/Schema.h"
#include "entry/MarksSheet.h"

namespace kelvor {

namespace {

DbError refused(const QString& text) { return DbError(text, DbError::Kind::Refused); }

// A column name cannot be bound as a parameter, so the sort goes into the SQL text from this fixed
// set. The prefixes r and s are the table aliases in loadRoster. The last return covers a value
// outside the enumeration.
QString sortColumn(RosterSort sort) {
    switch (sort) {
    case RosterSort::Subject: return QStringLiteral("r.考试科目");
    case RosterSort::Number: return QStringLiteral("r.序号");
    case RosterSort::Name: return QStringLiteral("r.姓名");
    case RosterSort::Written: return QStringLiteral("s.笔试得分");
    case RosterSort::Admission: return QStringLiteral("r.准考证号");
    }
    return QStringLiteral("r.序号");
}

// Throws when the record is gone, so callers can rely on the row they get. The written mark is
// left empty and the admission fields are not read: do not compare those against an edit.
RosterRow rowOf(Database& db, const QString& code, const QString& record) {
    Statement st = db.prepare(
        QStringLiteral("select 类别, 考试科目, 序号, 姓名, 考场 from 评委考生 where 面试代号=? and 自动编号=?"));
    st.bind({code, record});
    if (!st.next()) throw refused(QStringLiteral("该记录已不存在，请重新选择。"));
    return {record, st.text(0), st.text(1), int(st.integer(2)), st.text(3), QString(), st.text(4)};
}

// A judge's number is unique in the whole interview, a candidate's only within the subject, so two
// subjects may both have a candidate 3. The row being edited is left out of the count, or keeping
// its own number would look like a clash.
bool numberTaken(Database& db, const QString& code, const QString& kind, const QString& subject, int number,
                 const QString& exceptRecord) {
    const QString sql = QStringLiteral(
        "select count(*) from 评委考生 where 面试代号=? and 类别=? and 序号=? and 自动编号<>?");
    if (kind == kJudgeKind) return db.scalar(sql, {code, kind, number, exceptRecord}).toInt() > 0;
    return db.scalar(sql + QStringLiteral(" and 考试科目=?"), {code, kind, number, exceptRecord, subject}).toInt() > 0;
}

}  // namespace

QVector<RosterRow> loadRoster(Database& db, const QString& code, const QString& kind, RosterSort sort,
                              bool descending) {
    // The judges' query has no table s, so sorting it by written mark would name an unknown alias.
    if (kind == kJudgeKind && (sort == RosterSort::Written || sort == RosterSort::Admission)) sort = RosterSort::Number;
    // The chosen column and direction work inside the subject groups, and the number settles ties.
    const QString order = QStringLiteral(" order by r.考试科目, %1 %2, r.序号")
                              .arg(sortColumn(sort), descending ? QStringLiteral("desc") : QStringLiteral("asc"));
    // The two nulls in the judges' query keep the written mark and the room at columns 5 and 6 in
    // both queries. The candidates' query is an inner join: a candidate without a 考生得分 row would
    // not be listed, which is why adding and editing both see to that row.
    const QString sql =
        kind == kJudgeKind
            ? QStringLiteral("select r.自动编号, r.类别, r.考试科目, r.序号, r.姓名, null, null from 评委考生 r "
                             "where r.面试代号=? and r.类别=?")
            : QStringLiteral("select r.自动编号, r.类别, r.考试科目, r.序号, r.姓名, s.笔试得分, r.考场, "
                             "r.准考证号, r.性别, r.报考单位, r.职位代码, r.身份证号 "
                             "from 评委考生 r, 考生得分 s "
                             "where s.考生序号=r.自动编号 and s.面试代号=r.面试代号 and r.面试代号=? and r.类别=?");
    Statement st = db.prepare(sql + order);
    st.bind({code, kind});
    QVector<RosterRow> rows;
    while (st.next()) {
        RosterRow row{st.text(0), st.text(1), st.text(2), int(st.integer(3)), st.text(4),
                      kind == kJudgeKind ? QString() : markText(st.value(5)), st.text(6)};
        // Columns 7 to 11 exist only in the candidates' query.
        if (kind != kJudgeKind) {
            row.admission = st.text(7);
            row.sex = st.text(8);
            row.unit = st.text(9);
            row.postCode = st.text(10);
            row.idNumber = st.text(11);
        }
        rows.push_back(row);
    }
    return rows;
}

// An 18-character number becomes 14 asterisks and its last four characters. One of four characters
// or fewer comes back unmasked.
QString maskedIdNumber(const QString& idNumber) {
    if (idNumber.size() <= 4) return idNumber;
    return QString(idNumber.size() - 4, QLatin1Char('*')) + idNumber.right(4);
}

QStringList loadSubjects(Database& db, const QString& code) {
    QStringList subjects = loadCandidateSubjects(db, code);
    subjects.removeAll(QString());
    return subjects;
}

// Judges are counted over the whole interview and candidates by subject, so filling one subject
// does not block a batch for the next.
bool batchAddAvailable(Database& db, const QString& code, const QString& kind, const QString& subject) {
    const QVariant n =
        kind == kJudgeKind
            ? db.scalar(QStringLiteral("select count(*) from 评委考生 where 面试代号=? and 类别=?"), {code, kind})
            : db.scalar(QStringLiteral("select count(*) from 评委考生 where 面试代号=? and 类别=? and 考试科目=?"),
                        {code, kind, subject});
    return n.toInt() == 0;
}

// Numbers run from 1 to `count` without a clash test for each row, which holds because the batch
// is refused unless the group is still empty. The refusals come before the transaction opens.
// Returns the new record numbers in the order of their 序号.
QStringList batchAdd(Database& db, const Clock& clock, const QString& code, const QString& kind,
                     const QString& subject, int count) {
    const bool judges = kind == kJudgeKind;
    if (!judges && subject.isEmpty()) throw refused(QStringLiteral("考试科目没有录入，无法增加，录入后重试"));
    if (!batchAddAvailable(db, code, kind, judges ? QString() : subject))
        throw refused(QStringLiteral("该面试的") + kind + QStringLiteral("数据已经录入，不能重复录入，请先删除后再录"));
    // An interview counts as structured once it has rows in 结构字段; only then is the number of
    // judges limited.
    const bool structured =
        db.scalar(QStringLiteral("select count(*) from 结构字段 where 面试代号=?"), {code}).toInt() > 0;
    if (judges && structured && count > kJudgeMarkColumns)
        throw refused(QStringLiteral("结构化面试最多只能有%1位评委，请减少增加的人数！").arg(kJudgeMarkColumns));

    QStringList records;
    Transaction tx(db);
    Statement person = db.prepare(QStringLiteral(
        "insert into 评委考生 (自动编号, 面试代号, 类别, 考试科目, 序号, 姓名) values (?, ?, ?, ?, ?, ?)"));
    Statement results = db.prepare(QStringLiteral("insert into 考生得分 (面试代号, 考生序号, 笔试得分) values (?, ?, 0)"));
    for (int i = 1; i <= count; ++i) {
        const QString record = nextRecordNumber(db, clock);
        // A judge is stored without a subject and gets a name made of the kind and the number; a
        // candidate's name stays empty until it is edited.
        person.bind({record, code, kind, judges ? QString() : subject, i,
                     judges ? kJudgeKind + QString::number(i) : QString()});
        person.run();
        if (!judges) {
            // Clears a result row already under this record number, since two rows would make the
            // join in loadRoster list the candidate twice.
            db.exec(QStringLiteral("delete from 考生得分 where 面试代号=? and 考生序号=?"), {code, record});
            results.bind({code, record});
            results.run();
        }
        records << record;
    }
    tx.commit();
    return records;
}

// A judge's marks are found by number and a candidate's results by record number. Only marks above
// zero count, so rows holding zeros do not lock a number or block a deletion.
bool isMarked(Database& db, const QString& code, const RosterRow& row) {
    if (row.kind == kJudgeKind)
        return db.scalar(QStringLiteral("select count(*) from 考官打分 where 面试代号=? and 面试总分>0 and 评委序号=?"),
                         {code, row.number})
                   .toInt() > 0;
    return db.scalar(QStringLiteral("select count(*) from 考生得分 where 面试代号=? and 最后得分>0 and 考生序号=?"),
                     {code, row.record})
               .toInt() > 0;
}

// Both the subject left and the subject entered are asked about, since a move touches both.
// Publication covers name, number and subject, while a drawn order covers only number and subject:
// correcting a name in a drawn but unpublished subject needs no consent.
bool editNeedsPublicationConsent(Database& db, const QString& code, const RosterEdit& edit) {
    if (edit.kind != kCandidateKind) return false;
    const RosterRow stored = rowOf(db, code, edit.record);
    const bool signedFieldChanges =
        stored.name != edit.name || stored.number != edit.number || stored.subject != edit.subject;
    if (signedFieldChanges && (publicationOf(db, code, stored.subject) || publicationOf(db, code, edit.subject)))
        return true;
    const bool placeChanges = stored.number != edit.number || stored.subject != edit.subject;
    return placeChanges && (orderWasDrawn(db, code, stored.subject) || orderWasDrawn(db, code, edit.subject));
}

namespace {

// What a roster edit changed, for its journal row: "姓名：甲→乙；序号：3→4".
QString rosterChanges(const RosterRow& stored, const QString& name, int number, const QString& subject,
                      const QString& room) {
    // An empty result means that none of these four fields changed. The written mark is not among
    // them; modifyRecord notices that through its snapshots.
    QStringList parts;
    if (stored.name != name) parts << QStringLiteral("姓名：%1→%2").arg(stored.name, name);
    if (stored.number != number) parts << QStringLiteral("序号：%1→%2").arg(stored.number).arg(number);
    if (stored.subject != subject) parts << QStringLiteral("考试科目：%1→%2").arg(stored.subject, subject);
    if (stored.room.trimmed() != room) parts << QStringLiteral("考场：%1→%2").arg(stored.room.trimmed(), room);
    return parts.join(QStringLiteral("；"));
}

}  // namespace

ModifyOutcome modifyRecord(Database& db, const QString& code, int interviewPercent, int writtenPercent,
                           const RosterEdit& edit, const ChangeSource& change, const PublishedChangeConsent* consent) {
    const bool judge = edit.kind == kJudgeKind;
    if (!judge && edit.subject.isEmpty()) throw refused(QStringLiteral("考试科目没有录入，无法修改，录入后重试"));
    const RosterRow stored = rowOf(db, code, edit.record);
    const bool marked = isMarked(db, code, stored);

    ModifyOutcome outcome;
    int number = edit.number;
    // A marked person keeps the stored number while the rest of the edit goes on, and the outcome
    // tells the caller so. Judge 3 with marks, edited to 5, stays 3, because the marks are tied to
    // that number.
    if (marked && number != stored.number) {
        outcome.numberKept = true;
        number = stored.number;
    }
    const QString subject = judge ? QString() : edit.subject;
    // A number taken by another row of the target subject is refused on any
    // change that lands there: a new number or a move to another subject.
    const bool lands = number != stored.number || (!judge && subject != stored.subject);
    if (lands && numberTaken(db, code, edit.kind, subject, number, edit.record))
        throw refused(judge ? QStringLiteral("已经存在序号为%1的评委，请换一个序号！").arg(number)
                            : QStringLiteral("考试科目“%1”中已经存在序号为%2的考生，请换一个序号！").arg(subject).arg(number));

    // The question is put with the number and subject that will really be stored, so a new number
    // already held back above does not call for consent by itself.
    if (!consent && editNeedsPublicationConsent(db, code, {edit.record, edit.kind, subject, number, edit.name, edit.written, edit.room})) {
        // Publication is reported ahead of the drawn order when both apply, and the stored subject
        // is named ahead of the new one.
        if (publicationOf(db, code, stored.subject) || publicationOf(db, code, subject))
            throw refused(publishedRefusal(publicationOf(db, code, stored.subject) ? stored.subject : subject));
        throw refused(QStringLiteral("科目“%1”的面试顺序已经抽签确定，改动序号需要主考官和监督员的PIN及原因。")
                          .arg(orderWasDrawn(db, code, stored.subject) ? stored.subject : subject));
    }
    Transaction tx(db);
    // Must be taken before the first write, or the journal would have no earlier state to compare
    // with.
    const QString before = judge ? QString() : candidateSnapshot(db, code, edit.record);
    // Marks refer to a judge by number, so an unmarked judge's zero rows have to move along, or
    // they would stay behind under the old number.
    if (judge && !marked && number != stored.number)
        db.exec(QStringLiteral("update 考官打分 set 评委序号=? where 面试代号=? and 评委序号=?"),
                {number, code, stored.number});
    const QString room = judge ? QString() : edit.room.trimmed();
    if (room.size() > kRoomNameLength) throw refused(QStringLiteral("考场名称最多%1个字。").arg(kRoomNameLength));
    // An empty room is passed as an empty QVariant, not as empty text.
    db.exec(QStringLiteral("update 评委考生 set 类别=?, 考试科目=?, 序号=?, 姓名=?, 考场=? where 面试代号=? and 自动编号=?"),
            {edit.kind, subject, number, edit.name, room.isEmpty() ? QVariant() : QVariant(room), code, edit.record});

    if (!judge) {
        // An invalid value means there is no result row yet. It is inserted first because the
        // updates below would otherwise match nothing.
        if (!db.scalar(QStringLiteral("select 编号 from 考生得分 where 面试代号=? and 考生序号=?"), {code, edit.record})
                 .isValid())
            db.exec(QStringLiteral("insert into 考生得分 (面试代号, 考生序号) values (?, ?)"), {code, edit.record});
        // The rounded mark is both stored and used in the totals, so they agree with what the
        // roster shows.
        const double written = roundMark(readMark(edit.written));
        db.exec(QStringLiteral("update 考生得分 set 笔试得分=? where 面试代号=? and 考生序号=?"),
                {written, code, edit.record});
        Statement marks = db.prepare(
            QStringLiteral("select 最后得分, 结构得分 from 考生得分 where 面试代号=? and 考生序号=?"));
        marks.bind({code, edit.record});
        bool recomputed = false;
        if (marks.next()) {
            const double finalMark = marks.real(0);
            const double structure = marks.real(1);
            // A total is worked out only once there is a mark above zero. With written 80 at 40
            // percent and final 90 at 60 percent, (3200 + 5400) / 100 gives 86. The structure
            // total below follows the same formula on its own mark.
            if (finalMark > 0) {
                db.exec(QStringLiteral("update 考生得分 set 总成绩=? where 面试代号=? and 考生序号=?"),
                        {roundMark((written * writtenPercent + finalMark * interviewPercent) / 100.0), code,
                         edit.record});
                recomputed = true;
            }
            if (structure > 0) {
                db.exec(QStringLiteral("update 考生得分 set 结构总成绩=? where 面试代号=? and 考生序号=?"),
                        {roundMark((written * writtenPercent + structure * interviewPercent) / 100.0), code,
                         edit.record});
                recomputed = true;
            }
        }
        // A new room or subject moves the averages a balanced subject rests on.
        if (recomputed || room != stored.room.trimmed() || subject != stored.subject) {
            // After a move the old subject is ranked as well, since it has one candidate fewer.
            rankAndBalanceSubject(db, change, code, subject, edit.record);
            if (stored.subject != subject) rankAndBalanceSubject(db, change, code, stored.subject, edit.record);
        }
        // Read after the ranking, so the journal shows the candidate as the whole edit leaves
        // them.
        const QString after = candidateSnapshot(db, code, edit.record);
        const QString changed = rosterChanges(stored, edit.name, number, subject, room);
        if (after != before || !changed.isEmpty()) {
            // The copy lets the changed fields be added to the operation text of this journal row
            // alone; the ranking calls above used the plain one.
            ChangeSource journalled = change;
            if (!changed.isEmpty()) journalled.operation += QStringLiteral("（") + changed + QStringLiteral("）");
            // A move out of a published subject is that subject's change too.
            if (!consent && stored.subject != subject && publicationOf(db, code, stored.subject))
                throw refused(publishedRefusal(stored.subject));
            // Written before the commit, so the edit and its journal row belong to the same
            // transaction.
            journalChange(db, journalled, code, edit.record, before, after, consent);
        }
    }
    tx.commit();
    return outcome;
}

// The row is read again by its record number, because the caller's copy may hold an outdated
// number, and a judge's marks are looked up by number.
void checkDeletable(Database& db, const QString& code, const RosterRow& row) {
    if (isMarked(db, code, rowOf(db, code, row.record)))
        throw refused(QStringLiteral("已经存在该评委的打分记录，禁止删除评委或考生记录!"));
}

void deleteRecord(Database& db, const QString& code, const RosterRow& row, const ChangeSource& change) {
    checkDeletable(db, code, row);
    const RosterRow stored = rowOf(db, code, row.record);
    Transaction tx(db);
    if (stored.kind == kJudgeKind) {
        // Only zero marks can be left here. They go too, or a judge given this number later would
        // take them over.
        db.exec(QStringLiteral("delete from 考官打分 where 面试代号=? and 评委序号=?"), {code, stored.number});
    } else {
        const QString before = candidateSnapshot(db, code, stored.record);
        // A deletion is journalled only if the snapshot text holds a written mark that is not
        // null. The empty second snapshot stands for the removed candidate. This has to come
        // before the deletes, while there is still something to record.
        if (before.contains(QStringLiteral("笔试得分\":")) && !before.contains(QStringLiteral("笔试得分\":null")))
            journalChange(db, change, code, stored.record, before, QString());
        db.exec(QStringLiteral("delete from 考官打分 where 面试代号=? and 考生序号=?"), {code, stored.record});
        db.exec(QStringLiteral("delete from 结构得分 where 面试代号=? and 考生序号=?"), {code, stored.record});
        db.exec(QStringLiteral("delete from 考生得分 where 面试代号=? and 考生序号=?"), {code, stored.record});
    }
    // The person goes before the ranking below, so the remaining candidates are ranked without
    // them.
    db.exec(QStringLiteral("delete from 评委考生 where 面试代号=? and 自动编号=?"), {code, stored.record});
    // The candidates below the one deleted move up a place: no gap in the ranks.
    if (stored.kind != kJudgeKind) rankAndBalanceSubject(db, change, code, stored.subject);
    tx.commit();
}

}  // namespace kelvor
