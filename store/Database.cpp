#include "store/Database.h"

#include "store/ServerConnection.h"

#include <QFile>
#include <QFileInfo>
#include <cstdio>
#include <cstring>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sqlite3.h>

namespace kelvor {

namespace {

// The engine's message, led by a Chinese sentence for the failures an
// operator can act on (a full disk, a file in use, a damaged file).
QString engineText(sqlite3* db) {
    if (!db) return QStringLiteral("数据库未打开");
    const QString engine = QString::fromUtf8(sqlite3_errmsg(db));
    QString plain;
    switch (sqlite3_errcode(db) & 0xff) {
    case SQLITE_FULL: plain = QStringLiteral("磁盘空间已满，数据没有保存。"); break;
    case SQLITE_BUSY:
    case SQLITE_LOCKED: plain = QStringLiteral("数据库正被其他程序使用，请稍后重试。"); break;
    case SQLITE_READONLY: plain = QStringLiteral("数据库文件是只读的，无法写入。"); break;
    case SQLITE_IOERR: plain = QStringLiteral("读写数据库文件时出错。"); break;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB: plain = QStringLiteral("数据库文件已损坏。"); break;
    case SQLITE_CANTOPEN: plain = QStringLiteral("无法打开数据库文件。"); break;
    case SQLITE_CONSTRAINT: plain = QStringLiteral("数据违反了唯一性或完整性规则。"); break;
    default: return engine;
    }
    return plain + QStringLiteral("（") + engine + QStringLiteral("）");
}

}  // namespace

// ---------------------------------------------------------------- Statement

Statement::Statement(Database& db, const QString& sql) : db_(&db), sql_(sql) {
    if (db.server_) {
        server_ = std::make_unique<ServerQuery>(*db.server_, sql);
        return;
    }
    stmt_ = db.takePrepared(sql);
    if (stmt_) return;
    const QByteArray utf8 = sql.toUtf8();
    if (sqlite3_prepare_v2(db.handle(), utf8.constData(), int(utf8.size()), &stmt_, nullptr) != SQLITE_OK) {
        sqlite3_finalize(stmt_);
        stmt_ = nullptr;
        fail();
    }
}

Statement::~Statement() {
    if (stmt_) db_->keepPrepared(sql_, stmt_);
}

Statement::Statement(Statement&& other) noexcept
    : db_(other.db_), stmt_(other.stmt_), server_(std::move(other.server_)), sql_(std::move(other.sql_)) {
    other.stmt_ = nullptr;
}

void Statement::fail() const {
    throw DbError(db_->lastErrorText());
}

Statement& Statement::bind(std::initializer_list<QVariant> values) {
    int index = 1;
    for (const QVariant& v : values) bindAt(index++, v);
    return *this;
}

Statement& Statement::bindAt(int index, const QVariant& value) {
    if (server_) {
        server_->bindAt(index, value);
        return *this;
    }
    int rc = SQLITE_OK;
    if (!value.isValid() || value.isNull()) {
        rc = sqlite3_bind_null(stmt_, index);
    } else {
        switch (value.typeId()) {
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Bool:
            rc = sqlite3_bind_int64(stmt_, index, value.toLongLong());
            break;
        case QMetaType::Double:
        case QMetaType::Float:
            rc = sqlite3_bind_double(stmt_, index, value.toDouble());
            break;
        case QMetaType::QByteArray: {
            const QByteArray bytes = value.toByteArray();
            rc = sqlite3_bind_blob(stmt_, index, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
            break;
        }
        default: {
            const QByteArray utf8 = value.toString().toUtf8();
            rc = sqlite3_bind_text(stmt_, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
        }
        }
    }
    if (rc != SQLITE_OK) fail();
    return *this;
}

bool Statement::next() {
    if (server_) return server_->next();
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    fail();
}

void Statement::run() {
    while (next()) {
    }
    reset();
}

void Statement::reset() {
    if (server_) return server_->reset();
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
}

int Statement::columnCount() const { return server_ ? server_->columnCount() : sqlite3_column_count(stmt_); }

QString Statement::columnName(int column) const {
    if (server_) return server_->columnName(column);
    return QString::fromUtf8(sqlite3_column_name(stmt_, column));
}

bool Statement::isNull(int column) const {
    if (server_) return server_->isNull(column);
    return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}

QVariant Statement::value(int column) const {
    if (server_) return server_->value(column);
    switch (sqlite3_column_type(stmt_, column)) {
    case SQLITE_INTEGER: return QVariant(qint64(sqlite3_column_int64(stmt_, column)));
    case SQLITE_FLOAT: return QVariant(sqlite3_column_double(stmt_, column));
    case SQLITE_TEXT: return QVariant(text(column));
    case SQLITE_BLOB: {
        const auto* data = static_cast<const char*>(sqlite3_column_blob(stmt_, column));
        return QVariant(QByteArray(data, sqlite3_column_bytes(stmt_, column)));
    }
    default: return QVariant();
    }
}

QString Statement::text(int column) const {
    if (server_) return server_->text(column);
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    return data ? QString::fromUtf8(data, sqlite3_column_bytes(stmt_, column)) : QString();
}

QByteArrayView Statement::textBytes(int column) const {
    if (server_) return server_->textBytes(column);
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    return data ? QByteArrayView(data, sqlite3_column_bytes(stmt_, column)) : QByteArrayView();
}

bool Statement::textIs(int column, QByteArrayView utf8) const {
    if (server_) return server_->textIs(column, utf8);
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    const int size = sqlite3_column_bytes(stmt_, column);
    return data && size == utf8.size() && std::memcmp(data, utf8.data(), size_t(size)) == 0;
}

double Statement::real(int column) const {
    return server_ ? server_->real(column) : sqlite3_column_double(stmt_, column);
}

qint64 Statement::integer(int column) const {
    return server_ ? server_->integer(column) : sqlite3_column_int64(stmt_, column);
}

// ----------------------------------------------------------------- Database

Database::Database(const QString& path, const QString& key, OpenMode mode) : path_(path) { open(key, mode); }

Database::Database(const ServerLocation& server)
    : path_(server.shown()), server_(std::make_unique<ServerConnection>(server)) {}

void Database::close() {
    finalizeKept();
    if (db_) sqlite3_close_v2(db_);
    db_ = nullptr;
}

namespace {

constexpr int kKeptStatements = 256;

}  // namespace

sqlite3_stmt* Database::takePrepared(const QString& sql) {
    auto it = kept_.find(sql);
    if (it == kept_.end() || it->isEmpty()) return nullptr;
    sqlite3_stmt* stmt = it->takeLast();
    --keptCount_;
    return stmt;
}

void Database::keepPrepared(const QString& sql, sqlite3_stmt* stmt) {
    // Reset: no read stays open, no value stays bound.
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    if (!db_ || keptCount_ >= kKeptStatements) {
        sqlite3_finalize(stmt);
        return;
    }
    kept_[sql].push_back(stmt);
    ++keptCount_;
}

void Database::finalizeKept() {
    for (const QVector<sqlite3_stmt*>& list : std::as_const(kept_))
        for (sqlite3_stmt* stmt : list) sqlite3_finalize(stmt);
    kept_.clear();
    keptCount_ = 0;
}

void Database::reopen(const QString& key) {
    close();
    open(key, OpenMode::ExistingOnly);
}

namespace {

// A file Kelvor creates carries a salt of its own choosing (SQLCipher keeps
// the salt in the clear as the first 16 bytes of the file): this mark, then
// 12 random bytes. The mark says "4 KB pages", readable before any key is
// tried; a file without it has SQLCipher's default 1 KB pages.
constexpr char kLargePageMark[] = "KV4K";
constexpr qsizetype kSaltBytes = 16;
// SQLCipher's own key derivation for a password: PBKDF2-HMAC-SHA1, this many
// rounds, a 32-byte key. Deriving it here with the chosen salt gives the very
// key SQLCipher derives from the password, so the file opens with the
// password like any other (in the sqlcipher tool too, with cipher_page_size=4096).
constexpr int kKeyDerivationRounds = 64000;
constexpr int kKeyBytes = 32;

QByteArray fileSalt(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.read(kSaltBytes) : QByteArray();
}

// The raw key form "x'<key><salt>'" with a freshly marked salt: SQLCipher
// writes that salt into the new file.
QByteArray newFileKey(const QByteArray& password) {
    QByteArray salt(kSaltBytes, '\0');
    std::copy_n(kLargePageMark, 4, salt.begin());
    QByteArray key(kKeyBytes, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(salt.data() + 4), int(kSaltBytes - 4)) != 1 ||
        PKCS5_PBKDF2_HMAC_SHA1(password.constData(), int(password.size()),
                               reinterpret_cast<const unsigned char*>(salt.constData()), int(salt.size()),
                               kKeyDerivationRounds, kKeyBytes, reinterpret_cast<unsigned char*>(key.data())) != 1)
        throw DbError(QStringLiteral("无法生成数据库密钥。"));
    return "x'" + key.toHex() + salt.toHex() + "'";
}

}  // namespace

int filePageSize(const QString& path) {
    return fileSalt(path).startsWith(kLargePageMark) ? kLargePageSize : kSmallPageSize;
}

void Database::convertToLargePages(const QString& key) {
    if (filePageSize(path_) == kLargePageSize) return;
    const QString converted = path_ + QStringLiteral(".4k");
    QFile::remove(converted);
    // The connection may not create files: the new one starts empty here.
    if (QFile empty(converted); !empty.open(QIODevice::WriteOnly))
        throw DbError(QStringLiteral("无法写入数据库文件：%1").arg(converted), DbError::Kind::Refused);
    const int version = scalar(QStringLiteral("pragma user_version")).toInt();
    try {
        // SQLCipher's export writes every table, index, trigger and sequence
        // into the new file, encrypted under the same password with a marked salt.
        exec(QStringLiteral("attach database ? as converted key ?"),
             {converted, QString::fromLatin1(newFileKey(key.toUtf8()))});
        exec(QStringLiteral("pragma converted.cipher_page_size=%1").arg(kLargePageSize));
        scalar(QStringLiteral("select sqlcipher_export('converted')"));
        exec(QStringLiteral("pragma converted.user_version=%1").arg(version));
        exec(QStringLiteral("detach database converted"));
    } catch (const DbError&) {
        sqlite3_exec(db_, "detach database converted", nullptr, nullptr, nullptr);
        QFile::remove(converted);
        throw;
    }
    // The old file is replaced whole, in one rename: killed before it, the
    // old file stands; after it, the new one.
    close();
    const bool replaced = std::rename(QFile::encodeName(converted).constData(), QFile::encodeName(path_).constData()) == 0;
    if (!replaced) QFile::remove(converted);
    reopen(key);
    if (!replaced) throw DbError(QStringLiteral("无法替换数据库文件，数据库没有转换。"), DbError::Kind::Refused);
}

void Database::rekey(const QString& newKey) {
    if (newKey.isEmpty()) throw DbError(QStringLiteral("数据库密码不能为空。"), DbError::Kind::Refused);
    const QByteArray secret = newKey.toUtf8();
    if (sqlite3_rekey(db_, secret.constData(), int(secret.size())) != SQLITE_OK)
        throw DbError(QStringLiteral("修改数据库密码失败：") + lastErrorText());
}

void Database::open(const QString& key, OpenMode mode) {
    const QString& path = path_;
    if (mode == OpenMode::ExistingOnly && !QFileInfo::exists(path))
        throw DbError(QStringLiteral("找不到数据库文件：%1").arg(path), DbError::Kind::Missing);
    const bool fresh = mode == OpenMode::CreateNew && !key.isEmpty() && QFileInfo(path).size() == 0;
    const int pageSize = fresh ? kLargePageSize : filePageSize(path);
    // An old file whose random salt happens to begin with the mark fails the
    // check of its first page at 4 KB (every page carries an HMAC), and opens at 1 KB.
    const bool mayBeSmall = !fresh && pageSize == kLargePageSize;
    if (!openWith(key, mode, pageSize, fresh) && !(mayBeSmall && openWith(key, mode, kSmallPageSize, false)))
        throw DbError(QStringLiteral("数据库密码错误，或该文件不是Kelvor的数据库。"), DbError::Kind::NotADatabase);

    // Every committed save must survive a power cut; the file alone is the database.
    exec(QStringLiteral("pragma journal_mode=DELETE"));
    exec(QStringLiteral("pragma synchronous=FULL"));
}

// Opens and keys the connection at one page size; false when the first page
// does not decrypt (a wrong key or page size, or not a database), any other
// failure thrown.
bool Database::openWith(const QString& key, OpenMode mode, int pageSize, bool fresh) {
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX;
    if (mode == OpenMode::CreateNew) flags |= SQLITE_OPEN_CREATE;
    const QByteArray file = path_.toUtf8();
    if (sqlite3_open_v2(file.constData(), &db_, flags, nullptr) != SQLITE_OK) {
        const QString text = engineText(db_);
        sqlite3_close(db_);
        db_ = nullptr;
        throw DbError(QStringLiteral("无法打开数据库文件：%1").arg(text));
    }
    // Another connection may be writing right now: its turn is waited for,
    // the first read included.
    sqlite3_busy_timeout(db_, 5000);
    const QByteArray secret = key.toUtf8();
    const QByteArray keyText = fresh ? newFileKey(secret) : secret;
    sqlite3_key(db_, keyText.constData(), int(keyText.size()));
    if (pageSize != kSmallPageSize)
        sqlite3_exec(db_, QByteArray("pragma cipher_page_size=") + QByteArray::number(pageSize), nullptr, nullptr,
                     nullptr);

    // A wrong key opens "successfully"; the first read tells.
    sqlite3_stmt* probe = nullptr;
    int rc = sqlite3_prepare_v2(db_, "select count(*) from sqlite_master", -1, &probe, nullptr);
    if (rc == SQLITE_OK) rc = sqlite3_step(probe);
    sqlite3_finalize(probe);
    if (rc == SQLITE_ROW) return true;
    const bool notADatabase = (sqlite3_errcode(db_) == SQLITE_NOTADB);
    const QString text = engineText(db_);
    sqlite3_close(db_);
    db_ = nullptr;
    if (notADatabase) return false;
    throw DbError(QStringLiteral("无法读取数据库文件：%1").arg(text));
}

Database::~Database() {
    finalizeKept();
    if (db_) sqlite3_close_v2(db_);
}

void Database::exec(const QString& sql, std::initializer_list<QVariant> values) {
    Statement st(*this, sql);
    st.bind(values);
    while (st.next()) {
    }
}

QVariant Database::scalar(const QString& sql, std::initializer_list<QVariant> values) {
    Statement st(*this, sql);
    st.bind(values);
    return st.next() ? st.value(0) : QVariant();
}

qint64 Database::lastInsertRowId() const {
    // On a server: the identity value this session drew last.
    if (server_) return const_cast<Database*>(this)->scalar(QStringLiteral("select lastval()")).toLongLong();
    return sqlite3_last_insert_rowid(db_);
}

int Database::changes() const { return server_ ? int(server_->changes()) : sqlite3_changes(db_); }

bool Database::inTransaction() const { return server_ ? server_->inTransaction() : sqlite3_get_autocommit(db_) == 0; }

void Database::beginWriting() {
    if (!server_) {
        exec(QStringLiteral("begin immediate"));
        return;
    }
    // Every writing transaction on a server first takes one lock, held to its
    // commit: writes take turns as on a file, so ranks, the journal's chain,
    // record numbers and receipts stay exactly as one writer leaves them.
    // A table lock, not an advisory one: LOCK TABLE waits without a snapshot,
    // so the rooms waiting their turn do not hold back the cleanup of the
    // row versions that every save's moved ranks leave behind (an advisory
    // lock taken by a SELECT does: 27 saves a second instead of 103 with 20
    // rooms). A database whose tables are still to be made has no such table:
    // its making takes an advisory lock instead. Only "present" is kept, so a
    // connection that made the tables itself moves to the table lock after.
    if (!hasWriterTable_)
        hasWriterTable_ = scalar(QStringLiteral("select to_regclass('数据库版本') is not null")).toLongLong() != 0;
    exec(QStringLiteral("begin"));
    try {
        if (hasWriterTable_)
            exec(QStringLiteral("lock table 数据库版本 in exclusive mode"));
        else
            exec(QStringLiteral("select pg_advisory_xact_lock(4919)"));
    } catch (...) {
        rollback();
        throw;
    }
}

void Database::rollback() {
    if (!inTransaction()) return;
    if (server_) {
        try {
            exec(QStringLiteral("rollback"));
        } catch (const DbError&) {
            // A lost connection has rolled the transaction back already.
        }
        return;
    }
    sqlite3_exec(db_, "rollback", nullptr, nullptr, nullptr);
}

int Database::schemaVersion() {
    if (!server_) return scalar(QStringLiteral("pragma user_version")).toInt();
    // A server database keeps its version in a table of one row.
    const bool known = scalar(QStringLiteral("select count(*) from information_schema.tables "
                                             "where table_schema=current_schema() and table_name='数据库版本'"))
                           .toInt() > 0;
    return known ? scalar(QStringLiteral("select 版本 from 数据库版本")).toInt() : 0;
}

void Database::setSchemaVersion(int version) {
    if (!server_) {
        exec(QStringLiteral("pragma user_version=%1").arg(version));
        return;
    }
    exec(QStringLiteral("create table if not exists 数据库版本 (版本 integer not null)"));
    exec(QStringLiteral("delete from 数据库版本"));
    exec(QStringLiteral("insert into 数据库版本 (版本) values (?)"), {version});
}

QStringList Database::columnNames(const QString& table) {
    QStringList names;
    if (!server_) {
        // Table names are Kelvor's own, never outside input.
        Statement info = prepare(QStringLiteral("pragma table_info(%1)").arg(table));
        while (info.next()) names << info.text(1);
        return names;
    }
    Statement columns = prepare(QStringLiteral("select column_name from information_schema.columns "
                                               "where table_schema=current_schema() and table_name=? "
                                               "order by ordinal_position"));
    columns.bind({table});
    while (columns.next()) names << columns.text(0);
    return names;
}

QString Database::lastErrorText() const { return server_ ? server_->lastErrorText() : engineText(db_); }

// -------------------------------------------------------------- Transaction

Transaction::Transaction(Database& db) : db_(db) { db_.beginWriting(); }

Transaction::~Transaction() {
    if (open_) db_.rollback();
}

void Transaction::commit() {
    db_.exec(QStringLiteral("commit"));
    open_ = false;
}

}  // namespace kelvor
