/*
 * Builds and checks compact HS256 tokens: three base64url parts joined by dots, the last an
 * HMAC-SHA256 over the first two. sign makes such a token from claims; verify takes one apart and
 * stops at the first check that fails, in the order structure, algorithm, signature, expiry.
 * Claims are handed out only once the signature has matched, so an expired token still carries
 * them while a malformed or wrongly signed one leaves them null.
 */
#include "Jwt.h"

#include <QMessageAuthenticationCode>

namespace Jwt {

QByteArray base64Url(const QByteArray &data)
{
    return data.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

static QByteArray hmac(const QByteArray &data, const QByteArray &secret)
{
    return QMessageAuthenticationCode::hash(data, secret, QCryptographicHash::Sha256);
}

QByteArray sign(const nlohmann::json &claims, const QByteArray &secret)
{
    const QByteArray header = base64Url(R"({"alg":"HS256","typ":"JWT"})");
    const QByteArray payload = base64Url(QByteArray::fromStdString(claims.dump()));
    const QByteArray input = header + '.' + payload;
    return input + '.' + base64Url(hmac(input, secret));
}

// Looks at each byte even after a difference, so the time taken does not tell how much of a
// signature was right. Only a wrong length ends it early.
static bool constantTimeEqual(const QByteArray &a, const QByteArray &b)
{
    if (a.size() != b.size())
        return false;
    unsigned char diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

Verified verify(const QByteArray &token, const QByteArray &secret, qint64 nowSecs)
{
    // The status starts as Malformed, so the structural failures below set only the error text.
    Verified v;
    const QList<QByteArray> parts = token.split('.');
    if (parts.size() != 3) {
        v.error = QStringLiteral("Expected 3 parts in JWT; got %1").arg(parts.size());
        return v;
    }
    const auto decode = [](const QByteArray &p, QByteArray *out) {
        auto r = QByteArray::fromBase64Encoding(
            p, QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
        if (!r)
            return false;
        *out = *r;
        return true;
    };
    QByteArray headerText, payloadText, sig;
    if (!decode(parts[0], &headerText) || !decode(parts[1], &payloadText) || !decode(parts[2], &sig)) {
        v.error = QStringLiteral("JWT cryptographic operation failed");
        return v;
    }
    // With exceptions turned off, bad text yields a discarded value, which is no object and fails
    // the next test.
    nlohmann::json header = nlohmann::json::parse(headerText.toStdString(), nullptr, false);
    nlohmann::json payload = nlohmann::json::parse(payloadText.toStdString(), nullptr, false);
    if (!header.is_object() || !payload.is_object()) {
        v.error = QStringLiteral("JWT cryptographic operation failed");
        return v;
    }
    if (header.value("alg", std::string()) != "HS256") {
        v.status = Status::BadSignature;
        v.error = QStringLiteral("Wrong or unsupported encoding algorithm");
        return v;
    }
    // The MAC covers the encoded parts as received; re-encoding the parsed JSON could change
    // spacing or key order and so the bytes.
    if (!constantTimeEqual(hmac(parts[0] + '.' + parts[1], secret), sig)) {
        v.status = Status::BadSignature;
        v.error = QStringLiteral("JWT cryptographic operation failed");
        return v;
    }
    if (payload.contains("exp")) {
        const auto &exp = payload["exp"];
        // The boundary counts as expired: exp 1000 passes at 999 but not at 1000. An exp that is
        // no number is refused too.
        if (!exp.is_number() || exp.get<double>() <= double(nowSecs)) {
            v.status = Status::Expired;
            v.error = QStringLiteral("JWT expired");
            v.claims = payload;
            return v;
        }
    }
    v.status = Status::Ok;
    v.claims = std::move(payload);
    return v;
}

} // namespace Jwt
