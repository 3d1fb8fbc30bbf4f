/*
 * Draws a PKCE verifier from system randomness and derives its challenge by hashing; at 112 hex
 * characters the verifier fits PKCE's alphabet and its limits of 43 to 128.
 */
#include "Pkce.h"

#include <QCryptographicHash>
#include <QRandomGenerator>

namespace Supabase::Pkce {

QString generateVerifier()
{
    QByteArray bytes(56, Qt::Uninitialized);
    QRandomGenerator *rng = QRandomGenerator::system();
    for (auto &b : bytes)
        b = char(rng->bounded(256));
    return QString::fromLatin1(bytes.toHex());
}

QString challenge(const QString &verifier)
{
    const QByteArray digest = QCryptographicHash::hash(verifier.toUtf8(), QCryptographicHash::Sha256);
    return QString::fromLatin1(
        digest.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

} // namespace Supabase::Pkce
