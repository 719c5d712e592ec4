#pragma once

#include <QByteArray>
#include <QString>

namespace kelvor {

// A statement in the words of the embedded engine, put into PostgreSQL's:
// `?` and `?N` parameters become `$N`; the column types become the
// server's of the same meaning (real is a double, integer a 64-bit integer,
// an autoincrement key an identity column, blob bytea, text(n) text, since
// the embedded engine never enforced lengths); `temp.` names the session's
// own schema; ifnull is coalesce. Quoted text is copied as it stands.
struct ServerSql {
    QByteArray text;
    int parameters = 0;
    // Worth preparing once per connection and keeping (reads and writes of
    // rows); other statements (definitions, transactions) run as they come.
    bool keep = false;
};

ServerSql toServerSql(const QString& sql);

}  // namespace kelvor
