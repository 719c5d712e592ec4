/*
 * Locks a subject's results once two people have agreed to them, and guards later changes. Both
 * roles need a PIN from setPublicationPin before publishSubject or consentToChange can succeed,
 * and both of these check PINs through requirePin. Publishing recomputes the results, then writes
 * a table row and a journal record in one transaction. publicationOf looks in the journal first,
 * and requireResultsOpen relies on it to refuse changes. publicationFindings compares the tables
 * with the journal and reports what no longer matches.
 */
#include "scoring/Publication.h"

#include "scoring/Journal.h"
#include "scoring/Marks.h"
#include "scoring/SecondAveraging.h"
#include "store/Database.h"
#include "store/LoginPassword.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

namespace kelvor {

namespace {

// Stored results are rounded to hundredths: a recomputed value within half
// a hundredth (and a hair) of the stored one agrees with it.
constexpr double kTolerance = 0.0051;

// Nothing when the role has no row, which callers take as "no PIN set yet".
std::optional<PasswordHash> storedPin(Database& db, const QString& role) {
    Statement st = db.prepare(QStringLiteral("select 盐, 散列, 迭代次数 from 发布人 where 角色=?"));
    st.bind({role});
    if (!st.next()) return std::nullopt;
    return PasswordHash{st.value(0).toByteArray(), st.value(1).toByteArray(), int(st.integer(2))};
}

DbError refused(const QString& text) { return DbError(text, DbError::Kind::Refused); }

// Both texts are stored in the journal and searched for again, so changing one would cut the
// program off from the records already written. The PIN operation has the role appended, which
// gives each role its own latest event.
const QString kPublishOperation = QStringLiteral("发布成绩");
const QString kPinOperation = QStringLiteral("设置发布人PIN");

// A stored PIN hash's fingerprint, as the journal keeps it.
QString pinFingerprint(const PasswordHash& h) {
    // Covers the salt, the hash and the iteration count, so a replacement of any of them shows.
    // The first 16 hex digits are kept; the recipe must stay as it is, because journalled
    // fingerprints are compared with freshly computed ones.
    return QString::fromLatin1(
        QCryptographicHash::hash(h.salt + h.hash + QByteArray::number(h.iterations), QCryptographicHash::Sha256)
            .toHex()
            .left(16));
}

// Text that is empty or not a JSON object gives an empty object, and its missing keys then read as
// empty strings. Callers treat that as "nothing journalled".
QJsonObject objectOf(const QString& text) { return QJsonDocument::fromJson(text.toUtf8()).object(); }
QString textOf(const QJsonObject& o) { return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)); }

// The role's PIN as journalled last: its fingerprint, empty when never journalled.
QString journalledFingerprint(Database& db, const QString& role) {
    // Code and subject are empty because a PIN belongs to a role, not to an interview.
    return objectOf(lastJournalEvent(db, kPinOperation + role, QString(), QString())).value(QStringLiteral("PIN指纹")).toString();
}

// The order of the checks decides the error: a missing PIN or a hash that differs from the journal
// is Refused before the PIN is tried, and only a PIN that fails to match throws WrongPin. A
// replaced hash is therefore refused even for a PIN that fits it. With no journalled fingerprint,
// the match alone decides.
void requirePin(Database& db, const QString& role, const QString& pin) {
    const std::optional<PasswordHash> stored = storedPin(db, role);
    if (!stored) throw refused(QStringLiteral("还没有设置%1的PIN，请先在“设定面试结构”页设置。").arg(role));
    const QString journalled = journalledFingerprint(db, role);
    if (!journalled.isEmpty() && journalled != pinFingerprint(*stored))
        throw refused(QStringLiteral("%1的PIN在Kelvor之外被改动过（与修改记录中的不符），不能使用。请核对修改记录。").arg(role));
    if (!passwordMatches(pin, *stored)) throw WrongPin(QStringLiteral("%1的PIN不正确。").arg(role));
}

QString subjectOfRecord(Database& db, const QString& record) {
    return db.scalar(QStringLiteral("select 考试科目 from 评委考生 where 自动编号=?"), {record}).toString();
}

}  // namespace

bool isPublicationPin(const QString& pin) {
    if (pin.size() < 4 || pin.size() > 8) return false;
    // Compared with the ASCII digits because QChar::isDigit also accepts the digits of other
    // scripts, such as full-width ones.
    for (const QChar c : pin)
        if (c < u'0' || c > u'9') return false;
    return true;
}

void setPublicationPin(Database& db, const QString& role, const QString& name, const QString& pin,
                       const QString& currentPin, const QString& time) {
    if (role != kChiefExaminer && role != kSupervisor) throw refused(QStringLiteral("只能设置主考官或监督员的PIN。"));
    if (name.trimmed().isEmpty()) throw refused(QStringLiteral("请输入%1的姓名。").arg(role));
    if (!isPublicationPin(pin)) throw refused(QStringLiteral("PIN要4到8位数字，不能有空格或其他字符。"));
    // The new hash and its journal row are committed together. A hash without its row would differ
    // from the last fingerprint, and requirePin would refuse it from then on.
    Transaction tx(db);
    // A role without a PIN skips this check, so the first PIN can be set with currentPin left
    // empty.
    if (const std::optional<PasswordHash> stored = storedPin(db, role); stored && !passwordMatches(currentPin, *stored))
        throw WrongPin(QStringLiteral("%1原来的PIN不正确，不能修改。").arg(role));
    // The role was checked above, so whatever is not the chief examiner is the supervisor here.
    const QString other = role == kChiefExaminer ? kSupervisor : kChiefExaminer;
    // The new PIN is tried against the other role's hash, as that person's PIN itself is not
    // stored.
    if (const std::optional<PasswordHash> theirs = storedPin(db, other); theirs && passwordMatches(pin, *theirs))
        throw refused(QStringLiteral("主考官和监督员的PIN不能相同。"));
    const PasswordHash h = hashPassword(pin);
    // Deleting first leaves one row for the role, whether or not it had a PIN before.
    db.exec(QStringLiteral("delete from 发布人 where 角色=?"), {role});
    db.exec(QStringLiteral("insert into 发布人 (角色, 姓名, 盐, 散列, 迭代次数) values (?, ?, ?, ?, ?)"),
            {role, name.trimmed(), h.salt, h.hash, h.iterations});
    const QString when = time.isEmpty() ? QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")) : time;
    journalEvent(db, {when, name.trimmed(), kPinOperation + role}, QString(), QString(),
                 textOf({{QStringLiteral("角色"), role},
                         {QStringLiteral("姓名"), name.trimmed()},
                         {QStringLiteral("PIN指纹"), pinFingerprint(h)}}));
    tx.commit();
}

QString publicationSignerName(Database& db, const QString& role) {
    return db.scalar(QStringLiteral("select 姓名 from 发布人 where 角色=?"), {role}).toString();
}

std::optional<Publication> publicationOf(Database& db, const QString& code, const QString& subject) {
    const QJsonObject journalled = objectOf(lastJournalEvent(db, kPublishOperation, code, subject));
    // The journalled record wins even when the table's row is gone or altered; the table is read
    // only when the journal yields nothing.
    if (!journalled.isEmpty())
        return Publication{journalled.value(QStringLiteral("发布时间")).toString(),
                           journalled.value(QStringLiteral("主考官")).toString(),
                           journalled.value(QStringLiteral("监督员")).toString()};
    Statement st = db.prepare(
        QStringLiteral("select 发布时间, 主考官, 监督员 from 成绩发布 where 面试代号=? and 考试科目=?"));
    st.bind({code, subject});
    if (!st.next()) return std::nullopt;
    return Publication{st.text(0), st.text(1), st.text(2)};
}

// Marks 80, 85, 90, 95 give an expected interview result of (350 − 95 − 80) / 2 = 87.5; with a
// written mark of 70 and shares of 60 and 40, the expected total is (5250 + 2800) / 100 = 80.5.
// Results 90, 88, 88, 85 rank 1, 2, 2, 4. The total is worked out from the stored interview
// result, so an error there is not by itself reported again as a wrong total.
QStringList recomputationDifferences(Database& db, const QString& code, const QString& subject) {
    // Everything below is computed by the database engine from the stored
    // judges' totals: count, sum, highest and lowest of the marks above 0,
    // the mean without one highest and one lowest from three marks on, the
    // weighted result, and the competition rank among the subject's
    // candidates with a mark.
    Statement st = db.prepare(QStringLiteral(
        "select k.序号, k.姓名, s.最后得分, s.总成绩, s.排名, "
        "case when coalesce(m.n, 0)=0 then 0 when m.n<=2 then m.total/m.n "
        "else (m.total-m.high-m.low)/(m.n-2) end as expected_final, "
        "case when coalesce(m.n, 0)=0 then 0 "
        "else (coalesce(s.最后得分, 0)*i.占分比 + coalesce(s.笔试得分, 0)*i.笔试比)/100.0 end as expected_total, "
        "case when coalesce(s.最后得分, 0)>0 then 1 + (select count(*) from 考生得分 o join 评委考生 ok "
        "on ok.面试代号=o.面试代号 and ok.自动编号=o.考生序号 where o.面试代号=s.面试代号 and ok.类别='考生' "
        "and ok.考试科目=k.考试科目 and o.最后得分>s.最后得分) end as expected_rank, "
        "s.原始得分, c.系数 "
        "from 评委考生 k join 考生得分 s on s.面试代号=k.面试代号 and s.考生序号=k.自动编号 "
        "join 面试名称 i on i.面试代号=k.面试代号 "
        "left join 二次平均系数 c on c.面试代号=k.面试代号 and c.考试科目=k.考试科目 and c.考场=k.考场 and c.参与=1 "
        "left join (select 考生序号, count(*) as n, sum(面试总分) as total, max(面试总分) as high, "
        "min(面试总分) as low from 考官打分 where 面试代号=? and 面试总分>0 group by 考生序号) m "
        "on m.考生序号=k.自动编号 "
        "where k.面试代号=? and k.类别='考生' and k.考试科目=? order by k.序号"));
    // The code is bound twice: first for the subquery that sums the marks, then for the
    // candidates.
    st.bind({code, code, subject});
    QStringList out;
    while (st.next()) {
        const QString who = QStringLiteral("%1号%2").arg(st.integer(0)).arg(
            st.text(1).isEmpty() ? QString() : QStringLiteral("（") + st.text(1) + QStringLiteral("）"));
        // Columns are read by position, so a change to the select list must be carried over to
        // these indexes and those below.
        const double final = st.real(2), total = st.real(3), expectedFinal = st.real(5), expectedTotal = st.real(6);
        // A balanced candidate: its raw result from the marks, its result
        // from the raw one and its room's coefficient.
        const bool balanced = !st.isNull(8);
        // Balancing moves the interview result away from the trimmed mean, so the raw result is
        // what the judges' marks are checked against. Without one, the interview result itself is.
        const double raw = balanced ? st.real(8) : final;
        // A mean of 83.333 stored as 83.33 is 0.0033 off and passes; stored as 83.34 it is 0.0067
        // off and is reported.
        if (std::abs(raw - expectedFinal) > kTolerance)
            out << QStringLiteral("%1：%2存为%3，按评委打分重算为%4")
                       .arg(who, balanced ? QStringLiteral("面试原始成绩") : QStringLiteral("面试得分"), markText(raw),
                            markText(expectedFinal));
        // The join takes only a coefficient marked as taking part, so a room without one counts as
        // 1.
        const double coefficient = st.isNull(9) ? 1.0 : st.real(9);
        if (balanced && std::abs(final - balancedResult(raw, coefficient)) > kTolerance)
            out << QStringLiteral("%1：二次平均后的面试得分存为%2，按原始成绩乘系数%3重算为%4")
                       .arg(who, markText(final), QString::number(coefficient, 'f', 4), markText(balancedResult(raw, coefficient)));
        if (std::abs(total - expectedTotal) > kTolerance)
            out << QStringLiteral("%1：总成绩存为%2，重算为%3").arg(who, markText(total), markText(expectedTotal));
        // The expected rank is null without an interview result above 0. Ranking leaves such a
        // candidate's old rank in place, so there is nothing to compare.
        if (!st.isNull(7) && st.integer(4) != st.integer(7))
            out << QStringLiteral("%1：排名存为%2，重算为%3").arg(who).arg(st.integer(4)).arg(st.integer(7));
    }
    return out + balanceDifferences(db, code, subject);
}

// The checks run from PINs to an earlier publication to the recomputation, and each failure throws
// before anything is written. The table row, the digest and the journal record then follow in the
// same transaction, so the lock and its record are committed together.
Publication publishSubject(Database& db, const QString& code, const QString& subject, const QString& chiefPin,
                           const QString& supervisorPin, const QString& time,
                           const std::function<QByteArray(const QByteArray&)>& sign) {
    Transaction tx(db);
    requirePin(db, kChiefExaminer, chiefPin);
    requirePin(db, kSupervisor, supervisorPin);
    if (const std::optional<Publication> done = publicationOf(db, code, subject))
        throw refused(QStringLiteral("科目“%1”的成绩已于%2发布。").arg(subject, done->time));
    const QStringList differences = recomputationDifferences(db, code, subject);
    if (!differences.isEmpty())
        throw refused(QStringLiteral("独立重算的结果与保存的成绩不符，不能发布：\n") + differences.join(QLatin1Char('\n')));
    // The names come from the rows whose PINs were just checked, not from the caller.
    const Publication p{time, publicationSignerName(db, kChiefExaminer), publicationSignerName(db, kSupervisor)};
    db.exec(QStringLiteral("insert into 成绩发布 (面试代号, 考试科目, 发布时间, 主考官, 监督员) values (?, ?, ?, ?, ?)"),
            {code, subject, p.time, p.chiefExaminer, p.supervisor});
    // The record the lock is taken from: journalled, chained under the
    // site's key, and signed so that anyone with the public key can check it.
    const QString digest = subjectResultsDigest(db, code, subject);
    // publicationOf and publicationFindings read the time and the two names back by these keys, so
    // the keys must stay the same for records already journalled.
    QJsonObject record{{QStringLiteral("发布时间"), p.time},
                       {QStringLiteral("主考官"), p.chiefExaminer},
                       {QStringLiteral("监督员"), p.supervisor},
                       {QStringLiteral("成绩摘要"), digest}};
    if (sign) {
        // The signature covers the same time, names and digest that go into the record, so they
        // can be checked from it together with the code and subject. An empty signature is left
        // out, and publishing goes on without one.
        const QByteArray signature = sign(publicationSignedText(code, subject, p, digest));
        if (!signature.isEmpty()) record.insert(QStringLiteral("签名"), QString::fromLatin1(signature.toBase64()));
    }
    // Journalled under the code and subject because publicationOf looks the record up by these two
    // and the operation.
    journalEvent(db, {time, QStringLiteral("主考官%1、监督员%2").arg(p.chiefExaminer, p.supervisor), kPublishOperation},
                 code, subject, textOf(record));
    tx.commit();
    return p;
}

QByteArray publicationSignedText(const QString& code, const QString& subject, const Publication& p,
                                 const QString& resultsDigest) {
    // A signature holds for these exact bytes, so a change to a label, the order or a line break
    // would stop earlier signatures from verifying. The arguments are filled in by one call, so a
    // "%1" inside a subject or name is not replaced in turn.
    return (QStringLiteral("Kelvor成绩发布 1\n面试代号=%1\n考试科目=%2\n发布时间=%3\n主考官=%4\n监督员=%5\n成绩摘要=%6\n")
                .arg(code, subject, p.time, p.chiefExaminer, p.supervisor, resultsDigest))
        .toUtf8();
}

// One line per candidate is hashed. The order includes 自动编号 as a second key so that candidates
// sharing a number still come in a fixed order; the same results must give the same digest each
// time.
QString subjectResultsDigest(Database& db, const QString& code, const QString& subject) {
    Statement st = db.prepare(QStringLiteral(
        "select k.序号, s.最后得分, s.总成绩, s.排名 from 评委考生 k join 考生得分 s on s.面试代号=k.面试代号 "
        "and s.考生序号=k.自动编号 where k.面试代号=? and k.类别='考生' and k.考试科目=? order by k.序号, k.自动编号"));
    st.bind({code, subject});
    QCryptographicHash hash(QCryptographicHash::Sha256);
    while (st.next())
        hash.addData(QStringLiteral("%1|%2|%3|%4\n")
                         .arg(st.integer(0))
                         .arg(markText(st.value(1)), markText(st.value(2)))
                         .arg(st.integer(3))
                         .toUtf8());
    return QString::fromLatin1(hash.result().toHex());
}

// Read-only: it returns its findings as text and neither repairs nor refuses anything.
QStringList publicationFindings(Database& db) {
    QStringList out;
    // Every journalled publication still in the table, as it was.
    Statement journalled = db.prepare(QStringLiteral(
        "select 面试代号, 考试科目, 修改后 from 修改记录 where 操作=? and coalesce(考生序号, '')='' order by 序号"));
    // Rows that carry a candidate's number are passed over, since a publication is journalled for
    // a whole subject.
    journalled.bind({kPublishOperation});
    while (journalled.next()) {
        const QJsonObject record = objectOf(journalled.text(2));
        const QString code = journalled.text(0), subject = journalled.text(1);
        Statement row = db.prepare(
            QStringLiteral("select 发布时间, 主考官, 监督员 from 成绩发布 where 面试代号=? and 考试科目=?"));
        row.bind({code, subject});
        // The subject stays locked because publicationOf finds the journalled record before it
        // looks at the table.
        if (!row.next())
            out << QStringLiteral("科目“%1”%2的成绩发布记录已从成绩发布表中删除（在Kelvor之外）；该科目仍按已发布锁定。")
                       .arg(subject, record.value(QStringLiteral("发布时间")).toString());
        else if (row.text(0) != record.value(QStringLiteral("发布时间")).toString() ||
                 row.text(1) != record.value(QStringLiteral("主考官")).toString() ||
                 row.text(2) != record.value(QStringLiteral("监督员")).toString())
            out << QStringLiteral("科目“%1”的成绩发布表与修改记录中的发布记录不符（在Kelvor之外被改动）。").arg(subject);
    }
    // Each role's PIN hash, the one journalled last.
    for (const QString& role : {kChiefExaminer, kSupervisor}) {
        const std::optional<PasswordHash> stored = storedPin(db, role);
        const QString journalledPin = journalledFingerprint(db, role);
        // A role whose PIN was never journalled yields no finding in either test, as there is
        // nothing to compare it with.
        if (stored && !journalledPin.isEmpty() && journalledPin != pinFingerprint(*stored))
            out << QStringLiteral("%1的PIN在Kelvor之外被改动过（与修改记录中的不符）。").arg(role);
        if (!stored && !journalledPin.isEmpty())
            out << QStringLiteral("%1的PIN已从数据库中删除（在Kelvor之外）。").arg(role);
    }
    return out;
}

QString PublishedChangeConsent::journalText() const {
    return QStringLiteral("已发布成绩的修改：主考官%1、监督员%2同意（理由：%3）").arg(chiefExaminer, supervisor, reason);
}

// Writes nothing itself: the caller passes the result to requireResultsOpen and can journal its
// journalText. The PINs are checked before the reason, so a wrong PIN is reported first.
PublishedChangeConsent consentToChange(Database& db, const QString& chiefPin, const QString& supervisorPin,
                                       const QString& reason) {
    requirePin(db, kChiefExaminer, chiefPin);
    requirePin(db, kSupervisor, supervisorPin);
    if (reason.trimmed().isEmpty()) throw refused(QStringLiteral("请写明修改已发布成绩的理由。"));
    return {publicationSignerName(db, kChiefExaminer), publicationSignerName(db, kSupervisor), reason.trimmed()};
}

QString publishedRefusal(const QString& subject) {
    return QStringLiteral("科目“%1”的成绩已经发布，不能再修改。确需修改时，由主考官和监督员在Kelvor中输入各自的PIN并写明理由。")
        .arg(subject);
}

// The record is the candidate's 自动编号, from which the subject is looked up. A consent ends the
// check at once, because consentToChange has already verified the PINs and the reason when it made
// one.
void requireResultsOpen(Database& db, const QString& code, const QString& record,
                        const std::optional<PublishedChangeConsent>& consent) {
    if (consent) return;
    const QString subject = subjectOfRecord(db, record);
    if (publicationOf(db, code, subject)) throw refused(publishedRefusal(subject));
}

}  // namespace kelvor
