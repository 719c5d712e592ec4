#pragma once

#include "store/DbError.h"

#include <QHash>
#include <QString>
#include <QVector>
#include <QVariant>
#include <initializer_list>

struct sqlite3;
struct sqlite3_stmt;

namespace kelvor {

class Database;

// One prepared SQL statement. Values are only ever bound through `?`
// parameters, never pasted into the SQL text.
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
    double real(int column) const;
    qint64 integer(int column) const;

private:
    [[noreturn]] void fail() const;
    Database* db_;
    sqlite3_stmt* stmt_ = nullptr;
    QString sql_;
};

// An open SQLCipher database file. The connection is checked against the key
// right after opening, so a wrong password or a foreign file fails here and
// not at the first query.
class Database {
public:
    enum class OpenMode { ExistingOnly, CreateNew };

    Database(const QString& path, const QString& key, OpenMode mode = OpenMode::ExistingOnly);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    const QString& path() const { return path_; }

    // Closes the connection (the file can then be replaced) and opens it again.
    void close();
    void reopen(const QString& key);
    // Re-encrypts the whole file under a new key, in place (SQLCipher's
    // rekey, one transaction of its own). Throws DbError on failure.
    void rekey(const QString& newKey);
    sqlite3* handle() const { return db_; }

    Statement prepare(const QString& sql) { return Statement(*this, sql); }
    void exec(const QString& sql, std::initializer_list<QVariant> values = {});
    // First column of the first row, or an invalid QVariant when there is no row.
    QVariant scalar(const QString& sql, std::initializer_list<QVariant> values = {});
    qint64 lastInsertRowId() const;
    int changes() const;
    bool inTransaction() const;

    QString lastErrorText() const;

private:
    friend class Statement;
    void open(const QString& key, OpenMode mode);
    // Prepared statements are kept when done with and handed out again for
    // the same text: preparing costs more than most statements' work.
    sqlite3_stmt* takePrepared(const QString& sql);
    void keepPrepared(const QString& sql, sqlite3_stmt* stmt);
    void finalizeKept();

    QString path_;
    sqlite3* db_ = nullptr;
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
