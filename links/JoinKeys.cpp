/*
 * Turns an X25519 exchange into a session key and a six-digit code, then seals and opens messages
 * with them through OpenSSL. The constructor makes the key pair, agree() may succeed once, and
 * seal() and open() give nothing before that. Each direction has its own message counter, from
 * which the nonce is built rather than sent, so both sides must handle messages in the same order.
 */
#include "links/JoinKeys.h"

#include <QtEndian>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>

namespace kelvor {

namespace {

constexpr int kKeyBytes = 32;
constexpr int kTagBytes = 16;
constexpr int kNonceBytes = 12;

const unsigned char* bytes(const QByteArray& b) { return reinterpret_cast<const unsigned char*>(b.constData()); }
// data() detaches a shared QByteArray, so OpenSSL writes into this copy alone; the const overload
// above is for input.
unsigned char* bytes(QByteArray& b) { return reinterpret_cast<unsigned char*>(b.data()); }

// These deleters let every early return below free its OpenSSL objects.
struct PkeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct PkeyCtxFree {
    void operator()(EVP_PKEY_CTX* c) const { EVP_PKEY_CTX_free(c); }
};
struct CipherCtxFree {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

// HKDF-SHA256 of the shared secret, salted with both public keys in a fixed
// order (Kelvor's first): 32 bytes of session key and 4 bytes for the code.
QByteArray derived(const QByteArray& secret, const QByteArray& salt) {
    // The first 32 bytes are the session key and the last 4 feed the code. An empty result means
    // that a step failed.
    QByteArray out(kKeyBytes + 4, '\0');
    std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree> ctx(EVP_PKEY_CTX_new_id(EVP_PKEY_HKDF, nullptr));
    static const QByteArray info("Kelvor join v1");
    if (!ctx || EVP_PKEY_derive_init(ctx.get()) <= 0 || EVP_PKEY_CTX_set_hkdf_md(ctx.get(), EVP_sha256()) <= 0 ||
        EVP_PKEY_CTX_set1_hkdf_salt(ctx.get(), bytes(salt), int(salt.size())) <= 0 ||
        EVP_PKEY_CTX_set1_hkdf_key(ctx.get(), bytes(secret), int(secret.size())) <= 0 ||
        EVP_PKEY_CTX_add1_hkdf_info(ctx.get(), bytes(info), int(info.size())) <= 0)
        return {};
    size_t length = size_t(out.size());
    if (EVP_PKEY_derive(ctx.get(), bytes(out), &length) <= 0) return {};
    return out;
}

// Both directions share one session key, and GCM must not see a nonce twice under the same key;
// the leading letter keeps them apart. The joiner's second message, number 1, gets 'J', ten zero
// bytes and a final 1.
QByteArray nonce(JoinKeys::Side from, quint64 number) {
    QByteArray n(kNonceBytes, '\0');
    n[0] = from == JoinKeys::Side::Kelvor ? 'K' : 'J';
    qToBigEndian(number, n.data() + 4);
    return n;
}

}  // namespace

struct JoinKeys::Pair {
    Pkey key;
};

JoinKeys::JoinKeys(Side side) : side_(side), pair_(std::make_unique<Pair>()) {
    std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree> ctx(EVP_PKEY_CTX_new_id(EVP_PKEY_X25519, nullptr));
    EVP_PKEY* key = nullptr;
    // If key generation fails the pair stays empty; publicKey() then returns nothing and agree()
    // returns false.
    if (ctx && EVP_PKEY_keygen_init(ctx.get()) > 0 && EVP_PKEY_keygen(ctx.get(), &key) > 0) pair_->key.reset(key);
}

JoinKeys::~JoinKeys() = default;

QByteArray JoinKeys::publicKey() const {
    QByteArray raw(kKeyBytes, '\0');
    size_t length = size_t(raw.size());
    if (!pair_->key || EVP_PKEY_get_raw_public_key(pair_->key.get(), bytes(raw), &length) <= 0 || length != kKeyBytes)
        return {};
    return raw;
}

// A second call is refused once agreed, so the key cannot change while the counters run on. The
// members are set only after every step has succeeded, so a failure leaves the object not agreed.
bool JoinKeys::agree(const QByteArray& other) {
    if (agreed() || other.size() != kKeyBytes || !pair_->key) return false;
    Pkey peer(EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, bytes(other), size_t(other.size())));
    std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree> ctx(EVP_PKEY_CTX_new(pair_->key.get(), nullptr));
    QByteArray secret(kKeyBytes, '\0');
    size_t length = size_t(secret.size());
    if (!peer || !ctx || EVP_PKEY_derive_init(ctx.get()) <= 0 || EVP_PKEY_derive_set_peer(ctx.get(), peer.get()) <= 0 ||
        EVP_PKEY_derive(ctx.get(), bytes(secret), &length) <= 0 || length != kKeyBytes)
        return false;
    if (secret == QByteArray(kKeyBytes, '\0')) return false;  // a low-order point: no secret at all
    const QByteArray own = publicKey();
    // Both sides must join the public keys in the same order, or their session keys and codes
    // would differ.
    const QByteArray salt = side_ == Side::Kelvor ? own + other : other + own;
    const QByteArray out = derived(secret, salt);
    if (out.isEmpty()) return false;
    sessionKey_ = out.left(kKeyBytes);
    // The 4 bytes are read big-endian and cut to six digits with leading zeros: 00 0F 42 47 is
    // 1000007, which gives "000007".
    code_ = QStringLiteral("%1").arg(qFromBigEndian<quint32>(out.constData() + kKeyBytes) % 1000000u, 6, 10, QLatin1Char('0'));
    return true;
}

QByteArray JoinKeys::seal(const QByteArray& plain) {
    if (!agreed()) return {};
    // The number is used up even if sealing fails, so no nonce comes round again.
    const QByteArray iv = nonce(side_, sent_++);
    // GCM output is as long as its input; the 16-byte tag follows it, so an empty message seals to
    // 16 bytes.
    QByteArray out(plain.size() + kTagBytes, '\0');
    std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree> ctx(EVP_CIPHER_CTX_new());
    int length = 0, tail = 0;
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, bytes(sessionKey_), bytes(iv)) <= 0 ||
        EVP_EncryptUpdate(ctx.get(), bytes(out), &length, bytes(plain), int(plain.size())) <= 0 ||
        EVP_EncryptFinal_ex(ctx.get(), bytes(out) + length, &tail) <= 0 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagBytes, bytes(out) + plain.size()) <= 0)
        return {};
    return out;
}

std::optional<QByteArray> JoinKeys::open(const QByteArray& sealed) {
    if (!agreed() || sealed.size() < kTagBytes) return std::nullopt;
    // The nonce carries the sender's letter, so a side cannot open its own messages sent back to
    // it.
    const QByteArray iv = nonce(side_ == Side::Kelvor ? Side::Joiner : Side::Kelvor, received_);
    const qsizetype size = sealed.size() - kTagBytes;
    QByteArray plain(size, '\0');
    QByteArray tag = sealed.right(kTagBytes);
    std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree> ctx(EVP_CIPHER_CTX_new());
    int length = 0, tail = 0;
    // The tag has to be set before the final call, which checks it; only then is the decrypted
    // text returned.
    if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, bytes(sessionKey_), bytes(iv)) <= 0 ||
        EVP_DecryptUpdate(ctx.get(), bytes(plain), &length, bytes(sealed), int(size)) <= 0 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagBytes, bytes(tag)) <= 0 ||
        EVP_DecryptFinal_ex(ctx.get(), bytes(plain) + length, &tail) <= 0)
        return std::nullopt;
    // Only a message that opened counts. After a failure the number stands, and the caller still
    // has the bytes to read as an unsealed refusal.
    ++received_;
    return plain;
}

bool sameJoinCode(const QString& typed, const QString& code) {
    QString digits = typed;
    digits.remove(QLatin1Char(' '));
    // The length test keeps an empty code, as before agreement, from matching empty input. "123
    // 456" matches "123456".
    return code.size() == 6 && digits == code;
}

}  // namespace kelvor
