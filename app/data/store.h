#pragma once

#include "data/live_listener.h"
#include "json/Row.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>

#include <chrono>
#include <functional>
#include <limits>
#include <memory>
#include <optional>

class AdminStore;
class AppDirectories;
class MemberLedger;
class LocalStore;
class RowIndex;
class Preferences;
class SecureStore;
class WriteOutcomeUnknown;
namespace TodaySets {
struct Sets;
}
namespace PageRules {
struct Rule;
}
namespace Supabase {
class SupabaseClient;
class RealtimeClient;
class RowStream;
struct RowDelta;
} // namespace Supabase

// Rows are the compact row type of json/Row.h (`Row`, `RowList`): read them like maps.

// What a store notification is about. Screens connect to the signals of what they show.
enum class StoreArea {
    members, // members, the member pages and search hits
    payments, // invoices: payments, the invoice pages
    catalogue, // categories (plans, extra sessions) and batches
    enquiries, // enquiries
    settings, // tax, fee, trainer rights, receipt settings, regional choices
    statistics, // invoice and expiry statistics, dashboard figures, today's counters and notifications
    staff, // staff and trainers (AdminStore)
    attendance, // attendance (AdminStore)
    session, // who is signed in and where: profile, role, gym, member session
};

// Which rows of a row collection changed, by their `id`. `all`: the collection was
// replaced as a whole (a load, a reset, a re-read): take it again.
struct RowChanges
{
    QStringList added;
    QStringList changed;
    QStringList removed;
    bool all = false;
    // Rows whose id changed (a member moved to a new id), old id to new id: the old id is also
    // in `removed` and the new one in `added`. A page that follows a row follows it here; the
    // row was not deleted.
    QHash<QString, QString> moved;

    static RowChanges everything()
    {
        RowChanges c;
        c.all = true;
        return c;
    }
    static RowChanges addedRow(const QString &id) { return { { id }, {}, {}, false }; }
    static RowChanges changedRow(const QString &id) { return { {}, { id }, {}, false }; }
    static RowChanges removedRow(const QString &id) { return { {}, {}, { id }, false }; }
    bool isEmpty() const { return !all && added.isEmpty() && changed.isEmpty() && removed.isEmpty(); }
    // Whether any of these rows may have changed (always, when the collection was replaced).
    bool touches(const QStringList &ids, Qt::CaseSensitivity cs = Qt::CaseSensitive) const
    {
        if (all)
            return true;
        for (const QString &id : ids) {
            if (added.contains(id, cs) || changed.contains(id, cs) || removed.contains(id, cs))
                return true;
        }
        return false;
    }
};
Q_DECLARE_METATYPE(RowChanges)

namespace StoreSignals {
// Runs one emission; a listener's exception is logged and dropped, so the next listener
// and the next signal still run.
void guarded(const std::function<void()> &emitIt);
} // namespace StoreSignals

// The application's lifecycle as the store sees it; the frame maps the platform's states.
enum class AppLifecycleState { Resumed, Inactive, Hidden, Paused, Detached };

// The process-wide store of the active gym: the backend client, the loaded gym's cached
// collections, its settings and statistics, the paged lists, the member session and the
// regional choices. A change notifier: every change is announced on the signal of its area
// (membersChanged, paymentsChanged, ... with the ids of the rows that changed) and then on
// changed(), which says "something changed". Screens connect to the area signals of what
// they show; refreshUI() announces a change of every area.
//
// Fields keep the names the rest of the application knows them by and are public: screens
// read them; only the store's operations write them.
class AppStore : public QObject
{
    Q_OBJECT
public:
    // A store on the given client (tests build fresh stores this way; "now" comes from
    // Clock, which tests pin). localStore: where the box "app_prefs" may already be open.
    explicit AppStore(
        Supabase::SupabaseClient *client, LocalStore *localStore = nullptr, QObject *parent = nullptr);
    ~AppStore() override;

    // The one store of the process, created on first use on the services start-up
    // registered (setProcessServices). Never replaced.
    static AppStore &instance();
    static bool hasInstance();
    static void setProcessServices(Supabase::SupabaseClient *client, LocalStore *localStore);

    // Runs `again` (while `context` lives) each time the backend answers again after it had
    // stopped answering, so what failed to read can read again by itself.
    void whenBackendBack(QObject *context, std::function<void()> again) const;

    // --- State --------------------------------------------------------------------------
    Supabase::SupabaseClient *client = nullptr;
    QPointer<LocalStore> localStore;
    QString activeGymId;
    std::optional<QDateTime> lastSyncAt;
    QMetaObject::Connection authSubscription;

    QString currencyCode;
    QString taxLabel;
    QString countryDialCode = QStringLiteral("+91");

    bool memberMode = false;
    std::optional<QString> memberId;
    std::optional<QString> memberPhone;
    std::optional<Row> memberRecord;
    // Why the member session's last read failed (its refresh); empty while it did not.
    QString memberReadError;
    // The member's former ids in this session, each to the id a desk moved him to: a new id
    // is the same membership, and the portal's pages follow him (followedMemberId).
    QHash<QString, QString> memberMoves;
    // The id the session's member has now when `id` is one he had before; else `id`.
    QString followedMemberId(const QString &id) const;

    Row invoiceStats;
    bool invoiceStatsLoaded = false;
    Row expiryStats;
    bool trainerCanSeePersonalInfo = false;
    bool trainerCanCallMembers = false;
    RowList todayNotifications;
    bool notificationsLoading = false;
    QString notificationsReadError; // why the last read of them failed; empty: it did not
    QVariantMap dashboardStats = defaultDashboardStats();
    QHash<QString, qint64> todayCounters = defaultTodayCounters();
    QHash<QString, QStringList> todayCounterMemberIds = defaultTodayCounterMemberIds();

    RowList members;
    RowList payments;
    RowList batches;
    RowList categories;
    RowList enquiries;
    QHash<QString, qint64> memberCounts = defaultMemberCounts();

    RowList pagedMembers;
    RowList pagedExpiryMembers;
    bool expiryHasMore = true;
    bool expiryLoading = false;
    bool searchActive = false;
    QString searchQuery;
    RowList searchResults;
    bool membersHasMore = true;
    bool membersLoading = false;

    qint64 enrollmentFee = 0;
    qint64 lastInvoiceNo = 0;

    RowList pagedInvoices;
    bool invoicesDueOnly = false;
    bool invoicesHasMore = true;
    bool invoicesLoading = false;

    // Why the last read of each paged list failed (the member pages and searches, the expiry
    // pages, the invoice pages); empty while it did not. Cleared when the list is read again.
    QString membersReadError;
    QString expiryReadError;
    QString invoicesReadError;

    bool gstEnabled = false;
    double gstRate = 18.0;
    Row receiptSettings = defaultReceiptSettings();
    bool receiptSettingsLoaded = false;

    // The realtime listeners; dropping one unsubscribes it. Besides the seven of the gym's
    // invoices, catalogue, enquiries, settings, batches and statistics, the members' own:
    // every desk shows the members as another desk changed them.
    std::unique_ptr<Supabase::RowStream> membersSubscription;
    std::unique_ptr<Supabase::RowStream> expiryStatsSubscription;
    std::unique_ptr<Supabase::RowStream> invoiceStatsSubscription;
    std::unique_ptr<Supabase::RowStream> settingsSubscription;
    std::unique_ptr<Supabase::RowStream> paymentsSubscription;
    std::unique_ptr<Supabase::RowStream> categoriesSubscription;
    std::unique_ptr<Supabase::RowStream> enquiriesSubscription;
    std::unique_ptr<Supabase::RowStream> batchesSubscription;

    static QVariantMap defaultDashboardStats();
    static QHash<QString, qint64> defaultTodayCounters();
    static QHash<QString, QStringList> defaultTodayCounterMemberIds();
    static QHash<QString, qint64> defaultMemberCounts();
    static Row defaultReceiptSettings();

    // --- Notification, lifecycle --------------------------------------------------------
    // Notifies the listeners of every area, then changed(); a listener's exception is
    // caught and dropped.
    void refreshUI();
    // Notifies the listeners of one area (rows: which rows of it changed), then changed().
    // Nothing is sent for an empty change.
    void notify(StoreArea area, const RowChanges &rows = RowChanges::everything());
    // Acts on Resumed only: re-syncs the gym after more than 15 whole minutes.
    QCoro::Task<> didChangeAppLifecycleState(AppLifecycleState state);
    // Cancels the running realtime listeners and the auth listener; the store stays usable
    // for reading. Called when the application ends.
    void dispose();
    bool isDisposed() const { return m_disposed; }

    // --- Gym loading, listeners and statistics (store_loading.cpp) -------------------------
    // Loads the gym's working set; never fails to the caller (failures are logged and the
    // data loaded before stays).
    virtual QCoro::Task<> initForGymSupabase(QString gymId);
    void startPaymentListener();
    // Members: `members` and the loaded member, search and expiry pages follow every change
    // (store_live.cpp); a change that moves a member between the counts reads the dashboard
    // figures again.
    void startMemberListener();
    // One delivery of the members or invoices stream into the lists (store_live.cpp).
    void _takeMemberDelivery(const Supabase::RowStream &stream, const Supabase::RowDelta &delta);
    void _takeInvoiceDelivery(const Supabase::RowStream &stream, const Supabase::RowDelta &delta);
    // Whether a member or an invoice this desk shows is still stored: a desk can miss the
    // feed's delete (it was away, or its feed is late). When the backend holds it no more,
    // the lists let go of it as the feed's delete would have (membersChanged or
    // paymentsChanged names it removed); when the account itself lost the gym, that is
    // reported instead (Standing). A read that fails answers true. A new invoice of this desk
    // still waiting for its answer (or for the look-up after a lost one), or the new member of
    // such an admission, is not asked after: that answer tells what became of it, not a read
    // that does not find it yet.
    QCoro::Task<bool> memberStillStored(QString memberId);
    QCoro::Task<bool> invoiceStillStored(QString invoiceId);
    void startCategoryListener();
    void startEnquiryListener();
    void startSettingsListener();
    void startBatchListener();
    void startInvoiceStatsListener();
    void startExpiryStatsListener();
    QCoro::Task<> stopAllListeners();
    QCoro::Task<> fetchRealtimeDashboardStats();
    // Reads the statistics row "counts" (`invoiceStats`: the due total and its kin) as stored.
    // What the desk shows after its own write is the stored figures, whichever of the write's
    // answer and the feed's row comes first: figures worked out here are only a stand-in until
    // then. An answer that a change made here may have overtaken, or that the feed overtook
    // with a row of its own, is not taken. A failure is logged and changes nothing.
    QCoro::Task<> fetchInvoiceStats();
    // Reads the dashboard statistics, the row "counts" and today's counters again because the
    // gym's figures moved at this desk or another (today's revenue and today's sets have no
    // row of their own to listen to; the row "counts" of a write made here may reach the feed
    // late): one read at a time, and changes that come in meanwhile are answered by one more
    // read after it.
    void followDashboardStats();
    // The same once a write made here, whose figures the desk moved before sending it, was
    // answered, when the feed does not bring the stored figures: it brings the row "counts"
    // of every write and has the rest read on its delivery (one read, as for any desk's
    // write, and none the desk waits on), so they are read from here only while it is not
    // live.
    void followFiguresAfterOwnWrite();
    // A change of the gym's figures made here, from before its write until that write ended
    // (stored or not): a read of the figures answered meanwhile may not hold it.
    void figureWriteBegan();
    void figureWriteEnded();
    QCoro::Task<> fetchTodayCounters();
    // Today's sets (TodaySets) of a gym, read from the backend: the invoices dated or updated
    // on `today` and those of the members who joined on it. Failures reach the caller.
    QCoro::Task<TodaySets::Sets> readTodaySets(QString gymId, QDate today);
    QCoro::Task<> fetchTodayNotifications();
    // The gym load itself: true when it ran to its end (what switchGym reports on).
    QCoro::Task<bool> loadGym(QString gymId);
    // Why the last gym load (a dashboard's refresh) failed; empty once one ran to its end.
    // What it had loaded before stays meanwhile.
    QString gymReadError;
    // The settings row "app" into the tax, fee and trainer fields (not the regional
    // choices); throws at the first column of the wrong type, keeping what came before.
    void applyAppSettingsRow(const Row &row);
    // Every row of a gym's table (all columns), read in pages of 1,000 in `id` order, each
    // page starting after the last id of the one before, so neither the server's row cap nor
    // deep offsets slow a large gym down. Fails on the first failed page.
    static QCoro::Task<RowList> readGymRows(Supabase::SupabaseClient *client, QString table, QString gymId);
    // Applies one stream delivery to a list of the active gym's rows kept in `id` order: the
    // rows a change touched are put in, replaced or taken out in place (the others stay the
    // same objects); a whole set (delta.reset, streamRows) replaces the list. Which ids changed.
    RowChanges applyRowDelta(RowList &list, const RowList &streamRows, const Supabase::RowDelta &delta) const;
    // Loads the exercise library during the gym load; empty: WorkoutLibrary's own loader.
    std::function<QCoro::Task<>()> ensureExerciseLibrary;

    // --- Settings rows and regional choices (store_settings.cpp) ------------------------
    // The regional choices; an absent entry is left as it is. Build it in a local variable
    // before awaiting (designated initialisers inside co_await upset GCC 12).
    struct LocaleChoice
    {
        std::optional<QString> currency;
        std::optional<QString> tax;
        std::optional<QString> dialCode;
    };
    // The settings writes take a write key (none: a new one) and fail with
    // WriteOutcomeUnknown when their answer never came (looked up by that key).
    QCoro::Task<> updateLocaleSettings(LocaleChoice choice, QString writeKey = {});
    QCoro::Task<> loadSettings();
    // The whole row "app" from the store's fields.
    QCoro::Task<> saveSettings();
    // Only these columns of the row "app" (and its time), so what another desk set of the
    // others stays; the whole row when the gym has none yet.
    QCoro::Task<> saveSettingsColumns(QStringList columns, QString writeKey = {});
    Row appSettingsRow() const;
    // A fee not stored is not kept; one found stored later is shown then.
    QCoro::Task<> setEnrollmentFee(qint64 fee, QString writeKey = {});
    // A right not stored is put back; one whose answer was lost stays shown until its
    // look-up finds it not stored.
    QCoro::Task<> setTrainerPermissions(
        std::optional<bool> canSeePersonalInfo, std::optional<bool> canCallMembers, QString writeKey = {});
    QCoro::Task<> loadReceiptSettings();
    // Stores the gym's settings row "receipt"; a failed write reaches the caller and leaves
    // `receiptSettings` as it was. seen: the stored row the form was filled from; then only
    // the fields that differ from it are written, and a field another desk changed meanwhile
    // to something else fails the save (EditConflict) instead of being written over.
    // A save whose answer was lost takes the settings into `receiptSettings` once found stored.
    QCoro::Task<> saveReceiptSettings(Row row, std::optional<Row> seen = std::nullopt, QString writeKey = {});
    void resetReceiptSettingsCache();

    // --- Billing (store_billing.cpp) ----------------------------------------------------
    // The machine's local copy of a gym's receipt settings (box "app_prefs", entry
    // "receipt_settings_cache", one map per gym id): what the settings screen opens with
    // when the gym has no settings row. None for another gym's copy or without a box.
    std::optional<QVariantMap> cachedReceiptSettings(const QString &gymId) const;
    // Keeps the copy of one gym; the other gyms' copies stay. Throws when the box cannot
    // be written; does nothing without local storage.
    void cacheReceiptSettings(const QString &gymId, const QVariantMap &settings);

    // --- Member session and global logout (store_member.cpp, store_logout.cpp) ----------
    // Puts the store into the member's read-only session: the member's own row (with its
    // workout plan), invoices, the gym's catalogue and settings; no listener. The member row
    // is taken only when the backend ties it to the signed-in member account (its phone is
    // the account's number); another account fails with "This member profile does not belong
    // to the signed-in account.". Failures reach the caller; what was set before the failure
    // stays.
    // His row is found by its own key ("memberKey") once the session or the saved session
    // knows it, so the session follows him to the new id or number a desk gives him and reads
    // everything under the new id; the saved session takes his id, number and key. A row that
    // is gone is never taken for another row of his number.
    QCoro::Task<> initForMemberReadOnly(QString gymId, QString memberId, QString phone);
    // Looks whether the session's member is still under his id, and follows him when a desk
    // moved him (initForMemberReadOnly); a member who is gone is left to the standing check.
    // Read failures are only logged: the caller's own read reports them.
    QCoro::Task<> followOwnMember();
    // Back to the start values: listeners stopped, every list and flag reset, member session
    // ended. Never fails on its own account.
    QCoro::Task<> clearAll();
    // Resets the application for the next user: both stores, the backend session, Google,
    // the gateway address, the secure store, the preferences, the local boxes, the image
    // caches and the application's own folders; then the sign-in page with nothing behind
    // it. Each step runs even when an earlier one failed; never fails to the caller. An
    // account whose access ended (removed, blocked, deleted) is signed out the same way:
    // nothing of it stays on the computer for the next account.
    QCoro::Task<> performGlobalLogout();

    // What the logout reaches beyond this store. Start-up registers the process's
    // (setProcessLogoutServices); a store given none of its own uses those. Missing
    // storage services are looked up in the plug-in registry; an empty hook is a step this
    // platform does not offer, logged as a failed step.
    struct LogoutServices
    {
        QPointer<AdminStore> adminStore; // AdminStore::instance() when empty
        QPointer<SecureStore> secureStore;
        QPointer<Preferences> preferences;
        QPointer<AppDirectories> directories;
        // Signs out of the platform's Google sign-in and disconnects, when an account is in.
        std::function<QCoro::Task<>()> googleSignOut;
        std::function<void()> clearImageCaches;
        // Opens the sign-in route with every other page removed; false when the root
        // navigator has no state. afterNextFrame: once the next frame has been drawn.
        std::function<bool(bool afterNextFrame)> openSignIn;
        int redirectDelayMs = 400;
    };
    std::optional<LogoutServices> logoutServices;
    static void setProcessLogoutServices(const LogoutServices &services);
    static LogoutServices processLogoutServices();

    // --- Paging and search (store_paging.cpp) -------------------------------------------
    // Server pages of 25 rows for the member, expiry and invoice lists; a member search reads
    // up to 500 hits once and reveals them 25 at a time. None of them fails to the caller: a
    // failed read leaves its reason in the list's ...ReadError.
    enum class MemberSort { az, za, newest, oldest };
    enum class ExpiryWindow { expired, in7, in10, in15, in30 };
    enum class ExpirySort { earliest, oldest };
    struct SearchResult
    {
        RowList members;
        RowList invoices;
    };
    // The member filter's arguments; "All"/"all" (the defaults) mean no condition. Build it
    // in a local variable before awaiting.
    struct MemberFilter
    {
        MemberFilter(); // every choice at its default
        QString statusFilter;
        QString genderFilter;
        QString batchFilter;
        QString planFilter;
        bool inactiveOnly;
    };
    static constexpr int kPageSize = 25;
    static constexpr int kSearchLimit = 500;
    static constexpr int kRevealDelayMs = 300;
    // Which member-list operation owns `membersLoading`: a page load, search or reveal takes
    // a new number when it sets the flag and clears the flag at its end only while it still
    // holds the latest number, so a late, dropped answer never ends a newer load's state.
    quint64 memberListRun = 0;

    QCoro::Task<> loadMemberPage(
        bool reset = false, MemberSort sort = MemberSort::az, MemberFilter filter = MemberFilter());
    QCoro::Task<> searchMembers(QString query, bool reset = false, MemberFilter filter = MemberFilter());
    void clearMemberSearch();
    // Ends any member search or page load under way and shows the first page of the given
    // selection in its place (store_followup.cpp).
    QCoro::Task<> reloadMemberPage(MemberSort sort, MemberFilter filter);
    QCoro::Task<> loadExpiryPage(bool reset, ExpirySort sort, ExpiryWindow window);
    QCoro::Task<> loadInvoicePage(bool reset = false, bool dueOnly = false);
    // A failure of the member read reaches the caller; the invoice half never fails.
    QCoro::Task<SearchResult> searchDashboard(QString text);
    // Up to `limit` invoices of the active gym by number, member name or member id; a failed
    // read reaches the caller.
    QCoro::Task<RowList> searchInvoices(int limit, QString text);
    // The hit orders of a member search: by id for a digit text, by name otherwise.
    static bool searchIdLess(const Row &a, const Row &b, const QString &text);
    static bool searchNameLess(const Row &a, const Row &b, const QString &lowerText);

    // --- Catalogue, batches, enquiries, uploads, adding members, reports ---------------
    // (store_catalog.cpp, store_uploads.cpp, store_add_member.cpp, store_reports.cpp)
    //
    // Plan catalogue: rows "Gym" {plans} and "extras" {sessions, plans} in `categories`.
    // The look-ups never fail and give their fallbacks (price 0, days 30; session plans 0).
    qint64 planPrice(const QString &plan) const;
    qint64 planDays(const QString &plan) const;
    QStringList planNames() const;
    RowList getGymPlans() const;
    QStringList getExtraSessions() const;
    RowList getPlansForSession(const QString &session) const;
    qint64 planPriceForSession(const QString &session, const QString &plan) const;
    qint64 planDaysForSession(const QString &session, const QString &plan) const;
    // Tax on (gym setting or the receipt's enableGst) and a rate above 0.
    bool isGstActive() const;
    QStringList batchNames() const;

    // Catalogue, batch and enquiry changes: the cache changes first so screens see it at
    // once; with a gym active the backend is written next. A backend failure is passed on,
    // and the cached change is undone first (unless a realtime delivery already replaced
    // it with the backend's rows), so the cache keeps matching the database.
    //
    // writeKey: made when the user confirmed the change (none: a new one); the change sent
    // again with it is stored once. A write whose answer never came fails with
    // WriteOutcomeUnknown, its change still shown: found not stored, it is undone then, and
    // found stored, what follows it (the log row) is done then. A deletion's look-up is
    // whether the row is still there.
    QCoro::Task<> addPlanToCategory(QString name, qint64 days, qint64 price, QString writeKey = {});
    QCoro::Task<> removePlanFromCategory(QString name, QString writeKey = {});
    QCoro::Task<> addExtraSession(QString name, QString writeKey = {});
    QCoro::Task<> removeExtraSession(QString name, QString writeKey = {});
    QCoro::Task<> addPlanToSession(
        QString session, QString name, qint64 days, qint64 price, QString writeKey = {});
    QCoro::Task<> removePlanFromSession(QString session, QString name, QString writeKey = {});
    // Batches are keyed by gym and name: saving under a name adds or replaces that batch.
    // seen: the batch as the editor showed it; then only a time changed since is written,
    // and one another desk changed meanwhile to something else fails the save
    // (EditConflict) instead of being written over.
    QCoro::Task<> addOrUpdateBatch(QString from, QString name, QString to,
        std::optional<Row> seen = std::nullopt, QString writeKey = {});
    QCoro::Task<> removeBatch(QString name);
    QCoro::Task<> addEnquiry(QString address, QString comments, QString gender, QString name, QString phone,
        QString writeKey = {});
    QCoro::Task<> deleteEnquiry(QString id);
    // The active gym's name, trimmed; "GYM" when it has none or the read fails.
    QCoro::Task<QString> getGymName();

    // Adding a member with the admission invoice. Build it in a local variable before
    // awaiting (see LocaleChoice).
    struct NewMember
    {
        QString id;
        QString name;
        QString address;
        QString gender;
        QString countryCode;
        QString phone;
        QString plan;
        bool vip = false;
        std::optional<QString> birthdate; // "yyyy-MM-dd"
        QDateTime startDate;
        std::optional<QString> avatarUrl;
        std::optional<QString> batch;
        qint64 discount = 0;
        QString discountType = QStringLiteral("amount");
        bool includeEnrollment = false;
        bool applyGst = false;
        qint64 paid = 0;
        QString paymentMode = QStringLiteral("Cash");
        // The write's key (WriteKeys): the same for a repeat of this admission; none: a new one.
        QString writeKey;
    };
    // Writes the member row and, for a member who is not VIP, the admission invoice and the
    // log row "New_Member_Added". A failed write is passed on; what did not reach the
    // database is taken out of the cache again (a member stored without its invoice stays).
    // Both rows carry the write key: repeated with the same key, a row stored already is
    // not written again (the member stored without his invoice gets it), and a write whose
    // answer never came fails with WriteOutcomeUnknown (stored: its invoice, for a VIP his
    // member row).
    QCoro::Task<> addMemberWithFinancials(NewMember input);
    QCoro::Task<QString> generateNewMemberIdOnline();
    QCoro::Task<QString> generateNewMemberIdForGym(QString gymId);
    QString nextMemberId() const;
    bool isMemberIdTaken(const QString &id) const;
    QCoro::Task<bool> memberIdExistsOnline(QString id);
    QCoro::Task<bool> memberIdExistsOnlineForGym(QString gymId, QString id);
    QCoro::Task<bool> phoneExistsOnline(QString phone);
    bool isPhoneTaken(const QString &phone) const;
    // Puts a new photo link into the cached member row and stores that row (not awaited;
    // a failure is logged).
    void updateMemberAvatarLocal(const QString &memberId, const QString &url);

    // Report data, computed from the cached collections; rows are the cached rows.
    // status: "total", "active" or "expired".
    RowList membersForReport(const std::optional<QString> &batch, const QString &status) const;
    // status: "total", "collected" or "due".
    RowList paymentsForReport(const std::optional<QString> &batch, const QString &status) const;
    // The same lists from given rows, with no store: what a worker thread makes from a
    // snapshot of the cached rows. Members active or expired as of `now`; each invoice with its
    // date as the newest-first order read it (safeDate of `time`, else `date`, else `createdAt`).
    static RowList membersForReport(const RowList &members, const QDateTime &now,
        const std::optional<QString> &batch, const QString &status);
    struct DatedRow
    {
        Row row;
        std::optional<QDateTime> date;
    };
    static QList<DatedRow> paymentsForReport(const RowList &members, const RowList &payments,
        const std::optional<QString> &batch, const QString &status);
    RowList allPaymentsSorted() const;
    RowList allEnquiries() const;
    bool isMemberBlocked(const QString &memberId) const;
    // The cached member row with this `id` (the first row of it), found by key; null when there
    // is none. Good until `members` next changes. For the UI thread: the index behind it
    // follows every change of `members` the store makes or announces, and is made again (on
    // a worker once the list was replaced, else on the first look-up) when it cannot follow.
    const Row *cachedMember(const QString &id) const;
    // Where that member stands in `members`; -1 when nowhere.
    qsizetype memberPosition(const QString &id) const;
    // The same for the cached invoices (`payments`): by `id`, and by number (`invoiceNo` as
    // resolveInvoiceNo reads it; the first invoice of that number).
    const Row *cachedInvoice(const QString &id) const;
    qsizetype invoicePosition(const QString &id) const;
    const Row *cachedInvoiceByNumber(const QString &number) const;
    // Where the first row with this id stands in one of the store's lists: through the index
    // for `members` and `payments`, else by reading the list; -1 when nowhere.
    qsizetype positionIn(const RowList &list, const QString &id) const;
    // Puts `row` in place of the row at `at` of one of the store's lists, as the live feed does:
    // the indexes and the dues follow that one row, and the list is not copied away from them
    // (on a large gym a copy of the invoices costs more than the rest of a payment). The caller
    // announces the change (notify).
    void replaceListRow(RowList &list, qsizetype at, const Row &row);
    // The same for a row put at the end of the list, and for the row at `at` taken out.
    void appendListRow(RowList &list, const Row &row);
    void removeListRow(RowList &list, qsizetype at);

    // --- Member and invoice changes (store_member_changes.cpp, store_invoice_changes.cpp)
    // Each change updates the cache first and the backend next. A write that fails is
    // reported to the caller (an exception, or false from deleteMember), and the cache is
    // put back to what the backend holds. A change stored whose activity-log row could not
    // be written fails with a message that starts "Saved, but".

    // A renewal, given by name. Build it in a local variable before awaiting.
    struct RenewRequest
    {
        QString id;
        QString plan;
        QDateTime startDate;
        qint64 discount = 0; // a percentage for "percent", else an amount
        QString discountType;
        bool includeEnrollment = false;
        bool applyGst = false;
        qint64 paid = 0;
        QString paymentMode;
        // The member as the desk saw him when it decided to renew (none: as cached): the
        // renewal is stored only while his plan and dates are still those.
        std::optional<Row> seen;
        // The write's key (WriteKeys): the same for a repeat of this renewal; none: a new one.
        QString writeKey;
    };
    // Stores the member's new period and the renewal invoice in one backend transaction.
    // Fails with "Member not found" (not cached and not in the gym) and for a VIP member;
    // with EditConflict when another desk renewed him (or changed his period) since the
    // desk saw him, naming what it did ("Another desk renewed Asha at 19:07 until
    // 25 Dec 2027"), nothing stored; with WriteOutcomeUnknown when the answer never came.
    // A renewal repeated with its key is stored once.
    QCoro::Task<> renewMember(RenewRequest request);
    // Fails with "Member not found" and when the backend refuses; the cache is undone.
    // writeKey: made when the user confirmed (none: a new one); the change sent again with it
    // is stored once. One whose answer never came fails with WriteOutcomeUnknown, still shown:
    // found not stored it is undone, found stored its log row is written then.
    QCoro::Task<> setMemberBlocked(QString memberId, bool blocked, QString writeKey = {});
    QCoro::Task<> setMemberMarkedOut(QString memberId, bool markedOut, QString writeKey = {});
    // The member's invoices, attendance, notifications and row, then the photo. True when
    // the member is gone; false on any failure (what was deleted before it stays deleted
    // and leaves the cache too).
    // A step whose answer never came fails with WriteOutcomeUnknown: the member is deleted when
    // his row is gone, and what follows the deletion is done once that is found.
    QCoro::Task<bool> deleteMember(QString memberId);
    // Shows the plan in the cache at once and stores it whole after the member's earlier
    // plan writes have ended, so an edit made while another is being written is neither lost
    // nor overtaken. A failed write puts the cache back to the plan last stored and fails
    // with it every edit made on top of it that is still waiting.
    // writeKey: made when the user made the edit (none: a new one); the edit sent again with
    // it is stored once. A write whose answer never came fails with WriteOutcomeUnknown and
    // stays shown meanwhile: its look-up puts the plan as stored into the cache (without the
    // edit when it was not stored), and edits made on top of it are not failed with it.
    QCoro::Task<> setMemberPlan(QString memberId, QVariantList plan, QString writeKey = {});
    QVariantList getMemberPlan(const QString &memberId) const;
    // One edit of a member's workout plan: `change` gets the cached plan (with the edits
    // still being written) and changes it (false: the entry it should change is not there
    // any more), then stored as setMemberPlan does, but over the member as this desk saw him: when
    // another desk changed him meanwhile, `change` is made again on the plan as stored
    // (writeOverSeen). Refused in member mode.
    QCoro::Task<> changeMemberPlan(
        QString memberId, std::function<bool(QVariantList &)> change, QString writeKey = {});
    // The signed-in member's own password: the old one is checked with the auth service
    // ("Old password is incorrect"), then the new one is set there. Nothing is stored in
    // rows.
    QCoro::Task<> memberChangePassword(QString newPassword, QString oldPassword);

    // --- Dues (member_dues.cpp) -----------------------------------------------------------
    // The cached invoices by member and what each member owes over them (Dues::ofInvoices),
    // followed from every change of `payments`: what every list, card and profile shows as a
    // member's due. duesChanged() names the members whose due moved.
    MemberLedger &ledger() const { return *m_ledger; }
    qint64 memberDue(const QString &memberId) const;

    // ==== Whether the signed-in account still belongs to the gym (store_standing.cpp) =======
    // The owner may remove a staff member or a member, or block a member, while that person
    // is signed in. The backend then answers his reads with nothing and refuses his writes;
    // nothing fails outright. When the store sees a sign of it (a read that finds nothing
    // where rows were, a refused write, a member session whose row is gone or blocked), it
    // asks the backend, and once the account no longer belongs to the gym it says so, once,
    // on accountLost() with the words to show. clearAll() forgets it.
    enum class Standing { Belongs, Removed, Blocked };
    Standing standing = Standing::Belongs;
    QString standingGym; // the gym the loss was found in
    // A loss was found in the active gym.
    bool accountLostHere() const { return standing != Standing::Belongs && standingGym == activeGymId; }
    // Reads where the signed-in account stands in the active gym: a member session by its own
    // member row (gone: Removed; blocked: Blocked), staff and owners by the gym's row, which
    // the backend shows only to whom belongs to the gym. Belongs without a session or gym.
    // A failed read reaches the caller.
    QCoro::Task<Standing> readStanding();
    // Reads the standing (one read at a time; a sign while one runs is answered by it) and
    // reports a loss. Never fails: a read that fails changes nothing.
    void checkStanding();
    // Takes a loss the store found itself; the first one of the active gym is announced.
    void reportStanding(Standing found);
    // The words of a loss for its account ("" for Belongs).
    QString standingText(Standing found) const;
    // Listens for the backend's word that the signed-in account's access to the active gym
    // ended (its rows of `access_ends`, which only that account reads): each word, and each
    // (re)join that finds one, reads the standing, so a removed or blocked account learns of
    // it within moments, whatever screen it is on. Started by the gym load and the member
    // session; stopped with the other listeners.
    std::unique_ptr<Supabase::RowStream> accessSubscription;
    void startAccessListener();
    // A read that found nothing: when the account lost the gym meanwhile that is why, and the
    // loss is reported (the read is then no "nothing found"). True for such a loss. A standing
    // read that fails answers false.
    QCoro::Task<bool> emptyBecauseAccessEnded();
    // ==== End of standing ===================================================================

    // ==== Member portal (store_member_portal.cpp) ==========================================
    // What the signed-in member owes over his cached invoices: each invoice's due by the
    // rule of every other screen, with the invoice's extra price billed too (Dues::ofInvoice
    // with extras); an overpaid invoice owes nothing and lowers nothing else.
    struct MemberDues
    {
        qint64 total = 0; // the invoices' totals
        qint64 paid = 0; // what was paid on them
        qint64 dues = 0; // the sum of their dues, limited to 0..999999999
    };
    MemberDues memberDues(const QString &memberId) const;
    // The member's own workout week, kept on this computer only (the boxes
    // "custom_workout_days" and "custom_workout_exercises", untyped, keyed by day key; the
    // logout deletes them). Reads give the day's stored map (none when the day was never
    // edited) and the day's stored exercises; a box that cannot be opened throws its
    // StorageError, as does a write that is not stored.
    std::optional<QVariantMap> customWorkoutDay(const QString &dayKey) const;
    void saveCustomWorkoutDay(const QString &dayKey, const QVariantMap &day);
    QVariantList customWorkoutExercises(const QString &dayKey) const;
    void saveCustomWorkoutExercises(const QString &dayKey, const QVariantList &exercises);
    // ==== End of member portal ==============================================================

    // An extra-session invoice, given by name. Build it in a local variable before awaiting.
    struct ExtraInvoiceRequest
    {
        QString memberId;
        QString extraSession;
        QString plan;
        QDateTime startDate;
        qint64 discount = 0;
        QString discountType;
        bool gstEnabled = false;
        double gstRate = 0;
        double gstAmount = 0; // the tax the caller worked out
        qint64 paid = 0;
        QString paymentMode;
        // The ids of the member's extras invoices of this session the desk saw when it
        // decided (none: those cached): one another desk added meanwhile refuses this one.
        std::optional<QStringList> seenExtraIds;
        // The write's key (WriteKeys): the same for a repeat of this invoice; none: a new one.
        QString writeKey;
    };
    // The new invoice row; fails with "Member not found", with EditConflict when another
    // desk added an extras invoice of the same session for the member meanwhile (nothing
    // stored), and with WriteOutcomeUnknown when the answer never came. Repeated with its
    // key, it is stored once.
    QCoro::Task<Row> addExtraInvoice(ExtraInvoiceRequest request);
    // The ids of the member's cached extras invoices of that session (none: of every one).
    QStringList extraInvoiceIds(const QString &memberId, const QString &session = {}) const;
    // Books a payment on the invoice's `id` (its number only when it has no id). The updated
    // row, or the given one when the invoice is not cached. A payment adds to the invoice as
    // stored: when another desk paid or changed it meanwhile, both payments count while they
    // fit. One that is more than is still due is refused with EditConflict (nothing is
    // stored; the cache takes the stored invoice), its message naming what another desk
    // collected meanwhile and what is still due. writeKey: made when the user confirmed the
    // payment (none: a new one); the payment's history entry carries it, and a payment
    // repeated with it is stored once (the invoice as stored comes back). A payment whose
    // answer never came fails with WriteOutcomeUnknown.
    QCoro::Task<Row> recordPayment(Row invoice, qint64 amount, QString mode, QString writeKey = {});
    // key: an invoice id, else an invoice number. None when no cached invoice matches.
    // seen: the invoice as the desk saw it when it took the payment (empty: as cached).
    QCoro::Task<std::optional<Row>> applyPaymentToInvoice(
        QVariant key, qint64 amount, QString mode, QDateTime time, Row seen = {}, QString writeKey = {});
    // Re-prices the cached invoice for another plan and moves a gym invoice's member with
    // it. Does not store the invoice: the edit screen does.
    QCoro::Task<> updateInvoiceWithNewPlan(Row invoice, QString plan);
    // Deletes an invoice. Only the member's latest gym invoice puts the member back on the
    // previous gym invoice's plan and dates; that one cannot be the member's only one. The
    // deletion and the member's rollback are one backend transaction, over the invoice as the
    // desk saw it (`invoice`): a payment another desk took on it meanwhile refuses the
    // deletion with EditConflict, saying what was collected; so does a gym invoice of the
    // member the desk did not know of. WriteOutcomeUnknown when the answer never came; a
    // deletion repeated with its key is done once.
    QCoro::Task<> deleteInvoiceWithRollback(Row invoice, QString writeKey = {});
    // The name a list shows for an invoice (a map) or a member id: the member's name as
    // cached now, so a rename here or at another desk shows at once; the name the invoice
    // was written with (`memberName`, else `name`) only when the member is not cached or has
    // no name; "Member" without either.
    QString resolveMemberName(const QVariant &value) const;
    // The same rule for an invoice row, its member found through `memberOf` (null: none).
    static QString resolveMemberName(
        const Row &invoice, const std::function<const Row *(const QString &id)> &memberOf);
    // The name an invoice was written with (`memberName`, else `name`), else its member's as
    // cached, else "Member": what documents of the invoice carry, as its receipt does.
    static QString invoiceMemberName(
        const Row &invoice, const std::function<const Row *(const QString &id)> &memberOf);
    // Writes an activity-log row for the active gym; never fails. The name and phone are
    // those of whom the row is about (the card's title and its identity line).
    QCoro::Task<> logAction(
        QString action, QString target, QString targetId, QString targetName = {}, QString targetPhone = {});
    // Updates some columns of the active gym's member row; fails when the backend refuses
    // or no such row was changed.
    QCoro::Task<> _updateMemberColumns(QString memberId, Row changes);

    // --- Writes whose answer never came (store_write_outcome.cpp) -------------------------
    // Whether the write with this key reached `table` ("payments", "members") of the active
    // gym; the rows it wrote are taken into the cache as stored. Failures reach the caller.
    // Asking gives a key not stored up: a write with it that arrives later is refused, so the
    // answer stays true, and the desk sends that write again only with a new key.
    QCoro::Task<bool> isWriteKeyStored(QString key, QString table);
    // The id of the row this account's key stored in `table` of the active gym; none when it
    // is not stored (and then given up, as above). Failures reach the caller.
    QCoro::Task<std::optional<QString>> settleWriteKey(QString key, QString table);
    // Finds out whether a write whose answer never came was stored: waits while the backend
    // does not answer, asks it (again after a failed try), and when the write was stored does
    // what the write would have done after it. Nothing blocks meanwhile.
    QCoro::Task<bool> settleWrite(WriteOutcomeUnknown unknown);
    // What each write sent and not answered yet is ("the payment of ₹100"), those whose
    // answer never came and are being looked up included: a logout says so first.
    QStringList unansweredWrites() const;
    // Counts a write as unanswered while the handle lives.
    using UnansweredWrite = std::shared_ptr<void>;
    UnansweredWrite noteUnanswered(const QString &what);
    // An invoice or member row as the backend has it (none: it is gone) into the cache.
    void takeStoredRow(const QString &table, const QString &id, const std::optional<Row> &stored);

    // --- Member hub (store_member_hub.cpp) ----------------------------------------------
    // The member list's first page under the given sort and filters: ends the search mode
    // and takes the list over from any page load or search still running (its late answer
    // is dropped), so the rows shown always match the choices made last.
    QCoro::Task<> showMemberPage(MemberSort sort, MemberFilter filter);
    // The active gym's member rows with these ids, in the backend's order, read in one
    // request (the ids are sent as encoded values). Empty without a gym or ids; a failure
    // reaches the caller.
    QCoro::Task<RowList> membersWithIds(QStringList ids);
    // The ids of the members behind today's "admission", "renewal" or "duePaid" figure, by
    // the rule of today's sets (TodaySets) over the gym's invoices dated or updated today
    // (today is the local calendar date); none for any other filter. A failure reaches the
    // caller.
    QCoro::Task<std::optional<QStringList>> todaysMemberIds(QString filter);
    // Whether the invoice puts its member in today's set named by the filter.
    static bool countsForToday(const Row &invoice, const QString &filter, const QDate &today);
    // The signed-in operator is a gym owner (not staff): who is offered the password reset.
    static bool operatorIsOwner();
    // Sets the member's sign-in account back to the default password; only the gym's
    // owner may. Returns the default password to show once. Fails with the backend's
    // refusal (another owner's gym shares the number, no account, not the owner).
    QCoro::Task<QString> resetMemberPassword(QString memberId);

    // --- Corrections (store_corrections.cpp) --------------------------------------------
    // A member's personal details, given by name; newId may equal oldId.
    struct MemberEdit
    {
        QString oldId;
        QString newId;
        QString name;
        QString phone;
        // The calling code (digits) the phone was typed under; stored with the phone whenever
        // the phone or its country changed. None: the row's code stays.
        std::optional<QString> countryCode;
        QString address;
        std::optional<QDate> birthdate; // none clears the stored birth date
        QString gender;
        // The member row as the editor showed it when the edit began (none: as cached).
        std::optional<Row> seen;
        // The edit's key (WriteKeys), made when the user saved: the same for a repeat of this
        // edit; none: a new one.
        QString writeKey;
    };
    // Stores the details this desk changed (those that differ from `seen`) and, when the id
    // changed, moves the member and every row keyed by him to the new id, all in one backend
    // transaction; the cache follows only what was stored. A detail another desk changed
    // meanwhile and this desk did not stays as that desk left it. One both desks changed to
    // different values is not written over: the save fails with EditConflict naming those
    // fields and their stored values, and stores nothing. Fails with "Member ID already
    // exists" when the new id is taken, and with the backend's message otherwise; nothing
    // is changed then. Returns the stored member row.
    // An edit whose answer never came fails with WriteOutcomeUnknown; found stored, the cache
    // then follows it as after an answered one.
    QCoro::Task<Row> saveMemberEdit(MemberEdit edit);
    // The cache after a stored member edit (`saved`: the member row as stored, maybe under a
    // new id); the member row as cached now.
    Row _takeMemberEdit(const QString &oldId, const QString &newId, const Row &saved, const QString &now);
    // The invoice editor's save: re-prices the cached invoice for `plan` from the values set
    // in `edited` (updateInvoiceWithNewPlan), stores it, and for a gym invoice sets the
    // member's plan and dates from his latest gym invoice. A failed write puts the cached
    // invoice and member back as stored and is passed on. Returns the stored invoice row.
    // The invoice's `modifications` get an entry for each thing the edit changed.
    // writeKey: made when the user saved (none: a new one); the edit repeated with it is
    // stored once; WriteOutcomeUnknown when the answer never came.
    QCoro::Task<Row> saveInvoiceEdit(Row edited, QString plan, QString writeKey = {});
    // What an edit changed from `before` to `after`, as entries of an invoice's
    // `modifications` ({desc, time}, time the given text): one per changed plan, session,
    // date, amount and tax setting, in the order the invoice page lists them.
    QVariantList _generateInvoiceModifications(
        const Row &before, const Row &after, const QString &time) const;
    // Sets the member's plan and dates from his latest gym invoice (by issue date) when they
    // differ, in the backend and the cache.
    QCoro::Task<> followLatestGymInvoice(QString memberId);

    // ==== Session operations (store_session.cpp) ==========================================
    // Sign-in, sign-up, recovery and the reads the post-login router makes. Screens call
    // these; no screen talks to the backend client. Failures reach the caller; refusalText
    // tells a refusal of the backend (its message) from a network failure (none).

    // The signed-in account as the screens see it.
    struct AccountUser
    {
        QString id;
        QString email;
        QString phone;
        QVariantMap userMetadata;
        QString createdAt; // as the auth service wrote it ("" when unknown)
    };
    std::optional<AccountUser> currentAccount() const;
    bool hasAccountSession() const;
    // The account signed in; fails with the auth service's refusal.
    QCoro::Task<AccountUser> signInWithPassword(QString email, QString password);
    // Opens the browser sign-in; the session arrives later as a sign-in event.
    QCoro::Task<> startGoogleSignIn(QString redirectTo);
    enum class SignUpOutcome { Confirm, SignedIn, Failed };
    QCoro::Task<SignUpOutcome> signUpWithPassword(QString email, QString password, QVariantMap metadata);
    QCoro::Task<> resendSignUpMail(QString email);
    QCoro::Task<> sendPasswordReset(QString email);
    QCoro::Task<> changeAccountPassword(QString password);
    // Auth events: `signedIn` for a sign-in or a token refresh (with the event's name),
    // `recovery` for a password-recovery link. A connection ends with its `context`.
    bool hasPastAuthEvent() const;
    QMetaObject::Connection onSignedIn(
        QObject *context, std::function<void(const QString &eventName)> signedIn);
    // Start-up installs the recovery route before the store exists: on a given client.
    static QMetaObject::Connection onPasswordRecovery(
        Supabase::SupabaseClient *client, QObject *context, std::function<void()> recovery);
    // The backend's own message when it refused the call; none for a network failure or
    // anything else.
    static std::optional<QString> refusalText(const std::exception &error);

    // Member sign-in with the account of his mobile number (the national digits + "@" + the
    // member mail domain): one entry per membership, blocked ones left out; the member row
    // with "gyms", plus "gymId", "memberId", "id", "phone" (the digits used) and "gymName".
    // Fails with the auth service's error, or with "Authentication failed", "Member record
    // not found for this phone number" or "Your account is blocked".
    // A refusal after the password was accepted signs the account out again.
    QCoro::Task<RowList> loginMember(QString password, QString phone);
    // The digits the member account and look-up use: non-digits dropped, and a leading "91"
    // of a 12-digit number too.
    static QString memberLookupDigits(const QString &phone);
    // The staff rows (with the gym's name) whose e-mail is the given one, ignoring letter
    // case and matching the text literally.
    QCoro::Task<RowList> staffByEmail(QString email);
    // The staff row of the gym whose e-mail is the given one; none when there is none.
    QCoro::Task<std::optional<Row>> staffOfGymByEmail(QString gymId, QString email);
    // The account's `users` row; none when it has none.
    QCoro::Task<std::optional<Row>> readAccountRow(QString uid);
    // The gyms the gyms table says the account owns, oldest first.
    QCoro::Task<QStringList> gymsOwnedBy(QString uid);
    // The id of the gym's member with this phone (as given or without "+91"); none.
    QCoro::Task<std::optional<QString>> memberIdForPhone(QString gymId, QString phone);
    // ==== End of session operations ========================================================

    // --- Money and dates ----------------------------------------------------------------
    QString formatCurrency(double amount) const;
    // The one reader of date values from rows: a date-time (UTC keeps its clock reading and
    // is taken as local), an ISO-8601 text, or "yyyy-MM-dd" (local midnight); else none.
    static std::optional<QDateTime> safeDate(const QVariant &value);

    qint64 totalMembersCount() const { return memberCounts.value(QStringLiteral("total"), 0); }
    qint64 activeMembersCount() const { return memberCounts.value(QStringLiteral("active"), 0); }
    qint64 expiredMembersCount() const { return memberCounts.value(QStringLiteral("expired"), 0); }
    qint64 blockedMembersCount() const { return memberCounts.value(QStringLiteral("blocked"), 0); }
    qint64 markedOutMembersCount() const { return memberCounts.value(QStringLiteral("markedOut"), 0); }

    // The regional choices from the local box "app_prefs" when it is open; never fails.
    void loadLocaleSettings();

    // --- Trainer portal (store_trainer.cpp) ----------------------------------------------
    // The member ids of today's set of one kind ("admission", "renewal", "duePaid"), read
    // from the backend (todaysMemberIds). Failures reach the caller; nothing without a gym.
    QCoro::Task<QStringList> todayInvoiceMemberIds(QString kind);
    // The active gym's member rows with these ids, read from the backend (not the cache).
    QCoro::Task<RowList> membersByIds(QStringList ids);

    // --- Member and invoice rows (store_rows.cpp) ---------------------------------------
    // The write guard every member, invoice and catalogue upsert goes through: refuses
    // without a gym, writes nothing in member mode, else upserts a copy of the row with
    // `id` and `gymId` set. The caller's row is not changed.
    QCoro::Task<> writeIfChanged(QString table, QString id, Row row);
    // A change of a stored member or invoice row worked out from the row as this desk saw
    // it (`seen`): `changesFor` gives the columns to write for a row as stored, and the write
    // goes through only while the row is still at the version it was worked out from (its
    // `rowVersion`, counted by the database). When another desk changed the row meanwhile,
    // the row is read again and the change worked out on it again, up to kWriteAttempts
    // times. The write guard's rules apply (no gym: refused; member mode: nothing is
    // written and `seen` comes back). Returns the row as stored; fails when the row is gone
    // or the rules refuse the change.
    static constexpr int kWriteAttempts = 5;
    // How a change over a version reaches the backend when it is more than an update of the
    // row (a database function that stores its log row with it): the answer says whether it
    // was applied (the row as stored), or repeated (the row its key wrote), or else gives the
    // row as it stands now (none: gone or hidden), to work the change out on it again.
    struct OverSeenAnswer
    {
        bool applied = false;
        bool repeated = false;
        std::optional<Row> row;
        // The answer of a database function that writes over a seen version: { applied,
        // repeated, invoice }.
        static OverSeenAnswer fromInvoiceAnswer(const QVariant &data);
    };
    using OverSeenSender = std::function<QCoro::Task<OverSeenAnswer>(Row changes, qint64 version)>;
    QCoro::Task<Row> writeOverSeen(QString table, QString id, Row seen,
        std::function<Row(const Row &stored)> changesFor, OverSeenSender send = {});
    // The write guard's checks alone: the row to send, or none in member mode.
    std::optional<Row> guardedRow(const QString &table, const QString &id, Row row) const;
    QCoro::Task<bool> _save();
    // The next number after what this desk has seen: a new invoice's number when no gym is
    // active (see newInvoiceNumber); a stored invoice has the number the database issued.
    qint64 nextUniqueInvoiceNo();
    // Stores a new invoice (the write guard's rules, but an insert, never a merge). The
    // database issues its number: the one after the highest ever issued in the gym, so no
    // number is issued twice, whichever desk issues it and after any deletion; the number
    // the invoice came with is not sent. When another writer took the id (same
    // millisecond), the invoice takes the next id and is written again. Returns the row as
    // written, with the stored number; the cached copy in `payments` gets the stored number
    // and id once it is stored (a failed write leaves the copy as it was made).
    // writeKey: the write's key, sent with the row; when the backend holds that key already
    // the invoice was stored before (its answer was lost) and the stored one comes back.
    // send: how the row goes to the backend (a function that stores more with it), giving
    // the invoice as stored when it says; none: an insert into `payments`.
    using InvoiceSender = std::function<QCoro::Task<std::optional<Row>>(Row sent)>;
    QCoro::Task<Row> insertInvoiceWithUniqueNo(Row invoice, QString writeKey = {}, InvoiceSender send = {});
    // The number a new invoice is made with. With a gym the database issues it as it stores
    // the invoice, and this desk cannot know it before: the invoice has none until then
    // (`invoiceNo` null, shown as pending), so it never shows a number another invoice holds
    // or held. Without a gym nothing will number it, and the desk's own count does.
    QVariant newInvoiceNumber();
    // A new invoice made on this desk, cached before the backend stored it: it is followed
    // until the desk sees it stored (the answer, the look-up after a lost answer, or the feed
    // bring the stored row), so that its leaving the cache before that reads as "not stored",
    // never as a deletion at another desk.
    void noteNewInvoice(const Row &invoice);
    // Whether `invoice` (a cached row, or a page's copy of one) shows the number it is stored
    // under: false while the database has not issued it, when nothing printed, saved or
    // shared may be made of it. The store's copy (found by id) is read when it has one.
    bool invoiceNumberKnown(const QVariantMap &invoice) const;
    // Whether the invoice with this id is a new invoice of this desk that left the cache
    // without ever being seen stored: refused, or found not stored after its answer was lost.
    bool invoiceNeverStored(const QString &id) const;
    // What an invoice whose number the database has not issued yet shows in its number's place.
    static inline const QString kPendingInvoiceNo = QStringLiteral("pending");
    // Whether the invoice waits for its number: it names `invoiceNo` and it is null (a stored
    // invoice always has one; a row without the column at all is only a row read without it).
    static bool invoiceNoPending(const Row &invoice);
    static bool invoiceNoPending(const QVariantMap &invoice);
    static QString resolveInvoiceNo(const QVariant &value);
    // The same for an invoice row or map, read without converting it; kPendingInvoiceNo while
    // the number is pending.
    static QString resolveInvoiceNo(const Row &invoice);
    static QString resolveInvoiceNo(const QVariantMap &invoice);
    // The invoice's part in the figures a desk shows before the stored ones come: the local
    // statistics (`invoiceStats`: invoices, due, today's collection and counts), today's
    // revenue (`dashboardStats`) and, as it is added, today's set it puts its member in
    // (`todayCounters`, `todayCounterMemberIds`). Taken out (`add` false), the member stays in
    // today's sets until the stored ones are read.
    void _updateInvoiceStatsLocally(const Row &invoice, bool add);
    // Puts the invoice's member in today's set the invoice puts him in (TodaySets), once.
    void _joinTodaySet(const Row &invoice, const QDate &today);
    static bool _isSameDay(const QDateTime &a, const QDateTime &b);
    void syncPagedMember(const QString &memberId, const Row &changes);
    void syncPagedInvoice(const QString &invoiceId, const Row &changes);
    void removePagedInvoice(const QString &invoiceId);

    // --- Plans and batches edited in place (store_plans.cpp, store_batches.cpp) ---------
    // Replaces the plan called oldName by {name, days, price} in its place (appended when
    // there is none); fails with the duplicate message when another plan of the same list
    // already has the new name. Written like the other catalogue changes (undone on failure).
    QCoro::Task<> replaceGymPlan(
        QString oldName, QString name, qint64 days, qint64 price, QString writeKey = {});
    QCoro::Task<> replaceSessionPlan(
        QString session, QString oldName, QString name, qint64 days, qint64 price, QString writeKey = {});
    // One change of a catalogue row ("Gym" or "extras", by id in any letter case; a new row
    // when the gym has none): `edit` gets the row to change and the row as this desk saw it
    // (the same at first) and gives the changed row, or throws to refuse. The cache changes
    // at once; with a gym active only the row's lists are written, over the version this
    // desk saw, and when another desk changed the row meanwhile `edit` is made again on the
    // row as stored. A failed or refused write puts the cache back and reaches the caller.
    // Keep the edit in a local variable before awaiting (GCC 12 destroys a lambda made
    // inside a co_await expression twice).
    using CatalogueEdit = std::function<Row(const Row &base, const Row &seen)>;
    // writeKey: as for the catalogue changes above.
    QCoro::Task<> editCatalogueRow(QString which, CatalogueEdit edit, QString writeKey = {});
    // A batch saved under a new name: the new row first, then the old one removed; both
    // awaited, so a failed second write leaves both batches and reaches the caller.
    // seen: as for addOrUpdateBatch; the new row takes the times as stored where this desk
    // did not change them.
    // writeKey: the new row's (the removal is looked up by whether the old row is gone).
    QCoro::Task<> renameBatch(QString oldName, QString from, QString name, QString to,
        std::optional<Row> seen = std::nullopt, QString writeKey = {});

    // --- Dashboard, revenue and activity log (store_dashboard.cpp) ----------------------
    // The reads of the owner's dashboard pages beyond the cached working set. Failures reach
    // the caller.
    // The active gym's revenue statistics: its `stats` row "counts", written only by the
    // backend; none when the gym has no such row (or no gym is active).
    QCoro::Task<std::optional<Row>> readRevenueStats();
    // Asks the backend to recalculate the active gym's revenue statistics.
    QCoro::Task<> recalculateRevenue();
    // One page of a gym's activity log (`logs`), newest `createdAt` first: `count` rows from
    // `offset`.
    QCoro::Task<RowList> readLogPage(QString gymId, int offset, int count);

    // ==== Access hardware (store_access.cpp) ==============================================
    // The gym's NFC gateways (`quembra_devices`), the commands sent to them
    // (`device_commands`) and the card holders they admit (`gym_members`). The access screens
    // keep the rows they show themselves; these operations read and write the backend and
    // pass every failure on.

    // The realtime connection of a backend client, shared by every stream of the process.
    static Supabase::RealtimeClient *realtimeOf(Supabase::SupabaseClient *client);

    // A gateway is online when its `last_seen` lies less than 8 whole minutes (cut toward
    // zero) before `now`; a time ahead of `now` counts as online, a missing one as offline.
    // A text with "Z" or an offset is an instant, one without is local time. None when
    // `last_seen` is a text that is no ISO-8601 date-time.
    static std::optional<bool> isGatewayOnline(const QVariant &lastSeen, const QDateTime &now);

    // The gym's gateway rows, live: onRows gets the complete current set on every change
    // (the first time the set at subscription); onError a failure of the stream, which
    // keeps trying. Dropping the listener ends it.
    LiveListener listenToGateways(QString gymId, std::function<void(const RowList &rows)> onRows,
        std::function<void(const QString &error)> onError);
    // Each fails when the backend refuses or no gateway row was changed, and with
    // WriteOutcomeUnknown when its answer never came: looked up by its write key (made when
    // the user confirmed; none: a new one), a removal by whether the gateway is still there.
    QCoro::Task<> approveGateway(QString deviceId, QString writeKey = {});
    // seen: the name the rename dialog was opened with (null: none stored); then the name is
    // changed only while it still holds that, and one another desk gave it meanwhile fails
    // the rename (EditConflict) instead of being written over.
    QCoro::Task<> renameGateway(
        QString deviceId, QString name, std::optional<QVariant> seen = std::nullopt, QString writeKey = {});
    QCoro::Task<> removeGateway(QString deviceId);

    // The gateway the gym's commands go to: the first approved gateway (in `device_id` order,
    // as the gateway list shows them) that is online by isGatewayOnline now; when none is
    // online the first approved one, with `online` false. None without an approved gateway.
    struct GatewayChoice
    {
        QString deviceId;
        bool online = false;
    };
    QCoro::Task<std::optional<GatewayChoice>> chooseGateway(QString gymId);
    // One card scan on a gateway of the gym: a "SCAN_NFC" command, then up to `wait` for its
    // answer on the command row's live stream (an answer written before the stream opened
    // is seen in its first snapshot). The card number as the gateway wrote it; none for an
    // empty number, "failed", "expired" or no answer (the command is then marked "expired").
    static constexpr std::chrono::milliseconds kGatewayScanWait { 18000 };
    QCoro::Task<std::optional<QString>> scanCardOnGateway(
        QString gymId, QString deviceId, std::chrono::milliseconds wait = kGatewayScanWait);
    // The wait of a scan for the command already sent: its answer as scanCardOnGateway gives
    // it; without one within `wait` the command is marked "expired".
    QCoro::Task<std::optional<QString>> awaitScanAnswer(
        QString commandId, std::chrono::milliseconds wait = kGatewayScanWait);
    // How long a command is live: the backend lets no gateway read or answer one that is
    // older (by the database's clock), and marks it "expired".
    static constexpr std::chrono::milliseconds kCommandLifetime { 20000 };
    // Opens the gate: a "REMOTE_OPEN" command for the active gym, then up to `wait` for the
    // gateway's answer on the command row's live stream. Without one the command is marked
    // "expired" (unless an answer came first, which then counts), so no gateway acts on it
    // afterwards. Fails when the command cannot be stored or given up.
    enum class GateOutcome {
        Opened, // the gateway answered "completed"
        Failed, // the gateway answered "failed"
        NoAnswer // no answer in time: the command is void
    };
    QCoro::Task<GateOutcome> sendRemoteOpen(
        QString deviceId, std::chrono::milliseconds wait = kCommandLifetime);

    // All the gym's card holders, ordered by name (read in pages of the backend's size).
    QCoro::Task<RowList> loadCardHolders(QString gymId);
    // Sets the card number of one card holder; fails when no row of that gym and member
    // was changed, and with WriteOutcomeUnknown when the answer never came (looked up by
    // the write key, made when the user confirmed; none: a new one).
    QCoro::Task<> assignCard(QString gymId, QString memberId, QString uid, QString writeKey = {});

    // The wipe request's address: "http://" + an IPv4 literal or a bracketed IPv6 literal,
    // with an optional port, + "/setGymId". None for anything else ("Unknown IP" included).
    static std::optional<QUrl> gatewayWipeUrl(const QVariant &ipAddress);
    // Asks the gateway on the local network to forget its gym (the gateway password of the
    // settings in the form, never logged). Gives up after 3 seconds; never fails: a failure is only logged.
    QCoro::Task<> sendGatewayWipe(QVariant ipAddress);
    static constexpr std::chrono::milliseconds kGatewayWipeTimeout { 3000 };
    // ==== End of access hardware ==========================================================

Q_SIGNALS:
    // Something in the store changed (after the area's own signal).
    void changed();
    void membersChanged(const RowChanges &rows);
    void paymentsChanged(const RowChanges &rows);
    void catalogueChanged(const RowChanges &rows);
    void enquiriesChanged(const RowChanges &rows);
    void settingsChanged();
    void statisticsChanged();
    void sessionChanged();
    // The signed-in account no longer belongs to the gym (see Standing): the message says
    // why, in the user's words.
    void accountLost(const QString &message);

protected:
    // Whether the client holds an auth session.
    virtual bool hasAuthSession() const;

private:
    // Ids of new invoices of this desk not seen stored yet (see noteNewInvoice).
    QSet<QString> m_newInvoices;
    // Lets go of the new invoices the cache now holds as stored (with their number).
    void _followNewInvoices();
    // The cached copies of this desk's new invoices still waiting for their number (their
    // answer, or the look-up after a lost one, has not come): a whole set of the gym's invoices
    // read from the backend does not hold them yet, and whoever takes such a set keeps these.
    RowList _unansweredNewInvoices() const;
    // The same for the new members of this desk's admissions among them: the cached member row
    // (not read back from the backend yet) of each admission invoice still waiting.
    RowList _unansweredNewMembers() const;
    void _setupAuthListener();
    // loginMember's memberships of the signed-in account `userId` with the number's digits.
    QCoro::Task<RowList> _memberEntries(QString userId, QString digits);
    // The signed-in member account's own row in the gym: the row with `key` when given (under
    // whatever id it has now), else the row under `memberId`; none when there is no such row
    // or the backend does not tie it to the account.
    QCoro::Task<std::optional<Row>> _readOwnMember(QString gymId, QString memberId, QString key);
    // The session's member now has the id `to` (was `from`): former ids map to it.
    void _takeMemberMove(const QString &from, const QString &to);
    // Whether the saved member session names this member of the gym and was saved by the
    // signed-in account (or by an earlier version that did not note the account).
    bool _savedSessionNames(const QString &gymId, const QString &memberId) const;
    // The saved session that named the member as `startedAs` takes his row's id, number and
    // key.
    void _keepSavedMemberSession(const QString &gymId, const QString &startedAs, const Row &row);
    QCoro::Task<> _followDashboardStats();
    // followDashboardStats(), reading the row "counts" too only when `readCounts` (the feed
    // delivers that row itself) or when a read of it asked for it meanwhile.
    void _followFigures(bool readCounts);
    // setMemberPlan's write; with `change`, the plan is stored as `change` makes it of the
    // plan as stored (changeMemberPlan).
    QCoro::Task<> _writeMemberPlan(
        QString memberId, QVariantList plan, std::function<bool(QVariantList &)> change, QString writeKey);
    // Whether the plan write with that key was stored; the plan as stored into the cache.
    static QCoro::Task<bool> _planWriteLookUp(QPointer<AppStore> store, QString memberId, QString key);
    // The plans shown with edits of this desk still being written, by member (store_workout.cpp).
    QHash<QString, QVariant> _plansBeingWritten() const;
    // The feed brought the member's row while edits of his plan are still being written: its
    // plan is the one stored now, which those edits build on; the cache keeps showing `shown`.
    void _takeDeliveredPlan(const QString &memberId, const QVariant &shown);

    // How the loaded pages were read, so they follow the feed (page_rules.h): set by each
    // first page of a list.
    enum class PagedList { members, memberSearch, expiry, invoices };
    void _setPageRule(PagedList list, const PageRules::Rule &rule);
    struct PageRulesHeld;
    std::shared_ptr<PageRulesHeld> m_pageRules;

    bool m_disposed = false;
    // Where each member and invoice stands by key (store_index.cpp): followed through every
    // change the store makes or announces, made again on a worker when a list was replaced.
    std::unique_ptr<RowIndex> m_memberIndex;
    std::unique_ptr<RowIndex> m_invoiceIndex;
    bool m_memberIndexComing = false; // being made on a worker
    bool m_invoiceIndexComing = false;
    RowIndex *_indexOf(const RowList &list) const;
    void _followIndex(StoreArea area, const RowChanges &rows);
    void _indexAhead(RowList AppStore::*list, RowIndex *index, bool AppStore::*coming);
    // Around the store's own write of a list it follows change by change (the live feed): the
    // copies of the list kept only to tell changes apart let go of it, so the write does not
    // copy the whole list, and take the written list again after it.
    void _beforeListWrite(const RowList &list) const;
    void _afterListWrite(const RowList &list) const;
    MemberLedger *m_ledger = nullptr;
    // The plan writes of each member: their turns and the plan last stored.
    struct PlanWrites;
    QHash<QString, std::shared_ptr<PlanWrites>> m_planWrites;
    void _applyMemberDelta(const RowList &streamRows, const Supabase::RowDelta &delta);
    void _applyInvoiceDelta(const RowList &streamRows, const Supabase::RowDelta &delta);
    QCoro::Task<bool> _stillStored(QString table, QString id);
    bool m_standingRead = false; // a read of checkStanding() runs
    bool m_standingAgain = false; // a sign came while it ran: read once more after it
    QCoro::Task<> _checkStanding();
    bool m_statsFollowing = false; // a read of followDashboardStats() runs
    bool m_statsFollowAgain = false; // and another one is due after it
    quint64 m_figureChanges = 0; // moves as a figure write begins and as it ends
    int m_figureWrites = 0; // figure writes begun and not ended
    bool m_figuresReadAgain = false; // a read was set aside while one ran: read once they end
    QString m_countsStamp; // `updatedAt` of the last statistics row "counts" delivered
    quint64 m_countsDeliveries = 0; // rows "counts" the feed delivered
    bool m_countsReadWanted = false; // the next read of the figures reads the row "counts" too
    QMap<quint64, QString> m_unanswered; // writes without an answer yet, in the order sent
    quint64 m_unansweredSerial = 0;
};

// ==== Session operations (store_session.cpp): the process's preferences and the keys the
// sign-in, router, loading and logout pages share ==============================================
namespace session {

// The member session's preference keys (written by the member loading and the router,
// read by the splash, cleared by the logout).
inline const QString kMemberLoggedIn = QStringLiteral("memberLoggedIn");
inline const QString kGymId = QStringLiteral("gymId");
inline const QString kMemberId = QStringLiteral("memberId");
inline const QString kPhone = QStringLiteral("phone");
// The saved member's row key (what finds his row whatever id or number the gym gives it) and
// the account that saved the session.
inline const QString kMemberKey = QStringLiteral("memberKey");
inline const QString kMemberAccount = QStringLiteral("memberAccount");
// The role an e-mail or Google sign-in was started with.
inline const QString kIntendedOAuthRole = QStringLiteral("intended_oauth_role");
// The redirect link of the sign-up confirmation and recovery mails.
inline const QString kLoginCallback = QStringLiteral("com.karvello.gym://login-callback");

// The process's preferences: the one registered with the plug-in registry (tests register
// one in memory), else the settings file, registered on first use.
Preferences &preferences();
// Saves the member session in the preferences, in the order the splash relies on, with the
// account signed in on the process's store. The row key saved before stays only while the
// session still names the same member of the same gym for the same account; `memberKey`
// replaces it.
void saveMemberSession(
    const QString &gymId, const QString &memberId, const QString &phone, const QString &memberKey = {});
// AppStore::performGlobalLogout of the process's store: never fails; ends on the sign-in
// screen with nothing behind.
QCoro::Task<> performGlobalLogout();
// Waits `ms` on the event loop.
QCoro::Task<> pause(int ms);
// "Now" as rows store it: local ISO-8601 text without a zone.
QString nowText();

} // namespace session
// ==== End of session operations ===============================================================
