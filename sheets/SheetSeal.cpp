/*
 * Turns a sheet's fields into the text that is signed and into the base 32 code that carries
 * fields and signature, and reads both codes and keys back. signSeal signs what sealText writes;
 * sealCode packs the same fields with the signature; readSealCode unpacks them, and
 * sealSignatureHolds then rebuilds the text and verifies it. readSealCode checks form alone, so a
 * code it accepts says nothing yet about its signature. Signing, packing and reading all follow
 * the order of sealFieldNames.
 */
#include "sheets/SheetSeal.h"

#include "sheets/Base32.h"

#include <QCryptographicHash>
#include <QRegularExpression>

#include <memory>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

namespace kelvor {

namespace {

constexpr int kSignatureBytes = 64;
constexpr int kKeyBytes = 32;
// readSealCode refuses a higher version byte. A new version also needs its prefix in
// normalizedCode, which strips just KV1 and KV2, and its own field list in sealFieldNames.
constexpr int kLatestVersion = 2;

using KeyPointer = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using ContextPointer = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;

const unsigned char* bytesOf(const QByteArray& b) { return reinterpret_cast<const unsigned char*>(b.constData()); }

// A seed of any other length gives a null key, which the callers test before use; publicKey does
// the same.
KeyPointer privateKey(const QByteArray& seed) {
    return KeyPointer(seed.size() == kKeyBytes ? EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, bytesOf(seed),
                                                                              size_t(seed.size()))
                                               : nullptr,
                      &EVP_PKEY_free);
}

KeyPointer publicKey(const QByteArray& raw) {
    return KeyPointer(raw.size() == kKeyBytes ? EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, bytesOf(raw),
                                                                            size_t(raw.size()))
                                              : nullptr,
                      &EVP_PKEY_free);
}

// Blanks and dashes go first, so that the prefix is found however the code was grouped. Stripping
// it cannot eat into the code itself: the version byte, 1 or 2, has its top five bits zero, so a
// code starts with "0" and not with "K".
QString normalizedCode(const QString& text) {
    QString code = text.toUpper();
    code.remove(QRegularExpression(QStringLiteral("[\\s\\-]")));
    if (code.startsWith(QStringLiteral("KV1")) || code.startsWith(QStringLiteral("KV2"))) code = code.mid(3);
    if (code.startsWith(QLatin1Char(':'))) code = code.mid(1);
    code.replace(QLatin1Char('O'), QLatin1Char('0'));
    code.replace(QLatin1Char('I'), QLatin1Char('1'));
    code.replace(QLatin1Char('L'), QLatin1Char('1'));
    return code;
}

}  // namespace

// The position in this list is the SealField value and the place in the code. Reordering or
// renaming an entry changes the signed text, and seals already printed would no longer verify.
QStringList sealFieldNames() {
    return {QStringLiteral("面试"),     QStringLiteral("科目"),     QStringLiteral("序号"),   QStringLiteral("姓名"),
            QStringLiteral("评委评分"), QStringLiteral("面试得分"), QStringLiteral("笔试得分"), QStringLiteral("总成绩"),
            QStringLiteral("排名"),     QStringLiteral("打印时间"), QStringLiteral("记录头"), QStringLiteral("打印方式"),
            QStringLiteral("表格")};
}

QStringList sealFieldNames(const SealedSheet& sheet) {
    // Version 1 carries the first eleven names, 面试 to 记录头, so its text and code are rebuilt just
    // as they were signed.
    return sheet.version == 1 ? sealFieldNames().mid(0, kVersion1Fields) : sealFieldNames();
}

QByteArray sealText(const SealedSheet& sheet) {
    QString text = QStringLiteral("Kelvor评分表 %1\n").arg(sheet.version);
    const QStringList names = sealFieldNames(sheet);
    for (int i = 0; i < names.size(); ++i) {
        QString value = sheet.fields.value(i);
        // The backslash is doubled before line breaks are escaped; the other way round, the
        // backslash of each new \n would be doubled too, and a line break would read like a typed
        // backslash and n.
        if (sheet.version >= 2)
            value.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('\n'), QStringLiteral("\\n"));
        text += names[i] + QLatin1Char('=') + value + QLatin1Char('\n');
    }
    return text.toUtf8();
}

QByteArray signWithSiteKey(const QByteArray& text, const QByteArray& seed) {
    const KeyPointer key = privateKey(seed);
    ContextPointer context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    QByteArray signature(kSignatureBytes, Qt::Uninitialized);
    size_t length = size_t(signature.size());
    // Ed25519 does its own hashing, so no digest is named and the whole text goes to
    // EVP_DigestSign in one call.
    if (!key || !context || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
        EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &length, bytesOf(text),
                       size_t(text.size())) != 1 ||
        length != size_t(kSignatureBytes))
        return {};
    return signature;
}

bool siteSignatureHolds(const QByteArray& text, const QByteArray& signature, const QByteArray& raw) {
    const KeyPointer key = publicKey(raw);
    ContextPointer context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    // A key or signature of the wrong length and an OpenSSL error give false, just like a
    // signature that does not match.
    return key && context && signature.size() == kSignatureBytes &&
           EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) == 1 &&
           EVP_DigestVerify(context.get(), bytesOf(signature), size_t(signature.size()), bytesOf(text),
                            size_t(text.size())) == 1;
}

bool signSeal(SealedSheet* sheet, const QByteArray& seed) {
    // The largest sizes that one and two length bytes can hold. The limit is on UTF-8 bytes, not
    // characters: at three bytes each, 85 Chinese characters fill a version 1 field. A longer
    // field would be cut by sealCode, and the seal read back would no longer match its signature.
    // On failure the sheet keeps the signature it had.
    const int longest = sheet->version == 1 ? 255 : 65535;
    for (const QString& f : sheet->fields)
        if (f.toUtf8().size() > longest) return false;
    const QByteArray signature = signWithSiteKey(sealText(*sheet), seed);
    if (signature.isEmpty()) return false;
    sheet->signature = signature;
    return true;
}

bool sealSignatureHolds(const SealedSheet& sheet, const QByteArray& raw) {
    return siteSignatureHolds(sealText(sheet), sheet.signature, raw);
}

QString sealCode(const SealedSheet& sheet) {
    QByteArray bytes(1, char(sheet.version));
    const int fields = int(sealFieldNames(sheet).size());
    for (int i = 0; i < fields; ++i) {
        const QByteArray utf8 = sheet.fields.value(i).toUtf8().left(sheet.version == 1 ? 255 : 65535);
        // The high byte goes first, as readSealCode shifts it in: a field of 300 bytes is written
        // as 1, 44 and read as (1 << 8) | 44.
        if (sheet.version >= 2) bytes.append(char(utf8.size() >> 8));
        bytes.append(char(utf8.size() & 0xff)).append(utf8);
    }
    return crockfordBase32(bytes + sheet.signature);
}

namespace {
QString codePrefix(const SealedSheet& sheet) { return QStringLiteral("KV%1").arg(sheet.version); }
}  // namespace

QString sealCodePrinted(const SealedSheet& sheet) {
    const QString code = sealCode(sheet);
    QStringList groups{codePrefix(sheet)};
    for (int i = 0; i < code.size(); i += 4) groups << code.mid(i, 4);
    return groups.join(QLatin1Char(' '));
}

QString sealQrText(const SealedSheet& sheet) { return codePrefix(sheet) + QLatin1Char(':') + sealCode(sheet); }

// Walks the bytes with `at`, checking before each read that the length bytes, then the field,
// still lie within them. The version byte is read first because it decides both how many fields
// follow and how wide their lengths are.
std::optional<SealedSheet> readSealCode(const QString& text, QString* why) {
    auto fail = [why](const QString& reason) -> std::optional<SealedSheet> {
        if (why) *why = reason;
        return std::nullopt;
    };
    const QString code = normalizedCode(text);
    if (code.isEmpty()) return fail(QStringLiteral("没有防伪码。"));
    const std::optional<QByteArray> bytes = fromCrockfordBase32(code);
    if (!bytes) return fail(QStringLiteral("防伪码不完整或有抄错的字符（只用数字和除I、L、O、U以外的字母）。"));
    if (bytes->isEmpty() || bytes->at(0) < 1 || bytes->at(0) > kLatestVersion)
        return fail(QStringLiteral("防伪码的版本不对，不是Kelvor评分表的防伪码。"));
    SealedSheet sheet;
    sheet.version = bytes->at(0);
    const int lengthBytes = sheet.version == 1 ? 1 : 2;
    const int fields = int(sealFieldNames(sheet).size());
    int at = 1;
    for (int i = 0; i < fields; ++i) {
        if (at + lengthBytes > bytes->size()) return fail(QStringLiteral("防伪码不完整（缺少后面的字符）。"));
        int length = 0;
        // quint8 keeps a length byte above 127 from counting as negative where char is signed.
        for (int b = 0; b < lengthBytes; ++b) length = (length << 8) | quint8(bytes->at(at++));
        if (at + length > bytes->size()) return fail(QStringLiteral("防伪码不完整（缺少后面的字符）。"));
        const QByteArray utf8 = bytes->mid(at, length);
        const QString value = QString::fromUtf8(utf8);
        // fromUtf8 puts a replacement character where bytes are not valid UTF-8, so encoding the
        // value again and comparing shows the damage.
        if (value.toUtf8() != utf8) return fail(QStringLiteral("防伪码有抄错的字符。"));
        sheet.fields[i] = value;
        at += length;
    }
    // What is left after the last field must be the signature exactly. The code of an unsigned
    // sheet, with 0 bytes left, is refused here as incomplete.
    if (bytes->size() - at != kSignatureBytes)
        return fail(bytes->size() - at < kSignatureBytes ? QStringLiteral("防伪码不完整（缺少后面的字符）。")
                                                         : QStringLiteral("防伪码后面多了字符。"));
    sheet.signature = bytes->mid(at);
    return sheet;
}

QStringList differingSealFields(const SealedSheet& a, const SealedSheet& b) {
    QStringList out;
    // Names come from the older version, so a version 1 and a version 2 seal are compared on the
    // eleven fields both carry.
    const QStringList names = sealFieldNames(a.version < b.version ? a : b);
    for (int i = 0; i < names.size(); ++i)
        if (a.fields.value(i) != b.fields.value(i)) out << names[i];
    return out;
}

QByteArray sealPublicKey(const QByteArray& seed) {
    const KeyPointer key = privateKey(seed);
    QByteArray raw(kKeyBytes, Qt::Uninitialized);
    size_t length = size_t(raw.size());
    if (!key || EVP_PKEY_get_raw_public_key(key.get(), reinterpret_cast<unsigned char*>(raw.data()), &length) != 1 ||
        length != size_t(kKeyBytes))
        return {};
    return raw;
}

QByteArray sealPublicKeyPem(const QByteArray& raw) {
    const KeyPointer key = publicKey(raw);
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), &BIO_free);
    if (!key || !bio || PEM_write_bio_PUBKEY(bio.get(), key.get()) != 1) return {};
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &data);
    // The bytes belong to the BIO, so they are copied before it is freed on return.
    return QByteArray(data, int(size));
}

QString sealKeyFingerprint(const QByteArray& raw) {
    const QByteArray hex = QCryptographicHash::hash(raw, QCryptographicHash::Sha256).left(16).toHex();
    QStringList groups;
    for (int i = 0; i < hex.size(); i += 4) groups << QString::fromLatin1(hex.mid(i, 4));
    return groups.join(QLatin1Char(' '));
}

std::optional<QByteArray> readSealPublicKey(const QByteArray& pemOrHex) {
    const QByteArray trimmed = pemOrHex.trimmed();
    if (trimmed.startsWith("-----BEGIN")) {
        std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(trimmed.constData(), int(trimmed.size())),
                                                      &BIO_free);
        KeyPointer key(bio ? PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr) : nullptr, &EVP_PKEY_free);
        QByteArray raw(kKeyBytes, Qt::Uninitialized);
        size_t length = size_t(raw.size());
        // A PEM block can hold an RSA or another kind of key; only Ed25519 fits the 32 raw bytes
        // used here.
        if (!key || EVP_PKEY_get_id(key.get()) != EVP_PKEY_ED25519 ||
            EVP_PKEY_get_raw_public_key(key.get(), reinterpret_cast<unsigned char*>(raw.data()), &length) != 1 ||
            length != size_t(kKeyBytes))
            return std::nullopt;
        return raw;
    }
    static const QRegularExpression hex(QStringLiteral("^[0-9a-fA-F]{64}$"));
    if (hex.match(QString::fromLatin1(trimmed)).hasMatch()) return QByteArray::fromHex(trimmed);
    return std::nullopt;
}

}  // namespace kelvor
