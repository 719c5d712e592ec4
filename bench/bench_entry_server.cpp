// The remote entry server as the rooms use it: clients on 127.0.0.1 sending
// signed saves to the real server, each save confirmed when its result
// came (as Voxen confirms), the next save sent when the confirmation was
// answered. The round trip a room waits is set beside
// one local save on the same database (7 judges, 6 items). A resend storm
// sends every message twice and cuts links at random: every save must be
// stored exactly once.
#include "bench/Median.h"
#include "store/Clock.h"
#include "store/Database.h"
#include "scoring/Journal.h"
#include "scoring/Marks.h"
#include "scoring/ScoreFile.h"
#include "scoring/Tally.h"
#include "entry/EntryServer.h"
#include "links/EntryPayload.h"
#include "links/Gbk.h"
#include "links/IniFile.h"
#include "links/LinkClient.h"
#include "links/Settings.h"
#include "links/SignedMessage.h"
#include "tools/DemoData.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <memory>

using namespace kelvor;

namespace {

constexpr int kJudges = 7;
constexpr int kItems = 6;
const QString kKey = QStringLiteral("bench-key");

struct Room {
    QTemporaryDir dir;
    QString path;
    std::unique_ptr<Database> db;
    FixedClock clock{QDateTime(QDate(2026, 12, 12), QTime(9, 0))};
    QString code;
    QStringList records;
};

std::unique_ptr<Room> makeRoom(int candidates) {
    auto room = std::make_unique<Room>();
    room->path = QDir(room->dir.path()).filePath(kDatabaseFileName);
    createScoreDatabase(room->path, kKey, QStringLiteral("基准"), QString());
    room->db = openScoreDatabase(room->path, kKey);
    QVector<demo::Item> items;
    for (int k = 0; k < kItems; ++k) items.push_back({QStringLiteral("要素%1").arg(k + 1), k < 2 ? 20 : 15});
    room->code = demo::addInterview(*room->db, room->clock.now(), QStringLiteral("基准面试"), 50, 50, items);
    demo::addJudges(*room->db, room->clock, room->code, kJudges);
    room->records = demo::addCandidates(*room->db, room->clock, room->code, QStringLiteral("甲"), candidates);
    for (const QString& r : room->records) demo::addJudgeRows(*room->db, room->code, r);
    return room;
}

// The grid's columns for one candidate: judges' totals (blank), then each item.
QVector<QStringList> columnsFor(int seed) {
    QVector<QStringList> columns{QStringList(kJudges, QStringLiteral("0"))};
    for (int k = 0; k < kItems; ++k) {
        QStringList column;
        for (int j = 0; j < kJudges; ++j) column << QString::number(5 + (seed + j * 7 + k * 3) % 50 / 10.0);
        columns << column;
    }
    return columns;
}

QByteArray signedEntry(const Room& room, int candidate, const QString& id, const QByteArray& key, const QByteArray& nonce) {
    const QString text = QStringLiteral("start") +
                         buildEntryPayload(room.code, room.records[candidate], columnsFor(candidate));
    return signMessage(toGbk(text), id, key, nonce);
}

// The bench's rooms all connect from 127.0.0.1 at once.
EntryServerLimits oneHostLimits() {
    EntryServerLimits limits;
    limits.maxUnproven = 64;
    limits.maxUnprovenPerAddress = 64;
    return limits;
}

// A paired room's first words on a connection; the nonce comes back in the greeting.
QByteArray hello(const QByteArray& key) { return signMessage(QByteArray(kHelloTag), newMessageId(), key); }
QByteArray nonceOf(const QByteArray& reply, const QByteArray& key) {
    const OpenedMessage greeting = openMessage(reply, key);
    return greeting.text.startsWith(kHelloTag) ? greeting.text.mid(5) : QByteArray();
}

// One local save on the room's database, the floor a round trip is set against:
// a save as the score-entry tab makes it, journal included, as the server's is.
double localSaveMs(Room& room, int saves) {
    std::vector<double> times;
    for (int i = 0; i < saves; ++i) {
        TallyRequest rq;
        rq.interviewCode = room.code;
        rq.recordNumber = room.records[room.records.size() - 1 - i];
        const QVector<QStringList> columns = columnsFor(i);
        for (int j = 0; j < kJudges; ++j) {
            QStringList row;
            for (const QStringList& column : columns) row << column[j];
            rq.marks << row;
        }
        rq.itemWeights = {20, 20, 15, 15, 15, 15};
        rq.interviewPercent = 50;
        rq.writtenPercent = 50;
        rq.change = ChangeSource{room.clock.now().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")), QStringLiteral("本机"),
                                 QStringLiteral("保存")};
        QElapsedTimer t;
        t.start();
        tallyCandidate(*room.db, rq);
        times.push_back(t.nsecsElapsed() / 1e6);
    }
    return bench::median(times);
}

// One room: sends its saves one after the other, each when the last reply came.
struct Sender {
    std::unique_ptr<LinkClient> link;
    QByteArray nonce;
    QVector<int> candidates;
    int next = 0;
    QElapsedTimer sentAt;
};

struct Run {
    std::vector<double> roundTrips;
    int replies = 0;
    int refused = 0;
};

// With `oldClients` the rooms speak as clients from before pairing: unsigned
// texts (Kelvor.ini allows them), each reply taken as it is read.
Run runClients(Room& room, int clients, int savesEach, bool oldClients = false) {
    const QString path = room.path;
    if (oldClients)
        IniFile(QDir(room.dir.path()).filePath(kSettingsFileName))
            .setValue(QStringLiteral("Security"), QStringLiteral("AllowUnsignedEntryClients"), QStringLiteral("1"));
    EntryServer server(room.dir.path(), 0, room.clock, [path] { return openScoreDatabase(path, kKey); }, nullptr,
                       oneHostLimits());
    server.start();
    const QByteArray key = readSecuritySettings(room.dir.path()).pairingKey.toLatin1();
    Run run;
    std::vector<std::unique_ptr<Sender>> senders;
    QEventLoop loop;
    int finished = 0;
    for (int c = 0; c < clients; ++c) {
        auto sender = std::make_unique<Sender>();
        for (int i = 0; i < savesEach; ++i) sender->candidates << c * savesEach + i;
        sender->link = std::make_unique<LinkClient>(server.port(), nullptr, oldClients ? 1 : limits::kEntryQuietMs);
        Sender* s = sender.get();
        auto sendNext = [&room, &key, s, oldClients] {
            s->sentAt.start();
            const int candidate = s->candidates[s->next];
            if (oldClients)
                s->link->send(QStringLiteral("start") + buildEntryPayload(room.code, room.records[candidate], columnsFor(candidate)));
            else
                s->link->sendBytes(signedEntry(room, candidate, newMessageId(), key, s->nonce));
        };
        QObject::connect(s->link.get(), &LinkClient::connected, s->link.get(), [&key, s, oldClients, sendNext] {
            if (oldClients)
                sendNext();
            else
                s->link->sendBytes(hello(key));
        });
        QObject::connect(s->link.get(), &LinkClient::receivedBytes, s->link.get(), [&, s, sendNext](const QByteArray& m) {
            if (!oldClients && s->nonce.isEmpty()) {
                s->nonce = nonceOf(m, key);
                sendNext();
                return;
            }
            const QString text = fromGbk(openMessage(m, key).text);
            // A paired room confirms each result it accepts, as Voxen does, and
            // its save is done when the confirmation is answered.
            if (!oldClients && text.startsWith(QStringLiteral("defen"))) {
                s->link->sendBytes(signMessage(toGbk(QStringLiteral("bsure名称：基准面试；科目：甲；序号：1")),
                                               newMessageId(), key, s->nonce));
                return;
            }
            run.roundTrips.push_back(s->sentAt.nsecsElapsed() / 1e6);
            ++run.replies;
            if (!text.startsWith(oldClients ? QStringLiteral("defen") : QStringLiteral("bover"))) ++run.refused;
            if (++s->next < s->candidates.size())
                sendNext();
            else if (++finished == clients)
                loop.quit();
        });
        senders.push_back(std::move(sender));
    }
    for (auto& s : senders) s->link->open(QStringLiteral("127.0.0.1"));
    QTimer::singleShot(300000, &loop, &QEventLoop::quit);
    loop.exec();
    return run;
}

// Receipts of saves (confirmations have receipts of their own).
int receipts(Room& room) {
    return room.db->scalar(QStringLiteral("select count(*) from 远程录入回执 where 回复 like 'defen%'")).toInt();
}

// Rooms each sending their saves one after the other, round trips against
// one local save on the same database.
void measureRoundTrips(benchmark::State& state, bool oldClients) {
    const int clients = int(state.range(0));
    const int savesEach = int(state.range(1));
    for (auto _ : state) {
        auto room = makeRoom(clients * savesEach + 50);
        const Run run = runClients(*room, clients, savesEach, oldClients);
        const double local = localSaveMs(*room, 50);
        const double rtt = bench::median(run.roundTrips);
        state.SetIterationTime(rtt / 1000.0);
        state.counters["round_trip_ms"] = rtt;
        state.counters["local_save_ms"] = local;
        state.counters["ratio"] = rtt / local;
        state.counters["confirmed"] = run.replies - run.refused;
        if (!oldClients) state.counters["stored_once"] = receipts(*room);
    }
}

void BM_EntryServerRoundTrip(benchmark::State& state) { measureRoundTrips(state, false); }
BENCHMARK(BM_EntryServerRoundTrip)->Args({1, 50})->Args({20, 50})->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// One paired room's saves while 121 connections from another address flood
// the port with texts Kelvor refuses (bench/flood_entry.py, a process of its
// own), beside the same saves without the flood.
void BM_SaveUnderFlood(benchmark::State& state) {
    const bool flooded = state.range(0) != 0;
    for (auto _ : state) {
        auto room = makeRoom(80);
        EntryServer server(room->dir.path(), 0, room->clock, [path = room->path] { return openScoreDatabase(path, kKey); });
        server.start();
        QProcess flood;
        if (flooded) {
            flood.start(QStringLiteral("/usr/bin/python3"),
                        {QStringLiteral(KELVOR_SOURCE_DIR "/bench/flood_entry.py"), QString::number(server.port()),
                         QStringLiteral("121"), QStringLiteral("20")});
            flood.waitForStarted();
            QElapsedTimer warm;  // the flood under way first
            warm.start();
            while (warm.elapsed() < 1500) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        }
        const QByteArray key = readSecuritySettings(room->dir.path()).pairingKey.toLatin1();
        LinkClient link(server.port());
        QByteArray nonce;
        std::vector<double> trips;
        QElapsedTimer sentAt;
        int next = 0;
        QEventLoop loop;
        auto sendNext = [&] {
            sentAt.start();
            link.sendBytes(signedEntry(*room, next, newMessageId(), key, nonce));
        };
        QObject::connect(&link, &LinkClient::connected, &link, [&] { link.sendBytes(hello(key)); });
        QObject::connect(&link, &LinkClient::receivedBytes, &link, [&](const QByteArray& m) {
            if (nonce.isEmpty()) {
                nonce = nonceOf(m, key);
                sendNext();
                return;
            }
            trips.push_back(sentAt.nsecsElapsed() / 1e6);
            if (++next < 20)
                sendNext();
            else
                loop.quit();
        });
        link.open(QStringLiteral("127.0.0.1"));
        QTimer::singleShot(120000, &loop, &QEventLoop::quit);
        loop.exec();
        if (flooded) {
            flood.kill();
            flood.waitForFinished();
        }
        const double rtt = bench::median(trips);
        std::vector<double> sorted = trips;
        std::sort(sorted.begin(), sorted.end());
        state.SetIterationTime(rtt / 1000.0);
        state.counters["round_trip_ms"] = rtt;
        state.counters["slowest_ms"] = sorted.empty() ? 0.0 : sorted.back();
        state.counters["saves"] = double(trips.size());
    }
}
BENCHMARK(BM_SaveUnderFlood)->Arg(0)->Arg(1)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// Old clients (unsigned, allowed by Kelvor.ini): a text has no end of its
// own, so each waits for the second of quiet before it is taken (a mark is
// never cut while its last digits may still be arriving).
void BM_OldClientsRoundTrip(benchmark::State& state) { measureRoundTrips(state, true); }
BENCHMARK(BM_OldClientsRoundTrip)->Args({20, 50})->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// Every save sent twice; after a reply the link is cut at random and the
// unconfirmed save sent again on a new link. Counts what was lost or doubled.
void BM_ResendStorm(benchmark::State& state) {
    constexpr int kClients = 10;
    constexpr int kSaves = 20;
    for (auto _ : state) {
        auto room = makeRoom(kClients * kSaves);
        const QString path = room->path;
        EntryServer server(room->dir.path(), 0, room->clock, [path] { return openScoreDatabase(path, kKey); }, nullptr,
                           oneHostLimits());
        int resent = 0;
        QObject::connect(&server, &EntryServer::logLine, [&resent](const QString& line) {
            if (line.startsWith(QStringLiteral("重发已存"))) ++resent;
        });
        server.start();
        const QByteArray key = readSecuritySettings(room->dir.path()).pairingKey.toLatin1();
        QRandomGenerator random(7);
        QEventLoop loop;
        int finished = 0, cuts = 0;
        std::vector<std::unique_ptr<LinkClient>> links;
        std::vector<int> next(kClients, 0);
        std::vector<QString> ids(kClients);
        std::vector<QByteArray> nonces(kClients);
        for (int c = 0; c < kClients; ++c) {
            links.push_back(std::make_unique<LinkClient>(server.port()));
            LinkClient* link = links.back().get();
            auto sendCurrent = [&, c, link] {
                if (ids[c].isEmpty()) ids[c] = newMessageId();
                const QByteArray bytes = signedEntry(*room, c * kSaves + next[c], ids[c], key, nonces[c]);
                link->sendBytes(bytes);
                link->sendBytes(bytes);
                if (random.bounded(4) == 0) {  // the link drops before the replies come
                    ++cuts;
                    link->close();
                    QTimer::singleShot(1, link, [link] { link->open(QStringLiteral("127.0.0.1")); });
                }
            };
            QObject::connect(link, &LinkClient::connected, link, [&, c, link] {
                nonces[c].clear();  // every connection has a nonce of its own
                link->sendBytes(hello(key));
            });
            QObject::connect(link, &LinkClient::receivedBytes, link, [&, c, sendCurrent](const QByteArray& m) {
                if (nonces[c].isEmpty()) {
                    nonces[c] = nonceOf(m, key);
                    sendCurrent();
                    return;
                }
                const OpenedMessage reply = openMessage(m, key);
                if (reply.id != ids[c]) return;  // the second answer to the same save
                ids[c].clear();
                if (++next[c] < kSaves)
                    sendCurrent();
                else if (++finished == kClients)
                    loop.quit();
            });
            link->open(QStringLiteral("127.0.0.1"));
        }
        QTimer::singleShot(300000, &loop, &QEventLoop::quit);
        loop.exec();
        const int stored = room->db->scalar(QStringLiteral("select count(*) from 考生得分 where 最后得分>0")).toInt();
        state.counters["saves"] = kClients * kSaves;
        state.counters["stored"] = stored;
        state.counters["receipts"] = receipts(*room);
        state.counters["answered_from_receipt"] = resent;
        state.counters["links_cut"] = cuts;
        state.counters["lost"] = kClients * kSaves - stored;
    }
}
BENCHMARK(BM_ResendStorm)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
