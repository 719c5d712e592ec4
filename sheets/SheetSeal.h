#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

namespace kelvor {

// The seal on a score sheet: the sheet's figures signed with the site's
// Ed25519 key (OpenSSL), printed as a QR code and as a code of letters and
// digits that carry the same content, so anyone holding the site's public
// key can check a sheet later ("核对评分表", kelvor-verify).
//
// The signature covers this text, in UTF-8, one field a line:
//   Kelvor评分表 2
//   面试=…  科目=…  序号=…  姓名=…  评委评分=…  面试得分=…  笔试得分=…
//   总成绩=…  排名=…  打印时间=…  记录头=…  打印方式=…  表格=…
// where a backslash or a line break inside a value is written \\ or \n,
// so no value can pass for another field. 打印方式 and 表格 hold how the
// sheet was laid out and every figure and name its table prints
// (sheets/SheetContent), so the whole page can be set again from the seal.
// The code is Crockford's base 32 of: the byte 2, each field as a two-byte
// length and its UTF-8 bytes, and the 64-byte signature; its unused last bits
// must be zero, so every character counts.
//
// Sheets printed before the table was signed carry version 1: the header
// "Kelvor评分表 1", the first eleven fields as they are (no escapes), one
// length byte each; they still read and verify.

enum class SealField {
    Interview, Subject, Number, Name, JudgeMarks, InterviewMark, WrittenMark, WeightedMark, Rank, PrintTime,
    JournalHead, PrintedAs, Table, Count
};

// The fields of a version 1 seal.
inline constexpr int kVersion1Fields = int(SealField::JournalHead) + 1;

struct SealedSheet {
    int version = 2;
    QStringList fields = QStringList(int(SealField::Count), QString());
    QByteArray signature;  // 64 bytes once signed

    QString field(SealField f) const { return fields.value(int(f)); }
    void setField(SealField f, const QString& value) { fields[int(f)] = value; }
    bool signsTable() const { return version >= 2; }
    bool operator==(const SealedSheet& o) const {
        return version == o.version && fields == o.fields && signature == o.signature;
    }
};

// "面试", "科目", … in the order above.
QStringList sealFieldNames();
// The names of the fields a seal of this version carries.
QStringList sealFieldNames(const SealedSheet& sheet);

// The signed text.
QByteArray sealText(const SealedSheet& sheet);

// Signs with the key made from the 32-byte seed; false when OpenSSL refuses
// or a field is longer than 255 bytes.
bool signSeal(SealedSheet* sheet, const QByteArray& seed);
// Any text signed with the site's signing key (Ed25519) and checked with its
// public key: score sheets, publication records. Empty when it cannot sign.
QByteArray signWithSiteKey(const QByteArray& text, const QByteArray& seed);
bool siteSignatureHolds(const QByteArray& text, const QByteArray& signature, const QByteArray& publicKey);
// Whether the signature holds for the fields under the 32-byte public key.
bool sealSignatureHolds(const SealedSheet& sheet, const QByteArray& publicKey);

// The code without blanks ("0…"), as printed (prefix "KV2", or "KV1" for a
// version 1 seal, groups of four) and as the QR code carries it ("KV2:" and
// the code).
QString sealCode(const SealedSheet& sheet);
QString sealCodePrinted(const SealedSheet& sheet);
QString sealQrText(const SealedSheet& sheet);

// Reads a code as typed, printed or scanned: blanks and dashes ignored, any
// case, O read as 0 and I or L as 1, with or without "KV1"/"KV2". Nothing (and a
// Chinese reason) when it is not a whole, well-formed code.
std::optional<SealedSheet> readSealCode(const QString& text, QString* why = nullptr);

// The names of the fields that differ between two sheets' contents.
QStringList differingSealFields(const SealedSheet& a, const SealedSheet& b);

// The site's public key: from the seed; as PEM (SubjectPublicKeyInfo, which
// OpenSSL and other tools read); its fingerprint (the first 16 bytes of its
// SHA-256 in groups of four hex digits); read back from PEM or 64 hex digits.
QByteArray sealPublicKey(const QByteArray& seed);
QByteArray sealPublicKeyPem(const QByteArray& publicKey);
QString sealKeyFingerprint(const QByteArray& publicKey);
std::optional<QByteArray> readSealPublicKey(const QByteArray& pemOrHex);

}  // namespace kelvor
