#include "links/EndSound.h"
#include "store/HelperFolders.h"

#include "links/SoundModule.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLibrary>
#include <QTimer>
#include <QtEndian>

namespace kelvor {

PlaySoundFunction soundModule() {
    static const PlaySoundFunction play = [] {
        for (const QString& folder : helperFolders(QStringLiteral(KELVOR_MODULE_DIR))) {
            QLibrary module(QDir(folder).filePath(QString::fromLatin1(kSoundModuleName)));
            if (auto f = reinterpret_cast<PlaySoundFunction>(module.resolve(kPlaySoundSymbol))) return f;
        }
        return PlaySoundFunction(nullptr);
    }();
    return play;
}

EndSound::EndSound(QObject* parent) : QObject(parent) {}

EndSound::~EndSound() {
    if (QObject* playing = effect_) {
        effect_ = nullptr;
        delete playing;  // stops the sound
    }
}

qint64 EndSound::wavDurationMs(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return -1;
    const QByteArray head = file.read(12);
    if (head.size() < 12 || !head.startsWith("RIFF") || head.mid(8, 4) != "WAVE") return -1;
    quint32 byteRate = 0;
    while (!file.atEnd()) {
        const QByteArray chunk = file.read(8);
        if (chunk.size() < 8) return -1;
        const quint32 size = qFromLittleEndian<quint32>(chunk.constData() + 4);
        if (chunk.startsWith("fmt ")) {
            const QByteArray format = file.read(size);
            if (format.size() < 16) return -1;
            byteRate = qFromLittleEndian<quint32>(format.constData() + 8);
            if (size % 2) file.read(1);
        } else if (chunk.startsWith("data")) {
            if (byteRate == 0 || file.pos() + qint64(size) > file.size()) return -1;  // truncated
            return qint64(size) * 1000 / byteRate;
        } else if (!file.seek(file.pos() + size + (size % 2))) {
            return -1;
        }
    }
    return -1;
}

void EndSound::play(const QString& path) {
    const qint64 duration = wavDurationMs(path);
    const PlaySoundFunction start = duration < 0 ? nullptr : soundModule();
    effect_ = start ? start(path, duration, this) : nullptr;
    if (!effect_) {
        QTimer::singleShot(0, this, &EndSound::finished);
        return;
    }
    connect(effect_, &QObject::destroyed, this, [this] {
        if (!effect_) return;
        effect_ = nullptr;
        Q_EMIT finished();
    });
}

}  // namespace kelvor
