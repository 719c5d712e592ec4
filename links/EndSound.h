#pragma once

#include <QObject>
#include <QString>

namespace kelvor {

// Plays end.wav once and reports when it is over, without blocking the user
// interface (through the sound module, loaded on the first sound). A missing or damaged file, or a PC without an audio output,
// reports the end at once, so a countdown never waits on a sound that cannot play.
class EndSound : public QObject {
    Q_OBJECT
public:
    explicit EndSound(QObject* parent = nullptr);
    ~EndSound() override;

    void play(const QString& path);
    bool isPlaying() const { return effect_ != nullptr; }

    // Milliseconds of sound in a PCM WAV file; -1 when the file is not one.
    static qint64 wavDurationMs(const QString& path);

Q_SIGNALS:
    void finished();

private:
    QObject* effect_ = nullptr;  // the sound module's playing object
};

}  // namespace kelvor
