#include "links/IniFile.h"

#include "store/Limits.h"
#include "links/Gbk.h"

#include <QFile>
#include <QSaveFile>

#include <SimpleIni.h>

namespace kelvor {

namespace {

enum class Load { Loaded, Missing, TooLarge };

// SimpleIni works on the raw GBK bytes; keys and values are converted here.
// A file larger than any these programs write is not read into memory.
Load loadFile(CSimpleIniA& ini, const QString& path) {
    ini.SetUnicode(false);
    ini.SetSpaces(false);
    ini.SetMultiKey(false);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return Load::Missing;
    if (file.size() > limits::kIniFileBytes) return Load::TooLarge;
    const QByteArray data = file.readAll();
    return ini.LoadData(data.constData(), size_t(data.size())) >= 0 ? Load::Loaded : Load::Missing;
}

bool loadInto(CSimpleIniA& ini, const QString& path) { return loadFile(ini, path) == Load::Loaded; }

// Writing keeps the rest of the file: an oversized file is left alone rather than replaced.
bool loadForWriting(CSimpleIniA& ini, const QString& path) { return loadFile(ini, path) != Load::TooLarge; }

bool saveIni(const CSimpleIniA& ini, const QString& path) {
    std::string out;
    if (ini.Save(out) < 0) return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    if (file.write(out.data(), qint64(out.size())) != qint64(out.size())) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

}  // namespace

IniFile::IniFile(QString path) : path_(std::move(path)) {}

QString IniFile::value(const QString& section, const QString& key, const QString& fallback) const {
    CSimpleIniA ini;
    if (!loadInto(ini, path_)) return fallback;
    const char* v = ini.GetValue(toGbk(section).constData(), toGbk(key).constData(), nullptr);
    return v ? fromGbk(QByteArray(v)) : fallback;
}

bool IniFile::setValue(const QString& section, const QString& key, const QString& value) {
    CSimpleIniA ini;
    if (!loadForWriting(ini, path_)) return false;
    if (ini.SetValue(toGbk(section).constData(), toGbk(key).constData(), toGbk(value).constData()) < 0)
        return false;
    return saveIni(ini, path_);
}

bool IniFile::setValues(const QString& section, const QList<QPair<QString, QString>>& values, bool eraseFirst) {
    CSimpleIniA ini;
    if (!loadForWriting(ini, path_)) return false;
    const QByteArray name = toGbk(section);
    if (eraseFirst) ini.Delete(name.constData(), nullptr);
    for (const auto& [key, value] : values)
        if (ini.SetValue(name.constData(), toGbk(key).constData(), toGbk(value).constData()) < 0) return false;
    return saveIni(ini, path_);
}

bool IniFile::removeValue(const QString& section, const QString& key) {
    CSimpleIniA ini;
    if (!loadInto(ini, path_)) return true;
    if (!ini.Delete(toGbk(section).constData(), toGbk(key).constData())) return true;
    return saveIni(ini, path_);
}

bool IniFile::hasSection(const QString& section) const {
    CSimpleIniA ini;
    return loadInto(ini, path_) && ini.GetSection(toGbk(section).constData()) != nullptr;
}

bool IniFile::removeSection(const QString& section) {
    CSimpleIniA ini;
    if (!loadInto(ini, path_)) return true;
    if (!ini.Delete(toGbk(section).constData(), nullptr)) return true;
    return saveIni(ini, path_);
}


}  // namespace kelvor
