#pragma once

#include <QString>
#include <optional>

namespace kelvor {

class Database;

// Kelvor's record of the signed entry messages it has answered, by message
// id, with the hash of each message's text: a message that arrives again (a
// resend after a lost reply) is answered with the same reply and changes
// nothing; the same id with other content is not that message.
struct Receipt {
    QString reply;
    QString contentHash;  // empty for receipts written before hashes were kept
};
std::optional<Receipt> findReceipt(Database& db, const QString& messageId);

// Records the reply inside the caller's transaction, so that the receipt
// exists exactly when the change it answers does.
void storeReceipt(Database& db, const QString& messageId, const QString& reply, const QString& receivedAt,
                  const QString& contentHash = QString());

// The hash a receipt keeps of a message's text (SHA-256, hex).
QString messageContentHash(const QByteArray& text);

}  // namespace kelvor
