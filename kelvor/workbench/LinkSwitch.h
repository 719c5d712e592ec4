#pragma once

#include <QObject>
#include <QString>

class QCheckBox;
class QWidget;

namespace kelvor {

class LinkClient;

// A link switched by a check box: ticking connects to the address in the
// peer INI file, unticking closes the link. A failed connect says which
// program to start and which file to copy, then unticks the box; a failed
// send says so. A dropped link goes off without a message.
class LinkSwitch : public QObject {
    Q_OBJECT
public:
    LinkSwitch(QCheckBox* box, LinkClient* link, QString programFolder, QString iniFileName, QString connectFailedText,
               QWidget* messageParent);

private:
    void clicked(bool ticked);

    QCheckBox* box_;
    LinkClient* link_;
    QString programFolder_;
    QString iniFileName_;
    QString connectFailedText_;
    QWidget* messageParent_;
};

}  // namespace kelvor
