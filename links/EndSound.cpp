#include "links/EndSound.h"

#include <QAudioDevice>
#include <QFile>
#include <QMediaDevices>
#include <QSoundEffect>
#include <QTimer>
#include <QUrl>
#include <QtEndian>

namespace kelvor {

EndSound::EndSound(QObject* parent) : QObject(parent) {}

EndSound::~EndSound() {
    if (effect_) {
        effect_->stop();
        delete effect_;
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
    if (duration < 0 || QMediaDevices::audioOutputs().isEmpty()) {
        QTimer::singleShot(0, this, &EndSound::finished);
        return;
    }
    effect_ = new QSoundEffect(this);
    connect(effect_, &QSoundEffect::playingChanged, this, [this] {
        if (effect_ && !effect_->isPlaying() && effect_->status() != QSoundEffect::Loading) finish();
    });
    connect(effect_, &QSoundEffect::statusChanged, this, [this] {
        if (effect_ && effect_->status() == QSoundEffect::Error) finish();
    });
    // However the audio system behaves, the countdown goes on shortly after the sound's length.
    QTimer::singleShot(duration + 2000, effect_, [this] { finish(); });
    effect_->setSource(QUrl::fromLocalFile(path));
    effect_->play();
}

void EndSound::finish() {
    if (!effect_) return;
    QSoundEffect* done = effect_;
    effect_ = nullptr;
    done->stop();
    done->deleteLater();
    Q_EMIT finished();
}

}  // namespace kelvor
