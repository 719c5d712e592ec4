#pragma once

#include <QString>

namespace kelvor {

// A GBK-encoded INI file as the programs and their peers keep them. Writing
// one key keeps the rest of the file; the file is replaced atomically.
class IniFile {
public:
    explicit IniFile(QString path);

    // The value, or `fallback` when the file, the section or the key is missing.
    QString value(const QString& section, const QString& key, const QString& fallback = QString()) const;
    // Writes one key. Returns false (and leaves the file as it was) when it cannot be written.
    bool setValue(const QString& section, const QString& key, const QString& value);

    bool hasSection(const QString& section) const;
    // Removes a whole section. Returns true when the section is gone afterwards.
    bool removeSection(const QString& section);

    const QString& path() const { return path_; }

private:
    QString path_;
};

}  // namespace kelvor
