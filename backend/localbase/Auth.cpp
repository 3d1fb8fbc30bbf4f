/*
 * Answers the HTTP calls of a local GoTrue-style auth service: sign-up, sign-in, token refresh,
 * PKCE exchange, mail links, a local Google form, account changes and logout. handle() picks the
 * method by path and verb, and they all work on the auth schema through one admin connection. A
 * proven user ends in createSession(), which stores a session with its first refresh token and has
 * sessionJson() sign the access token. PKCE flows instead leave a flow_state row, whose code
 * token() later exchanges for a session. Google sign-ins under way are held in m_oauth between
 * authorize() and callback().
 */
#include "Auth.h"

#include "Jwt.h"
#include "Limits.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QHostAddress>
#include <QRegularExpression>
#include <QSaveFile>
#include <QUrl>
#include <QUrlQuery>

#include <algorithm>
#include <optional>

namespace {

// Seconds an access token lasts. The signed exp claim and the expires_in and expires_at fields of
// the answer all come from it, so they cannot drift apart.
constexpr qint64 kAccessLifetime = 3600;

// Builds one of two error shapes. A client that sends x-supabase-api-version gets the error name
// in "code"; without that header "code" is the HTTP status and the name moves to "error_code". The
// x-sb-error-code header carries the name in both cases. An object in extra is merged in at the
// top level, as the weak_password reasons are; the default null adds nothing.
HttpReply authError(const HttpRequest &req, int status, const char *code, const QString &message,
    const nlohmann::json &extra = nullptr)
{
    nlohmann::json body;
    if (!req.header("x-supabase-api-version").isEmpty()) {
        body = { { "code", code }, { "message", message.toStdString() } };
    } else {
        body = { { "code", status }, { "error_code", code }, { "msg", message.toStdString() } };
    }
    if (extra.is_object())
        body.update(extra);
    HttpReply r = HttpReply::json(status, body);
    r.header("x-sb-error-code", code);
    return r;
}

// Echoes the API version the client asked for. handle() applies it last, so successes and errors
// are marked alike without the single methods having to do it.
HttpReply withVersion(const HttpRequest &req, HttpReply r)
{
    const QByteArray v = req.header("x-supabase-api-version");
    if (!v.isEmpty())
        r.header("X-Supabase-Api-Version", v);
    return r;
}

// 429 with the time until the next sign-in may be tried, in the header and in words.
HttpReply signInsLimited(const HttpRequest &req, const SignInGuard::Refusal &refused)
{
    // Both roundings go up, so a client that waits as long as it is told does not come back too
    // early: 1500 ms reads "2 seconds", 60 seconds "1 minute" and 61 seconds "2 minutes". The
    // Retry-After header keeps the exact seconds.
    const qint64 seconds = (refused.retryAfterMs + 999) / 1000;
    const QString wait = seconds < 60
        ? (seconds == 1 ? QStringLiteral("1 second") : QStringLiteral("%1 seconds").arg(seconds))
        : ((seconds + 59) / 60 == 1 ? QStringLiteral("1 minute")
                                    : QStringLiteral("%1 minutes").arg((seconds + 59) / 60));
    const QString message = refused.byAddress
        ? QStringLiteral("Too many failed sign-in attempts from this network. Try again in %1.").arg(wait)
        : QStringLiteral("Too many failed sign-in attempts for this account. Try again in %1.").arg(wait);
    HttpReply r = authError(req, 429, "over_request_rate_limit", message);
    r.header("Retry-After", QByteArray::number(seconds));
    return r;
}

// An empty body counts as an empty object, so the caller reports the missing field rather than bad
// JSON. Parsing runs with exceptions off: malformed text gives a discarded value, which is no
// object, so false covers syntax errors as well as arrays and bare values.
bool parseObject(const HttpRequest &req, nlohmann::json *out)
{
    if (req.body.trimmed().isEmpty()) {
        *out = nlohmann::json::object();
        return true;
    }
    // read where it lies: a body of megabytes is not copied first
    *out = nlohmann::json::parse(req.body.cbegin(), req.body.cend(), nullptr, false);
    return out->is_object();
}

// A missing key, a value of another type and an empty string all come back empty, so callers need
// only one isEmpty() test. It sets no length limit; addresses go through signInName() for that.
QString jstr(const nlohmann::json &o, const char *key)
{
    if (!o.is_object() || !o.contains(key) || !o[key].is_string())
        return {};
    return QString::fromStdString(o[key].get<std::string>());
}

// Characters as the database counts them (code points, not UTF-16 units).
qsizetype characters(const QString &text)
{
    // A character outside the basic plane takes two UTF-16 units, of which exactly one is a low
    // surrogate; subtracting those counts the pair once.
    qsizetype n = text.size();
    for (const QChar c : text)
        n -= c.isLowSurrogate() ? 1 : 0;
    return n;
}

// The address (or phone) of a sign-in, sign-up or mail as sent, trimmed; nullopt when it
// is longer than the column holds. A longer text is refused before it is converted or
// copied: no request makes the server hold megabytes of one address.
std::optional<QString> signInName(const nlohmann::json &o, const char *key)
{
    constexpr int kMax = localbase::limits::kMaxEmailLength;
    if (!o.is_object())
        return QString();
    const auto it = o.find(key);
    // An absent or non-string field is an empty name, not nullopt. Callers rely on the difference:
    // nullopt means too long, empty means not given.
    if (it == o.end() || !it->is_string())
        return QString();
    const std::string &utf8 = it->get_ref<const std::string &>();
    // This first bound is on the raw bytes, blanks included, and needs no conversion. The exact
    // count of characters follows on the trimmed text.
    if (utf8.size() > size_t(kMax) * 4) // four bytes a character at most
        return std::nullopt;
    const QString text = QString::fromStdString(utf8).trimmed();
    if (characters(text) > kMax)
        return std::nullopt;
    return text;
}

// A control character (a NUL among them) in an address: no address holds one, and what
// the sign-in limit counts must be what the database compares.
bool holdsControl(const QString &text)
{
    return std::any_of(
        text.cbegin(), text.cend(), [](QChar c) { return c.category() == QChar::Other_Control; });
}

QString tooLongName()
{
    return QStringLiteral("An e-mail address or phone number is at most %1 characters")
        .arg(localbase::limits::kMaxEmailLength);
}

bool validEmail(const QString &email)
{
    static const QRegularExpression re(QStringLiteral("^[^@\\s]+@[^@\\s]+\\.[^@\\s]+$"));
    return characters(email) <= localbase::limits::kMaxEmailLength && !holdsControl(email)
        && re.match(email).hasMatch();
}

// For values put into the double-quoted attributes of the provider page. The quote itself is
// escaped too, so a value cannot end its attribute.
QString htmlEscape(const QString &s)
{
    return s.toHtmlEscaped();
}

// An allow-list entry as the hosted service reads it: "**" any run of characters, "*" any
// run without "." and "/", "?" one character other than those two; the rest literally. A "*"
// or "?" spans no "?", "#" or "@" either, so that "https://*.gym.example/cb" cannot be met by
// a foreign host followed by a query or user name that reads alike.
bool globMatches(const QString &pattern, const QString &url)
{
    QString re;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern.at(i);
        if (c == u'*' && i + 1 < pattern.size() && pattern.at(i + 1) == u'*') {
            re += QLatin1String(".*");
            ++i;
        } else if (c == u'*') {
            re += QLatin1String("[^./?#@]*");
        } else if (c == u'?') {
            re += QLatin1String("[^./?#@]");
        } else {
            re += QRegularExpression::escape(QString(c));
        }
    }
    return QRegularExpression(
        QRegularExpression::anchoredPattern(re), QRegularExpression::DotMatchesEverythingOption)
        .match(url)
        .hasMatch();
}

} // namespace

// Routes on the exact path and verb; a known path with another verb gets the same 404 as an
// unknown path. Each branch only fills r, so the transaction check and the version header below
// run whichever point a handler returned from. A new handler belongs in this chain for the same
// reason.
HttpReply Auth::handle(const HttpRequest &req, const QString &sub)
{
    HttpReply r;
    const QByteArray &m = req.method;
    if (sub == QLatin1String("signup") && m == "POST")
        r = signup(req);
    else if (sub == QLatin1String("token") && m == "POST")
        r = token(req);
    else if (sub == QLatin1String("authorize") && m == "GET")
        r = authorize(req);
    else if (sub == QLatin1String("localbase/google") && m == "GET")
        r = providerPage(req);
    else if (sub == QLatin1String("callback") && m == "GET")
        r = callback(req);
    else if (sub == QLatin1String("recover") && m == "POST")
        r = recover(req);
    else if (sub == QLatin1String("resend") && m == "POST")
        r = resend(req);
    else if (sub == QLatin1String("verify") && m == "GET")
        r = verifyLink(req);
    else if (sub == QLatin1String("verify") && m == "POST")
        r = verifyOtp(req);
    else if (sub == QLatin1String("user") && (m == "GET" || m == "PUT"))
        r = user(req);
    else if (sub == QLatin1String("logout") && m == "POST")
        r = logout(req);
    else if (sub == QLatin1String("settings") && m == "GET")
        r = HttpReply::json(200,
            nlohmann::json {
                { "external", { { "email", true }, { "google", m_ctx.googleProvider }, { "phone", false } } },
                { "disable_signup", false }, { "mailer_autoconfirm", m_ctx.autoconfirm },
                { "phone_autoconfirm", false }, { "sms_provider", "" }, { "saml_enabled", false } });
    else if (sub == QLatin1String("health") && m == "GET")
        r = HttpReply::json(200,
            nlohmann::json {
                { "version", "localbase" }, { "name", "GoTrue" }, { "description", "local auth service" } });
    else if (sub == QLatin1String(".well-known/jwks.json") && m == "GET")
        r = HttpReply::json(200, nlohmann::json { { "keys", nlohmann::json::array() } });
    else
        r = authError(req, 404, "not_found", QStringLiteral("Not found"));
    // a failed statement must never leave the admin connection inside a transaction
    if (m_ctx.admin.inTransaction())
        m_ctx.admin.exec("ROLLBACK");
    return withVersion(req, r);
}

// The query parameter wins over the header of the same name. Both pass through safeRedirect(), so
// callers get a target that has been checked already, and the site URL when none was sent.
QString Auth::redirectOf(const HttpRequest &req) const
{
    QString r = req.queryValue(QStringLiteral("redirect_to"));
    if (r.isEmpty())
        r = QString::fromUtf8(req.header("redirect_to"));
    return safeRedirect(r);
}

// A session or code handed to a URL goes to whatever program serves it: only this program
// (a loopback listener or its own link scheme), this server and the URLs the operator
// allowed are trusted with one; anything else falls back to the site URL, as the hosted
// service does. A scheme another program may claim on the user's machine is no exception.
QString Auth::safeRedirect(const QString &redirect) const
{
    // Strict mode reports a malformed URL as invalid instead of repairing it. A relative target
    // such as "/home" has no scheme and ends at the site URL as well.
    const QUrl u(redirect, QUrl::StrictMode);
    if (redirect.isEmpty() || !u.isValid() || u.scheme().isEmpty())
        return m_ctx.url;
    // what the browser is sent is Qt's reading of the URL, so that is what is checked
    const QString normal = u.toString(QUrl::FullyEncoded);
    const QString scheme = u.scheme().toLower();
    if (scheme == QLatin1String(AuthSettings::kAppScheme))
        return normal;
    if ((scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !u.host().isEmpty()) {
        if (u.host().compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0
            || QHostAddress(u.host()).isLoopback())
            return normal;
        const QUrl site(m_ctx.url);
        const int defaultPort = scheme == QLatin1String("https") ? 443 : 80;
        if (scheme == site.scheme() && u.host().compare(site.host(), Qt::CaseInsensitive) == 0
            && u.port(defaultPort) == site.port(defaultPort))
            return normal;
    }
    // Entries are matched against the fully encoded form, so an entry with special characters has
    // to be written the way Qt encodes them.
    for (const QString &allowed : m_ctx.auth.redirectUrls) {
        if (globMatches(allowed, normal))
            return normal;
    }
    return m_ctx.url;
}

// The database builds the JSON itself, so times keep its format and NULL text or metadata turns
// into "" or {} on the way. The identities are an ordered array, empty when there are none. A
// missing user or a failed query gives JSON null, which user() answers with 404.
nlohmann::json Auth::userJson(const QByteArray &id)
{
    PgResult r = m_ctx.admin.exec(R"SQL(
        SELECT json_build_object(
          'id', u.id, 'aud', coalesce(u.aud, 'authenticated'), 'role', coalesce(u.role, 'authenticated'),
          'email', coalesce(u.email, ''), 'email_confirmed_at', u.email_confirmed_at,
          'phone', coalesce(u.phone, ''), 'phone_confirmed_at', u.phone_confirmed_at,
          'confirmation_sent_at', u.confirmation_sent_at, 'confirmed_at', u.confirmed_at,
          'recovery_sent_at', u.recovery_sent_at, 'last_sign_in_at', u.last_sign_in_at,
          'app_metadata', coalesce(u.raw_app_meta_data, '{}'::jsonb),
          'user_metadata', coalesce(u.raw_user_meta_data, '{}'::jsonb),
          'identities', coalesce((SELECT json_agg(json_build_object(
               'identity_id', i.id, 'id', i.provider_id, 'user_id', i.user_id, 'identity_data', i.identity_data,
               'provider', i.provider, 'last_sign_in_at', i.last_sign_in_at, 'created_at', i.created_at,
               'updated_at', i.updated_at, 'email', i.email) ORDER BY i.created_at)
             FROM auth.identities i WHERE i.user_id = u.id), '[]'::json),
          'created_at', u.created_at, 'updated_at', u.updated_at,
          'is_anonymous', coalesce(u.is_anonymous, false))::text
        FROM auth.users u WHERE u.id = $1::uuid)SQL",
        { id });
    if (!r.ok() || r.rows() == 0)
        return nullptr;
    return nlohmann::json::parse(r.value(0, 0).toStdString(), nullptr, false);
}

// The hosted service reads a user row into typed fields: the columns below are plain text,
// numbers, flags, times or a uuid there, so NULL fails every read of the account. An e-mail
// user's identity is keyed by the user id, with the id and address in its data, and the
// identity's times are required as well.
bool Auth::readableUser(const QByteArray &id)
{
    // Collects complaints in one text: columns that are NULL, an identity without times, and a
    // missing or mismatched e-mail identity. concat_ws leaves out NULL parts, so the text is empty
    // exactly when none of the three finds something; a row lacking aud and recovery_token reads
    // "aud, recovery_token". The password and refresh grants call this before they issue tokens,
    // so code that inserts users has to satisfy it.
    PgResult r = m_ctx.admin.exec(R"SQL(
        SELECT concat_ws(', ',
          (SELECT string_agg(v.col, ', ') FROM (VALUES
             ('instance_id', u.instance_id IS NULL), ('aud', u.aud IS NULL), ('role', u.role IS NULL),
             ('confirmation_token', u.confirmation_token IS NULL), ('recovery_token', u.recovery_token IS NULL),
             ('email_change_token_new', u.email_change_token_new IS NULL),
             ('email_change_token_current', u.email_change_token_current IS NULL),
             ('email_change', u.email_change IS NULL), ('phone_change', u.phone_change IS NULL),
             ('phone_change_token', u.phone_change_token IS NULL),
             ('reauthentication_token', u.reauthentication_token IS NULL),
             ('email_change_confirm_status', u.email_change_confirm_status IS NULL),
             ('created_at', u.created_at IS NULL), ('updated_at', u.updated_at IS NULL)) AS v(col, bad)
            WHERE v.bad),
          (SELECT 'identity ' || i.provider || ' without created_at/updated_at' FROM auth.identities i
            WHERE i.user_id = u.id AND (i.created_at IS NULL OR i.updated_at IS NULL) LIMIT 1),
          CASE WHEN u.email IS NOT NULL AND u.raw_app_meta_data ->> 'provider' = 'email'
                AND NOT EXISTS (SELECT 1 FROM auth.identities i
                                 WHERE i.user_id = u.id AND i.provider = 'email' AND i.provider_id = u.id::text
                                   AND i.identity_data ->> 'sub' = u.id::text
                                   AND lower(i.identity_data ->> 'email') = lower(u.email))
               THEN 'no e-mail identity with provider_id, sub and email of the user' END)
        FROM auth.users u WHERE u.id = $1::uuid)SQL",
        { id });
    if (!r.ok() || r.rows() == 0)
        return false;
    const QByteArray problem = r.value(0, 0);
    if (problem.isEmpty())
        return true;
    qWarning("localbase: auth.users row %s cannot be read by the hosted auth service: %s", id.constData(),
        problem.constData());
    return false;
}

// Only reads and signs; the session and refresh rows must already be stored by the caller. User
// data is copied into the claims at this moment, so a later change of metadata or e-mail shows in
// the token only after the next refresh or sign-in. method names how the user proved himself and
// goes into the amr claim.
nlohmann::json Auth::sessionJson(
    const QByteArray &userId, const QByteArray &sessionId, const QByteArray &refresh, const char *method)
{
    const nlohmann::json u = userJson(userId);
    const qint64 now = Context::now();
    // session_id is the claim the rest of this class depends on: bearerUser() looks the session up
    // by it, and a password change or a logout uses it to tell the caller's session from the
    // others. iat and exp come from the same reading of the clock, so they are exactly 3600
    // seconds apart.
    nlohmann::json claims = {
        { "iss", QString(m_ctx.url + QStringLiteral("/auth/v1")).toStdString() },
        { "sub", userId.toStdString() },
        { "aud", "authenticated" },
        { "exp", now + kAccessLifetime },
        { "iat", now },
        { "email", u.value("email", std::string()) },
        { "phone", u.value("phone", std::string()) },
        { "app_metadata", u.value("app_metadata", nlohmann::json::object()) },
        { "user_metadata", u.value("user_metadata", nlohmann::json::object()) },
        { "role", u.value("role", std::string("authenticated")) },
        { "aal", "aal1" },
        { "amr", nlohmann::json::array({ { { "method", method }, { "timestamp", now } } }) },
        { "session_id", sessionId.toStdString() },
        { "is_anonymous", u.value("is_anonymous", false) },
    };
    return { { "access_token", Jwt::sign(claims, m_ctx.secret).toStdString() }, { "token_type", "bearer" },
        { "expires_in", kAccessLifetime }, { "expires_at", now + kAccessLifetime },
        { "refresh_token", refresh.toStdString() }, { "user", u } };
}

// Opens a new session for a user whose proof the caller has already checked; it checks nothing
// itself. The session row, its first refresh token and last_sign_in_at are written in one
// transaction, so there is no session without a token to renew it. Gives JSON null when a
// statement or the commit fails.
nlohmann::json Auth::createSession(const QByteArray &userId, const char *method)
{
    PgConn &db = m_ctx.admin;
    const QByteArray sid = uuid();
    const QByteArray refresh = randomToken(24);
    PgTransaction tx(db, false);
    PgResult a = db.exec("INSERT INTO auth.sessions (id, user_id, created_at, updated_at, aal) VALUES ($1, "
                         "$2, now(), now(), 'aal1')",
        { sid, userId });
    PgResult b = db.exec("INSERT INTO auth.refresh_tokens (instance_id, token, user_id, revoked, created_at, "
                         "updated_at, session_id)"
                         " VALUES ('00000000-0000-0000-0000-000000000000', $1, $2, false, now(), now(), $3)",
        { refresh, userId, sid });
    PgResult c = db.exec("UPDATE auth.users SET last_sign_in_at = now() WHERE id = $1", { userId });
    // The commit stands last in the chain, so it is tried only after all three statements
    // succeeded.
    if (!a.ok() || !b.ok() || !c.ok() || !tx.commit().ok())
        return nullptr;
    // Built after the commit, so the user object inside already shows this sign-in as the last
    // one.
    return sessionJson(userId, sid, refresh, method);
}

// Stores the PKCE challenge of a flow and returns the code that token() will accept for it, or an
// empty array when the insert fails. authMethod matters later: verifyLink() finds the row by it,
// and token() picks the amr value from it. The row id and the code are separate uuids; only the
// code is handed out.
QByteArray Auth::createFlowState(const QByteArray &userId, const QString &challenge, const QString &method,
    const char *provider, const char *authMethod)
{
    const QByteArray code = uuid();
    // The challenge method is stored in lower case because token() compares it with "plain"
    // exactly; a client may send "S256" or "PLAIN".
    PgResult r = m_ctx.admin.exec("INSERT INTO auth.flow_state (id, user_id, auth_code, "
                                  "code_challenge_method, code_challenge, provider_type,"
                                  " created_at, updated_at, authentication_method, auth_code_issued_at)"
                                  " VALUES ($1, $2, $3, $4, $5, $6, now(), now(), $7, now())",
        { uuid(), userId, code, method.toLower().toUtf8(), challenge.toUtf8(), provider, authMethod });
    return r.ok() ? code : QByteArray();
}

// Delivers nothing over the network: each mail becomes one JSON file in the outbox folder under
// the data directory. The fields hold the ready link and also the bare token value, which
// verifyOtp() takes as token_hash.
void Auth::sendMail(const QString &to, const QString &type, const QString &subject, const QString &link,
    const QByteArray &token, const QString &note)
{
    const QString dir = m_ctx.dataDir + QStringLiteral("/outbox");
    QDir().mkpath(dir);
    const qint64 ms = QDateTime::currentMSecsSinceEpoch();
    // The running counter tells apart two mails of the same millisecond; padded to six digits, it
    // also keeps their names in sending order.
    const QString name = QStringLiteral("%1-%2.json").arg(ms).arg(++m_mailCounter, 6, 10, QLatin1Char('0'));
    nlohmann::json mail
        = { { "to", to.toStdString() }, { "type", type.toStdString() }, { "subject", subject.toStdString() },
              { "link", link.toStdString() }, { "token_hash", token.toStdString() },
              { "created_at", QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toStdString() } };
    // Only signupAgain() passes a note; other mails have no "text" key at all.
    if (!note.isEmpty())
        mail["text"] = note.toStdString();
    // QSaveFile writes to a temporary file and renames it on commit, so a program watching the
    // folder does not pick up half a mail.
    QSaveFile f(dir + '/' + name);
    if (f.open(QIODevice::WriteOnly)) {
        f.write(QByteArray::fromStdString(mail.dump(2)));
        f.commit();
    }
}

// Builds the address of this server's own verify endpoint; the application's redirect travels
// inside it as a parameter and is used by verifyLink() once the token is checked.
static QString mailLink(
    const QString &base, const QByteArray &token, const QString &type, const QString &redirect)
{
    QUrl u(base + QStringLiteral("/auth/v1/verify"));
    QUrlQuery q;
    q.addQueryItem(QStringLiteral("token"), QString::fromUtf8(token));
    q.addQueryItem(QStringLiteral("type"), type);
    // QUrlQuery leaves a "+" as it is and may read a "%" as the start of an escape. Encoding the
    // redirect first keeps its own query, such as "?a=1&b=2", inside this one value.
    q.addQueryItem(QStringLiteral("redirect_to"), QString::fromUtf8(QUrl::toPercentEncoding(redirect)));
    u.setQuery(q);
    return u.toString(QUrl::FullyEncoded);
}

// The checks on the request come first and write nothing. Then the address decides: an unknown one
// gets a user and an identity; one still unconfirmed goes to signupAgain(); a confirmed one, or
// any known one under autoconfirm, creates nothing. Only a new user under autoconfirm is answered
// with a session; otherwise the answer is a user and the confirmation goes out by mail.
HttpReply Auth::signup(const HttpRequest &req)
{
    nlohmann::json body;
    if (!parseObject(req, &body))
        return authError(req, 400, "bad_json", QStringLiteral("Could not parse request body as JSON"));
    const std::optional<QString> name = signInName(body, "email");
    if (!name)
        return authError(req, 400, "email_address_invalid",
            QStringLiteral("Email address is longer than %1 characters")
                .arg(localbase::limits::kMaxEmailLength));
    // Lower case here, because the queries compare the parameter with lower(email) and do not fold
    // it themselves.
    const QString email = name->toLower();
    const QString password = jstr(body, "password");
    const QString challenge = jstr(body, "code_challenge");
    const QString method = jstr(body, "code_challenge_method");
    // True when exactly one of the two was sent. Both or neither is fine: neither means the flow
    // without PKCE.
    if (challenge.isEmpty() != method.isEmpty())
        return authError(req, 400, "validation_failed",
            QStringLiteral("PKCE flow requires code_challenge_method and code_challenge"));
    if (email.isEmpty())
        return authError(
            req, 400, "validation_failed", QStringLiteral("To signup, please provide your email"));
    if (!validEmail(email))
        return authError(
            req, 400, "email_address_invalid", QStringLiteral("Email address \"%1\" is invalid").arg(email));
    if (password.size() < 6)
        return authError(req, 422, "weak_password",
            QStringLiteral("Password should be at least 6 characters."),
            { { "weak_password", { { "reasons", { "length" } } } } });
    // Members' addresses are made by the backend when a gym adds the member; one taken by a
    // sign-up first would lock the member out for good.
    PgResult domain
        = m_ctx.admin.exec("SELECT lower(value) FROM private.config WHERE key = 'member_mail_domain'");
    // Without a configured domain nothing is reserved. The "@" is part of the comparison, so a
    // reserved "m.example" does not also block addresses at "gym.example" or "team.example".
    if (domain.ok() && domain.rows() > 0 && !domain.value(0, 0).isEmpty()
        && email.endsWith(QLatin1Char('@') + QString::fromUtf8(domain.value(0, 0))))
        return authError(req, 403, "email_address_not_authorized",
            QStringLiteral("Addresses of the member domain are made by the gym, not by sign-up"));
    // Anything but an object is replaced by {}, so the metadata column receives a JSON object in
    // each case, which the merge in user() builds on.
    nlohmann::json data
        = body.contains("data") && body["data"].is_object() ? body["data"] : nlohmann::json::object();
    const QString redirect = redirectOf(req);
    PgConn &db = m_ctx.admin;
    PgResult existing
        = db.exec("SELECT id, email_confirmed_at IS NOT NULL FROM auth.users WHERE lower(email) = $1 LIMIT 1",
            { email.toUtf8() });
    if (!existing.ok())
        return authError(req, 500, "unexpected_failure", QString::fromUtf8(existing.message()));
    QByteArray id;
    const QByteArray token = randomToken(24);
    if (existing.rows() > 0) {
        const bool confirmed = existing.value(0, 1) == "t";
        // Autoconfirm says plainly that the address is taken, while a confirmed address without
        // autoconfirm gets an invented user with a fresh id. In neither case is the stored account
        // touched or a mail sent.
        if (m_ctx.autoconfirm || confirmed) {
            if (m_ctx.autoconfirm)
                return authError(req, 422, "user_already_exists", QStringLiteral("User already registered"));
            // Confirmation on: answer like a fresh sign-up without telling that the address is taken.
            nlohmann::json fake = { { "id", uuid().toStdString() }, { "aud", "authenticated" },
                { "role", "authenticated" }, { "email", email.toStdString() }, { "phone", "" },
                { "app_metadata", { { "provider", "email" }, { "providers", { "email" } } } },
                { "user_metadata", nlohmann::json::object() }, { "identities", nlohmann::json::array() },
                { "is_anonymous", false } };
            return HttpReply::json(200, fake);
        }
        // What remains is a known address that was never confirmed. The existing row is reused, so
        // an address does not gain a second user.
        return signupAgain(req, existing.value(0, 0), email, password, data, redirect);
    } else {
        id = uuid();
        // The user and its e-mail identity belong together: readableUser() refuses an e-mail user
        // without the matching identity, so neither may be stored alone.
        PgTransaction tx(db, false);
        // $4 is the autoconfirm flag and steers two columns: when set, the address is confirmed
        // now and no confirmation time is noted; otherwise the reverse. Token columns get ''
        // instead of NULL because readableUser() reports NULL there. The password is hashed by the
        // database with bcrypt and a new salt, so only the hash is stored.
        PgResult u = db.exec(
            "INSERT INTO auth.users (instance_id, id, aud, role, email, encrypted_password, "
            "email_confirmed_at,"
            " confirmation_token, confirmation_sent_at, recovery_token, email_change_token_new, email_change,"
            " raw_app_meta_data, raw_user_meta_data, is_super_admin, created_at, updated_at, is_sso_user, "
            "is_anonymous)"
            " VALUES ('00000000-0000-0000-0000-000000000000', $1, 'authenticated', 'authenticated', $2,"
            " extensions.crypt($3, extensions.gen_salt('bf')), CASE WHEN $4 THEN now() END, $5,"
            " CASE WHEN $4 THEN NULL ELSE now() END, '', '', '', "
            "'{\"provider\":\"email\",\"providers\":[\"email\"]}',"
            " $6::jsonb, false, now(), now(), false, false)",
            { id, email.toUtf8(), password.toUtf8(), m_ctx.autoconfirm ? "true" : "false",
                m_ctx.autoconfirm ? QByteArray("") : token, QByteArray::fromStdString(data.dump()) });
        // sub, like provider_id in the insert below, is the user's own id, and the address matches
        // the user row. These are the values readableUser() compares.
        nlohmann::json identity = { { "sub", id.toStdString() }, { "email", email.toStdString() },
            { "email_verified", false }, { "phone_verified", false } };
        PgResult i = db.exec("INSERT INTO auth.identities (provider_id, user_id, identity_data, provider, "
                             "created_at, updated_at)"
                             " VALUES ($1, $2::uuid, $3::jsonb, 'email', now(), now())",
            { id, id, QByteArray::fromStdString(identity.dump()) });
        if (!u.ok() || !i.ok() || !tx.commit().ok())
            return authError(req, 500, "unexpected_failure", QString::fromUtf8((!u.ok() ? u : i).message()));
    }
    // With autoconfirm there is nothing to prove by mail, so the client is signed in at once and
    // no flow state or link is made.
    if (m_ctx.autoconfirm)
        return HttpReply::json(200, createSession(id, "password"));
    QByteArray linkToken = token;
    // The "pkce_" mark exists only in the link; the column keeps the bare token, and
    // consumeToken() strips the mark before comparing. verifyLink() takes the mark as the sign to
    // return a code instead of tokens. The label "email/signup" has to match the one it searches
    // by.
    if (!challenge.isEmpty()) {
        createFlowState(id, challenge, method, "email", "email/signup");
        linkToken = "pkce_" + token;
    }
    sendMail(email, QStringLiteral("signup"), QStringLiteral("Confirm Your Signup"),
        mailLink(m_ctx.url, linkToken, QStringLiteral("signup"), redirect), linkToken);
    return HttpReply::json(200, userJson(id));
}

// A sign-up of an address that signed up before and is not confirmed yet. Either sign-up may
// be a stranger's, made before the address's owner came: a password chosen before the address
// was proved must not open the account once somebody chose another one for it. So another
// password voids the pending one (the account confirmed later has none; its owner sets one
// through recovery, as the mail says), and the same password again is a plain resend. Both
// send the confirmation again to the address, and both answer as a new sign-up does: this
// caller learns neither the first sign-up's id nor its data.
HttpReply Auth::signupAgain(const HttpRequest &req, const QByteArray &id, const QString &email,
    const QString &password, const nlohmann::json &data, const QString &redirect)
{
    // The row is locked while the old hash is compared and replaced, so two sign-ups at once take
    // turns. The pattern is tested before crypt() because crypt() raises an error on a hash it
    // cannot read, such as the '' left by an earlier mismatch; after one, no later password counts
    // as the same. The confirmation token is returned unchanged, so a link from an earlier mail
    // keeps working.
    PgResult again = m_ctx.admin.exec(R"SQL(
        WITH cur AS (
          SELECT id, CASE WHEN encrypted_password ~ '^\$2[aby]\$(0[4-9]|[12][0-9]|3[01])\$[./A-Za-z0-9]{53}$'
                          THEN encrypted_password = extensions.crypt($2, encrypted_password) ELSE false END AS same
            FROM auth.users WHERE id = $1 AND email_confirmed_at IS NULL FOR UPDATE)
        UPDATE auth.users u SET confirmation_sent_at = now(),
               encrypted_password = CASE WHEN cur.same THEN u.encrypted_password ELSE '' END,
               updated_at = CASE WHEN cur.same THEN u.updated_at ELSE now() END
          FROM cur WHERE u.id = cur.id
        RETURNING u.confirmation_token, cur.same,
          EXISTS (SELECT 1 FROM auth.flow_state f WHERE f.user_id = u.id
                   AND f.authentication_method = 'email/signup'))SQL",
        { id, password.toUtf8() });
    // No row comes back when the address was confirmed between the lookup in signup() and this
    // statement.
    if (!again.ok() || again.rows() == 0)
        return authError(
            req, 500, "unexpected_failure", QStringLiteral("Could not send the confirmation again"));
    // Whether the link carries the PKCE mark depends on a flow state stored by an earlier request
    // for this user; the challenge of the present request is not passed in here.
    const QByteArray linkToken
        = (again.value(0, 2) == "t" ? QByteArray("pkce_") : QByteArray()) + again.value(0, 0);
    const QString note = again.value(0, 1) == "t"
        ? QString()
        : QStringLiteral("This address was signed up for twice, with different passwords, so neither "
                         "password was kept. Confirm your address with the link, then choose your "
                         "password with \"Forgot Password?\" on the sign-in screen.");
    sendMail(email, QStringLiteral("signup"), QStringLiteral("Confirm Your Signup"),
        mailLink(m_ctx.url, linkToken, QStringLiteral("signup"), redirect), linkToken, note);
    const nlohmann::json answer = newUserAnswer(email, data);
    if (answer.is_null())
        return authError(req, 500, "unexpected_failure", QStringLiteral("Could not answer the sign-up"));
    return HttpReply::json(200, answer);
}

// Stores nothing: the id and the identity id are made up for this one answer, and the metadata is
// what this caller sent. When userJson() changes its fields, this list has to follow, or the two
// kinds of sign-up answer would differ.
nlohmann::json Auth::newUserAnswer(const QString &email, const nlohmann::json &data)
{
    const QByteArray id = uuid();
    const nlohmann::json identity = { { "sub", id.toStdString() }, { "email", email.toStdString() },
        { "email_verified", false }, { "phone_verified", false } };
    // built by the database, so times and key order read as userJson() gives a new user's
    PgResult r = m_ctx.admin.exec(R"SQL(
        SELECT json_build_object(
          'id', $1::uuid, 'aud', 'authenticated', 'role', 'authenticated', 'email', $2::text,
          'email_confirmed_at', NULL, 'phone', '', 'phone_confirmed_at', NULL,
          'confirmation_sent_at', now(), 'confirmed_at', NULL, 'recovery_sent_at', NULL,
          'last_sign_in_at', NULL, 'app_metadata', '{"provider":"email","providers":["email"]}'::jsonb,
          'user_metadata', $3::jsonb,
          'identities', json_build_array(json_build_object(
               'identity_id', gen_random_uuid(), 'id', $1::text, 'user_id', $1::uuid, 'identity_data', $4::jsonb,
               'provider', 'email', 'last_sign_in_at', NULL, 'created_at', now(), 'updated_at', now(),
               'email', $2::text)),
          'created_at', now(), 'updated_at', now(), 'is_anonymous', false)::text)SQL",
        { id, email.toUtf8(), QByteArray::fromStdString(data.dump()),
            QByteArray::fromStdString(identity.dump()) });
    if (!r.ok() || r.rows() == 0)
        return nullptr;
    return nlohmann::json::parse(r.value(0, 0).toStdString(), nullptr, false);
}

// The grant type is read from the query string, the credentials from the JSON body. The password
// and PKCE grants open a new session; the refresh grant keeps the session and exchanges its token.
// An unknown grant is refused at the end.
HttpReply Auth::token(const HttpRequest &req)
{
    nlohmann::json body;
    if (!parseObject(req, &body))
        return authError(req, 400, "bad_json", QStringLiteral("Could not parse request body as JSON"));
    const QString grant = req.queryValue(QStringLiteral("grant_type"));
    PgConn &db = m_ctx.admin;
    if (grant == QLatin1String("password")) {
        const std::optional<QString> emailSent = signInName(body, "email");
        const std::optional<QString> phoneSent = signInName(body, "phone");
        if (!emailSent || !phoneSent)
            return authError(req, 400, "validation_failed", tooLongName());
        const QString email = emailSent->toLower();
        const QString phone = *phoneSent;
        const QString password = jstr(body, "password");
        // Either name is enough, but a password is required. Refusals up to this point are not
        // counted as failed sign-ins.
        if ((email.isEmpty() && phone.isEmpty()) || password.isEmpty())
            return authError(req, 400, "validation_failed",
                QStringLiteral("Please provide an email or phone and a password"));
        if (holdsControl(email) || holdsControl(phone))
            return authError(req, 400, "validation_failed",
                QStringLiteral("An e-mail address or phone number may not hold control characters"));
        // Guessing is slowed per client address and per account from that address; the
        // account counts as named, known or not, so the limit tells nothing about which
        // accounts exist. The name counted is the very text the database compares below.
        const QString account
            = email.isEmpty() ? QStringLiteral("phone:") + phone : QStringLiteral("email:") + email;
        // Asked before the database is, so a refused attempt costs no bcrypt comparison. The key
        // has the prefix "email:" or "phone:", which keeps the two kinds of name apart; when both
        // are sent, the e-mail is the one counted. The same key must reach failed() and
        // succeeded() below, or the count would not belong to the account checked.
        if (const auto refused = m_signIns.check(account, req.peer))
            return signInsLimited(req, *refused);
        // Found as the hosted service finds an account: the zero instance, the audience of the
        // request and not a single-sign-on user. It verifies bcrypt hashes only.
        PgResult r
            = db.exec("SELECT id, CASE WHEN encrypted_password ~ "
                      "'^\\$2[aby]\\$(0[4-9]|[12][0-9]|3[01])\\$[./A-Za-z0-9]{53}$'"
                      " THEN encrypted_password = extensions.crypt($3, encrypted_password) ELSE false END,"
                      " (email_confirmed_at IS NOT NULL OR phone_confirmed_at IS NOT NULL), "
                      "coalesce(banned_until > now(), false)"
                      " FROM auth.users WHERE instance_id = '00000000-0000-0000-0000-000000000000' AND aud = "
                      "'authenticated'"
                      " AND NOT is_sso_user AND deleted_at IS NULL"
                      " AND ((length($1) > 0 AND lower(email) = $1) OR (length($2) > 0 AND phone = $2))"
                      " ORDER BY created_at LIMIT 1",
                { email.toUtf8(), phone.toUtf8(), password.toUtf8() });
        // The columns are the user id, whether the password matches, whether the e-mail or phone
        // is confirmed, and whether a ban is running. A user without a bcrypt hash, such as one
        // made by the Google flow, gets false for the password. The length tests in the query keep
        // an empty name from matching rows whose e-mail or phone is empty, and of several matches
        // the oldest account is taken.
        if (!r.ok())
            return authError(req, 500, "unexpected_failure", QString::fromUtf8(r.message()));
        // Comes before the password result is looked at, so a row that fails the check gives 500
        // with a right or a wrong password, and no failure is counted.
        if (r.rows() > 0 && !readableUser(r.value(0, 0)))
            return authError(
                req, 500, "unexpected_failure", QStringLiteral("Database error querying schema"));
        // An unknown account and a wrong password share this branch, so both count as failed and
        // both get the same words.
        if (r.rows() == 0 || r.value(0, 1) != "t") {
            m_signIns.failed(account, req.peer);
            return authError(req, 400, "invalid_credentials", QStringLiteral("Invalid login credentials"));
        }
        // Recorded as soon as the password is right, before the confirmation and ban checks. Those
        // two refusals therefore reach only a caller who knew the password, and they do not count
        // as guesses.
        m_signIns.succeeded(account, req.peer);
        if (r.value(0, 2) != "t")
            return authError(req, 400, "email_not_confirmed", QStringLiteral("Email not confirmed"));
        if (r.value(0, 3) == "t")
            return authError(req, 400, "user_banned", QStringLiteral("User is banned"));
        return HttpReply::json(200, createSession(r.value(0, 0), "password"));
    }
    if (grant == QLatin1String("refresh_token")) {
        const QByteArray refresh = jstr(body, "refresh_token").toUtf8();
        if (refresh.isEmpty())
            return authError(req, 400, "validation_failed", QStringLiteral("Refresh Token is required"));
        // The query locks the token row until the transaction ends. Of two transactions with the
        // same token, the second waits, then finds it revoked and is refused, so one token does
        // not yield two successors. The early returns below leave without a commit; handle() rolls
        // back whatever is still open on the connection.
        PgTransaction tx(db, false);
        PgResult r
            = db.exec("SELECT rt.user_id, rt.revoked, rt.session_id FROM auth.refresh_tokens rt"
                      " JOIN auth.sessions s ON s.id = rt.session_id WHERE rt.token = $1 FOR UPDATE OF rt",
                { refresh });
        if (!r.ok())
            return authError(req, 500, "unexpected_failure", QString::fromUtf8(r.message()));
        // The join with auth.sessions makes a token whose session was deleted count as not found.
        // That is how a logout or a password change also stops the refresh tokens.
        if (r.rows() == 0)
            return authError(req, 400, "refresh_token_not_found",
                QStringLiteral("Invalid Refresh Token: Refresh Token Not Found"));
        if (r.value(0, 1) == "t")
            return authError(req, 400, "refresh_token_already_used",
                QStringLiteral("Invalid Refresh Token: Already Used"));
        const QByteArray userId = r.value(0, 0), sid = r.value(0, 2);
        if (!readableUser(userId))
            return authError(
                req, 500, "unexpected_failure", QStringLiteral("Database error querying schema"));
        // Rotation: the old token is marked revoked but kept, so a later use can be told apart
        // from an unknown token. The new one names the old as its parent and stays in the same
        // session.
        const QByteArray next = randomToken(24);
        PgResult a
            = db.exec("UPDATE auth.refresh_tokens SET revoked = true, updated_at = now() WHERE token = $1",
                { refresh });
        PgResult b
            = db.exec("INSERT INTO auth.refresh_tokens (instance_id, token, user_id, revoked, created_at, "
                      "updated_at, parent, session_id)"
                      " VALUES ('00000000-0000-0000-0000-000000000000', $1, $2, false, now(), now(), $3, $4)",
                { next, userId, refresh, sid });
        // refreshed_at is written as the UTC clock time without a zone, while updated_at takes
        // now() directly.
        PgResult c = db.exec("UPDATE auth.sessions SET refreshed_at = now() AT TIME ZONE 'UTC', updated_at = "
                             "now() WHERE id = $1",
            { sid });
        // The new token is sent only after the commit. If a step fails, the client gets an error
        // and the revocation is not committed, so its old token is still the valid one.
        if (!a.ok() || !b.ok() || !c.ok() || !tx.commit().ok())
            return authError(
                req, 500, "unexpected_failure", QStringLiteral("Could not rotate the refresh token"));
        return HttpReply::json(200, sessionJson(userId, sid, next, "password"));
    }
    if (grant == QLatin1String("pkce")) {
        const QByteArray code = jstr(body, "auth_code").toUtf8();
        const QString verifier = jstr(body, "code_verifier");
        // The code arrives through the redirect, the verifier from the client that began the flow;
        // the exchange needs both.
        if (code.isEmpty() || verifier.isEmpty())
            return authError(req, 400, "validation_failed",
                QStringLiteral("invalid request: both auth code and code verifier should be non-empty"));
        PgResult r = db.exec("SELECT id, user_id, code_challenge, code_challenge_method, created_at < now() "
                             "- interval '10 minutes',"
                             " authentication_method FROM auth.flow_state WHERE auth_code = $1",
            { code });
        if (!r.ok())
            return authError(req, 500, "unexpected_failure", QString::fromUtf8(r.message()));
        // A flow state that names no user cannot open a session, so it is answered like a missing
        // one.
        if (r.rows() == 0 || r.isNull(0, 1))
            return authError(req, 404, "flow_state_not_found",
                QStringLiteral("invalid flow state, no valid flow state found"));
        // Column 4 is true when the row is older than ten minutes. For mail links verifyLink()
        // sets created_at anew, so the time runs from the click and not from the sending of the
        // mail. An expired row is removed on the way out.
        if (r.value(0, 4) == "t") {
            db.exec("DELETE FROM auth.flow_state WHERE id = $1", { r.value(0, 0) });
            return authError(
                req, 422, "flow_state_expired", QStringLiteral("invalid flow state, flow state has expired"));
        }
        const QByteArray challenge = r.value(0, 2);
        // The challenge is what the client sent at the start, the verifier what it shows now.
        // Under "plain" they must be equal; otherwise the challenge must be the base64url text of
        // the verifier's SHA-256 hash, as PKCE defines it.
        const QByteArray expected = r.value(0, 3) == "plain"
            ? verifier.toUtf8()
            : Jwt::base64Url(QCryptographicHash::hash(verifier.toUtf8(), QCryptographicHash::Sha256));
        if (expected != challenge)
            return authError(req, 400, "bad_code_verifier",
                QStringLiteral("code challenge does not match previously saved code verifier"));
        // Removed before the session is made, so the same code cannot be exchanged again.
        db.exec("DELETE FROM auth.flow_state WHERE id = $1", { r.value(0, 0) });
        const QByteArray authMethod = r.value(0, 5);
        const char *amr = authMethod == "oauth" ? "oauth" : authMethod == "recovery" ? "otp" : "otp";
        return HttpReply::json(200, createSession(r.value(0, 1), amr));
    }
    return authError(req, 400, "unsupported_grant_type", QStringLiteral("unsupported_grant_type"));
}

// First step of the Google flow: notes where the client wants to return and its PKCE data, then
// sends the browser to the page of providerPage(). The form there leads to callback(), which picks
// the notes up again by the state.
HttpReply Auth::authorize(const HttpRequest &req)
{
    const QString provider = req.queryValue(QStringLiteral("provider"));
    if (provider != QLatin1String("google") || !m_ctx.googleProvider)
        return authError(
            req, 400, "validation_failed", QStringLiteral("Unsupported provider: provider is not enabled"));
    const QString challenge = req.queryValue(QStringLiteral("code_challenge"));
    const QString method = req.queryValue(QStringLiteral("code_challenge_method"));
    if (challenge.isEmpty() != method.isEmpty())
        return authError(req, 400, "validation_failed",
            QStringLiteral("PKCE flow requires code_challenge_method and code_challenge"));
    // forget abandoned starts
    const qint64 now = Context::now();
    // erase() returns the next element, so the loop advances in its body and not in its header.
    // Starts older than 600 seconds are dropped here, and only here: one stays usable until the
    // next authorize call after that age.
    for (auto it = m_oauth.begin(); it != m_oauth.end();)
        it = now - it->created > 600 ? m_oauth.erase(it) : std::next(it);
    // The random state is the only thing that travels through the browser; the redirect and the
    // challenge stay on the server under it. The redirect is checked now, by redirectOf(), and
    // callback() uses the stored result, so the form cannot change it.
    const QString state = QString::fromLatin1(randomToken(18));
    m_oauth.insert(state, { redirectOf(req), challenge, method, now });
    HttpReply r = HttpReply::empty(302);
    r.header("Location", (m_ctx.url + QStringLiteral("/auth/v1/localbase/google?state=") + state).toUtf8());
    return r;
}

// Shows a small form in place of Google's own page, filled in with the configured address and
// name. The state is only looked up here, not used up, so the page can be reloaded; callback() is
// the one that removes it. An unknown state gets a readable page, since a person and not a program
// sees this answer.
HttpReply Auth::providerPage(const HttpRequest &req)
{
    const QString state = req.queryValue(QStringLiteral("state"));
    HttpReply r;
    if (!m_ctx.googleProvider || !m_oauth.contains(state)) {
        r.status = 400;
        r.header("Content-Type", "text/html; charset=utf-8");
        r.body = "<!doctype html><title>Sign-in expired</title><p>This sign-in link is no longer valid. "
                 "Start again from the application.</p>";
        return r;
    }
    r.status = 200;
    r.header("Content-Type", "text/html; charset=utf-8");
    // All four values go into a single arg() call, which replaces the places in one pass. Chained
    // calls would also replace a "%3" or "%4" that happens to stand inside an earlier value.
    r.body = QStringLiteral(
        "<!doctype html><html><head><meta charset=\"utf-8\"><title>Sign in with Google (local "
        "development)</title></head>"
        "<body style=\"font-family:sans-serif;max-width:28em;margin:4em auto\">"
        "<h1>Sign in with Google</h1><p>Local development provider: no Google account is contacted.</p>"
        "<form method=\"get\" action=\"%1/auth/v1/callback\">"
        "<input type=\"hidden\" name=\"state\" value=\"%2\">"
        "<p><label>E-mail<br><input name=\"email\" value=\"%3\" size=\"40\"></label></p>"
        "<p><label>Name<br><input name=\"name\" value=\"%4\" size=\"40\"></label></p>"
        "<p><button type=\"submit\">Continue</button></p></form></body></html>")
                 .arg(htmlEscape(m_ctx.url), htmlEscape(state), htmlEscape(m_ctx.googleEmail),
                     htmlEscape(m_ctx.googleName))
                 .toUtf8();
    return r;
}

static QString withParams(const QString &base, const QList<QPair<QString, QString>> &params, bool fragment)
{
    QUrl u(base);
    QUrlQuery q(fragment ? QString() : u.query());
    // Encoded before they are added, because QUrlQuery would leave a "+" in a value as it is and
    // the receiver could read it as a blank.
    for (const auto &[k, v] : params)
        q.addQueryItem(k, QString::fromUtf8(QUrl::toPercentEncoding(v)));
    if (fragment)
        u.setFragment(q.toString(QUrl::FullyEncoded), QUrl::TolerantMode);
    else
        u.setQuery(q.toString(QUrl::FullyEncoded), QUrl::TolerantMode);
    return u.toString(QUrl::FullyEncoded);
}

// Flattens a session answer into the fields a client reads from the fragment. The user object is
// left out, so the client has to ask for it with the token. type is added only when given;
// verifyLink() passes it so that the application can tell a recovery from a sign-up.
static QList<QPair<QString, QString>> sessionParams(const nlohmann::json &s, const QString &type)
{
    QList<QPair<QString, QString>> p = {
        { "access_token", QString::fromStdString(s.value("access_token", std::string())) },
        { "expires_at", QString::number(s.value("expires_at", qint64(0))) },
        { "expires_in", QString::number(s.value("expires_in", qint64(0))) },
        { "refresh_token", QString::fromStdString(s.value("refresh_token", std::string())) },
        { "token_type", "bearer" },
    };
    if (!type.isEmpty())
        p.append({ "type", type });
    return p;
}

// Takes the form of providerPage() and signs the given address in. A known Google identity leads
// straight to its user; otherwise the identity is added to a user with the same address or to a
// new one. The result goes back by redirect: a code for a PKCE start, the session itself in the
// fragment for one without.
HttpReply Auth::callback(const HttpRequest &req)
{
    const QString state = req.queryValue(QStringLiteral("state"));
    if (!m_ctx.googleProvider || !m_oauth.contains(state))
        return authError(
            req, 400, "bad_oauth_state", QStringLiteral("OAuth state parameter missing or invalid"));
    // take() removes the entry, so a state serves one submission. That holds for a refused address
    // as well: after it the user has to start again from the application.
    const OAuthStart start = m_oauth.take(state);
    const QString email = req.queryValue(QStringLiteral("email")).trimmed().toLower();
    QString name = req.queryValue(QStringLiteral("name")).trimmed();
    // From here on there is a known place to return to, so the error goes to the application as
    // redirect parameters and not as JSON. They stand where a success would: in the query for
    // PKCE, in the fragment without it.
    if (!validEmail(email)) {
        HttpReply r = HttpReply::empty(303);
        r.header("Location",
            withParams(start.redirectTo,
                { { "error", "invalid_request" }, { "error_code", "validation_failed" },
                    { "error_description", "Invalid e-mail address" } },
                start.challenge.isEmpty())
                .toUtf8());
        return r;
    }
    PgConn &db = m_ctx.admin;
    // No Google account number exists here, so one is derived from the address: the first 21 hex
    // digits of its SHA-256 hash. The same address thus finds the same identity at each sign-in,
    // and another address makes another identity.
    const QByteArray providerId
        = QCryptographicHash::hash(email.toUtf8(), QCryptographicHash::Sha256).toHex().left(21);
    nlohmann::json identity = { { "sub", providerId.toStdString() },
        { "provider_id", providerId.toStdString() }, { "email", email.toStdString() },
        { "email_verified", true }, { "full_name", name.toStdString() }, { "name", name.toStdString() },
        { "iss", "https://accounts.google.com" } };
    PgTransaction tx(db, false);
    QByteArray userId;
    PgResult found = db.exec(
        "SELECT user_id FROM auth.identities WHERE provider = 'google' AND provider_id = $1", { providerId });
    if (found.ok() && found.rows() > 0) {
        userId = found.value(0, 0);
        // Refreshes the stored name with the one typed this time; the provider id stays, as it is
        // the key.
        db.exec("UPDATE auth.identities SET last_sign_in_at = now(), identity_data = $2::jsonb, updated_at = "
                "now()"
                " WHERE provider = 'google' AND provider_id = $1",
            { providerId, QByteArray::fromStdString(identity.dump()) });
    } else {
        PgResult u = db.exec("SELECT id FROM auth.users WHERE lower(email) = $1 LIMIT 1", { email.toUtf8() });
        if (u.ok() && u.rows() > 0) {
            userId = u.value(0, 0);
            // Adds "google" to the list of providers without doubling it: ["email"] becomes
            // ["email", "google"], and a list that already has it keeps its entries. An earlier
            // confirmation time is kept.
            db.exec(
                "UPDATE auth.users SET email_confirmed_at = coalesce(email_confirmed_at, now()),"
                " raw_app_meta_data = jsonb_set(coalesce(raw_app_meta_data, '{}'::jsonb), '{providers}',"
                "   (SELECT coalesce(jsonb_agg(DISTINCT p), '[]'::jsonb) FROM jsonb_array_elements_text("
                "      coalesce(raw_app_meta_data->'providers', '[]'::jsonb) || '[\"google\"]'::jsonb) p))"
                " WHERE id = $1",
                { userId });
        } else {
            userId = uuid();
            nlohmann::json meta = identity;
            // The issuer belongs to the identity data only; the user's metadata gets the rest.
            meta.erase("iss");
            // The token columns are '' for the reason given in signup(): readableUser() reports
            // NULL there. No password is set.
            db.exec("INSERT INTO auth.users (instance_id, id, aud, role, email, email_confirmed_at, "
                    "confirmation_token,"
                    " recovery_token, email_change_token_new, email_change, raw_app_meta_data, "
                    "raw_user_meta_data,"
                    " is_super_admin, created_at, updated_at, is_sso_user, is_anonymous)"
                    " VALUES ('00000000-0000-0000-0000-000000000000', $1, 'authenticated', 'authenticated', "
                    "$2, now(),"
                    " '', '', '', '', '{\"provider\":\"google\",\"providers\":[\"google\"]}', $3::jsonb, "
                    "false, now(), now(),"
                    " false, false)",
                { userId, email.toUtf8(), QByteArray::fromStdString(meta.dump()) });
        }
        // Reached by both cases without a Google identity, the existing user and the new one, so
        // it has to follow the insert of the user it refers to.
        db.exec("INSERT INTO auth.identities (provider_id, user_id, identity_data, provider, "
                "last_sign_in_at, created_at, updated_at)"
                " VALUES ($1, $2, $3::jsonb, 'google', now(), now(), now())",
            { providerId, userId, QByteArray::fromStdString(identity.dump()) });
    }
    if (!tx.commit().ok())
        return authError(
            req, 500, "unexpected_failure", QStringLiteral("Could not sign in the google identity"));
    HttpReply r = HttpReply::empty(302);
    if (!start.challenge.isEmpty()) {
        // Only the code leaves through the browser; the tokens come from token() once the client
        // shows its verifier. The label "oauth" makes the later session say so in its amr claim.
        const QByteArray code = createFlowState(userId, start.challenge, start.method, "google", "oauth");
        r.header("Location",
            withParams(start.redirectTo, { { "code", QString::fromUtf8(code) } }, false).toUtf8());
    } else {
        QList<QPair<QString, QString>> p = sessionParams(createSession(userId, "oauth"), QString());
        // Sits right behind access_token and stays empty, because no Google token exists to pass
        // on.
        p.insert(1, { "provider_token", QString() });
        r.header("Location", withParams(start.redirectTo, p, true).toUtf8());
    }
    return r;
}

// Mails a recovery link when the address belongs to a user who is not deleted. Known or unknown,
// the answer is the same empty object, so the reply does not tell whether an account exists. The
// checks before that depend only on the request.
HttpReply Auth::recover(const HttpRequest &req)
{
    nlohmann::json body;
    if (!parseObject(req, &body))
        return authError(req, 400, "bad_json", QStringLiteral("Could not parse request body as JSON"));
    const std::optional<QString> name = signInName(body, "email");
    if (!name)
        return authError(req, 400, "email_address_invalid", tooLongName());
    const QString email = name->toLower();
    const QString challenge = jstr(body, "code_challenge");
    const QString method = jstr(body, "code_challenge_method");
    // The same rule as in signup(): both PKCE fields or neither.
    if (challenge.isEmpty() != method.isEmpty())
        return authError(req, 400, "validation_failed",
            QStringLiteral("PKCE flow requires code_challenge_method and code_challenge"));
    if (email.isEmpty())
        return authError(
            req, 400, "validation_failed", QStringLiteral("Password recovery requires an email"));
    if (holdsControl(email))
        return authError(req, 400, "email_address_invalid",
            QStringLiteral("An e-mail address may not hold control characters"));
    PgResult u
        = m_ctx.admin.exec("SELECT id FROM auth.users WHERE lower(email) = $1 AND deleted_at IS NULL LIMIT 1",
            { email.toUtf8() });
    if (u.ok() && u.rows() > 0) {
        const QByteArray id = u.value(0, 0);
        const QByteArray token = randomToken(24);
        // Overwrites the earlier token, so only the link of the latest mail works. The time stored
        // with it starts the one-day limit that consumeToken() applies.
        m_ctx.admin.exec("UPDATE auth.users SET recovery_token = $2, recovery_sent_at = now() WHERE id = $1",
            { id, token });
        QByteArray linkToken = token;
        // The label "recovery" is the one verifyLink() looks for when the link's type is recovery;
        // as in signup(), only the link gets the "pkce_" mark.
        if (!challenge.isEmpty()) {
            createFlowState(id, challenge, method, "email", "recovery");
            linkToken = "pkce_" + token;
        }
        sendMail(email, QStringLiteral("recovery"), QStringLiteral("Reset Your Password"),
            mailLink(m_ctx.url, linkToken, QStringLiteral("recovery"), redirectOf(req)), linkToken);
    }
    return HttpReply::json(200, nlohmann::json::object());
}

// Sends the sign-up confirmation again. The four types are accepted, but only "signup" leads to a
// mail; the others, an unknown address and a confirmed one all get the same empty answer.
HttpReply Auth::resend(const HttpRequest &req)
{
    nlohmann::json body;
    if (!parseObject(req, &body))
        return authError(req, 400, "bad_json", QStringLiteral("Could not parse request body as JSON"));
    const QString type = jstr(body, "type");
    const std::optional<QString> name = signInName(body, "email");
    if (!name)
        return authError(req, 400, "email_address_invalid", tooLongName());
    if (holdsControl(*name))
        return authError(req, 400, "email_address_invalid",
            QStringLiteral("An e-mail address may not hold control characters"));
    const QString email = name->toLower();
    if (type != QLatin1String("signup") && type != QLatin1String("email_change")
        && type != QLatin1String("sms") && type != QLatin1String("phone_change"))
        return authError(req, 400, "validation_failed",
            QStringLiteral("Missing one of these types: signup, email_change, sms, phone_change"));
    if (type == QLatin1String("signup") && !email.isEmpty()) {
        PgResult u = m_ctx.admin.exec(
            "SELECT id FROM auth.users WHERE lower(email) = $1 AND email_confirmed_at IS NULL LIMIT 1",
            { email.toUtf8() });
        if (u.ok() && u.rows() > 0) {
            const QByteArray id = u.value(0, 0);
            const QByteArray token = randomToken(24);
            // Unlike signupAgain(), this makes a new token, so links from earlier mails stop
            // working, and the one-day limit starts again.
            m_ctx.admin.exec(
                "UPDATE auth.users SET confirmation_token = $2, confirmation_sent_at = now() WHERE id = $1",
                { id, token });
            QByteArray linkToken = token;
            const QString challenge = jstr(body, "code_challenge");
            // A new flow state is stored for this request's challenge; verifyLink() takes the
            // newest one of the user, so the client that asked last is the one that can exchange
            // the code.
            if (!challenge.isEmpty()) {
                createFlowState(id, challenge, jstr(body, "code_challenge_method"), "email", "email/signup");
                linkToken = "pkce_" + token;
            }
            sendMail(email, QStringLiteral("signup"), QStringLiteral("Confirm Your Signup"),
                mailLink(m_ctx.url, linkToken, QStringLiteral("signup"), redirectOf(req)), linkToken);
        }
    }
    return HttpReply::json(200, nlohmann::json::object());
}

// Confirms the token of a mail link; returns the user id or empty.
static QByteArray consumeToken(PgConn &db, const QString &type, QByteArray token)
{
    // Links of PKCE flows carry this mark, the columns do not. Links of either kind and tokens
    // posted to verifyOtp() can therefore be compared in the same way.
    if (token.startsWith("pkce_"))
        token = token.mid(5);
    // A used or absent token is stored as '', so an empty one would match accounts that have
    // nothing pending.
    if (token.isEmpty())
        return {};
    PgResult r;
    // Checking the token, using it up and confirming the address are one statement, so of two
    // clicks on the same link only one gets the user id back. coalesce keeps the time of a first
    // confirmation. Links older than a day match no row.
    if (type == "signup" || type == "invite" || type == "email")
        r = db.exec("UPDATE auth.users SET email_confirmed_at = coalesce(email_confirmed_at, now()), "
                    "confirmation_token = '',"
                    " updated_at = now() WHERE confirmation_token = $1 AND confirmation_sent_at > now() - "
                    "interval '1 day'"
                    " RETURNING id",
            { token });
    else if (type == "recovery" || type == "magiclink")
        r = db.exec("UPDATE auth.users SET recovery_token = '', email_confirmed_at = "
                    "coalesce(email_confirmed_at, now()),"
                    " updated_at = now() WHERE recovery_token = $1 AND recovery_sent_at > now() - interval "
                    "'1 day' RETURNING id",
            { token });
    else
        return {};
    // A wrong, used or outdated token and an unknown type all look the same to the caller: no user
    // id.
    if (!r.ok() || r.rows() == 0)
        return {};
    return r.value(0, 0);
}

// Target of the links that mailLink() builds, opened in a browser; so each outcome, failure
// included, is a redirect to the application. Opening the link uses up the token, and a second
// visit gets the error redirect.
HttpReply Auth::verifyLink(const HttpRequest &req)
{
    const QString type = req.queryValue(QStringLiteral("type"));
    const QByteArray token = req.queryValue(QStringLiteral("token")).toUtf8();
    const QString redirect = redirectOf(req);
    // Noted from the token as sent, mark included, because it decides the form of the answer
    // below.
    const bool pkce = token.startsWith("pkce_");
    const QByteArray userId = consumeToken(m_ctx.admin, type, token);
    HttpReply r = HttpReply::empty(303);
    if (userId.isEmpty()) {
        const QList<QPair<QString, QString>> err
            = { { "error", "access_denied" }, { "error_code", "otp_expired" },
                  { "error_description", "Email link is invalid or has expired" } };
        QString target = withParams(redirect, err, true);
        // A PKCE client reads the query, others the fragment; for a marked link the error is put
        // in both places.
        if (pkce)
            target = withParams(withParams(redirect, err, false), err, true);
        r.header("Location", target.toUtf8());
        return r;
    }
    if (pkce) {
        const char *method = type == "recovery" ? "recovery" : "email/signup";
        // The code was made together with the mail and has waited in its row since. Of several
        // flows of the same kind the newest is taken; here "recovery" and "email/signup" have to
        // be spelled as recover(), signup() and resend() stored them.
        PgResult f = m_ctx.admin.exec(
            "SELECT auth_code FROM auth.flow_state WHERE user_id = $1 AND authentication_method = $2"
            " ORDER BY created_at DESC LIMIT 1",
            { userId, method });
        if (f.ok() && f.rows() > 0) {
            // Sets the clock of the code anew. token() refuses codes older than ten minutes, and a
            // mail is often opened later than that.
            m_ctx.admin.exec("UPDATE auth.flow_state SET created_at = now(), auth_code_issued_at = now() "
                             "WHERE auth_code = $1",
                { f.value(0, 0) });
            r.header("Location",
                withParams(redirect, { { "code", QString::fromUtf8(f.value(0, 0)) } }, false).toUtf8());
            return r;
        }
    }
    r.header(
        "Location", withParams(redirect, sessionParams(createSession(userId, "otp"), type), true).toUtf8());
    return r;
}

// The same check as verifyLink() for a client that posts the token itself: it answers with the
// session or an error as JSON, without a redirect. token_hash is preferred and token is used when
// that is empty. The token is used up by the call.
HttpReply Auth::verifyOtp(const HttpRequest &req)
{
    nlohmann::json body;
    if (!parseObject(req, &body))
        return authError(req, 400, "bad_json", QStringLiteral("Could not parse request body as JSON"));
    const QString type = jstr(body, "type");
    QByteArray token = jstr(body, "token_hash").toUtf8();
    if (token.isEmpty())
        token = jstr(body, "token").toUtf8();
    const QByteArray userId = consumeToken(m_ctx.admin, type, token);
    if (userId.isEmpty())
        return authError(req, 403, "otp_expired", QStringLiteral("Token has expired or is invalid"));
    return HttpReply::json(200, createSession(userId, "otp"));
}

// Common gate of user() and logout(). It returns true with the claims filled, or false with the
// finished error reply in *error, which the caller returns as it is. In turn it needs a Bearer
// header, a valid signature and time, a sub claim and a session that still exists.
bool Auth::bearerUser(const HttpRequest &req, nlohmann::json *claims, HttpReply *error)
{
    const QByteArray auth = req.header("authorization");
    QByteArray token;
    // Seven is the length of "bearer " with its blank; the scheme may be written in any case.
    if (auth.size() > 7 && auth.left(7).toLower() == "bearer ")
        token = auth.mid(7).trimmed();
    if (token.isEmpty()) {
        *error = authError(
            req, 401, "no_authorization", QStringLiteral("This endpoint requires a valid Bearer token"));
        return false;
    }
    const Jwt::Verified v = Jwt::verify(token, m_ctx.secret, Context::now());
    if (v.status != Jwt::Status::Ok) {
        *error = authError(req, 403, "bad_jwt",
            v.status == Jwt::Status::Expired
                ? QStringLiteral("invalid JWT: unable to parse or verify signature, token has invalid "
                                 "claims: token is expired")
                : QStringLiteral("invalid JWT: unable to parse or verify signature, %1").arg(v.error));
        return false;
    }
    // Checked here so that callers can read sub as a string without a test of their own.
    if (!v.claims.contains("sub") || !v.claims["sub"].is_string()) {
        *error = authError(req, 403, "bad_jwt", QStringLiteral("invalid claim: missing sub claim"));
        return false;
    }
    // A valid signature is not enough: logout and a password change delete sessions, and with this
    // lookup their access tokens are refused here at once, not only when they run out. The id is
    // compared as text, so a claim that is missing or no uuid finds no row and raises no database
    // error.
    const QByteArray sid = QByteArray::fromStdString(v.claims.value("session_id", std::string()));
    PgResult s = m_ctx.admin.exec("SELECT 1 FROM auth.sessions WHERE id::text = $1", { sid });
    if (!s.ok() || s.rows() == 0) {
        *error = authError(req, 403, "session_not_found",
            QStringLiteral("Session from session_id claim in JWT does not exist"));
        return false;
    }
    *claims = v.claims;
    return true;
}

// GET returns the account; PUT first applies the password, the metadata and a check of the e-mail.
// Those share one transaction, so a refusal in a later step leaves an earlier change uncommitted.
// Both verbs end in the same fresh read of the user.
HttpReply Auth::user(const HttpRequest &req)
{
    nlohmann::json claims;
    HttpReply error;
    if (!bearerUser(req, &claims, &error))
        return error;
    const QByteArray id = QByteArray::fromStdString(claims["sub"].get<std::string>());
    if (req.method == "PUT") {
        nlohmann::json body;
        if (!parseObject(req, &body))
            return authError(req, 400, "bad_json", QStringLiteral("Could not parse request body as JSON"));
        PgConn &db = m_ctx.admin;
        PgTransaction tx(db, false);
        if (body.contains("password") && body["password"].is_string()) {
            const QByteArray pw = QByteArray::fromStdString(body["password"].get<std::string>());
            // Measured on the decoded text, as signup() does, so that both places apply the same
            // minimum; the byte count would let fewer accented letters pass.
            if (QString::fromUtf8(pw).size() < 6)
                return authError(req, 422, "weak_password",
                    QStringLiteral("Password should be at least 6 characters."),
                    { { "weak_password", { { "reasons", { "length" } } } } });
            // The quoted '$2%' is a text pattern, the common beginning of bcrypt hashes, while $2
            // outside the quotes is the second parameter, the new password. Comparing means
            // hashing the new password with the salt of the old hash.
            PgResult same = db.exec("SELECT encrypted_password LIKE '$2%' AND encrypted_password = "
                                    "extensions.crypt($2, encrypted_password)"
                                    " FROM auth.users WHERE id = $1",
                { id, pw });
            // An account without a password yet gives no "t" here, so it can set its first one.
            if (same.ok() && same.rows() > 0 && same.value(0, 0) == "t")
                return authError(req, 422, "same_password",
                    QStringLiteral("New password should be different from the old password."));
            db.exec("UPDATE auth.users SET encrypted_password = extensions.crypt($2, "
                    "extensions.gen_salt('bf')), updated_at = now()"
                    " WHERE id = $1",
                { id, pw });
            // A new password ends every other session of the account (their refresh tokens go
            // with them); the session that changed it stays.
            const QByteArray sid = QByteArray::fromStdString(claims.value("session_id", std::string()));
            // The caller's own session is known by the session_id claim, which bearerUser() has
            // just found in the table. If the sessions cannot be ended, the whole update is
            // refused, the new password included.
            PgResult ended
                = db.exec("DELETE FROM auth.sessions WHERE user_id = $1 AND id::text <> $2", { id, sid });
            if (!ended.ok())
                return authError(
                    req, 500, "unexpected_failure", QStringLiteral("Could not end the other sessions"));
        }
        // {"a":1,"b":2} merged with {"b":null,"c":3} gives {"a":1,"c":3}. When no key is left, the
        // aggregate is NULL and coalesce turns it into {}.
        if (body.contains("data") && body["data"].is_object()) {
            // top-level keys are merged; a key set to null is removed
            PgResult r = db.exec(
                "UPDATE auth.users SET raw_user_meta_data = (SELECT coalesce(jsonb_object_agg(k, v), "
                "'{}'::jsonb)"
                " FROM jsonb_each(coalesce(raw_user_meta_data, '{}'::jsonb) || $2::jsonb) AS e(k, v)"
                " WHERE v <> 'null'::jsonb), updated_at = now() WHERE id = $1",
                { id, QByteArray::fromStdString(body["data"].dump()) });
            if (!r.ok())
                return authError(req, 500, "unexpected_failure", QString::fromUtf8(r.message()));
        }
        if (body.contains("email") && body["email"].is_string()) {
            // An address equal to the present one, apart from case and outer blanks, is let
            // through, so a client may send it along unchanged. A different one refuses the
            // request before the commit.
            const QString email
                = QString::fromStdString(body["email"].get<std::string>()).trimmed().toLower();
            PgResult cur = db.exec("SELECT lower(email) FROM auth.users WHERE id = $1", { id });
            if (!(cur.ok() && cur.rows() > 0 && QString::fromUtf8(cur.value(0, 0)) == email))
                return authError(req, 400, "validation_failed",
                    QStringLiteral("Changing the e-mail address is not supported by the local server"));
        }
        if (!tx.commit().ok())
            return authError(req, 500, "unexpected_failure", QStringLiteral("Could not update the user"));
    }
    // Read after the commit, so the answer shows the changes. It is null when the user behind the
    // token no longer exists.
    const nlohmann::json u = userJson(id);
    if (u.is_null())
        return authError(
            req, 404, "user_not_found", QStringLiteral("User from sub claim in JWT does not exist"));
    return HttpReply::json(200, u);
}

// Ends sessions by deleting their rows: "local" only the caller's, "others" all of the user but
// the caller's, and any other scope, or none, all of them. No token is touched here; the refresh
// grant and bearerUser() both look for the session row and refuse once it is gone.
HttpReply Auth::logout(const HttpRequest &req)
{
    nlohmann::json claims;
    HttpReply error;
    if (!bearerUser(req, &claims, &error))
        return error;
    const QByteArray id = QByteArray::fromStdString(claims["sub"].get<std::string>());
    const QByteArray sid = QByteArray::fromStdString(claims.value("session_id", std::string()));
    const QString scope = req.queryValue(QStringLiteral("scope"));
    if (scope == QLatin1String("local"))
        m_ctx.admin.exec("DELETE FROM auth.sessions WHERE id::text = $1", { sid });
    else if (scope == QLatin1String("others"))
        m_ctx.admin.exec("DELETE FROM auth.sessions WHERE user_id = $1 AND id::text <> $2", { id, sid });
    else
        m_ctx.admin.exec("DELETE FROM auth.sessions WHERE user_id = $1", { id });
    return HttpReply::empty(204);
}
