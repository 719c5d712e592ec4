// INI files written by another program: the peer address files, Kelvor.ini
// and the stored grid layouts of Grid.ini.
#include "fuzz/FuzzInput.h"
#include "grid/GridLayoutStore.h"
#include "links/IniFile.h"
#include "links/PeerIni.h"
#include "links/Settings.h"

using namespace kelvor;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    QTemporaryDir dir;
    const QString path = fuzz::writeInput(dir, QStringLiteral("Grid.ini"), fuzz::bytesOf(data, size));
    IniFile ini(path);
    ini.value(QStringLiteral("Client"), QStringLiteral("ServerAddress"));
    ini.hasSection(QStringLiteral("DBGridEh1"));
    readPeerAddress(dir.path(), QStringLiteral("Grid.ini"));
    GridLayout current;
    current.columns.resize(3);
    ReadGridLayout(path, QStringLiteral("DBGridEh1"), QStringLiteral("DBGridEh1"), current);
    ini.setValue(QStringLiteral("Client"), QStringLiteral("ServerAddress"), QStringLiteral("10.0.0.1"));
    return 0;
}
