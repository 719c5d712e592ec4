#pragma once

#include "links/LinkClient.h"

#include <QObject>
#include <QString>

class QCheckBox;
class QWidget;

namespace kelvor {

// What a client shows when its link fails: the connect text names the
// program to start and the file to copy; a send or receive says which.
QString linkFailureText(LinkClient::Failure failure, const QString& connectFailedText);

// A link switched by a check box: ticking connects to the address in the
// peer INI file, unticking closes the link. A failed connect says which
// program to start and which file to copy, then unticks the box; a failed
// send says so. A link the peer closes while the box is ticked (a display
// closing an idle connection, a restarted display) is opened again after a
// short pause; if that fails, the connect failure is said as above.
class LinkSwitch : public QObject {
    Q_OBJECT
public:
    // The entry client's countdown switch only connects: unticking leaves
    // the link open and a failed connect leaves the box ticked.
    enum class Kind { OnOff, ConnectOnly };

    LinkSwitch(QCheckBox* box, LinkClient* link, QString programFolder, QString iniFileName, QString connectFailedText,
               QWidget* messageParent, Kind kind = Kind::OnOff, int reopenMs = 1000);

private:
    void clicked(bool ticked);

    QCheckBox* box_;
    LinkClient* link_;
    QString programFolder_;
    QString iniFileName_;
    QString connectFailedText_;
    QWidget* messageParent_;
    Kind kind_;
    int reopenMs_;
};

}  // namespace kelvor
