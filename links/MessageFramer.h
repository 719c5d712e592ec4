#pragma once

#include <QByteArray>
#include <QObject>
#include <QTimer>
#include <functional>

class QTcpSocket;

namespace kelvor {

// Where the first whole message at the front of `buffer` ends: its length,
// or 0 while it may still go on. With `quiet` (no byte came for the quiet
// interval) 0 means the whole buffer is one message.
using MessageCutter = std::function<qsizetype(const QByteArray& buffer, bool quiet)>;

// Turns the byte stream of one connection into whole messages. TCP may cut
// a message into pieces or put several into one read; the cutter decides
// from the messages themselves, and what it cannot decide is taken whole
// after a short quiet interval. Bytes are bounded: more than `maxBytes`
// waiting is an overflow, and the pending bytes are dropped.
class MessageFramer : public QObject {
    Q_OBJECT
public:
    struct Limits {
        qsizetype maxBytes;
        int quietMs;
        int idleMs = 0;  // 0: a quiet connection is never reported idle
    };

    // Reads `socket` from now on; lives as the socket's child.
    MessageFramer(QTcpSocket* socket, MessageCutter cutter, Limits limits);

    // Forgets a partly received message (the connection was closed).
    void reset();

Q_SIGNALS:
    // One message, with its leading characters of codes 0 to 32 removed.
    void message(const QByteArray& bytes);
    void overflow();
    void idle();

private:
    void read();
    void cut(bool quiet);

    QTcpSocket* socket_;
    MessageCutter cutter_;
    Limits limits_;
    QByteArray buffer_;
    QTimer quiet_;
    QTimer idle_;
};

// Takes the whole messages off the front of `buffer` (leading characters of
// codes 0 to 32 dropped first), handing each to `take`; with `quiet` what is
// left is one message. Every turn consumes input. Stops as soon as `take`
// returns false (the receiver went away).
void takeMessages(QByteArray& buffer, const MessageCutter& cutter, bool quiet,
                  const std::function<bool(const QByteArray&)>& take);

// The cutters of the three links.
// Countdown texts (port 1981): "start" with seconds, "stop", "over".
qsizetype cutCountdownText(const QByteArray& buffer, bool quiet);
// Display texts (port 1982): "start" heading ":考生序号：" ... ": ".
qsizetype cutDisplayText(const QByteArray& buffer, bool quiet);
// Entry link texts towards Kelvor ("start", "bsure", "print") and back
// ("defen", "bover", "error"): signed messages end exactly; unsigned ones
// end before the next tag or when the line goes quiet.
qsizetype cutEntryText(const QByteArray& buffer, bool quiet);

}  // namespace kelvor
