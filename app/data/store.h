#pragma once

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariantMap>

#include <limits>
#include <memory>
#include <optional>

class LocalStore;
namespace Supabase {
class SupabaseClient;
class RowStream;
}

using Row = QVariantMap;
using RowList = QList<QVariantMap>;

// The application's lifecycle as the store sees it; the frame maps the platform's states.
enum class AppLifecycleState { Resumed, Inactive, Hidden, Paused, Detached };

// The process-wide store of the active gym: the backend client, the loaded gym's cached
// collections, its settings and statistics, the paged lists, the member session and the
// regional choices. A change notifier: screens connect to changed() when they start and
// disconnect when they close; every operation that changes what screens show ends with
// refreshUI().
//
// Fields keep the names the rest of the application knows them by and are public: screens
// read them; only the store's operations write them.
class AppStore : public QObject
{
    Q_OBJECT
public:
    // A store on the given client (tests build fresh stores this way; "now" comes from
    // Clock, which tests pin). localStore: where the box "app_prefs" may already be open.
    explicit AppStore(Supabase::SupabaseClient *client, LocalStore *localStore = nullptr,
                      QObject *parent = nullptr);
    ~AppStore() override;

    // The one store of the process, created on first use on the services start-up
    // registered (setProcessServices). Never replaced.
    static AppStore &instance();
    static bool hasInstance();
    static void setProcessServices(Supabase::SupabaseClient *client, LocalStore *localStore);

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

    Row invoiceStats;
    bool invoiceStatsLoaded = false;
    Row expiryStats;
    bool trainerCanSeePersonalInfo = false;
    bool trainerCanCallMembers = false;
    RowList todayNotifications;
    bool notificationsLoading = false;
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

    bool gstEnabled = false;
    double gstRate = 18.0;
    Row receiptSettings = defaultReceiptSettings();
    bool receiptSettingsLoaded = false;

    // The seven realtime listeners; dropping one unsubscribes it.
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
    // Notifies the listeners; a listener's exception is caught and dropped.
    void refreshUI();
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
    void startCategoryListener();
    void startEnquiryListener();
    void startSettingsListener();
    void startBatchListener();
    void startInvoiceStatsListener();
    void startExpiryStatsListener();
    QCoro::Task<> stopAllListeners();
    QCoro::Task<> fetchRealtimeDashboardStats();
    QCoro::Task<> fetchTodayCounters();
    QCoro::Task<> fetchTodayNotifications();

    // --- Settings rows and regional choices (store_settings.cpp) ------------------------
    // The regional choices; an absent entry is left as it is. Build it in a local variable
    // before awaiting (designated initialisers inside co_await upset GCC 12).
    struct LocaleChoice
    {
        std::optional<QString> currency;
        std::optional<QString> tax;
        std::optional<QString> dialCode;
    };
    QCoro::Task<> updateLocaleSettings(LocaleChoice choice);
    QCoro::Task<> loadSettings();
    QCoro::Task<> saveSettings();
    QCoro::Task<> setEnrollmentFee(qint64 fee);
    QCoro::Task<> setTrainerPermissions(std::optional<bool> canSeePersonalInfo,
                                        std::optional<bool> canCallMembers);
    QCoro::Task<> loadReceiptSettings();
    QCoro::Task<> saveReceiptSettings(Row row);
    void resetReceiptSettingsCache();

    // --- Member session and global logout (store_member.cpp, store_logout.cpp) ----------

    // --- Paging and search (store_paging.cpp) -------------------------------------------
    // Server pages of 25 rows for the member, expiry and invoice lists; a member search reads
    // up to 500 hits once and reveals them 25 at a time. None of them fails to the caller.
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

    QCoro::Task<> loadMemberPage(bool reset = false, MemberSort sort = MemberSort::az,
                                 MemberFilter filter = MemberFilter());
    QCoro::Task<> searchMembers(QString query, bool reset = false, MemberFilter filter = MemberFilter());
    void clearMemberSearch();
    QCoro::Task<> loadExpiryPage(bool reset, ExpirySort sort, ExpiryWindow window);
    QCoro::Task<> loadInvoicePage(bool reset = false, bool dueOnly = false);
    // A failure of the member read reaches the caller; the invoice half never fails.
    QCoro::Task<SearchResult> searchDashboard(QString text);
    QCoro::Task<RowList> searchInvoices(int limit, QString text);
    // The hit orders of a member search: by id for a digit text, by name otherwise.
    static bool searchIdLess(const Row &a, const Row &b, const QString &text);
    static bool searchNameLess(const Row &a, const Row &b, const QString &lowerText);


    // --- Catalogue, batches, enquiries, uploads, adding members, reports ---------------
    // (store_catalog.cpp, store_uploads.cpp, store_add_member.cpp, store_reports.cpp)

    // --- Member and invoice changes (store_member_changes.cpp, store_invoice_changes.cpp)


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

    // --- Member and invoice rows (store_rows.cpp) ---------------------------------------
    // The write guard every member, invoice and catalogue upsert goes through: refuses
    // without a gym, writes nothing in member mode, else upserts a copy of the row with
    // `id` and `gymId` set. The caller's row is not changed.
    QCoro::Task<> writeIfChanged(QString table, QString id, Row row);
    QCoro::Task<bool> _save();
    qint64 nextUniqueInvoiceNo();
    // Stores a new invoice (through the write guard). The database keeps invoice numbers
    // unique per gym: when another writer took the number meanwhile, the invoice takes the
    // next free one and is written again. Returns the row as written; the cached copy in
    // `payments` (same `id`) gets the final number too.
    QCoro::Task<Row> insertInvoiceWithUniqueNo(Row invoice);
    static QString resolveInvoiceNo(const QVariant &value);
    void _updateInvoiceStatsLocally(const Row &invoice, bool add);
    static bool _isSameDay(const QDateTime &a, const QDateTime &b);
    void syncPagedMember(const QString &memberId, const Row &changes);
    void syncPagedInvoice(const QString &invoiceId, const Row &changes);
    void removePagedInvoice(const QString &invoiceId);

Q_SIGNALS:
    void changed();

protected:
    // Whether the client holds an auth session.
    virtual bool hasAuthSession() const;

private:
    void _setupAuthListener();

    bool m_disposed = false;
};
