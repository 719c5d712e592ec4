#pragma once

#include "store/DbError.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace kelvor {

class Database;

// Publication by two people. The chief examiner (主考官) and the supervisor
// (监督员) each have a name and their own PIN, set on the setup tab and
// kept in the database as salted hashes. "发布成绩" for a subject needs both
// PINs and an independent recomputation of every result of the subject in
// SQL from the stored marks (not through the tally) that finds no
// difference. A published subject is locked: a change to one of its results
// needs both PINs again and a reason, and is journalled with both names.

inline const QString kChiefExaminer = QStringLiteral("主考官");
inline const QString kSupervisor = QStringLiteral("监督员");

// A PIN that does not match: its own type, so that the program can count
// wrong PINs and make the next try wait.
class WrongPin : public DbError {
public:
    explicit WrongPin(QString message) : DbError(std::move(message), Kind::Refused) {}
};

// A publication PIN is 4 to 8 digits, nothing else.
bool isPublicationPin(const QString& pin);

// Sets a role's name and PIN (4 to 8 digits) in one transaction.
// When the role has a PIN already, `currentPin` must match it. Throws
// DbError (Refused) with the reason.
// Setting a PIN is journalled with the hash's fingerprint (never the PIN);
// a PIN whose stored hash is not the one journalled last was changed
// outside Kelvor and is refused.
void setPublicationPin(Database& db, const QString& role, const QString& name, const QString& pin,
                       const QString& currentPin = QString(), const QString& time = QString());
// The role's name; empty while it has no PIN.
QString publicationSignerName(Database& db, const QString& role);

struct Publication {
    QString time;  // "yyyy-MM-dd hh:mm:ss"
    QString chiefExaminer;
    QString supervisor;
};
// A subject's publication, from its journalled record (which neither an edit
// nor a deletion of the 成绩发布 table outside Kelvor undoes), or from that
// table for a subject published before publications were journalled.
std::optional<Publication> publicationOf(Database& db, const QString& code, const QString& subject);

// The text a publication's signature covers.
QByteArray publicationSignedText(const QString& code, const QString& subject, const Publication& p,
                                 const QString& resultsDigest);
// The digest of the subject's results as published: each candidate's
// number, 面试得分, 总成绩 and rank, in order.
QString subjectResultsDigest(Database& db, const QString& code, const QString& subject);

// What stands in the tables against what the journal says: publications
// deleted or changed, PINs replaced outside Kelvor. One line each.
QStringList publicationFindings(Database& db);

// Every result of the subject recomputed in SQL from the stored judges'
// totals, written marks and the interview's percentages (the trimmed mean,
// the weighted result, the rank), against what is stored: one line per
// difference, naming the candidate. Empty when they agree.
QStringList recomputationDifferences(Database& db, const QString& code, const QString& subject);

// Both PINs checked, the recomputation run, the subject published: one
// transaction. Throws DbError (Refused) naming a wrong PIN, a role without
// one, the differences, or a subject published already.
// The record is journalled ("发布成绩": both names, the time, the results'
// digest) and, with `sign`, signed with the site's signing key.
Publication publishSubject(Database& db, const QString& code, const QString& subject, const QString& chiefPin,
                           const QString& supervisorPin, const QString& time,
                           const std::function<QByteArray(const QByteArray&)>& sign = {});

// The two people's consent to change a published subject's results.
struct PublishedChangeConsent {
    QString chiefExaminer;
    QString supervisor;
    QString reason;
    // What the journal row says of it.
    QString journalText() const;
};
// Checks both PINs and that a reason is given; throws DbError (Refused).
PublishedChangeConsent consentToChange(Database& db, const QString& chiefPin, const QString& supervisorPin,
                                       const QString& reason);

// A change to the candidate's results is refused (DbError Refused, with the
// message "该科目的成绩已经发布……") when its subject is published and no
// consent comes with it.
void requireResultsOpen(Database& db, const QString& code, const QString& record,
                        const std::optional<PublishedChangeConsent>& consent);
// The message of that refusal, for replies to other rooms and tablets.
QString publishedRefusal(const QString& subject);

}  // namespace kelvor
