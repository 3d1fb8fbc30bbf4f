/*
 * Serves the object routes of a storage API: upload, download, deletion and listing. An object is
 * a row in storage.objects, which holds its owner and metadata, plus a file under the data
 * directory whose path is computed from bucket and name, so no path is stored. handle() picks the
 * route and resolves the caller; apart from public downloads and the bucket lookup of an upload,
 * the row work goes through m_rest.run with that caller. Uploads write a temporary file while the
 * row is inserted and move it into place afterwards; deletions remove files only for the rows that
 * went. A second, plain path is still read when the hashed file is absent, and is cleared on
 * overwrite and deletion.
 */
#include "Storage.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>

namespace {

// 52,428,800 bytes for every bucket; a bucket's own file_size_limit can lower this but not raise
// it.
constexpr qsizetype kMaxObject = 50 * 1024 * 1024;

// Storage answers client errors with HTTP 400 and the real class in "statusCode".
HttpReply storageError(
    const char *statusCode, const char *code, const char *error, const QString &message, int http = 400)
{
    // A missing object, for example, goes out as HTTP 400 with "404" in statusCode, unless the
    // caller passes another http value.
    return HttpReply::json(http,
        nlohmann::json { { "statusCode", statusCode }, { "code", code }, { "error", error },
            { "message", message.toStdString() } });
}

// Turns an error of the database layer into a storage reply. The five-character codes are
// PostgreSQL's SQLSTATEs; StorageIO is thrown by upload() itself. Whatever has no case here ends
// as a plain 400 with its own message.
HttpReply fromRestError(const RestError &e)
{
    // Unique violation: an upload without upsert to a name that is already taken.
    if (e.code == "23505")
        return storageError("409", "Duplicate", "Duplicate", QStringLiteral("The resource already exists"));
    if (e.code == "42501")
        return storageError("403", "Unauthorized", "Unauthorized",
            QStringLiteral("new row violates row-level security policy"));
    // Foreign key violation, answered just as upload() answers a bucket it does not find.
    if (e.code == "23503")
        return storageError("404", "NoSuchBucket", "Bucket not found", QStringLiteral("Bucket not found"));
    if (e.code == "PGRST301" || e.code == "PGRST303")
        return storageError("403", "InvalidJWT", "Unauthorized", e.message);
    // The one case here that also sets the HTTP status to 500, because the client did nothing
    // wrong.
    if (e.code == "StorageIO")
        return storageError("500", "InternalError", "Internal Server Error", e.message, 500);
    return storageError("400", "InvalidRequest", "Bad Request", e.message);
}

// The bucket becomes a directory name in legacyFilePath(), so it must be exactly one path segment
// that does not climb.
bool validBucket(const QString &b)
{
    return !b.isEmpty() && b != "." && b != ".." && !b.contains('/') && !b.contains('\\')
        && !b.contains(QChar(0));
}

// Object names are '/'-separated; no empty, "." or ".." segment may reach the disk.
bool validName(const QString &n)
{
    // The length is counted in UTF-16 units. A backslash is refused because the split below knows
    // only '/', while some platforms also separate directories with it.
    if (n.isEmpty() || n.size() > 1024 || n.contains(QChar(0)) || n.contains('\\'))
        return false;
    // split() keeps empty parts, so "/a", "a/" and "a//b" are all refused here.
    for (const QString &seg : n.split('/'))
        if (seg.isEmpty() || seg == "." || seg == "..")
            return false;
    return true;
}

// A value that can stand in a header line: no control characters. CR and LF would start
// lines of their own (or a whole answer) in every later download that carries the value.
bool plainHeaderValue(const QByteArray &v)
{
    for (const char c : v) {
        // Where char is signed, bytes from 0x80 up would be negative and count as control
        // characters; as uchar they pass, so UTF-8 text is accepted.
        const uchar u = uchar(c);
        if ((u < 0x20 && u != '\t') || u == 0x7f)
            return false;
    }
    return true;
}

// Cache directives as HTTP writes them: name[=token or "quoted"], separated by commas.
bool plainCacheControl(const QByteArray &v)
{
    // Built once and reused. Both places marked %1 receive the same directive pattern:
    // "max-age=3600, public" matches, whereas "max-age=" does not, since a '=' must be followed by
    // a token or a quoted text. Quoted texts may not contain a backslash.
    static const QRegularExpression directives(
        QStringLiteral("^[ \t]*%1(?:[ \t]*,[ \t]*%1)*[ \t]*$")
            .arg(QStringLiteral(
                R"re([A-Za-z0-9!#$%&'*+.^_`|~-]+(?:=(?:[A-Za-z0-9!#$%&'*+.^_`|~-]+|"[^"\\\x00-\x1f\x7f]*"))?)re")));
    // The control character test has to accompany the pattern, because "$" also matches just
    // before a final line feed. Latin-1 maps each byte to one character, so the conversion cannot
    // fail on odd bytes.
    return plainHeaderValue(v) && directives.match(QString::fromLatin1(v)).hasMatch();
}

// A text of the stored metadata; fallback when missing or not a text.
QByteArray metaText(const nlohmann::json &meta, const char *key, const QByteArray &fallback)
{
    // Metadata that did not parse is a discarded value and no object, so it gives the fallback as
    // well.
    if (!meta.is_object())
        return fallback;
    const auto it = meta.find(key);
    return it != meta.end() && it->is_string() ? QByteArray::fromStdString(it->get<std::string>()) : fallback;
}

// What readUpload() takes from a request. With ok false, notText holds the reason if a text was
// malformed; if notText is empty, no file was found. Callers therefore look at notText first.
struct Upload
{
    QByteArray data;
    QByteArray contentType;
    QByteArray cacheControl;
    bool ok = true;
    QString notText; // a part's headers or a field that is no UTF-8 text: what is wrong
};

// Finds key=value among the ';'-separated parts of a header and strips surrounding quotes; empty
// when absent. The key must be given in lower case, as only the header's side is lowered. For
// form-data; name="f"; filename="x.png" the key "name" gives f: the filename part does not begin
// with "name=".
QByteArray headerParam(const QByteArray &header, const QByteArray &key)
{
    for (QByteArray part : header.split(';')) {
        part = part.trimmed();
        if (part.toLower().startsWith(QByteArray(key + '='))) {
            QByteArray v = part.mid(key.size() + 1).trimmed();
            // The size test keeps a single quote character from being taken for both ends of a
            // quoted value.
            if (v.size() >= 2 && v.startsWith('"') && v.endsWith('"'))
                v = v.mid(1, v.size() - 2);
            return v;
        }
    }
    return {};
}

// Reads the object either from the raw body or from the file part of a multipart form. The form is
// walked from delimiter to delimiter; each part is split at its first blank line into headers and
// content. Nothing is stored or judged against the bucket here; upload() does that with the
// result.
Upload readUpload(const HttpRequest &req)
{
    Upload u;
    const QByteArray type = req.header("content-type");
    u.cacheControl = req.header("cache-control");
    // Any other type means that the whole body is the object, and the request's own headers
    // describe it.
    if (!type.toLower().startsWith("multipart/form-data")) {
        u.data = req.body;
        u.contentType = type.isEmpty() ? QByteArray("text/plain;charset=UTF-8") : type;
        return u;
    }
    const QByteArray boundary = headerParam(type, "boundary");
    if (boundary.isEmpty()) {
        u.ok = false;
        return u;
    }
    const QByteArray delim = "--" + boundary;
    qsizetype pos = req.body.indexOf(delim);
    bool gotFile = false;
    // At the top of each round pos is at the "--" of a delimiter. The delimiter followed by
    // another "--" closes the form.
    while (pos >= 0) {
        pos += delim.size();
        if (req.body.mid(pos, 2) == "--")
            break;
        if (req.body.mid(pos, 2) == "\r\n")
            pos += 2;
        const qsizetype headEnd = req.body.indexOf("\r\n\r\n", pos);
        if (headEnd < 0)
            break;
        const QByteArray head = req.body.mid(pos, headEnd - pos);
        // The line break before a delimiter belongs to the delimiter, not to the file. With
        // boundary X, a content of "abc\r\n--X" gives abc. An empty file has next equal to headEnd
        // + 4 and so a length of 0.
        const qsizetype next = req.body.indexOf(QByteArray("\r\n" + delim), headEnd + 4);
        // A part that no delimiter follows was cut short, so it is not taken as the file.
        if (next < 0)
            break;
        const QByteArray content = req.body.mid(headEnd + 4, next - headEnd - 4);
        // The part's headers become the object's type and the form's fields its settings:
        // text, unlike the file's bytes.
        if (!head.isValidUtf8()) {
            u.notText = QStringLiteral("The headers of a part of the form are not valid UTF-8");
            u.ok = false;
            return u;
        }
        QByteArray disposition, partType;
        // Lines end in CRLF; trimmed() removes the CR that splitting at the line feed leaves. The
        // offsets 20 and 13 below are the lengths of the two header names with their colons.
        for (const QByteArray &line : head.split('\n')) {
            const QByteArray l = line.trimmed();
            if (l.toLower().startsWith("content-disposition:"))
                disposition = l.mid(20).trimmed();
            else if (l.toLower().startsWith("content-type:"))
                partType = l.mid(13).trimmed();
        }
        const QByteArray name = headerParam(disposition, "name");
        const bool isFile = disposition.toLower().contains("filename=");
        // A part without a name is exempt, since it may turn out to be the file, whose bytes need
        // not be text.
        if (!isFile && !name.isEmpty() && !content.isValidUtf8()) {
            u.notText = QStringLiteral("The form field %1 is not valid UTF-8").arg(QString::fromUtf8(name));
            u.ok = false;
            return u;
        }
        // The form gives the bare seconds: a field of 3600 becomes max-age=3600 and replaces the
        // value of the request's header.
        if (name == "cacheControl")
            u.cacheControl = "max-age=" + content.trimmed();
        else if (isFile || (!gotFile && name.isEmpty())) {
            // A part with a filename always replaces what was taken before, so the last one
            // counts; a nameless part is used only while no file has been found.
            u.data = content;
            u.contentType = partType.isEmpty() ? QByteArray("text/plain;charset=UTF-8") : partType;
            gotFile = true;
        }
        // Skips the CRLF, so that pos is at the next delimiter, as the loop expects.
        pos = next + 2;
    }
    u.ok = gotFile;
    return u;
}

} // namespace

// Hashing keeps the object's name out of the path: its length, characters and slashes do not
// matter to the file system. The first two hex digits name a subdirectory, which spreads the files
// over up to 256 of them.
QString Storage::filePath(const QString &bucket, const QString &name) const
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(bucket.toUtf8());
    // The zero byte keeps the pairs "a", "bc" and "ab", "c" apart. It is unambiguous because
    // validBucket() and validName() refuse that character.
    hash.addData(QByteArrayView("\0", 1));
    hash.addData(name.toUtf8());
    const QString hex = QString::fromLatin1(hash.result().toHex());
    return m_ctx.dataDir + QStringLiteral("/objects/") + hex.left(2) + '/' + hex;
}

// Uses bucket and name as they are, so both must have passed validBucket() and validName() before
// this path is used.
QString Storage::legacyFilePath(const QString &bucket, const QString &name) const
{
    return m_ctx.dataDir + QStringLiteral("/storage/") + bucket + '/' + name;
}

// Routes are tested from the most specific to the most general, because they all start with
// "object/". A RestError thrown while a route runs becomes a storage reply at the end; upload()
// additionally catches its own, to clean up first.
HttpReply Storage::handle(const HttpRequest &req, const QString &sub)
{
    try {
        // Public objects need no token.
        if (sub.startsWith(QLatin1String("object/public/"))
            && (req.method == "GET" || req.method == "HEAD")) {
            const QString rest = sub.mid(14);
            // For object/public/pics/a/b.png the bucket is pics and the name a/b.png. A missing
            // slash or an empty bucket names no object.
            const int slash = rest.indexOf('/');
            if (slash <= 0)
                return storageError("404", "NoSuchKey", "not_found", QStringLiteral("Object not found"));
            // The null caller makes download() insist on a public bucket. This route returns
            // before the bucket and name checks below, so download() repeats them.
            return download(req, nullptr, rest.left(slash), rest.mid(slash + 1));
        }
        Caller caller;
        TokenProblem problem;
        if (!m_ctx.resolveCaller(req, &caller, &problem)) {
            if (problem.missing)
                return storageError("403", "Unauthorized", "Unauthorized",
                    QStringLiteral("headers must have required property 'authorization'"));
            return storageError("403", "InvalidJWT", "Unauthorized",
                problem.expired ? QStringLiteral("jwt expired") : problem.message);
        }
        // Must precede the general "object/" case, which would take "list" for a bucket and store
        // the body as an object. The bucket is not validated on this route; list() uses it only as
        // a query parameter and builds no path from it.
        if (sub.startsWith(QLatin1String("object/list/")) && req.method == "POST")
            return list(req, caller, sub.mid(12));
        QString rest;
        // The longer prefix goes first, otherwise "authenticated" would be read as the bucket.
        if (sub.startsWith(QLatin1String("object/authenticated/")))
            rest = sub.mid(21);
        else if (sub.startsWith(QLatin1String("object/")))
            rest = sub.mid(7);
        else
            return storageError("404", "NotFound", "Not Found",
                QStringLiteral("Route %1:/%2 not found").arg(QString::fromUtf8(req.method), sub));
        const int slash = rest.indexOf('/');
        const QString bucket = slash < 0 ? rest : rest.left(slash);
        const QString name = slash < 0 ? QString() : rest.mid(slash + 1);
        if (!validBucket(bucket))
            return storageError(
                "400", "InvalidBucketName", "Invalid Input", QStringLiteral("The bucket name is invalid"));
        // Deletion of several objects names only the bucket in the path and lists the objects in
        // the body. It has to be handled before validName(), which refuses the empty name.
        if (req.method == "DELETE" && name.isEmpty()) {
            auto body = nlohmann::json::parse(req.body.toStdString(), nullptr, false);
            if (!body.is_object() || !body.contains("prefixes") || !body["prefixes"].is_array())
                return storageError("400", "InvalidRequest", "Bad Request",
                    QStringLiteral("body must have required property 'prefixes'"));
            // Despite the key "prefixes", remove() compares the entries with whole names: "a/"
            // does not delete "a/b". Entries that are not strings are skipped.
            QStringList names;
            for (const auto &p : body["prefixes"])
                if (p.is_string())
                    names << QString::fromStdString(p.get<std::string>());
            return remove(req, caller, bucket, names, false);
        }
        if (!validName(name))
            return storageError(
                "400", "InvalidKey", "Invalid Input", QStringLiteral("Invalid key: %1").arg(name));
        if (req.method == "POST")
            return upload(req, caller, bucket, name, req.header("x-upsert") == "true");
        // PUT always upserts, so it also creates an object that does not exist yet, whatever
        // x-upsert says.
        if (req.method == "PUT")
            return upload(req, caller, bucket, name, true);
        if (req.method == "GET" || req.method == "HEAD")
            return download(req, &caller, bucket, name);
        if (req.method == "DELETE")
            return remove(req, caller, bucket, { name }, true);
        return storageError(
            "405", "MethodNotAllowed", "Method Not Allowed", QStringLiteral("Method not allowed"));
    } catch (const RestError &e) {
        return fromRestError(e);
    }
}

// Checks the bucket, size and headers first, then inserts the row with the bytes written to a
// temporary file on the way, and replaces the object's file only once run() has returned. Until
// then a failure leaves the previous file as it was.
HttpReply Storage::upload(
    const HttpRequest &req, const Caller &caller, const QString &bucket, const QString &name, bool upsert)
{
    PgResult b = m_ctx.admin.exec(
        "SELECT file_size_limit, allowed_mime_types FROM storage.buckets WHERE id = $1", { bucket.toUtf8() });
    if (!b.ok() || b.rows() == 0)
        return storageError("404", "NoSuchBucket", "Bucket not found", QStringLiteral("Bucket not found"));
    // The whole body is measured, before any parsing, so the framing of a multipart form counts
    // towards the limit. A NULL file_size_limit leaves only the general maximum.
    if (req.body.size() > kMaxObject || (!b.isNull(0, 0) && req.body.size() > b.value(0, 0).toLongLong()))
        return storageError("413", "EntityTooLarge", "Payload too large",
            QStringLiteral("The object exceeded the maximum allowed size"));
    const Upload up = readUpload(req);
    // Comes before the test of ok, which is false in this case too and would report a missing file
    // instead.
    if (!up.notText.isEmpty())
        return storageError("400", "InvalidRequest", "Bad Request", up.notText);
    if (!up.ok)
        return storageError(
            "400", "InvalidRequest", "Bad Request", QStringLiteral("No file in the multipart form"));
    QByteArray cache = up.cacheControl.isEmpty() ? QByteArray("no-cache") : up.cacheControl;
    if (!cache.startsWith("max-age") && !cache.startsWith("no-") && !cache.startsWith("public")
        && !cache.startsWith("private")) {
        // A bare number is taken as seconds: a Cache-Control header of 3600 becomes max-age=3600.
        // Other texts stay as they are and are left to the check below.
        bool num = false;
        cache.toLongLong(&num);
        if (num)
            cache = "max-age=" + cache;
    }
    if (!plainCacheControl(cache))
        return storageError("400", "InvalidRequest", "Bad Request",
            QStringLiteral("Invalid cacheControl: give a number of seconds or cache directives such as "
                           "max-age=3600"));
    if (!plainHeaderValue(up.contentType))
        return storageError("400", "InvalidMimeType", "invalid_mime_type",
            QStringLiteral("Invalid content type: it may not hold control characters"));
    // The quotes are part of an ETag's syntax, so they are stored with it and download() can send
    // the value unchanged. Equal bytes give equal tags.
    const QByteArray etag = '"' + QCryptographicHash::hash(up.data, QCryptographicHash::Md5).toHex() + '"';
    const QString now = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
    // download() later builds its headers from mimetype, cacheControl and eTag. Both sizes are
    // those of the file alone, without multipart framing. The dump() below throws on strings that
    // are not UTF-8, so the type must be valid text by now; for a form, readUpload() has checked
    // that.
    nlohmann::json meta = { { "eTag", etag.toStdString() }, { "size", up.data.size() },
        { "mimetype", up.contentType.toStdString() }, { "cacheControl", cache.toStdString() },
        { "lastModified", now.toStdString() }, { "contentLength", up.data.size() },
        { "httpStatusCode", 200 } };
    // The token's subject fills both owner and owner_id. One that is not a UUID fails the cast in
    // the statement.
    QByteArray owner;
    if (caller.claims.contains("sub") && caller.claims["sub"].is_string())
        owner = QByteArray::fromStdString(caller.claims["sub"].get<std::string>());
    QByteArray sql = "INSERT INTO storage.objects AS o (bucket_id, name, owner, owner_id, metadata, version)"
                     " VALUES ($1, $2, $3::uuid, $3, $4::jsonb, $5)";
    // Without this clause a taken name raises the unique violation that fromRestError() reports as
    // Duplicate. With it the existing row is updated; id and created_at are not among the columns
    // set, so the object keeps them.
    if (upsert)
        sql += " ON CONFLICT (bucket_id, name) DO UPDATE SET metadata = EXCLUDED.metadata, owner = "
               "EXCLUDED.owner,"
               " owner_id = EXCLUDED.owner_id, version = EXCLUDED.version, updated_at = now(), "
               "last_accessed_at = now()";
    sql += " RETURNING o.id::text";
    const QString target = filePath(bucket, name);
    // Lies beside the target, so the later rename stays within one directory. The name depends on
    // the object alone, so two uploads of the same object must not overlap.
    const QString temp = target + QStringLiteral(".upload");
    PgResult r;
    try {
        r = m_rest.run(req, caller, false, sql,
            { bucket.toUtf8(), name.toUtf8(), owner.isEmpty() ? QByteArray() : owner,
                QByteArray::fromStdString(meta.dump()), uuid() },
            [&](const PgResult &) {
                // bytes reach the disk before the row commits
                QDir().mkpath(QFileInfo(target).absolutePath());
                // WriteOnly truncates, so remains of an earlier attempt do not survive. The file
                // is closed when f goes out of scope, before the rename.
                QFile f(temp);
                if (!f.open(QIODevice::WriteOnly) || f.write(up.data) != up.data.size())
                    throw RestError { 500, "StorageIO", QStringLiteral("Could not store the object"), {},
                        {} };
            });
    } catch (const RestError &e) {
        // Runs for a failed statement as well as a failed write; removing a file that was never
        // created does no harm.
        QFile::remove(temp);
        return fromRestError(e);
    }
    // QFile::rename() does not overwrite, so an existing file has to go first.
    QFile::remove(target);
    if (!QFile::rename(temp, target))
        return storageError("500", "InternalError", "Internal Server Error",
            QStringLiteral("Could not store the object"), 500);
    // The hashed file now holds the content, so a copy at the plain path is outdated. isFile()
    // matters because the path may be a directory: for an object "a" it is one if "a/b" is stored
    // there too.
    const QString legacy = legacyFilePath(bucket, name);
    if (QFileInfo(legacy).isFile())
        QFile::remove(legacy);
    return HttpReply::json(200,
        nlohmann::json {
            { "Id", r.value(0, 0).toStdString() }, { "Key", QString(bucket + '/' + name).toStdString() } });
}

// A null caller means an anonymous read. The row is looked up first and decides whether the object
// may be seen; only then is the file opened.
HttpReply Storage::download(
    const HttpRequest &req, const Caller *caller, const QString &bucket, const QString &name)
{
    if (!validBucket(bucket) || !validName(name))
        return storageError(
            "400", "InvalidKey", "Invalid Input", QStringLiteral("Invalid key: %1").arg(name));
    QByteArray meta;
    if (!caller) {
        // The condition b.public stands in for the caller's rights. An object in a private bucket
        // gets the same answer as one that does not exist, so the reply does not reveal it.
        PgResult r = m_ctx.admin.exec(
            "SELECT o.metadata::text FROM storage.objects o JOIN storage.buckets b ON b.id = o.bucket_id"
            " WHERE b.public AND o.bucket_id = $1 AND o.name = $2",
            { bucket.toUtf8(), name.toUtf8() });
        if (!r.ok() || r.rows() == 0)
            return storageError("404", "NoSuchKey", "not_found", QStringLiteral("Object not found"));
        meta = r.value(0, 0);
    } else {
        PgResult r = m_rest.run(req, *caller, true,
            "SELECT metadata::text FROM storage.objects WHERE bucket_id = $1 AND name = $2",
            { bucket.toUtf8(), name.toUtf8() });
        if (r.rows() == 0)
            return storageError("404", "NoSuchKey", "not_found", QStringLiteral("Object not found"));
        meta = r.value(0, 0);
    }
    QFile f(filePath(bucket, name));
    // The plain path is consulted only when the hashed file is absent, so a newer upload wins.
    if (!f.exists() && QFileInfo(legacyFilePath(bucket, name)).isFile())
        f.setFileName(legacyFilePath(bucket, name));
    if (!f.open(QIODevice::ReadOnly))
        return storageError("404", "NoSuchKey", "not_found", QStringLiteral("Object not found"));
    const auto m = nlohmann::json::parse(meta.toStdString(), nullptr, false);
    HttpReply reply;
    reply.status = 200;
    // Metadata stored before uploads were checked may hold anything: such values give way
    // to the defaults instead of reaching the answer.
    QByteArray type = metaText(m, "mimetype", "application/octet-stream");
    if (type.isEmpty() || !plainHeaderValue(type))
        type = "application/octet-stream";
    QByteArray cache = metaText(m, "cacheControl", "no-cache");
    if (!plainCacheControl(cache))
        cache = "no-cache";
    reply.header("Content-Type", type);
    reply.header("Cache-Control", cache);
    reply.header("ETag", metaText(m, "eTag", {}));
    // An empty value falls back to the last segment of the name: a/b.png is offered as b.png.
    // Percent-encoding keeps quotes, line breaks and non-ASCII characters out of the header, as
    // the filename*= form requires.
    if (req.hasQuery(QStringLiteral("download"))) {
        QString file = req.queryValue(QStringLiteral("download"));
        if (file.isEmpty())
            file = name.section('/', -1);
        reply.header("Content-Disposition", "attachment; filename*=UTF-8''" + QUrl::toPercentEncoding(file));
    }
    // HEAD goes through the same checks and gets the same headers; just the body is left out.
    reply.body = req.method == "HEAD" ? QByteArray() : f.readAll();
    return reply;
}

// Deletes the rows in one statement and then the files of exactly those rows. Names that are
// unknown, or that the database does not let this caller delete, are not returned and keep their
// files.
HttpReply Storage::remove(const HttpRequest &req, const Caller &caller, const QString &bucket,
    const QStringList &names, bool single)
{
    // The names travel as one JSON parameter, so the statement is the same for any number of them.
    nlohmann::json list = nlohmann::json::array();
    for (const QString &n : names)
        list.push_back(n.toStdString());
    // Column 0 is the reply's list of deleted rows, column 1 just their names for the file
    // removal. Aggregates over no rows are NULL, which coalesce turns into an empty array.
    PgResult r = m_rest.run(req, caller, false,
        "WITH d AS (DELETE FROM storage.objects WHERE bucket_id = $1 AND name IN"
        " (SELECT json_array_elements_text($2::json)) RETURNING *)"
        " SELECT coalesce(json_agg(json_build_object('bucket_id', bucket_id, 'name', name, 'id', id,"
        " 'owner', owner, 'created_at', created_at, 'updated_at', updated_at,"
        " 'last_accessed_at', last_accessed_at, 'metadata', metadata)), '[]')::text,"
        " coalesce(array_to_json(array_agg(name)), '[]')::text FROM d",
        { bucket.toUtf8(), QByteArray::fromStdString(list.dump()) });
    const auto deleted = nlohmann::json::parse(r.value(0, 1).toStdString(), nullptr, false);
    // The names come from the table this time, not from the checked request, so validName() is
    // applied again before they reach legacyFilePath().
    if (deleted.is_array())
        for (const auto &n : deleted)
            if (n.is_string() && validName(QString::fromStdString(n.get<std::string>()))) {
                const QString removed = QString::fromStdString(n.get<std::string>());
                QFile::remove(filePath(bucket, removed));
                if (QFileInfo(legacyFilePath(bucket, removed)).isFile())
                    QFile::remove(legacyFilePath(bucket, removed));
            }
    // A single deletion that matched nothing is an error; a deletion of several answers with an
    // empty list instead.
    if (single) {
        if (!deleted.is_array() || deleted.empty())
            return storageError("404", "NoSuchKey", "not_found", QStringLiteral("Object not found"));
        return HttpReply::json(200, nlohmann::json { { "message", "Successfully deleted" } });
    }
    return HttpReply::json(200, r.value(0, 0));
}

// Lists one level below a prefix, as a directory view would: the objects directly there and one
// entry per subfolder.
HttpReply Storage::list(const HttpRequest &req, const Caller &caller, const QString &bucket)
{
    auto body = nlohmann::json::parse(req.body.toStdString(), nullptr, false);
    // An empty body is allowed and means the defaults, as does valid JSON that is not an object.
    if (body.is_discarded() && !req.body.trimmed().isEmpty())
        return storageError(
            "400", "InvalidRequest", "Bad Request", QStringLiteral("The body is not valid JSON (in UTF-8)"));
    if (!body.is_object())
        body = nlohmann::json::object();
    QString prefix = body.contains("prefix") && body["prefix"].is_string()
        ? QString::fromStdString(body["prefix"].get<std::string>())
        : QString();
    // The slash makes the prefix a whole folder: "a" becomes "a/" and does not match "ab/x".
    if (!prefix.isEmpty() && !prefix.endsWith('/'))
        prefix += '/';
    // Clamped to 0 to 1000: 5000 gives 1000 and -1 gives 0. A missing or non-integer limit gives
    // 100.
    const qint64 limit = body.contains("limit") && body["limit"].is_number_integer()
        ? qBound(qint64(0), body["limit"].get<qint64>(), qint64(1000))
        : 100;
    const qint64 offset = body.contains("offset") && body["offset"].is_number_integer()
        ? qMax(qint64(0), body["offset"].get<qint64>())
        : 0;
    // With prefix "a/", the names a/x.png, a/b/y and a/b/z leave x.png, b/y and b/z. The first is
    // listed with its data; the other two collapse into one entry b whose id is null, which marks
    // a folder. Sorting and paging follow the union, so folders count towards the limit. Comparing
    // with left() instead of LIKE lets '%' and '_' in a prefix stand for themselves.
    PgResult r = m_rest.run(req, caller, true,
        "WITH o AS (SELECT substr(name, length($2) + 1) AS rest, id, updated_at, created_at, "
        "last_accessed_at, metadata"
        "  FROM storage.objects WHERE bucket_id = $1 AND left(name, length($2)) = $2),"
        " f AS (SELECT rest AS name, id, updated_at, created_at, last_accessed_at, metadata FROM o"
        "        WHERE position('/' in rest) = 0"
        "       UNION ALL SELECT DISTINCT split_part(rest, '/', 1), NULL::uuid, NULL::timestamptz,"
        "        NULL::timestamptz, NULL::timestamptz, NULL::jsonb FROM o WHERE position('/' in rest) > 0)"
        " SELECT coalesce(json_agg(s ORDER BY s.name), '[]')::text FROM"
        "  (SELECT * FROM f ORDER BY name LIMIT $3::bigint OFFSET $4::bigint) s",
        { bucket.toUtf8(), prefix.toUtf8(), QByteArray::number(limit), QByteArray::number(offset) });
    return HttpReply::json(200, r.value(0, 0));
}
