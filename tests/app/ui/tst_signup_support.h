#pragma once

// Shared set-up of the account and settings screen tests: a window with the root route
// table against the local backend, accounts confirmed through the backend's outbox, and
// screenshots for looking at the pages.
#include "AwaitTask.h"
#include "LocalbaseInfo.h"
#include "TestHttp.h"
#include "data/store.h"
#include "data/store_admin.h"
#include "engine/PluginRegistry.h"
#include "json/Json.h"
#include "storage/MemoryLocalStore.h"
#include "storage/Preferences.h"
#include "supabase/SupabaseClient.h"
#include "supabase/auth/AuthClient.h"
#include "supabase/auth/AuthStorage.h"
#include "theme/AppTheme.h"
#include "ui/anim/Animation.h"
#include "ui/controls/Motion.h"
#include "ui/nav/AppFrame.h"
#include "ui/nav/Navigator.h"
#include "ui/overlay/OverlayManager.h"
#include "ui/overlay/TestAnswers.h"
#include "ui/routes/route_names.h"
#include "ui/routes/routes.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTest>
#include <QTimer>
#include <QUrlQuery>

#include <functional>
#include <memory>

namespace screens_test {

inline std::optional<LocalbaseInfo> &info()
{
    static std::optional<LocalbaseInfo> i;
    return i;
}

// Loads the running backend's description; the process-wide stores go on a client of it
// (through `through` when given: a relay in front of it that the test can stop), which waits
// timeoutMs for an answer.
inline bool setUpBackend(
    QString *error, const std::function<QUrl(const QUrl &)> &through = {}, int timeoutMs = 15000)
{
    QApplication::setApplicationName(QStringLiteral("karvello-screens-test"));
    buildAppTheme(*qApp);
    ui::Animation::setEnabled(false);
    ui::motion::setEnabled(false);
    info() = LocalbaseInfo::load(error);
    if (!info())
        return false;
    static auto *prefs = new MemoryPreferences(qApp);
    PluginRegistry::instance().add<Preferences>(prefs);
    Supabase::SupabaseSettings settings;
    settings.baseUrl = through ? through(info()->url) : info()->url;
    settings.anonKey = info()->anonKey;
    settings.timeoutMs = timeoutMs;
    auto *client
        = new Supabase::SupabaseClient(settings, std::make_shared<Supabase::MemoryAuthStorage>(), {}, qApp);
    AppStore::setProcessServices(client, new MemoryLocalStore(qApp));
    AppStore::instance();
    AdminStore::instance();
    return true;
}

inline Supabase::SupabaseClient &client()
{
    return *AppStore::instance().client;
}

// A fresh client of its own (a second device, another person's account).
inline std::unique_ptr<Supabase::SupabaseClient> newClient()
{
    Supabase::SupabaseSettings settings;
    settings.baseUrl = info()->url;
    settings.anonKey = info()->anonKey;
    settings.timeoutMs = 15000;
    return std::make_unique<Supabase::SupabaseClient>(
        settings, std::make_shared<Supabase::MemoryAuthStorage>());
}

// For as long as it lives, the process's stores talk to a backend that does not run: an
// address on this machine where nothing listens. The signed-in session stays with the
// real client, which is back in place afterwards.
struct StoppedBackend
{
    std::unique_ptr<Supabase::SupabaseClient> dead;
    QPointer<Supabase::SupabaseClient> appClient;
    QPointer<Supabase::SupabaseClient> adminClient;

    StoppedBackend()
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        const quint16 port = probe.serverPort();
        probe.close();
        Supabase::SupabaseSettings settings;
        settings.baseUrl = QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port));
        settings.anonKey = info()->anonKey;
        settings.timeoutMs = 15000;
        dead = std::make_unique<Supabase::SupabaseClient>(
            settings, std::make_shared<Supabase::MemoryAuthStorage>());
        appClient = AppStore::instance().client;
        adminClient = AdminStore::instance().client;
        AppStore::instance().client = dead.get();
        AdminStore::instance().client = dead.get();
    }
    ~StoppedBackend()
    {
        AppStore::instance().client = appClient;
        AdminStore::instance().client = adminClient;
    }
};

inline QString uniqueEmail(const QString &prefix)
{
    return uniqueName(prefix).toLower().replace(QLatin1Char('_'), QLatin1Char('-'))
        + QStringLiteral("@example.com");
}

// The newest mail of a kind to an address, from the backend's outbox (service key only).
inline QVariantMap latestMail(const QString &email, const QString &type)
{
    TestHttp http(*info());
    QUrlQuery q;
    q.addQueryItem(QStringLiteral("email"), email);
    const HttpResult r = http.get(
        QStringLiteral("/localbase/v1/outbox?") + q.toString(QUrl::FullyEncoded), http.serviceRole());
    QVariantMap found;
    for (const QVariant &m : r.array()) {
        if (m.toMap().value(QStringLiteral("type")).toString() == type)
            found = m.toMap();
    }
    return found;
}

// Opens a mail's link as a browser would and gives where it sends the user (the
// application's login-callback link).
inline QUrl followMailLink(const QString &link)
{
    QNetworkAccessManager nam;
    QNetworkRequest request { QUrl(link) };
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    QNetworkReply *reply = nam.get(request);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(15000, &loop, &QEventLoop::quit);
    if (!reply->isFinished())
        loop.exec();
    const QUrl location = QUrl(QString::fromUtf8(reply->rawHeader("Location")));
    reply->deleteLater();
    return location;
}

// An account whose address is confirmed; the password signs in.
inline QString confirmedAccount(const QString &email, const QString &password, const QVariantMap &data = {})
{
    TestHttp http(*info());
    QString error;
    QString token = http.signUp(email, password, data, &error);
    if (token.isEmpty()) {
        const QVariantMap mail = latestMail(email, QStringLiteral("signup"));
        if (mail.isEmpty())
            return {};
        followMailLink(mail.value(QStringLiteral("link")).toString());
        token = http.signIn(email, password, &error);
    }
    return token;
}

inline QString newGymId()
{
    QString digits = QString::number(QRandomGenerator::global()->bounded(1, 10));
    while (digits.size() < 9)
        digits += QString::number(QRandomGenerator::global()->bounded(10));
    return QStringLiteral("GYM") + digits;
}

// One more gym of the signed-in owner, for a test that needs rows of its own: its id.
inline QString anotherGymOfTheOwner(const QString &name)
{
    const QString gym = newGymId();
    const QVariantMap row { { "gymId", gym }, { "name", name },
        { "ownerUid", client().auth().currentUser()->id } };
    AwaitTask::run(client().from("gyms").insert(row).execute());
    return gym;
}

// Signs the process client in as a new owner with a gym of his own and makes him the
// operator of the stores. Returns the gym id.
inline QString signInOwnerWithGym(const QString &email, const QString &password, const QString &phone = {})
{
    if (confirmedAccount(email, password).isEmpty())
        return {};
    Supabase::SupabaseClient &c = client();
    AwaitTask::run(c.auth().signInWithPassword(email, password));
    const QString uid = c.auth().currentUser()->id;
    const QString gym = newGymId();
    QVariantMap gymRow { { "gymId", gym }, { "name", "Iron Temple" }, { "ownerUid", uid } };
    AwaitTask::run(c.from("gyms").insert(gymRow).execute());
    QVariantMap app { { "gymId", gym }, { "id", "app" }, { "enrollmentFee", qint64(0) },
        { "gstEnabled", false } };
    AwaitTask::run(c.from("settings").upsert(app).execute());
    QVariantMap user { { "id", uid }, { "name", "Owner Olsen" }, { "phone", phone },
        { "activeRole", "admin" }, { "activeGymId", gym } };
    AwaitTask::run(c.from("users").upsert(user).execute());
    AdminStore &admin = AdminStore::instance();
    admin.profile = user;
    admin.setOperatorContext(QStringLiteral("Owner Olsen"), phone, QStringLiteral("admin"), uid);
    // What the operator context gives an owner, also while the store's operation is not there.
    admin.isAdmin = true;
    admin.role = QStringLiteral("admin");
    AppStore::instance().activeGymId = gym;
    return gym;
}

// A window with the root route table and the overlays, like the application's frame.
struct Window
{
    std::unique_ptr<ui::AppFrame> frame = std::make_unique<ui::AppFrame>();
    ui::NavigatorKey key;

    Window()
    {
        routes::installRootRoutes(*frame->navigator());
        frame->navigator()->setKey(&key);
        frame->resize(1000, 760);
        frame->show();
    }
    ui::Navigator *nav() const { return frame->navigator(); }
    ui::OverlayManager *overlays() const { return frame->overlays(); }
    template<class T> T *page() const { return qobject_cast<T *>(nav()->currentPage()); }

    // Saves what the window shows now for looking at it.
    void shot(const QString &name) const
    {
        QApplication::processEvents();
        const QString dir = qEnvironmentVariable("KARVELLO_SCREENSHOT_DIR", QDir::tempPath());
        QDir().mkpath(dir);
        frame->grab().save(QDir(dir).filePath(name + QStringLiteral(".png")));
    }
};

} // namespace screens_test
