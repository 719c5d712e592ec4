/*
 * Looks up and adds rows of one table by message id, so a caller can search for an earlier reply
 * before it stores a new one.
 */
#include "store/EntryReceipts.h"

#include "store/Database.h"

#include <QCryptographicHash>

namespace kelvor {

// The hash is handed back uncompared; telling a resend from other content under the same id is
// left to the caller.
std::optional<Receipt> findReceipt(Database& db, const QString& messageId) {
    Statement find = db.prepare(QStringLiteral("select 回复, 内容散列 from 远程录入回执 where 消息编号=?"));
    find.bind({messageId});
    if (!find.next()) return std::nullopt;
    return Receipt{find.text(0), find.text(1)};
}

void storeReceipt(Database& db, const QString& messageId, const QString& reply, const QString& receivedAt,
                  const QString& contentHash) {
    db.exec(QStringLiteral("insert into 远程录入回执 (消息编号, 回复, 收到时间, 内容散列) values (?, ?, ?, ?)"),
            {messageId, reply, receivedAt, contentHash.isEmpty() ? QVariant() : QVariant(contentHash)});
}

QString messageContentHash(const QByteArray& text) {
    return QString::fromLatin1(QCryptographicHash::hash(text, QCryptographicHash::Sha256).toHex());
}

}  // namespace kelvor
