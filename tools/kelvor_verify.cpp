// kelvor-verify: checks a printed or saved score sheet against the site's
// public key.
//   kelvor-verify <公钥文件> <评分表.pdf | 二维码照片.png/.jpg>
//   kelvor-verify <公钥文件> --code "KV1 …"      (the printed code, or the
//                                                 text a phone's camera shows)
//   … --folder <Kelvor目录>   also compares the figures with that folder's
//                              score database (its Kelvor.ini says where it
//                              is) and checks its journal reaches the sheet's head.
//   kelvor-verify <公钥文件> --code "KD1 …"     a draw record's code: its
//                                                 signature, and a drawn record
//                                                 recomputed from its seed
//   kelvor-verify --draw <名单文件> --seed <种子> [--digits <数字>]
//                                                 recomputes a draw: the list
//                                                 one entry a line (UTF-8) in
//                                                 its starting order; prints
//                                                 the drawn order
// Prints the verdict in Chinese; exits 0 when the sheet is valid, 1 when it
// is not, 2 when nothing could be read.
#include "lots/DrawProcedure.h"
#include "lots/DrawRecord.h"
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
                                "      kelvor-verify <公钥文件> --code \"KV1 …\" [--folder <Kelvor目录>]\n"
                                "      kelvor-verify <公钥文件> --code \"KD1 …\"\n"
                                "      kelvor-verify --draw <名单文件> --seed <种子> [--digits <数字>]\n")
                     .toLocal8Bit()
                     .constData());
    return 2;
}

void say(const QString& text) { std::printf("%s\n", text.toLocal8Bit().constData()); }

// A draw recomputed from a list file, its seed and digits.
int recomputeDraw(const QString& listPath, const QString& seedText, const QString& digits) {
    const QByteArray seed = seedFromText(seedText);
    if (seed.isEmpty() || !areDrawDigits(digits)) {
        say(QStringLiteral("种子应为64位十六进制数字，加入的数字只能是0到9。"));
        return 2;
    }
    QFile file(listPath);
    if (!file.open(QIODevice::ReadOnly) || file.size() > 16 * 1024 * 1024) {
        say(QStringLiteral("无法读取名单文件：") + listPath);
        return 2;
    }
    QStringList entries;
    for (const QByteArray& line : file.readAll().split('\n'))
        if (!line.trimmed().isEmpty()) entries << QString::fromUtf8(line.trimmed());
    say(QStringLiteral("承诺值：") + drawCommitment(seed));
    const QStringList order = shuffled(entries, seed, digits);
    for (int k = 0; k < order.size(); ++k) say(QStringLiteral("%1\t%2").arg(k + 1).arg(order[k]));
    return 0;
}

int checkDrawCode(const QByteArray& key, const QString& code) {
    QString why;
    const std::optional<DrawRecord> record = readDrawRecordCode(code, &why);
    if (!record) {
        say(why);
        return 2;
    }
    say(QStringLiteral("%1抽签记录：面试“%2”，%3，%4，%5，监督人%6")
            .arg(record->kind, record->interview, record->subject, record->wayText(), record->time, record->supervisor));
    for (const DrawResultLine& line : record->results)
        say(QStringList(QStringList{line.place, line.entry, line.name} + line.more).join(QLatin1Char('\t')));
    const DrawRecordCheck check = checkDrawRecord(*record, key);
    for (const QString& line : check.lines) say(line);
    say(check.valid ? QStringLiteral("结论：抽签记录有效") : QStringLiteral("结论：抽签记录无效"));
    return check.valid ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    QString folder, code, drawList, seed, digits;
    for (int i = 0; i < args.size(); ++i) {
        QString* value = args[i] == QStringLiteral("--folder") ? &folder
                         : args[i] == QStringLiteral("--code") ? &code
                         : args[i] == QStringLiteral("--draw") ? &drawList
                         : args[i] == QStringLiteral("--seed") ? &seed
                         : args[i] == QStringLiteral("--digits") ? &digits
                                                                 : nullptr;
        if (value && i + 1 < args.size()) {
            *value = args[i + 1];
            args.remove(i, 2);
            --i;
        }
    }
    if (!drawList.isEmpty()) return args.isEmpty() && !seed.isEmpty() ? recomputeDraw(drawList, seed, digits) : usage();
    if (args.isEmpty() || (code.isEmpty() && args.size() != 2) || (!code.isEmpty() && args.size() != 1)) return usage();

    QFile keyFile(args[0]);
    std::optional<QByteArray> key;
    if (keyFile.open(QIODevice::ReadOnly) && keyFile.size() < 64 * 1024) key = readSealPublicKey(keyFile.readAll());
    if (!key) {
        say(QStringLiteral("无法读取公钥：%1（应为Kelvor导出的公钥文件）").arg(args[0]));
        return 2;
    }

    if (isDrawRecordCode(code)) return checkDrawCode(*key, code);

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
