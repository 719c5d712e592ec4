// The part of the end sound that needs Qt Multimedia, loaded by EndSound on
// the first sound played: Multimedia and the audio libraries it brings take
// longer to load than the rest of Kelvor's start, and most days no sound plays.
#include "links/SoundModule.h"

#include <QAudioDevice>
#include <QMediaDevices>
#include <QSoundEffect>
#include <QTimer>
#include <QUrl>

extern "C" Q_DECL_EXPORT QObject* kelvorPlaySound(const QString& path, qint64 durationMs, QObject* owner) {
    if (QMediaDevices::audioOutputs().isEmpty()) return nullptr;
    auto* effect = new QSoundEffect(owner);
    // The effect deletes itself when the sound is over, failed, or
    // however the audio system behaves, shortly after the sound's length.
    auto over = [effect] {
        effect->stop();
        effect->deleteLater();
    };
    QObject::connect(effect, &QSoundEffect::playingChanged, effect, [effect, over] {
        if (!effect->isPlaying() && effect->status() != QSoundEffect::Loading) over();
    });
    QObject::connect(effect, &QSoundEffect::statusChanged, effect, [effect, over] {
        if (effect->status() == QSoundEffect::Error) over();
    });
    QTimer::singleShot(durationMs + 2000, effect, over);
    effect->setSource(QUrl::fromLocalFile(path));
    effect->play();
    return effect;
}
