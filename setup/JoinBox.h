#pragma once

#include <QGroupBox>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace kelvor {

class JoinBeacon;
class JoinServer;
struct WorkbenchContext;

// "加入的考场和显示屏": while "接受考场和显示屏加入" is ticked, Kelvor
// answers searches on this network and lists the rooms and screens that ask
// to join. The scorer picks one, types the code its screen shows and
// confirms; the room then gets what it needs, a screen's address goes into
// Kelvor's Tikora.ini or Show.ini. Off when Kelvor starts (a listening
// door opened on purpose).
class JoinBox : public QGroupBox {
    Q_OBJECT
public:
    JoinBox(WorkbenchContext& context, QWidget* parent);
    ~JoinBox() override;

    // Ports of the join server and the discovery answer (0 for any: tests).
    void setPorts(quint16 joinPort, quint16 discoveryPort);
    JoinServer* server() const { return server_; }
    quint16 discoveryPort() const;

private:
    void switchJoining(bool on);
    void listRequests();
    void confirmChosen();
    void refuseChosen();

    WorkbenchContext& context_;
    JoinServer* server_;
    JoinBeacon* beacon_ = nullptr;
    quint16 joinPort_, discoveryPort_;
    QCheckBox* acceptSwitch_;
    QTableWidget* requests_;
    QLineEdit* code_;
    QPushButton* confirmButton_;
    QPushButton* refuseButton_;
    QLabel* status_;
};

}  // namespace kelvor
