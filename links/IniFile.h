#pragma once

#include <QList>
#include <QPair>
#include <QString>

namespace kelvor {

// A GBK-encoded INI file as the programs and their peers keep them. Writing
// one key keeps the rest of the file; the file is replaced atomically. A file
// over limits::kIniFileBytes reads as missing and is never overwritten.
class IniFile {
public:
    explicit IniFile(QString path);

    // The value, or `fallback` when the file, the section or the key is missing.
    QString value(const QString& section, const QString& key, const QString& fallback = QString()) const;
    // Writes one key. Returns false (and leaves the file as it was) when it cannot be written.
    bool setValue(const QString& section, const QString& key, const QString& value);

    // Writes several keys of one section in one replacement of the file,
    // emptying the section first when asked.
    bool setValues(const QString& section, const QList<QPair<QString, QString>>& values, bool eraseFirst);

    // Removes one key. Returns true when the key is gone afterwards.
    bool removeValue(const QString& section, const QString& key);

    bool hasSection(const QString& section) const;
    // Removes a whole section. Returns true when the section is gone afterwards.
    bool removeSection(const QString& section);

    const QString& path() const { return path_; }

private:
    QString path_;
};

}  // namespace kelvor
