#pragma once

#include <QObject>
#include <QString>

namespace kelvor {

// The sound module's one entry: starts playing a WAV file of the given length
// and returns the playing object, which deletes itself when the sound is
// over; nullptr when the PC has no audio output. Deleting it stops the sound.
using PlaySoundFunction = QObject* (*)(const QString& path, qint64 durationMs, QObject* owner);
inline constexpr char kPlaySoundSymbol[] = "kelvorPlaySound";
inline constexpr char kSoundModuleName[] = "kelvor_sound";

// The module, loaded on first use from the program's folder or the build's
// module folder; nullptr when it cannot be loaded (the sound is then skipped).
PlaySoundFunction soundModule();

}  // namespace kelvor
