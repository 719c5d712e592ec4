#pragma once

#include "store/DbError.h"
#include "store/ServerLocation.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QVector>
#include <QVariant>
#include <QStringList>
#include <initializer_list>
#include <memory>

struct sqlite3;
struct sqlite3_stmt;

namespace kelvor {

class Database;
class ServerConnection;
class ServerQuery;

// One prepared SQL statement. Values are only ever bound through `?`
// parameters, never pasted into the SQL text. The same text runs on the
// embedded engine and on a database server (ServerSql puts it into the
// server's words).
class Statement {
public:
    Statement(Database& db, const QString& sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    Statement(Statement&& other) noexcept;

    // Binds values to the parameters 1..n in order.
    Statement& bind(std::initializer_list<QVariant> values);
    Statement& bindAt(int index, const QVariant& value);  // 1-based

    // Steps once; true while a row is available.
    bool next();
    // Steps to completion (for modifying statements) and resets for reuse.
    void run();
    void reset();

    int columnCount() const;
    QString columnName(int column) const;
    bool isNull(int column) const;
    QVariant value(int column) const;
    QString text(int column) const;
    // The column's text as the engine holds it (UTF-8), valid until the next
    // step: compared or copied without a QString made.
    QByteArrayView textBytes(int column) const;
    // Whether the column's text is exactly these UTF-8 bytes (no QString made).
    bool textIs(int column, QByteArrayView utf8) const;
    double real(int column) const;
    qint64 integer(int column) const;

private:
    [[noreturn]] void fail() const;
    Database* db_;
    sqlite3_stmt* stmt_ = nullptr;
    std::unique_ptr<ServerQuery> server_;
    QString sql_;
};

// Page sizes of database files: files Kelvor creates use 4 KB pages and
// are marked so in their salt; older files keep SQLCipher's default 1 KB.
inline constexpr int kLargePageSize = 4096;
inline constexpr int kSmallPageSize = 1024;
// The page size of a database file, read from its mark without a key.
int filePageSize(const QString& path);

// An open score database: a SQLCipher file (the default), or a database on
// a PostgreSQL server. A file's connection is checked against the key right
// after opening, so a wrong password or a foreign file fails here and not at
// the first query; a server checks the login as it connects.
class Database {
public:
    enum class OpenMode { ExistingOnly, CreateNew };

    Database(const QString& path, const QString& key, OpenMode mode = OpenMode::ExistingOnly);
    explicit Database(const ServerLocation& server);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // The file's path, or for a server what the operator sees of its place.
    const QString& path() const { return path_; }
    bool isServer() const { return server_ != nullptr; }
    ServerConnection* server() const { return server_.get(); }

    // Closes the connection (the file can then be replaced) and opens it again.
    void close();
    void reopen(const QString& key);
    // Re-encrypts the whole file under a new key, in place (SQLCipher's
    // rekey, one transaction of its own). Throws DbError on failure.
    void rekey(const QString& newKey);
    // Rewrites a file of 1 KB pages with 4 KB pages under the same key, then
    // replaces it in one rename and reopens it; nothing for a 4 KB file.
    // Throws DbError on failure (the old file then stands as it was).
    void convertToLargePages(const QString& key);
    sqlite3* handle() const { return db_; }

    Statement prepare(const QString& sql) { return Statement(*this, sql); }
    void exec(const QString& sql, std::initializer_list<QVariant> values = {});
    // First column of the first row, or an invalid QVariant when there is no row.
    QVariant scalar(const QString& sql, std::initializer_list<QVariant> values = {});
    qint64 lastInsertRowId() const;
    int changes() const;
    bool inTransaction() const;
    // Begins a writing transaction: one writer at a time, on a server too
    // (every program's writes to one database take turns, as they do on a file).
    void beginWriting();
    void rollback();

    // The schema version the database records (0 for none).
    int schemaVersion();
    void setSchemaVersion(int version);
    // A table's column names in their order.
    QStringList columnNames(const QString& table);

    QString lastErrorText() const;

    // The site's journal key (raw bytes): rows journalled through this
    // connection are chained with an HMAC under it. Empty: no key here.
    void setJournalKey(const QByteArray& key) { journalKey_ = key; }
    const QByteArray& journalKey() const { return journalKey_; }

private:
    friend class Statement;
    void open(const QString& key, OpenMode mode);
    bool openWith(const QString& key, OpenMode mode, int pageSize, bool fresh);
    // Prepared statements are kept when done with and handed out again for
    // the same text: preparing costs more than most statements' work.
    sqlite3_stmt* takePrepared(const QString& sql);
    void keepPrepared(const QString& sql, sqlite3_stmt* stmt);
    void finalizeKept();

    QString path_;
    sqlite3* db_ = nullptr;
    std::unique_ptr<ServerConnection> server_;
    bool hasWriterTable_ = false;  // the server database's table that writers lock is there
    QByteArray journalKey_;
    QHash<QString, QVector<sqlite3_stmt*>> kept_;
    int keptCount_ = 0;
};

// Begins a transaction; rolls it back on destruction unless committed.
class Transaction {
public:
    explicit Transaction(Database& db);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void commit();

private:
    Database& db_;
    bool open_ = true;
};

}  // namespace kelvor
