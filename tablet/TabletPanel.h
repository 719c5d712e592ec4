#pragma once

#include "tablet/TabletDesk.h"

#include <QGroupBox>

#include <memory>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace kelvor {

class TabletServer;

// The scorer's side of the judges' tablets: the switch "评委平板评分", the
// day's PIN, the page's address, each seat's tablet (paired, connected,
// last seen) and mark (waiting, entered, sealed, reopening asked), and the
// scorer's acts: show the pairing codes, release a seat, reopen a sealed
// mark with a reason. Pairings are kept in Kelvor.ini as token hashes.
class TabletPanel : public QGroupBox {
    Q_OBJECT
public:
    TabletPanel(const QString& programFolder, const Clock& clock, QWidget* parent = nullptr);
    ~TabletPanel() override;

    TabletDesk& desk() { return desk_; }
    TabletServer& server() { return *server_; }
    bool isOn() const;
    // Switches the page on or off (and keeps the choice); false with a message when the port is taken.
    bool switchOn(bool on);
    // The seats of the interview now open: its judges' numbers.
    void setSeats(const QVector<int>& judgeNumbers);
    // The address of the page as a tablet types it (the first LAN address).
    QString pageAddress() const;
    // The texts of the seat table (for a screenshot's reader and the tests).
    QString seatText(int seat) const;

    void showPairingCodes();
    void releaseSelectedSeat();
    void reopenSelectedSeat();

Q_SIGNALS:
    void switched(bool on);

private:
    void refreshSeat(int seat);
    void refreshAll();
    void keepPairings();
    void restoreSeats();
    int selectedSeat() const;
    void setPin();

    QString programFolder_;
    const Clock& clock_;
    TabletDesk desk_;
    std::unique_ptr<TabletServer> server_;
    QCheckBox* switch_;
    QLabel* pinCaption_;
    QLineEdit* pin_;
    QPushButton* setPin_;
    QLabel* address_;
    QTableWidget* seats_;
    QPushButton* codes_;
    QPushButton* release_;
    QPushButton* reopen_;
};

// What a seat's state reads as in the panel and the grid's tooltips.
QString seatMarkStateText(const SeatMark& mark);

}  // namespace kelvor
