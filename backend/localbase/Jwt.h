// HS256 JSON Web Tokens signed with the server's secret.
#pragma once

#include <QByteArray>
#include <QString>

#include <nlohmann/json.hpp>

namespace Jwt {

QByteArray sign(const nlohmann::json &claims, const QByteArray &secret);

enum class Status { Ok, Malformed, BadSignature, Expired };

struct Verified
{
    Status status = Status::Malformed;
    QString error; // human-readable reason when not Ok
    nlohmann::json claims; // the payload when the signature is good
};

// Checks structure, algorithm, signature and "exp" (when present) against nowSecs.
Verified verify(const QByteArray &token, const QByteArray &secret, qint64 nowSecs);

QByteArray base64Url(const QByteArray &data);

} // namespace Jwt
