#pragma once

#include "store/ServerLocation.h"
#include "store/ServerSql.h"

#include <unordered_map>
#include <QVariant>
#include <vector>

typedef struct pg_conn PGconn;
typedef struct pg_result PGresult;

namespace kelvor {

// Opens a libpq connection to the server (UTF-8, the given name in the
// server's activity list); the caller checks its status and finishes it.
PGconn* connectToServer(const ServerLocation& location, const char* applicationName, int timeoutSeconds);

// One connection to a PostgreSQL server, the server side of Database.
// Statements are prepared once per connection and kept; every failure is
// thrown as a DbError led by a Chinese sentence. A connection the server
// dropped (a restart, a power cut) is opened again at its next use outside
// a transaction, waiting at most kReconnectSeconds; a transaction under way
// when it was lost is never carried on over a new connection.
class ServerConnection {
public:
    explicit ServerConnection(const ServerLocation& location);
    ~ServerConnection();
    ServerConnection(const ServerConnection&) = delete;
    ServerConnection& operator=(const ServerConnection&) = delete;

    struct Prepared {
        QByteArray name;        // empty: run unprepared each time
        ServerSql sql;
        PGresult* description = nullptr;  // the columns, known before the first row
        int connection = 0;     // the connection it was prepared on (see connections_)
    };
    static constexpr int kReconnectSeconds = 3;
    // The kept statement for this text, prepared on first use; nullptr for
    // a statement that is run as it comes (definitions, transactions).
    const Prepared* prepared(const QString& sql);

    // Runs a statement with its parameters (text, or bytes for bytea);
    // the result belongs to the caller. Throws DbError. A statement that
    // changes nothing ("begin", "select") outside a transaction is tried
    // once more on a new connection when the first try finds it lost.
    PGresult* run(const Prepared& statement, const std::vector<QByteArray>& values, const std::vector<char>& given,
                  const std::vector<char>& binary);

    qint64 changes() const { return changes_; }
    bool inTransaction() const;
    PGconn* handle() const { return conn_; }
    // The server's message for the connection, led by a Chinese sentence.
    QString lastErrorText() const;

private:
    [[noreturn]] void fail(PGresult* result);
    void prepare(Prepared& statement);
    // Opens the connection again when the server dropped it and no
    // transaction was under way; throws DbError when the server is not back.
    void reconnectIfLost();
    PGresult* execute(const Prepared& statement, const std::vector<QByteArray>& values, const std::vector<char>& given,
                      const std::vector<char>& binary);

    ServerLocation location_;
    PGconn* conn_ = nullptr;
    int connections_ = 1;             // how many times the connection was opened
    bool transactionBegun_ = false;   // "begin" ran and neither commit nor rollback since
    std::unordered_map<QString, Prepared> prepared_;
    qint64 changes_ = 0;
};

// The rows of one statement run on the server.
class ServerQuery {
public:
    ServerQuery(ServerConnection& connection, const QString& sql);
    ~ServerQuery();
    ServerQuery(const ServerQuery&) = delete;
    ServerQuery& operator=(const ServerQuery&) = delete;

    void bindAt(int index, const QVariant& value);
    bool next();
    void reset();

    int columnCount() const;
    QString columnName(int column) const;
    bool isNull(int column) const;
    QVariant value(int column) const;
    QString text(int column) const;
    QByteArrayView textBytes(int column) const;
    bool textIs(int column, QByteArrayView utf8) const;
    double real(int column) const;
    qint64 integer(int column) const;

private:
    const PGresult* columns() const;
    ServerConnection& connection_;
    const ServerConnection::Prepared* statement_;
    ServerConnection::Prepared own_;  // a statement not kept
    std::vector<QByteArray> values_;
    std::vector<char> given_;
    std::vector<char> binary_;
    PGresult* result_ = nullptr;
    int row_ = -1;
    int rows_ = 0;
    bool ran_ = false;
};

}  // namespace kelvor
