#pragma once

#include <QString>
#include <optional>

namespace kelvor {

class Database;

// Kelvor's record of the signed entry messages it has answered, by message
// id: a message that arrives again (a resend after a lost reply) is answered
// with the same reply and changes nothing.
std::optional<QString> findReceipt(Database& db, const QString& messageId);

// Records the reply inside the caller's transaction, so that the receipt
// exists exactly when the change it answers does.
void storeReceipt(Database& db, const QString& messageId, const QString& reply, const QString& receivedAt);

}  // namespace kelvor
