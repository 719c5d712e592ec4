#pragma once

#include "store/DbError.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace kelvor {

// Password-protected archives (ZIP, entries encrypted with AES-256) for the
// exchange files and the database backups. Entries carry plain file names,
// never folders. Failures throw DbError with a Chinese message.

// Packs `files` into `archive` (its folder is created when missing). The
// archive appears only when complete.
void packArchive(const QString& archive, const QStringList& files, const QString& password);

// Unpacks every entry of `archive` into `folder`. Entry names with folders,
// drive letters or ".." are refused, so an archive can never write outside `folder`.
void unpackArchive(const QString& archive, const QString& folder, const QString& password);

// The bytes of one small entry (at most `maxBytes`), read without unpacking
// the rest; nothing when the archive has no such entry. Throws DbError when
// the archive is broken, the password wrong or the entry too large.
std::optional<QByteArray> readArchiveEntry(const QString& archive, const QString& name, const QString& password,
                                           qint64 maxBytes);

// The one routine through which archives are made and unpacked: packing
// takes a file or every file of a folder pattern ("folder/*"), unpacking a
// target folder. Returns whether the job succeeded; errors pass through.
bool CallArchiver(bool pack, const QString& path, const QString& archive, const QString& password);

// Deletes a working folder with everything in it. Only folders inside
// `allowedParent` (the temporary folder) are touched.
void DeleteFolderTree(const QString& folder, const QString& allowedParent);

}  // namespace kelvor
