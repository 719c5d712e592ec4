/*
 * Writes and reads AES-encrypted ZIP files through libzip, with failures raised as DbError.
 * Packing builds a .part file beside the target and renames it at the end. Unpacking goes over the
 * entries twice: names, encryption and sizes of all are checked first, then each is decrypted
 * through a QSaveFile, and a failure removes what was already written. CallArchiver chooses
 * between the two; readArchiveEntry takes one entry into memory. Packing and unpacking both ask
 * workMayContinue as they go, and its false answer ends in WorkCancelled.
 */
#include "exchange/Archive.h"

#include "store/Limits.h"
#include "store/WorkProgress.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <zip.h>

namespace kelvor {

namespace {

DbError archiveError(const QString& text) { return DbError(text, DbError::Kind::Refused); }

// An entry name libzip cannot return arrives here empty and is refused too; ".." counts anywhere
// in the name, so "a..b.txt" is rejected.
bool safeEntryName(const QString& name) {
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) &&
           !name.contains(QLatin1Char(':')) && !name.contains(QStringLiteral("..")) && name != QStringLiteral(".");
}

}  // namespace

namespace {

// The archive library reports its writing as a fraction; a stop asked for
// makes it give up, and the partial file is removed below.
struct PackProgress {
    bool cancelled = false;
};

// libzip's progress callback returns nothing, so it can only set the flag; packCancelled hands the
// flag back when libzip asks next. A fraction of 0.25 is reported as 250 of 1000.
void packProgressed(zip_t*, double fraction, void* state) {
    auto* progress = static_cast<PackProgress*>(state);
    if (!workMayContinue(qint64(fraction * 1000), 1000)) progress->cancelled = true;
}

int packCancelled(zip_t*, void* state) { return static_cast<PackProgress*>(state)->cancelled ? 1 : 0; }

}  // namespace

void packArchive(const QString& archive, const QStringList& files, const QString& password) {
    QDir().mkpath(QFileInfo(archive).absolutePath());
    const QString partial = archive + QStringLiteral(".part");
    QFile::remove(partial);
    int error = 0;
    zip_t* za = zip_open(QFile::encodeName(partial).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!za) throw archiveError(QStringLiteral("无法建立压缩文件：") + archive);
    const QByteArray secret = password.toUtf8();
    for (const QString& path : files) {
        // libzip only notes the path here and reads the file during zip_close, so the files must
        // stay in place until then. A length of -1 takes the whole file.
        zip_source_t* source = zip_source_file(za, QFile::encodeName(path).constData(), 0, -1);
        const QByteArray name = QFileInfo(path).fileName().toUtf8();
        const zip_int64_t index = source ? zip_file_add(za, name.constData(), source, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8) : -1;
        // The fastest deflate: the files are small and an operator waits on the packing.
        if (index < 0 || zip_set_file_compression(za, zip_uint64_t(index), ZIP_CM_DEFLATE, 1) < 0 ||
            zip_file_set_encryption(za, zip_uint64_t(index), ZIP_EM_AES_256, secret.constData()) < 0) {
            // After a successful zip_file_add the archive owns the source and zip_discard releases
            // it; only a source that was never added has to be freed here.
            if (source && index < 0) zip_source_free(source);
            zip_discard(za);
            QFile::remove(partial);
            throw archiveError(QStringLiteral("无法压缩文件：") + path);
        }
    }
    // The struct must outlive zip_close, because the callbacks write to it and read from it while
    // the archive is being written.
    PackProgress progress;
    zip_register_progress_callback_with_state(za, 0.01, packProgressed, nullptr, &progress);
    zip_register_cancel_callback_with_state(za, packCancelled, nullptr, &progress);
    // A failed zip_close leaves the handle open, so it still has to be discarded. The cancelled
    // flag then tells a requested stop from a write error.
    if (zip_close(za) < 0) {
        zip_discard(za);
        QFile::remove(partial);
        if (progress.cancelled) throw WorkCancelled();
        throw archiveError(QStringLiteral("写入压缩文件时错误：") + archive);
    }
    // The old archive goes only after the new one is complete, since QFile::rename does not
    // replace an existing file.
    QFile::remove(archive);
    if (!QFile::rename(partial, archive)) throw archiveError(QStringLiteral("写入压缩文件时错误：") + archive);
}

namespace {

// The bounds of one entry, checked from the archive's directory before a
// byte is unpacked; the unpacking checks the actual size again.
void checkEntry(const zip_stat_t& st, const QString& name, qint64* total) {
    if (!(st.valid & ZIP_STAT_ENCRYPTION_METHOD) || st.encryption_method != ZIP_EM_AES_256)
        throw archiveError(QStringLiteral("压缩文件中的“%1”没有加密，不是本系统生成的压缩文件，不能导入。").arg(name));
    // A size above the signed 64-bit range turns negative in the cast and is refused together with
    // an unknown one.
    const qint64 size = (st.valid & ZIP_STAT_SIZE) ? qint64(st.size) : -1;
    if (size < 0 || size > limits::kArchiveEntryBytes)
        throw archiveError(QStringLiteral("压缩文件中的“%1”超过%2MB，不能解压。")
                               .arg(name)
                               .arg(limits::kArchiveEntryBytes / (1024 * 1024)));
    const qint64 packed = (st.valid & ZIP_STAT_COMP_SIZE) ? qint64(st.comp_size) : 0;
    // Entries up to 1 MiB are exempt from the ratio. A compressed size of 0 or unknown counts as 1
    // byte, so a larger entry then fails unless its size is within the ratio itself.
    if (size > 1024 * 1024 && size > limits::kArchiveCompressionRatio * std::max<qint64>(packed, 1))
        throw archiveError(QStringLiteral("压缩文件中的“%1”解压后比压缩时大%2倍以上，不像是本系统的文件，不能解压。")
                               .arg(name)
                               .arg(limits::kArchiveCompressionRatio));
    *total += size;
    if (*total > limits::kArchiveTotalBytes)
        throw archiveError(QStringLiteral("压缩文件解压后超过%1MB，不能解压。").arg(limits::kArchiveTotalBytes / (1024 * 1024)));
}

}  // namespace

void unpackArchive(const QString& archive, const QString& folder, const QString& password) {
    if (!QFileInfo::exists(archive)) throw archiveError(QStringLiteral("压缩文件丢失：") + archive);
    int error = 0;
    zip_t* za = zip_open(QFile::encodeName(archive).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
    if (!za) throw archiveError(QStringLiteral("压缩文件已损坏，或不是本系统的压缩文件：") + archive);
    QDir().mkpath(folder);
    const QByteArray secret = password.toUtf8();
    const zip_int64_t count = zip_get_num_entries(za, 0);
    QStringList written;  // removed again when the unpacking fails
    try {
        if (count > limits::kArchiveEntries)
            throw archiveError(QStringLiteral("压缩文件中有%1个文件，超过%2个，不是本系统的压缩文件。")
                                   .arg(count)
                                   .arg(limits::kArchiveEntries));
        // Summed over all entries before the first is unpacked; it is held against the limit and
        // then serves as the end of the progress scale.
        qint64 total = 0;
        for (zip_int64_t i = 0; i < count; ++i) {
            const QString name = QString::fromUtf8(zip_get_name(za, zip_uint64_t(i), ZIP_FL_ENC_GUESS));
            if (!safeEntryName(name)) throw archiveError(QStringLiteral("压缩文件中有不允许的文件名：") + name);
            zip_stat_t st;
            zip_stat_init(&st);
            if (zip_stat_index(za, zip_uint64_t(i), 0, &st) < 0)
                throw archiveError(QStringLiteral("压缩文件已损坏，无法解压：") + archive);
            checkEntry(st, name, &total);
        }
        qint64 done = 0;
        for (zip_int64_t i = 0; i < count; ++i) {
            const QString name = QString::fromUtf8(zip_get_name(za, zip_uint64_t(i), ZIP_FL_ENC_GUESS));
            zip_stat_t st;
            zip_stat_init(&st);
            zip_stat_index(za, zip_uint64_t(i), 0, &st);
            reportWorkProgress(done, total);
            zip_file_t* entry = zip_fopen_index_encrypted(za, zip_uint64_t(i), 0, secret.constData());
            if (!entry) {
                const int code = zip_error_code_zip(zip_get_error(za));
                if (code == ZIP_ER_WRONGPASSWD || code == ZIP_ER_NOPASSWD)
                    throw archiveError(QStringLiteral("压缩文件的密码不对，无法解压：") + archive);
                throw archiveError(QStringLiteral("压缩文件已损坏，无法解压：") + archive);
            }
            QSaveFile out(QDir(folder).filePath(name));
            bool ok = out.open(QIODevice::WriteOnly);
            char buffer[65536];
            zip_int64_t n = 0;
            qint64 unpacked = 0;
            // Never more than the directory declared: a lying entry stops here.
            while (ok && (n = zip_fread(entry, buffer, sizeof buffer)) > 0) {
                unpacked += n;
                // With 100000 bytes declared, reads of 65536 and 34464 are written; any further
                // byte makes ok false before the write and ends the loop.
                ok = unpacked <= qint64(st.size) && out.write(buffer, n) == n;
                if (ok && !workMayContinue(done + unpacked, total)) {
                    zip_fclose(entry);
                    throw WorkCancelled();  // the partial file goes with `out`
                }
            }
            done += unpacked;
            // A negative n means decryption or decompression failed, which gets the
            // password-or-damage message; the remaining failures are about the disk. commit is
            // tried only when both flags hold, otherwise `out` drops its temporary file.
            const bool readOk = n >= 0 && unpacked <= qint64(st.size);
            zip_fclose(entry);
            if (!ok || !readOk || !out.commit())
                throw archiveError(readOk ? QStringLiteral("无法写入文件：") + out.fileName()
                                          : QStringLiteral("压缩文件的密码不对或文件已损坏：") + archive);
            written << out.fileName();
        }
    } catch (...) {
        zip_discard(za);
        for (const QString& path : written) QFile::remove(path);
        throw;
    }
    zip_discard(za);
}

std::optional<QByteArray> readArchiveEntry(const QString& archive, const QString& name, const QString& password,
                                           qint64 maxBytes) {
    int error = 0;
    zip_t* za = zip_open(QFile::encodeName(archive).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
    if (!za) throw archiveError(QStringLiteral("压缩文件已损坏，或不是本系统的压缩文件：") + archive);
    struct Closer {
        zip_t* za;
        ~Closer() { zip_discard(za); }
    } closer{za};
    const zip_int64_t index = zip_name_locate(za, name.toUtf8().constData(), ZIP_FL_ENC_UTF_8);
    if (index < 0) return std::nullopt;
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(za, zip_uint64_t(index), 0, &st) < 0 || !(st.valid & ZIP_STAT_SIZE) || qint64(st.size) > maxBytes)
        throw archiveError(QStringLiteral("压缩文件中的“%1”不对：").arg(name) + archive);
    const QByteArray secret = password.toUtf8();
    zip_file_t* entry = zip_fopen_index_encrypted(za, zip_uint64_t(index), 0, secret.constData());
    if (!entry) throw archiveError(QStringLiteral("压缩文件的密码不对，无法读取：") + archive);
    QByteArray bytes(qsizetype(st.size), Qt::Uninitialized);
    // An empty entry skips the read and yields an empty array, which differs from the nullopt of a
    // missing entry.
    const zip_int64_t n = st.size > 0 ? zip_fread(entry, bytes.data(), st.size) : 0;
    zip_fclose(entry);
    if (n != zip_int64_t(st.size)) throw archiveError(QStringLiteral("压缩文件的密码不对或文件已损坏：") + archive);
    return bytes;
}

bool CallArchiver(bool pack, const QString& path, const QString& archive, const QString& password) {
    if (!pack) {
        unpackArchive(archive, path, password);
        return true;
    }
    QStringList files;
    if (path.endsWith(QLatin1Char('*'))) {
        const QDir folder(QFileInfo(path).absolutePath());
        for (const QFileInfo& f : folder.entryInfoList(QDir::Files, QDir::Name)) files << f.absoluteFilePath();
    } else if (QFileInfo(path).isFile()) {
        files << path;
    }
    if (files.isEmpty()) return false;  // nothing to pack
    packArchive(archive, files, password);
    return true;
}

void DeleteFolderTree(const QString& folder, const QString& allowedParent) {
    const QString name = folder.trimmed();
    if (name.isEmpty() || !QFileInfo(name).isDir()) return;
    const QString target = QDir(name).canonicalPath();
    const QString parent = QDir(allowedParent).canonicalPath();
    // Canonical paths resolve links and "..", so the comparison is on real places. The added slash
    // keeps a parent "/tmp/work" from matching "/tmp/work2", and the parent itself is left alone.
    if (parent.isEmpty() || target == parent || !target.startsWith(parent + QLatin1Char('/'))) return;
    QDir(target).removeRecursively();
}

}  // namespace kelvor
