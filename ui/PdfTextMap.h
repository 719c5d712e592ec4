#pragma once

#include <QByteArray>

namespace kelvor {

// The CJK fonts map a Kangxi radical (U+2F00…) and its ideograph (面 and ⾯)
// to one glyph, and Qt's PDF writer names each glyph by the lowest code
// point that reaches it, so copied or searched text came out as radicals.
// This rewrites the destinations of every ToUnicode map in `pdf` to the
// ideograph (the radical's compatibility form) and a tab to a blank. Each
// code keeps its four hex digits, so no offset in the file moves.
QByteArray withReadableTextMapping(QByteArray pdf);

}  // namespace kelvor
