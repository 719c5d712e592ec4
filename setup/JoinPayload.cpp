#include "setup/JoinPayload.h"

#include "links/PeerIni.h"
#include "links/Settings.h"
#include "scoring/ScoreFile.h"
#include "store/Database.h"

#include <QDir>
#include <QFile>

namespace kelvor {

namespace {

std::optional<QByteArray> fileBytes(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    return f.readAll();
}

JoinPayload refused(const QString& why) {
    JoinPayload p;
    p.refusal = why;
    return p;
}

}  // namespace

JoinPayload joinPayloadFor(const JoinRequest& request, Database& db, const QString& folder) {
    const QString address = request.address.toString();
    bool ok = false;
    const QString v4 = QHostAddress(request.address.toIPv4Address(&ok)).toString();
    if (request.kind == kJoinCountdown || request.kind == kJoinDisplay) {
        if (!writePeerAddress(folder, request.kind == kJoinCountdown ? kTikoraIni : kShowIni, ok ? v4 : address))
            return refused(QStringLiteral("无法写入Kelvor文件夹中的显示屏地址文件，没有加入。"));
        return {};
    }
    if (readPairingKey(folder).isEmpty())
        return refused(QStringLiteral("Kelvor还没有打开远程录入：请先在设置页勾选“允许录入客户端远程录入面试成绩”，再让考场重新加入。"));
    JoinPayload p;
    for (const QString& name : {kInputIni, kSettingsFileName}) {
        const std::optional<QByteArray> bytes = fileBytes(QDir(folder).filePath(name));
        if (!bytes) return refused(QStringLiteral("无法读取Kelvor文件夹中的“%1”，没有加入。").arg(name));
        p.files << qMakePair(name, *bytes);
    }
    if (!db.isServer()) {
        // Read between two saves: Kelvor's one connection is idle, and the
        // file's journal is deleted with each commit, so the bytes are whole.
        if (db.inTransaction()) return refused(QStringLiteral("Kelvor正在保存，请稍后再确认。"));
        const std::optional<QByteArray> bytes = fileBytes(db.path());
        if (!bytes) return refused(QStringLiteral("无法读取Kelvor的数据库文件，没有加入。"));
        p.files << qMakePair(kDatabaseFileName, *bytes);
    }
    return p;
}

}  // namespace kelvor
