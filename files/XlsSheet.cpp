/*
 * Decodes the cell stream that the .xls child process writes, and finds that program on disk. The
 * decoder moves one offset through the bytes and checks what is left before each read, so cut-off
 * output ends in a DbError.
 */
#include "files/XlsSheet.h"
#include "store/HelperFolders.h"

#include "store/DbError.h"
#include "store/Limits.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

namespace kelvor {

QVector<QStringList> xlsSheetFrom(const QByteArray& output, const QString& path) {
    const DbError unreadable(QStringLiteral("无法读取Excel文件，文件已损坏或格式不对：") + path, DbError::Kind::Refused);
    qsizetype at = 0;
    // Compares with the bytes left instead of adding `n` to `at`, so a huge length cannot overflow
    // the sum.
    const auto need = [&](qsizetype n) {
        if (n < 0 || output.size() - at < n) throw unreadable;
    };
    need(10);
    if (!output.startsWith("KXLS")) throw unreadable;
    const quint32 rows = qFromLittleEndian<quint32>(output.constData() + 4);
    const quint16 columns = qFromLittleEndian<quint16>(output.constData() + 8);
    at = 10;
    // The child checked these; its output is checked again, as any outside bytes are.
    if (rows > quint32(limits::kWorkbookRows) || columns > limits::kWorkbookColumns) throw unreadable;
    // Each cell takes at least its 4 length bytes: 1000 rows of 10 columns need 40000. Checked
    // before reserve.
    if (qint64(rows) * columns * 4 > output.size() - at) throw unreadable;
    QVector<QStringList> sheet;
    sheet.reserve(rows);
    for (quint32 r = 0; r < rows; ++r) {
        QStringList row;
        for (quint16 c = 0; c < columns; ++c) {
            need(4);
            const quint32 length = qFromLittleEndian<quint32>(output.constData() + at);
            at += 4;
            need(qsizetype(length));
            row << QString::fromUtf8(output.constData() + at, qsizetype(length));
            at += length;
        }
        sheet << row;
    }
    // Leftover bytes mean the counts and the cells disagree.
    if (at != output.size()) throw unreadable;
    return sheet;
}

QString xlsReaderProgram() {
    // The first folder with an executable copy wins.
    for (const QString& folder : helperFolders(QStringLiteral(KELVOR_PROGRAM_DIR))) {
        const QString candidate = QDir(folder).filePath(QStringLiteral("kelvor-xls-reader"));
        if (QFileInfo(candidate).isExecutable()) return candidate;
    }
    return {};
}

}  // namespace kelvor
