/*
 * Runs embedded-engine SQL on a PostgreSQL server through libpq and hands the rows back as Qt
 * values. A ServerQuery asks its connection for a kept prepared statement, or translates the text
 * itself when there is none, collects parameters, and sends them at the first next().
 * ServerConnection::run then decides whether a lost connection may be reopened, and execute does
 * the sending. transactionBegun_ blocks reopening in mid-transaction, and connections_ tells which
 * kept statements must be prepared again. Failures become DbError, with the SQLSTATE choosing the
 * sentence shown.
 */
#include "store/ServerConnection.h"

#include "store/DbError.h"

#include <QLocale>
#include "store/PgLibrary.h"

namespace kelvor {

namespace {

// Statements kept per connection; beyond, a statement is parsed each time.
constexpr size_t kKeptStatements = 4096;

// PostgreSQL's type numbers of the columns Kelvor reads.
enum : Oid {
    kBool = 16,
    kBytea = 17,
    kInt8 = 20,
    kInt2 = 21,
    kInt4 = 23,
    kOid = 26,
    kFloat4 = 700,
    kFloat8 = 701,
    kNumeric = 1700,
};

// libpq ends its messages with a newline, which the trim removes; a null message becomes an empty
// string.
QString serverMessage(const char* text) { return QString::fromUtf8(text ? text : "").trimmed(); }

// The server's message led by a Chinese sentence for the failures an
// operator can act on; a message raised by Kelvor's own rules (already
// Chinese) as it stands.
QString plainText(const QByteArray& state, const QString& engine) {
    QString plain;
    // P0001 is the state of a plpgsql "raise exception". Only the first line is kept, because
    // context lines may follow it.
    if (state == "P0001") return engine.section(u'\n', 0, 0).remove(QStringLiteral("ERROR:")).trimmed();
    // An empty state stands for a lost connection; fail and lastErrorText pass one on purpose. The
    // tests below run from exact to general: 53100 must come before the "53" class, or a full disk
    // would read as a general shortage.
    if (state.startsWith("08") || state.isEmpty())
        plain = QStringLiteral("与数据库服务器的连接已断开，数据没有保存。");
    else if (state == "53100")
        plain = QStringLiteral("数据库服务器的磁盘空间已满，数据没有保存。");
    else if (state.startsWith("53"))
        plain = QStringLiteral("数据库服务器资源不足，请稍后重试。");
    else if (state.startsWith("23"))
        plain = QStringLiteral("数据违反了唯一性或完整性规则。");
    else if (state == "40001" || state == "40P01")
        plain = QStringLiteral("数据库服务器上有同时进行的修改，本次操作没有保存，请重试。");
    else if (state == "55P03" || state == "57014")
        plain = QStringLiteral("数据库正被其他程序使用，请稍后重试。");
    else if (state.startsWith("28"))
        plain = QStringLiteral("数据库服务器拒绝登录：用户名或密码错误。");
    else if (state == "42501")
        plain = QStringLiteral("没有在数据库服务器上做这项操作的权限。");
    else if (state.startsWith("57P"))
        plain = QStringLiteral("数据库服务器正在关闭或重新启动，请稍后重试。");
    else
        plain = QStringLiteral("数据库服务器报告了错误。");
    // The engine's own words follow in full-width brackets, so state 23505 gives the uniqueness
    // sentence and then the server's message.
    return engine.isEmpty() ? plain : plain + QStringLiteral("（") + engine + QStringLiteral("）");
}

// Why a connection could not be opened: libpq reports it by text only, and
// the server's messages are English in the C locale it runs in.
DbError connectionRefused(const ServerLocation& location, const QString& engine) {
    const bool login = engine.contains(QStringLiteral("authentication failed")) ||
                       engine.contains(QStringLiteral("role \"")) || engine.contains(QStringLiteral("no password"));
    // Both parts are needed: a missing role also "does not exist", but its message names no
    // database and belongs to the login case.
    const bool missing = engine.contains(QStringLiteral("database \"")) && engine.contains(QStringLiteral("does not exist"));
    if (login) return DbError(QStringLiteral("数据库服务器拒绝登录：用户名或密码错误。"), DbError::Kind::NotADatabase);
    // Not Kind::Missing, which means "a database without Kelvor's tables" and
    // offers to make them: a database that is not there cannot be given any.
    if (missing)
        return DbError(QStringLiteral("数据库服务器%1上没有名为“%2”的数据库。请核对Kelvor.ini中[Database]一节的数据库名称，"
                                      "或先在服务器上运行服务器设置脚本建立它。")
                           .arg(location.shown(), location.name));
    // Tested before the certificate case, since this message contains "SSL" too and would
    // otherwise be reported as a failed verification.
    if (engine.contains(QStringLiteral("does not support SSL")))
        return DbError(QStringLiteral("数据库服务器%1不接受加密连接，而Kelvor.ini要求加密（SslMode=%2），没有连接。（%3）")
                           .arg(location.shown(), location.sslMode, engine));
    if (engine.contains(QStringLiteral("certificate")) || engine.contains(QStringLiteral("SSL")))
        return DbError(QStringLiteral("数据库服务器%1的证书未能通过验证（证书颁发机构或服务器名称不符，或本机没有根证书"
                                      "~/.postgresql/root.crt），没有连接。（%2）")
                           .arg(location.shown(), engine));
    return DbError(QStringLiteral("无法连接数据库服务器%1。（%2）").arg(location.shown(), engine));
}

}  // namespace

// Blocks until the connection is made, refused or timed out. A failed attempt usually still
// returns a PGconn holding the error text, which has to be finished like a good one; null means
// libpq could not allocate it.
PGconn* connectToServer(const ServerLocation& location, const char* applicationName, int timeoutSeconds) {
    // These byte arrays own the text that the values array points to, so they must live until
    // PQconnectdbParams returns. An empty sslMode is replaced because libpq would otherwise look
    // for one in the environment.
    const QByteArray host = location.host.toUtf8(), port = QByteArray::number(location.port),
                     name = location.name.toUtf8(), user = location.user.toUtf8(),
                     password = location.password.toUtf8(),
                     sslMode = location.sslMode.isEmpty() ? QByteArray("prefer") : location.sslMode.toUtf8(),
                     timeout = QByteArray::number(timeoutSeconds);
    // Keys and values are matched by position and both end in nullptr; a new parameter goes at the
    // same place in each.
    const char* keys[] = {"host",           "port",    "dbname",           "user", "password", "sslmode",
                          "client_encoding", "connect_timeout", "application_name", nullptr};
    const char* values[] = {host.constData(),     port.constData(),    name.constData(), user.constData(),
                            password.constData(), sslMode.constData(), "UTF8",           timeout.constData(),
                            applicationName,      nullptr};
    // The final 0 turns off expansion of dbname, so a database name containing "=" is taken as a
    // name and not as a connection string.
    return pq().PQconnectdbParams(keys, values, 0);
}

ServerConnection::ServerConnection(const ServerLocation& location) : location_(location) {
    conn_ = connectToServer(location, "Kelvor", 10);
    if (!conn_ || pq().PQstatus(conn_) != CONNECTION_OK) {
        // The message lives inside the connection, so it is copied before PQfinish. The connection
        // is finished here because a constructor that throws never reaches its destructor.
        const QString engine = conn_ ? serverMessage(pq().PQerrorMessage(conn_)) : QString();
        pq().PQfinish(conn_);
        conn_ = nullptr;
        throw connectionRefused(location, engine);
    }
    // Notices (an index that already exists, and the like) are not errors.
    pq().PQsetNoticeProcessor(conn_, [](void*, const char*) {}, nullptr);
}

ServerConnection::~ServerConnection() {
    // Only the local descriptions need freeing; the prepared statements themselves belong to the
    // server session and end with it.
    for (auto& [sql, statement] : prepared_) pq().PQclear(statement.description);
    pq().PQfinish(conn_);
}

bool ServerConnection::inTransaction() const {
    // A lost connection's transaction is still Kelvor's to roll back.
    if (pq().PQstatus(conn_) != CONNECTION_OK) return transactionBegun_;
    // INERROR counts as open: after a failed statement the server refuses further work until a
    // rollback, so the caller must still send one.
    const PGTransactionStatusType status = pq().PQtransactionStatus(conn_);
    return status == PQTRANS_INTRANS || status == PQTRANS_INERROR || status == PQTRANS_ACTIVE;
}

QString ServerConnection::lastErrorText() const {
    // XX000 matches none of the special cases in plainText and gives the general sentence; the
    // empty state gives the one for a lost connection.
    return plainText(pq().PQstatus(conn_) == CONNECTION_OK ? QByteArray("XX000") : QByteArray(),
                     serverMessage(pq().PQerrorMessage(conn_)));
}

// Takes over the result and frees it, so callers must not touch it afterwards. State and message
// are copied first, as both point into it. A broken connection overrides the result's own state,
// so the operator reads that the connection was lost.
void ServerConnection::fail(PGresult* result) {
    const QByteArray state = result ? QByteArray(pq().PQresultErrorField(result, PG_DIAG_SQLSTATE)) : QByteArray();
    QString engine = serverMessage(result ? pq().PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY) : nullptr);
    if (engine.isEmpty()) engine = serverMessage(pq().PQerrorMessage(conn_));
    pq().PQclear(result);
    throw DbError(plainText(pq().PQstatus(conn_) == CONNECTION_OK && !state.isEmpty() ? state : QByteArray(), engine));
}

void ServerConnection::reconnectIfLost() {
    if (pq().PQstatus(conn_) == CONNECTION_OK) return;
    // The transaction under way died with its connection: its statements
    // must not go on, one by one, over a new one.
    if (transactionBegun_) throw DbError(plainText(QByteArray(), QString()));
    // The new connection is opened beside the old one, which is replaced only after success. When
    // the server is not back, conn_ still holds the lost connection, and the next use tries again.
    PGconn* fresh = connectToServer(location_, "Kelvor", kReconnectSeconds);
    if (!fresh || pq().PQstatus(fresh) != CONNECTION_OK) {
        const QString engine = fresh ? serverMessage(pq().PQerrorMessage(fresh)) : QString();
        pq().PQfinish(fresh);
        throw DbError(QStringLiteral("与数据库服务器的连接已断开，重新连接没有成功（服务器可能正在重新启动），数据没有保存。"
                                     "请稍后重试。（%1）")
                          .arg(engine));
    }
    pq().PQfinish(conn_);
    conn_ = fresh;
    pq().PQsetNoticeProcessor(conn_, [](void*, const char*) {}, nullptr);
    ++connections_;  // every kept statement is prepared again at its next use
}

// Prepares the statement under its name and fetches its column description without running it. No
// parameter types are given, so the server infers them from the text.
void ServerConnection::prepare(Prepared& statement) {
    pq().PQclear(statement.description);
    statement.description = nullptr;
    PGresult* made = pq().PQprepare(conn_, statement.name.constData(), statement.sql.text.constData(), 0, nullptr);
    if (pq().PQresultStatus(made) != PGRES_COMMAND_OK) fail(made);
    pq().PQclear(made);
    statement.description = pq().PQdescribePrepared(conn_, statement.name.constData());
    if (pq().PQresultStatus(statement.description) != PGRES_COMMAND_OK) fail(statement.description);
    statement.connection = connections_;
}

const ServerConnection::Prepared* ServerConnection::prepared(const QString& sql) {
    // Looked up by the untranslated text, so a repeated statement skips translation too. Entries
    // are not erased, and an unordered_map keeps its elements in place when it grows, so the
    // returned pointer stays good for the connection's lifetime.
    if (auto it = prepared_.find(sql); it != prepared_.end()) return &it->second;
    ServerSql translated = toServerSql(sql);
    if (!translated.keep || prepared_.size() >= kKeptStatements) return nullptr;
    reconnectIfLost();
    Prepared statement;
    // The map's size serves as a running number: the first statement kept is "k0", the next "k1".
    // This relies on entries never being removed.
    statement.name = "k" + QByteArray::number(qulonglong(prepared_.size()));
    statement.sql = std::move(translated);
    try {
        prepare(statement);
    } catch (const DbError&) {
        // Preparing changes nothing: on a connection found lost it is tried
        // once more on a new one (never inside a transaction).
        if (pq().PQstatus(conn_) == CONNECTION_OK || transactionBegun_) throw;
        reconnectIfLost();
        prepare(statement);
    }
    // Prepared has no destructor, so the moved-from local does not free the description now owned
    // by the map entry.
    return &prepared_.emplace(sql, std::move(statement)).first->second;
}

namespace {

// The statement's first word, lower case: "begin", "select", "commit"...
QByteArray verbOf(const QByteArray& text) {
    // "BEGIN" gives "begin", "select(1)" gives "select" and "rollback to s" gives "rollback"; run
    // compares lengths to tell the last from a plain rollback.
    const QByteArray trimmed = text.trimmed();
    qsizetype end = 0;
    while (end < trimmed.size() && trimmed[end] != ' ' && trimmed[end] != '\n' && trimmed[end] != '(') ++end;
    return trimmed.left(end).toLower();
}

}  // namespace

PGresult* ServerConnection::run(const Prepared& statement, const std::vector<QByteArray>& values,
                                const std::vector<char>& given, const std::vector<char>& binary) {
    const QByteArray verb = verbOf(statement.sql.text);
    // "rollback to" a savepoint leaves the transaction open.
    const bool ends = (verb == "commit" || verb == "rollback") && statement.sql.text.trimmed().size() == verb.size();
    if (ends) {
        // Clears the flag on return and on a throw alike. A commit that fails on a lost connection
        // therefore still ends the transaction here, and a later statement may reconnect.
        struct Ended {
            bool& begun;
            ~Ended() { begun = false; }
        } ended{transactionBegun_};
        // Rolling back a lost connection's transaction: the server did it already.
        if (verb == "rollback" && pq().PQstatus(conn_) != CONNECTION_OK) return pq().PQmakeEmptyPGresult(nullptr, PGRES_COMMAND_OK);
        // A commit is sent even if the connection is lost, so that it fails with an error. It is
        // not retried, because a new connection has no such transaction.
        return execute(statement, values, given, binary);
    }
    // Writes are left out because a connection lost while waiting for the answer does not tell
    // whether the server carried them out; repeating one could apply it twice.
    const bool retryable = !transactionBegun_ && (verb == "begin" || verb == "select");
    reconnectIfLost();
    PGresult* result = nullptr;
    try {
        result = execute(statement, values, given, binary);
    } catch (const DbError&) {
        if (!retryable || pq().PQstatus(conn_) == CONNECTION_OK) throw;
        reconnectIfLost();
        result = execute(statement, values, given, binary);
    }
    // Set only after the server accepted "begin"; from here until commit or rollback,
    // reconnectIfLost throws instead of reopening.
    if (verb == "begin") transactionBegun_ = true;
    return result;
}

PGresult* ServerConnection::execute(const Prepared& statement, const std::vector<QByteArray>& values,
                                    const std::vector<char>& given, const std::vector<char>& binary) {
    // A kept statement prepared on an earlier connection is prepared on this one.
    if (!statement.name.isEmpty() && statement.connection != connections_) prepare(const_cast<Prepared&>(statement));
    const int count = statement.sql.parameters;
    std::vector<const char*> pointers(size_t(count), nullptr);
    std::vector<int> lengths(size_t(count), 0), formats(size_t(count), 0);
    std::vector<Oid> types(size_t(count), 0);
    // Parameters that were not bound keep a null pointer, which libpq sends as SQL NULL. The
    // pointers refer into values, which must stay unchanged until the call returns.
    for (size_t i = 0; i < size_t(count) && i < values.size(); ++i) {
        if (!given[i]) continue;
        pointers[i] = values[i].constData();
        lengths[i] = int(values[i].size());
        formats[i] = binary[i] ? 1 : 0;
        // Bytes go in binary format, so their type is named for the server; type 0 leaves the
        // others to be inferred. PQexecPrepared takes no types, since they were settled when the
        // statement was prepared.
        if (binary[i]) types[i] = kBytea;
    }
    PGresult* result =
        statement.name.isEmpty()
            ? pq().PQexecParams(conn_, statement.sql.text.constData(), count, types.data(), pointers.data(), lengths.data(),
                           formats.data(), 0)
            : pq().PQexecPrepared(conn_, statement.name.constData(), count, pointers.data(), lengths.data(),
                             formats.data(), 0);
    const ExecStatusType status = pq().PQresultStatus(result);
    // A null result, as libpq gives when it could not send, reads as a fatal error and so lands
    // here as well.
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) fail(result);
    // PQcmdTuples gives an empty string for commands without a row count, such as "begin", and
    // changes_ is then 0.
    const char* changed = pq().PQcmdTuples(result);
    changes_ = changed && *changed ? QByteArray(changed).toLongLong() : 0;
    return result;
}

// ------------------------------------------------------------- ServerQuery

ServerQuery::ServerQuery(ServerConnection& connection, const QString& sql)
    : connection_(connection), statement_(connection.prepared(sql)) {
    // own_ keeps an empty name, which makes execute send the text with PQexecParams instead of a
    // prepared name.
    if (!statement_) {
        own_.sql = toServerSql(sql);
        statement_ = &own_;
    }
}

ServerQuery::~ServerQuery() { pq().PQclear(result_); }

// Indexes start at 1, as in $1. The arrays grow to the highest index bound, and gaps count as not
// given. Values are used at the first next(); binding after that has no effect until reset.
void ServerQuery::bindAt(int index, const QVariant& value) {
    const size_t at = size_t(index - 1);
    if (values_.size() <= at) {
        values_.resize(at + 1);
        given_.resize(at + 1, 0);
        binary_.resize(at + 1, 0);
    }
    binary_[at] = 0;
    given_[at] = 1;
    if (!value.isValid() || value.isNull()) {
        given_[at] = 0;
        return;
    }
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Bool: values_[at] = QByteArray::number(value.toLongLong()); break;
    case QMetaType::Double:
    case QMetaType::Float:
        // The shortest form that reads back as the same double: 0.1 is sent as "0.1", with no
        // precision lost.
        values_[at] = QByteArray::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
        break;
    case QMetaType::QByteArray:
        values_[at] = value.toByteArray();
        binary_[at] = 1;
        break;
    default: values_[at] = value.toString().toUtf8();
    }
}

bool ServerQuery::next() {
    if (!ran_) {
        // Sized to the statement's parameter count, so execute can index all three arrays alike;
        // values bound beyond it are dropped.
        values_.resize(size_t(statement_->sql.parameters));
        given_.resize(values_.size(), 0);
        binary_.resize(values_.size(), 0);
        result_ = connection_.run(*statement_, values_, given_, binary_);
        ran_ = true;
        row_ = -1;
        rows_ = pq().PQntuples(result_);
    }
    // row_ starts at -1, so the first call lands on row 0; with no rows, 0 < 0 is already false.
    return ++row_ < rows_;
}

// Drops the bindings along with the rows, so parameters must be bound again before the next run.
void ServerQuery::reset() {
    pq().PQclear(result_);
    result_ = nullptr;
    ran_ = false;
    values_.clear();
    given_.clear();
    binary_.clear();
}

// Before the first next() a kept statement answers from its description. One that is not kept has
// none, and its column count is 0 until it has run.
const PGresult* ServerQuery::columns() const { return result_ ? result_ : statement_->description; }

int ServerQuery::columnCount() const { return columns() ? pq().PQnfields(columns()) : 0; }

QString ServerQuery::columnName(int column) const { return QString::fromUtf8(pq().PQfname(columns(), column)); }

bool ServerQuery::isNull(int column) const { return pq().PQgetisnull(result_, row_, column); }

QVariant ServerQuery::value(int column) const {
    if (isNull(column)) return QVariant();
    const char* data = pq().PQgetvalue(result_, row_, column);
    switch (pq().PQftype(result_, column)) {
    case kBool: return QVariant(qint64(data[0] == 't' ? 1 : 0));
    case kInt2:
    case kInt4:
    case kInt8:
    case kOid: return QVariant(qint64(QByteArray(data).toLongLong()));
    case kFloat4:
    case kFloat8: return QVariant(real(column));
    case kNumeric: {
        // A sum or other arithmetic of integers is an integer, as the embedded engine gives it.
        const QByteArray digits(data);
        // A numeric "12" becomes the integer 12, while "12.50" becomes the double 12.5. The "N"
        // catches NaN, which has no integer form.
        if (digits.contains('.') || digits.contains('e') || digits.contains('N')) return QVariant(digits.toDouble());
        return QVariant(qint64(digits.toLongLong()));
    }
    case kBytea: {
        size_t size = 0;
        // Results arrive in text format, where bytea is escaped. libpq allocates the decoded
        // bytes, so they are copied and then released with PQfreemem.
        unsigned char* bytes = pq().PQunescapeBytea(reinterpret_cast<const unsigned char*>(data), &size);
        QByteArray out(reinterpret_cast<const char*>(bytes), qsizetype(size));
        pq().PQfreemem(bytes);
        return QVariant(out);
    }
    default: return QVariant(text(column));
    }
}

QString ServerQuery::text(int column) const {
    if (isNull(column)) return QString();
    return QString::fromUtf8(pq().PQgetvalue(result_, row_, column), pq().PQgetlength(result_, row_, column));
}

// The view points into the result without copying; it is valid only until reset() or the query's
// destruction.
QByteArrayView ServerQuery::textBytes(int column) const {
    if (isNull(column)) return {};
    return QByteArrayView(pq().PQgetvalue(result_, row_, column), pq().PQgetlength(result_, row_, column));
}

// Compares the raw UTF-8 without building a QString. NULL matches nothing, not even an empty text.
bool ServerQuery::textIs(int column, QByteArrayView utf8) const {
    return !isNull(column) && pq().PQgetlength(result_, row_, column) == utf8.size() &&
           std::memcmp(pq().PQgetvalue(result_, row_, column), utf8.data(), size_t(utf8.size())) == 0;
}

double ServerQuery::real(int column) const {
    if (isNull(column)) return 0.0;
    const QByteArray data(pq().PQgetvalue(result_, row_, column));
    // PostgreSQL spells infinities out as words, so they are matched before the number is parsed.
    if (data == "Infinity") return std::numeric_limits<double>::infinity();
    if (data == "-Infinity") return -std::numeric_limits<double>::infinity();
    return data.toDouble();
}

qint64 ServerQuery::integer(int column) const {
    if (isNull(column)) return 0;
    const QByteArray data(pq().PQgetvalue(result_, row_, column));
    bool whole = false;
    const qint64 value = data.toLongLong(&whole);
    // Text that is not a whole number is read as a double and cut toward zero: "12.7" gives 12.
    return whole ? value : qint64(data.toDouble());
}

}  // namespace kelvor
