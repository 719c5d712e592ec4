/*
 * Looks up and stores the reply given to a message under its id; nullopt means no receipt exists,
 * while an empty stored reply still comes back as a value.
 */
#include "core/EntryReceipts.h"

#include "core/Database.h"

namespace kelvor {

std::optional<QString> findReceipt(Database& db, const QString& messageId) {
    Statement find = db.prepare(QStringLiteral("select 回复 from 远程录入回执 where 消息编号=?"));
    find.bind({messageId});
    if (!find.next()) return std::nullopt;
    return find.text(0);
}

void storeReceipt(Database& db, const QString& messageId, const QString& reply, const QString& receivedAt) {
    db.exec(QStringLiteral("insert into 远程录入回执 (消息编号, 回复, 收到时间) values (?, ?, ?)"),
            {messageId, reply, receivedAt});
}

}  // namespace kelvor
