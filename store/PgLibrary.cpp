/*
 * Loads libpq at run time and fills one table of its functions, shared by the whole process. The
 * first call of pq() tries the library's names in turn and resolves the functions; later calls
 * return the same table. A missing library or function throws instead, and the next call starts
 * over.
 */
#include "store/PgLibrary.h"

#include "store/DbError.h"

#include <QLibrary>
#include <QStringList>
#include <mutex>

namespace kelvor {

namespace {

// F is deduced from the member passed in, so the symbol gets the type libpq-fe.h declares. The
// compiler cannot check that the name in the string belongs to that member.
template <typename F>
bool resolve(QLibrary& library, const char* name, F* out) {
    *out = reinterpret_cast<F>(library.resolve(name));
    return *out != nullptr;
}

}  // namespace

const PgLibrary& pq() {
    static PgLibrary api;
    static bool loaded = false;
    static std::mutex guard;
    // Held while loading, so a second thread arriving during the first use waits and then finds
    // the table complete.
    const std::lock_guard<std::mutex> lock(guard);
    if (loaded) return api;
    static QLibrary library;
    for (const QString& name : {QStringLiteral("pq"), QStringLiteral("libpq.so.5")}) {
        // The plain name takes major version 5 separately; the second name already contains it,
        // and -1 adds none.
        library.setFileNameAndVersion(name, name == QStringLiteral("pq") ? 5 : -1);
        if (library.load()) break;
    }
    bool complete = library.isLoaded();
    // The chain stops at the first failure, so nothing is looked up in a library that did not
    // load. A function added to PgLibrary needs its line here too, or its pointer stays null
    // although pq() succeeds.
    complete = complete && resolve(library, "PQclear", &api.PQclear);
    complete = complete && resolve(library, "PQcmdTuples", &api.PQcmdTuples);
    complete = complete && resolve(library, "PQconnectdbParams", &api.PQconnectdbParams);
    complete = complete && resolve(library, "PQconsumeInput", &api.PQconsumeInput);
    complete = complete && resolve(library, "PQdescribePrepared", &api.PQdescribePrepared);
    complete = complete && resolve(library, "PQerrorMessage", &api.PQerrorMessage);
    complete = complete && resolve(library, "PQexec", &api.PQexec);
    complete = complete && resolve(library, "PQexecParams", &api.PQexecParams);
    complete = complete && resolve(library, "PQexecPrepared", &api.PQexecPrepared);
    complete = complete && resolve(library, "PQfinish", &api.PQfinish);
    complete = complete && resolve(library, "PQfname", &api.PQfname);
    complete = complete && resolve(library, "PQfreemem", &api.PQfreemem);
    complete = complete && resolve(library, "PQftype", &api.PQftype);
    complete = complete && resolve(library, "PQgetisnull", &api.PQgetisnull);
    complete = complete && resolve(library, "PQgetlength", &api.PQgetlength);
    complete = complete && resolve(library, "PQgetvalue", &api.PQgetvalue);
    complete = complete && resolve(library, "PQmakeEmptyPGresult", &api.PQmakeEmptyPGresult);
    complete = complete && resolve(library, "PQnfields", &api.PQnfields);
    complete = complete && resolve(library, "PQnotifies", &api.PQnotifies);
    complete = complete && resolve(library, "PQntuples", &api.PQntuples);
    complete = complete && resolve(library, "PQprepare", &api.PQprepare);
    complete = complete && resolve(library, "PQresultErrorField", &api.PQresultErrorField);
    complete = complete && resolve(library, "PQresultStatus", &api.PQresultStatus);
    complete = complete && resolve(library, "PQsetNoticeProcessor", &api.PQsetNoticeProcessor);
    complete = complete && resolve(library, "PQsetnonblocking", &api.PQsetnonblocking);
    complete = complete && resolve(library, "PQsocket", &api.PQsocket);
    complete = complete && resolve(library, "PQstatus", &api.PQstatus);
    complete = complete && resolve(library, "PQtransactionStatus", &api.PQtransactionStatus);
    complete = complete && resolve(library, "PQunescapeBytea", &api.PQunescapeBytea);
    if (!complete)
        throw DbError(QStringLiteral("无法加载连接数据库服务器所需的程序库（libpq，PostgreSQL客户端）。请安装postgresql客户端库（Debian的libpq5软件包）后再试。"),
                      DbError::Kind::Engine);
    // Set only once the table is complete, so after a failure a later call tries to load again.
    loaded = true;
    return api;
}

}  // namespace kelvor
