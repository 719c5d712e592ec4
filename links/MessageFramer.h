#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>

class QTcpSocket;

namespace kelvor {

// How long the line has been quiet when a cutter is asked where a message ends.
enum class Quiet {
    None,  // bytes just arrived
    Long,  // the full quiet interval passed: the last resort
};

// Where the first whole message at the front of `buffer` ends: its length;
// 0 while it may still go on (at Quiet::Long, 0 takes the whole buffer as
// one message); kWaitForMore when the message says more is coming (a
// signature under way): then not even a quiet line cuts it, and only the
// connection's size and time bounds end the wait.
using MessageCutter = std::function<qsizetype(const QByteArray& buffer, Quiet quiet)>;
inline constexpr qsizetype kWaitForMore = -1;

// Turns the byte stream of one connection into whole messages. TCP may cut
// a message into pieces or put several into one read; the cutter decides
// from the messages themselves, and what it cannot decide is taken whole
// after a quiet interval. Complete messages are taken off before the size
// bound is applied: more than `maxBytes` of one unfinished message is an
// overflow, and the pending bytes are dropped. When the peer closes, the
// bytes it left are cut one last time as after a quiet line.
class MessageFramer : public QObject {
    Q_OBJECT
public:
    struct Limits {
        qsizetype maxBytes;
        int quietMs;               // 0: nothing is ever taken by quiet alone
        int idleMs = 0;            // 0: a quiet connection is never reported idle
        bool keepLeadingBlanks = false;  // signed texts count every byte they were signed with
    };

    // Reads `socket` from now on; lives as the socket's child.
    MessageFramer(QTcpSocket* socket, MessageCutter cutter, Limits limits);

    // Forgets a partly received message (the connection was closed or is
    // being closed by this side: nothing more is cut from it).
    void reset();
    // Bytes held of a message not yet complete.
    const QByteArray& held() const { return buffer_; }

Q_SIGNALS:
    // One message (with its leading characters of codes 0 to 32 removed,
    // unless the limits keep them).
    void message(const QByteArray& bytes);
    void overflow();
    // No complete message for the idle interval (bytes that never make a
    // message do not keep a connection alive).
    void idle();

private:
    void read();
    void cut(Quiet quiet);
    void peerClosed();

    QTcpSocket* socket_;
    MessageCutter cutter_;
    Limits limits_;
    QByteArray buffer_;
    QTimer quiet_;
    QTimer idle_;
    bool discarded_ = false;
    bool cutting_ = false;  // a receiver's handler reading again cuts nothing twice
};

// Takes the whole messages off the front of `buffer` (leading characters of
// codes 0 to 32 dropped first unless `keepLeadingBlanks`), handing each to
// `take`; at Quiet::Long what is left is one message unless the cutter says
// to wait. Every turn consumes input. Stops as soon as `take` returns false
// (the receiver went away).
void takeMessages(QByteArray& buffer, const MessageCutter& cutter, Quiet quiet,
                  const std::function<bool(const QByteArray&)>& take, bool keepLeadingBlanks = false);

// The cutters of the three links.
// Countdown texts (port 1981): "start" with seconds, "stop", "over".
qsizetype cutCountdownText(const QByteArray& buffer, Quiet quiet);
// Display texts (port 1982): "start" heading ":考生序号：" ... ": ".
qsizetype cutDisplayText(const QByteArray& buffer, Quiet quiet);
// Entry link texts towards Kelvor ("start", "bsure", "print") and back
// ("defen", "bover", "error"): signed messages end exactly, and a signature
// under way is waited for; unsigned ones end before the next tag, or when
// the line goes quiet (never earlier: the last mark may still be arriving).
qsizetype cutEntryText(const QByteArray& buffer, Quiet quiet);

}  // namespace kelvor
