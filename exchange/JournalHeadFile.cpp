#include "exchange/JournalHeadFile.h"

#include "exchange/Archive.h"
#include "scoring/Journal.h"
#include "store/Database.h"

#include <QDir>
#include <QSaveFile>

namespace kelvor {

namespace {
const QString kLabel = QStringLiteral("记录头：");
}

QString writeJournalHeadFile(Database& db, const QString& folder) {
    const QString path = QDir(folder).filePath(kJournalHeadFileName);
    QSaveFile file(path);
    const QByteArray text = (kLabel + currentJournalHead(db).text() + QStringLiteral("\r\n")).toUtf8();
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit())
        throw DbError(QStringLiteral("无法写入文件：") + path, DbError::Kind::Refused);
    return path;
}

std::optional<JournalHead> readArchiveJournalHead(const QString& archive, const QString& password) {
    const std::optional<QByteArray> bytes = readArchiveEntry(archive, kJournalHeadFileName, password, 1024);
    if (!bytes) return std::nullopt;
    QString text = QString::fromUtf8(*bytes).trimmed();
    if (text.startsWith(kLabel)) text = text.mid(kLabel.size());
    const std::optional<JournalHead> head = parseJournalHead(text);
    if (!head) throw DbError(QStringLiteral("压缩文件中的记录头不对：") + archive, DbError::Kind::Refused);
    return head;
}

}  // namespace kelvor
