#pragma once

#include "store/Limits.h"
#include "links/MessageFramer.h"

#include <QHostAddress>
#include <QList>
#include <QWidget>

class QAction;
class QLabel;
class QMenu;
class QSystemTrayIcon;
class QTcpServer;

namespace kelvor {

// The full-screen display window shared by the countdown display and the
// score display: borderless over the whole screen, translucent at start,
// operated by a context menu and a tray icon, listening for texts on a port
// and publishing this PC's address in an INI file for the sending programs.
class DisplayFrame : public QWidget {
    Q_OBJECT
public:
    struct Settings {
        QString programFolder;
        QString iniFileName;   // Tikora.ini or Show.ini
        quint16 port = 0;      // 1981 or 1982; 0 picks a free one (tests)
        QString trayTip;       // at most 63 characters
        QString instructions;  // the box shown at start
        MessageCutter cutter;  // where one received text ends
        int quietMs = limits::kDisplayQuietMs;
        int idleMs = limits::kDisplayIdleMs;
        int maxConnections = limits::kDisplayConnections;
    };

    DisplayFrame(Settings settings, QWidget* parent = nullptr);
    ~DisplayFrame() override;

    // Writes the address file and listens before anything can wait on a
    // person, then turns translucent, adds the tray icon and shows the
    // instructions.
    void start();

    bool translucent() const { return translucent_; }
    quint16 listeningPort() const;
    int connectedClients() const { return clients_; }
    int messagesRead() const { return reads_; }
    QWidget* panel() const { return panel_; }
    QMenu* contextMenu() const { return menu_; }
    // What this screen is when it asks Kelvor to know it at its first start
    // (kJoinCountdown, kJoinDisplay); set before start().
    void joinAs(const QString& kind) { joinKind_ = kind; }
    // Where the search goes and how often (tests: a port and 127.0.0.1).
    void setJoinSearch(quint16 port, QList<QHostAddress> targets, int everyMs);
    // Asking Kelvor to know this screen (only at a first start); null otherwise.
    class ScreenJoining* joining() const { return joining_; }
    QLabel* joinCodes() const { return joinCodes_; }

    // Hides a shown window, shows a hidden one (menu, double click, tray click).
    void ToggleWindowShown();
    // Comes forward when a later start of the program asks for it.
    void activate();

protected:
    // One whole text from a client, trimmed of characters with codes 0 to 32.
    virtual void messageReceived(const QString& text) = 0;
    // The panel's size changed: lay out the labels again.
    virtual void layOutLabels() {}

    void resizeEvent(QResizeEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    bool SetWindowOpacity(int alpha);
    void toggleTranslucent();  // translucent <-> normal
    void PublishAddressAndListen();
    void acceptSenders();
    void addTrayIcon();

    Settings settings_;
    QWidget* panel_;
    QMenu* menu_;
    QAction* hideAction_;
    QAction* translucentAction_;
    QTcpServer* server_;
    QLabel* joinCodes_;
    QString joinKind_;
    quint16 joinPort_ = 1984;
    QList<QHostAddress> joinTargets_;
    int joinEveryMs_ = 5000;
    class ScreenJoining* joining_ = nullptr;
    QSystemTrayIcon* tray_ = nullptr;
    bool translucent_ = false;
    int clients_ = 0;
    int reads_ = 0;
    quint64 activity_ = 0;  // counts connections and texts: the newest activity is highest
};

}  // namespace kelvor
