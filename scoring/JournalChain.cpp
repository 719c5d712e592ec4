/*
 * Computes the value that chains a journal row to the one before it, and shortens such values to
 * heads that can be printed and read back. Both digests run over one byte stream: chainedFields
 * fixes the fields and their order, and feedFields passes them to OpenSSL. chainValue takes plain
 * SHA-256 when the key is empty and HMAC otherwise; the functions after it pick the result apart
 * by the character positions it lays down.
 */
#include "scoring/JournalChain.h"

#include "store/DbError.h"

#include <QRegularExpression>

#include <memory>
#include <openssl/evp.h>
#include <openssl/params.h>

namespace kelvor {

namespace {

// The pattern in parseJournalHead asks for the same 16 digits, so the two must change together.
const int kHeadDigits = 16;

// The fields and their order are part of the stored format: a change here makes existing rows fail
// their check and alters every key id. The sequence number is not covered; previousHash is what
// ties a row to its place.
QStringList chainedFields(const JournalRow& r) {
    return {r.change.time, r.change.source, r.change.operation, r.interviewCode, r.subject,
            r.recordNumber, QString::number(r.number), r.name, r.before, r.after, r.previousHash};
}

// The fields joined by U+001F, as UTF-8, fed piece by piece to a digest
// (an import hashes megabytes of snapshots).
template <typename Update>
bool feedFields(const JournalRow& r, Update update) {
    const QStringList parts = chainedFields(r);
    for (int i = 0; i < parts.size(); ++i) {
        // The separator keeps neighbouring fields apart: "12","3" and "1","23" would otherwise
        // feed the same bytes.
        if (i > 0 && !update("\x1f", 1)) return false;
        const QByteArray bytes = parts[i].toUtf8();
        if (!update(bytes.constData(), size_t(bytes.size()))) return false;
    }
    return true;
}

QString sha256Of(const JournalRow& r) {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    const bool ok = context && EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) == 1 &&
                    feedFields(r, [&](const char* data, size_t size) {
                        return EVP_DigestUpdate(context.get(), data, size) == 1;
                    }) &&
                    EVP_DigestFinal_ex(context.get(), digest, &length) == 1;
    if (!ok) throw DbError(QStringLiteral("无法计算修改记录的散列值。"));
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(digest), int(length)).toHex());
}

QString hmacOf(const JournalRow& r, const QByteArray& key) {
    std::unique_ptr<EVP_MAC, decltype(&EVP_MAC_free)> mac(EVP_MAC_fetch(nullptr, "HMAC", nullptr), &EVP_MAC_free);
    std::unique_ptr<EVP_MAC_CTX, decltype(&EVP_MAC_CTX_free)> context(mac ? EVP_MAC_CTX_new(mac.get()) : nullptr,
                                                                      &EVP_MAC_CTX_free);
    char digestName[] = "SHA256";
    // A length of 0 lets OpenSSL measure the name itself. The parameter only points at digestName,
    // which must outlive the init call.
    const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string("digest", digestName, 0), OSSL_PARAM_construct_end()};
    unsigned char out[EVP_MAX_MD_SIZE];
    size_t length = 0;
    const bool ok =
        context &&
        EVP_MAC_init(context.get(), reinterpret_cast<const unsigned char*>(key.constData()), size_t(key.size()),
                     params) == 1 &&
        feedFields(r, [&](const char* data, size_t size) {
            return EVP_MAC_update(context.get(), reinterpret_cast<const unsigned char*>(data), size) == 1;
        }) &&
        EVP_MAC_final(context.get(), out, &length, sizeof out) == 1;
    if (!ok) throw DbError(QStringLiteral("无法计算修改记录的校验值。"));
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(out), int(length)).toHex());
}

}  // namespace

QString journalKeyId(const QByteArray& key) {
    if (key.isEmpty()) return QString();
    JournalRow probe;  // not a row: the digest of a fixed label and the key
    // The label and key travel through chainedFields like a row, so the digest also takes in the
    // separators and the number "0".
    probe.change.time = QStringLiteral("Kelvor journal key");
    probe.before = QString::fromLatin1(key.toHex());
    return sha256Of(probe).left(8);
}

QString chainValue(const JournalRow& row, const QByteArray& key) {
    if (key.isEmpty()) return sha256Of(row);
    return QStringLiteral("K") + journalKeyId(key) + QStringLiteral(":") + hmacOf(row, key);
}

bool isKeyedChainValue(const QString& value) {
    // 74 is "K", 8 id digits, ":" and 64 digest digits. The size is tested first, so at(9) stays
    // in range.
    return value.size() == 74 && value.startsWith(QLatin1Char('K')) && value.at(9) == QLatin1Char(':');
}

QString keyIdOfChainValue(const QString& value) { return isKeyedChainValue(value) ? value.mid(1, 8) : QString(); }

QString JournalHead::text() const { return QStringLiteral("%1-%2").arg(sequence).arg(digest); }

JournalHead headOf(qint64 sequence, const QString& value) {
    // Skips "K", the id and ":", 10 characters in all.
    const QString digest = isKeyedChainValue(value) ? value.mid(10) : value;
    return {sequence, digest.left(kHeadDigits).toLower()};
}

std::optional<JournalHead> parseJournalHead(const QString& text) {
    QString compact = text;
    compact.remove(QRegularExpression(QStringLiteral("\\s")));
    // At most 12 digits, so toLongLong cannot overflow.
    static const QRegularExpression form(QStringLiteral("^(\\d{1,12})-([0-9a-fA-F]{16})$"));
    const QRegularExpressionMatch m = form.match(compact);
    if (!m.hasMatch()) return std::nullopt;
    return JournalHead{m.captured(1).toLongLong(), m.captured(2).toLower()};
}

}  // namespace kelvor
