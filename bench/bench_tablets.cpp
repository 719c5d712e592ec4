// The judges' tablets against a real Kelvor room (kelvor-tablet-host, its
// own process): seven scripted pages over WebSockets.
//  - SealToScorersCell: 7 seats × 30 candidates; for each seal, the time
//    from the page sending it to the scorer's grid row being filled (both
//    on the machine's monotonic clock), then the scorer saves and moves on.
//  - SubmissionSoak: 10,000 submissions with random duplicates, dropped
//    connections and reloads; every page resends what was not answered.
//    Counters: lost (never answered) and doubled (applied more than once).
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>
#include <QWebSocket>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>

namespace {

constexpr int kSeats = 7;
constexpr int kCandidates = 30;
constexpr int kSoakSubmissions = 10000;

qint64 monotonicNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool waitUntil(const std::function<bool()>& done, int ms = 20000) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// The room: the host program and the lines it prints.
struct Room {
    QTemporaryDir folder;
    QProcess process;
    quint16 port = 0;
    std::map<int, QString> codes;
    std::map<int, qint64> filled;  // seat -> when its row was last filled
    QStringList answers;
    QByteArray pending;

    explicit Room(int messagesPerSecond) {
        const QString program = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../tools/kelvor-tablet-host"));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        process.setProcessEnvironment(env);
        QObject::connect(&process, &QProcess::readyReadStandardOutput, [this] { read(); });
        process.start(program, {folder.path(), QString::number(kSeats), QString::number(kCandidates),
                                QString::number(messagesPerSecond)});
        waitUntil([this] { return answers.contains(QStringLiteral("READY")); }, 60000);
    }
    ~Room() {
        process.write("quit\n");
        if (!process.waitForFinished(10000)) process.kill();
    }
    void read() {
        pending += process.readAllStandardOutput();
        qsizetype end;
        while ((end = pending.indexOf('\n')) >= 0) {
            const QString line = QString::fromUtf8(pending.left(end));
            pending.remove(0, end + 1);
            const QStringList words = line.split(QLatin1Char(' '));
            if (qEnvironmentVariableIsSet("BENCH_DEBUG")) qWarning("room: %s", qPrintable(line));
            if (words[0] == QStringLiteral("PORT")) port = quint16(words.value(1).toUInt());
            else if (words[0] == QStringLiteral("CODE")) codes[words.value(1).toInt()] = words.value(2);
            else if (words[0] == QStringLiteral("FILLED")) filled[words.value(1).toInt()] = words.value(2).toLongLong();
            else answers << line;
        }
    }
    QString ask(const QByteArray& command, const QString& answer) {
        answers.clear();
        process.write(command + "\n");
        QString found;
        waitUntil([&] {
            for (const QString& a : answers)
                if (a.startsWith(answer + QLatin1Char(' '))) found = a.mid(answer.size() + 1);
            return !found.isNull();
        });
        return found;
    }
};

// A scripted judge's page: pairs once, then resumes with its token; keeps
// every submission until it is answered and resends them after a reconnect.
struct Page {
    int seat;
    quint16 port;
    QString token;
    std::unique_ptr<QWebSocket> socket;
    QString key;          // the candidate on show
    QString number;
    bool ready = false;   // unlocked and shown a candidate
    std::map<QString, QByteArray> unanswered;  // id -> message
    QList<QString> order;
    int acks = 0;

    Page(int s, quint16 p) : seat(s), port(p) {}

    void connectAndSay(const QJsonObject& first) {
        ready = false;
        // Opened as the page the room serves: its Origin is the room's address.
        socket = std::make_unique<QWebSocket>(QStringLiteral("http://127.0.0.1:%1").arg(port));
        QWebSocket* ws = socket.get();
        QObject::connect(ws, &QWebSocket::textMessageReceived, [this](const QString& text) { hear(text); });
        QObject::connect(ws, &QWebSocket::connected, [ws, first] {
            ws->sendTextMessage(QString::fromUtf8(QJsonDocument(first).toJson(QJsonDocument::Compact)));
        });
        // As the real page: a connection that dies is opened again, and the page resumes.
        auto again = [this, ws] {
            if (socket.get() == ws && !token.isEmpty())
                QTimer::singleShot(50, ws, [this, ws] {
                    if (socket.get() == ws) reconnect();
                });
        };
        QObject::connect(ws, &QWebSocket::disconnected, ws, again);
        QObject::connect(ws, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), ws, [this, ws, again](QAbstractSocket::SocketError e) {
            if (qEnvironmentVariableIsSet("BENCH_DEBUG")) qWarning("seat %d: error %d %s", seat, int(e), qPrintable(ws->errorString()));
            if (ws->state() == QAbstractSocket::UnconnectedState) again();
        });
        ws->open(QUrl(QStringLiteral("ws://127.0.0.1:%1/ws").arg(port)));
    }
    void pair(const QString& code) {
        connectAndSay({{QStringLiteral("t"), QStringLiteral("pair")}, {QStringLiteral("seat"), seat}, {QStringLiteral("code"), code}});
    }
    void reconnect() {
        socket->disconnect();
        socket->abort();
        connectAndSay({{QStringLiteral("t"), QStringLiteral("resume")}, {QStringLiteral("token"), token}});
    }
    void hear(const QString& text) {
        const QJsonObject m = QJsonDocument::fromJson(text.toUtf8()).object();
        const QString t = m.value(QStringLiteral("t")).toString();
        if (t == QStringLiteral("paired")) {
            token = m.value(QStringLiteral("token")).toString();
            send({{QStringLiteral("t"), QStringLiteral("pin")}, {QStringLiteral("pin"), QStringLiteral("2468")}});
        } else if (t == QStringLiteral("candidate")) {
            key = m.value(QStringLiteral("key")).toString();
            number = m.value(QStringLiteral("number")).toString();
            ready = true;
            for (const QString& id : order) socket->sendTextMessage(QString::fromUtf8(unanswered[id]));
        } else if (t == QStringLiteral("ack") || t == QStringLiteral("refused")) {
            if (qEnvironmentVariableIsSet("BENCH_DEBUG")) qWarning("%s", qPrintable(text));
            const QString id = m.value(QStringLiteral("id")).toString();
            if (unanswered.erase(id)) {
                order.removeOne(id);
                ++acks;
            }
        }
    }
    void send(const QJsonObject& m) {
        socket->sendTextMessage(QString::fromUtf8(QJsonDocument(m).toJson(QJsonDocument::Compact)));
    }
    // Sends a submission and keeps it until it is answered.
    void submit(const QString& id, const QStringList& marks, bool seal) {
        const QByteArray text = QJsonDocument(QJsonObject{{QStringLiteral("t"), QStringLiteral("mark")},
                                                          {QStringLiteral("id"), id},
                                                          {QStringLiteral("key"), key},
                                                          {QStringLiteral("marks"), QJsonArray::fromStringList(marks)},
                                                          {QStringLiteral("seal"), seal}})
                                    .toJson(QJsonDocument::Compact);
        unanswered[id] = text;
        order << id;
        if (ready) socket->sendTextMessage(QString::fromUtf8(text));
    }
};

std::vector<std::unique_ptr<Page>> pagesFor(Room& room) {
    std::vector<std::unique_ptr<Page>> pages;
    for (int seat = 1; seat <= kSeats; ++seat) {
        pages.push_back(std::make_unique<Page>(seat, room.port));
        pages.back()->pair(room.codes[seat]);
    }
    waitUntil([&] { return std::all_of(pages.begin(), pages.end(), [](const auto& p) { return p->ready; }); });
    return pages;
}

QString randomItem(QRandomGenerator& random) {
    return QString::number(5 + random.bounded(50) / 10.0);
}

double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(p * double(values.size() - 1) + 0.5))];
}

void BM_SealToScorersCell(benchmark::State& state) {
    std::vector<double> latencyMs;
    for (auto _ : state) {
        Room room(100000);  // the scripted pages mark 30 candidates in seconds, far above a judge's pace
        auto pages = pagesFor(room);
        QRandomGenerator random(7);
        for (int c = 1; c <= kCandidates; ++c) {
            waitUntil([&] {
                return std::all_of(pages.begin(), pages.end(),
                                   [c](const auto& p) { return p->number == QString::number(c); });
            });
            room.filled.clear();
            std::map<int, qint64> sent;
            for (auto& page : pages) {
                sent[page->seat] = monotonicNs();
                page->submit(QStringLiteral("c%1s%2").arg(c).arg(page->seat),
                             {QString(), randomItem(random), randomItem(random), randomItem(random)}, true);
            }
            if (!waitUntil([&] { return int(room.filled.size()) == kSeats; })) {
                state.SkipWithError("a seal never reached the scorer's grid");
                return;
            }
            for (const auto& [seat, at] : sent) latencyMs.push_back(double(room.filled[seat] - at) / 1e6);
            room.ask("save", QStringLiteral("SAVED"));
        }
    }
    state.counters["seals"] = double(latencyMs.size());
    state.counters["median_ms"] = percentile(latencyMs, 0.5);
    state.counters["p95_ms"] = percentile(latencyMs, 0.95);
    state.counters["max_ms"] = percentile(latencyMs, 1.0);
}

void BM_SubmissionSoak(benchmark::State& state) {
    qint64 lost = 0, doubled = 0, duplicates = 0, drops = 0, reloads = 0;
    for (auto _ : state) {
        Room room(100000);  // a page here sends far faster than a judge types
        auto pages = pagesFor(room);
        QRandomGenerator random(21);
        for (int i = 0; i < kSoakSubmissions; ++i) {
            Page& page = *pages[size_t(random.bounded(kSeats))];
            const QString id = QStringLiteral("soak%1").arg(i);
            page.submit(id, {QString(), randomItem(random), randomItem(random), randomItem(random)}, false);
            const int fate = random.bounded(100);
            if (fate < 10) {
                ++duplicates;  // the same submission again, as a page that heard nothing would
                if (page.ready) page.socket->sendTextMessage(QString::fromUtf8(page.unanswered[id]));
            } else if (fate < 15) {
                ++drops;  // the connection dies right after the send
                page.reconnect();
            } else if (fate < 20) {
                ++reloads;  // the page is reloaded: a new connection resumes and resends
                page.socket->close();
                page.reconnect();
            }
            if (i % 50 == 0) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        waitUntil([&] {
            return std::all_of(pages.begin(), pages.end(), [](const auto& p) { return p->unanswered.empty(); });
        }, 60000);
        for (const auto& page : pages) {
            lost += qint64(page->unanswered.size());
            if (qEnvironmentVariableIsSet("BENCH_DEBUG"))
                qWarning("seat %d: %d unanswered, ready %d, state %d, acks %d", page->seat, int(page->unanswered.size()),
                         int(page->ready), int(page->socket->state()), page->acks);
        }
        const qint64 applied = room.ask("stats", QStringLiteral("STATS")).toLongLong();
        // Every submission answered was applied at least once; any more is a double.
        doubled = applied - (kSoakSubmissions - lost);
    }
    state.counters["submissions"] = kSoakSubmissions;
    state.counters["duplicates"] = double(duplicates);
    state.counters["drops"] = double(drops);
    state.counters["reloads"] = double(reloads);
    state.counters["lost"] = double(lost);
    state.counters["doubled"] = double(doubled);
}

}  // namespace

BENCHMARK(BM_SealToScorersCell)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SubmissionSoak)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
