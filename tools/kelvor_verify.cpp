// kelvor-verify: checks a printed or saved score sheet against the site's
// public key.
//   kelvor-verify <公钥文件> <评分表.pdf | 二维码照片.png/.jpg>
//   kelvor-verify <公钥文件> --code "KV1 …"      (the printed code, or the
//                                                 text a phone's camera shows)
//   … --folder <Kelvor目录>   also compares the figures with that folder's
//                              score database (its Kelvor.ini says where it
//                              is) and checks its journal reaches the sheet's head.
// Prints the verdict in Chinese; exits 0 when the sheet is valid, 1 when it
// is not, 2 when nothing could be read.
#include "scoring/ScoreFile.h"
#include "sheets/SheetVerification.h"
#include "store/Database.h"
#include "links/Settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstdio>

using namespace kelvor;

namespace {

int usage() {
    std::fprintf(stderr, "%s",
                 QStringLiteral("用法：kelvor-verify <公钥文件> <评分表.pdf|二维码图片> [--folder <Kelvor目录>]\n"
                                "      kelvor-verify <公钥文件> --code \"KV1 …\" [--folder <Kelvor目录>]\n")
                     .toLocal8Bit()
                     .constData());
    return 2;
}

void say(const QString& text) { std::printf("%s\n", text.toLocal8Bit().constData()); }

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    QString folder, code;
    for (int i = 0; i < args.size(); ++i) {
        if ((args[i] == QStringLiteral("--folder") || args[i] == QStringLiteral("--code")) && i + 1 < args.size()) {
            (args[i] == QStringLiteral("--folder") ? folder : code) = args[i + 1];
            args.remove(i, 2);
            --i;
        }
    }
    if (args.isEmpty() || (code.isEmpty() && args.size() != 2) || (!code.isEmpty() && args.size() != 1)) return usage();

    QFile keyFile(args[0]);
    std::optional<QByteArray> key;
    if (keyFile.open(QIODevice::ReadOnly) && keyFile.size() < 64 * 1024) key = readSealPublicKey(keyFile.readAll());
    if (!key) {
        say(QStringLiteral("无法读取公钥：%1（应为Kelvor导出的公钥文件）").arg(args[0]));
        return 2;
    }

    SheetReading reading;
    if (!code.isEmpty())
        reading = readSheetCode(code);
    else if (args[1].endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive))
        reading = readSheetPdf(args[1], *key);
    else
        reading = readSheetImage(args[1]);

    std::unique_ptr<Database> db;
    if (!folder.isEmpty()) {
        try {
            const ServerLocation server = readServerLocation(folder);
            db = server.isSet() ? openScoreDatabase(server)
                                : openScoreDatabase(QDir(folder).filePath(kDatabaseFileName),
                                                    readSecuritySettings(folder).databasePassword);
            db->setJournalKey(readJournalKey(folder));
        } catch (const DbError& e) {
            say(QStringLiteral("无法打开数据库：") + e.message());
            return 2;
        }
    }
    const SheetVerdict verdict = verifySheet(reading, *key, db.get());
    say(verdict.text());
    if (!verdict.readable) return 2;
    say(verdict.conclusion());
    return verdict.valid() ? 0 : 1;
}
