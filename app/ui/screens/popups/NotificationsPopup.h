#pragma once

#include "data/store.h"
#include "ui/controls/Icons.h"

#include <QCoro/QCoroTask>
#include <QPixmap>
#include <QPointer>
#include <QWidget>

class QLabel;
class QStackedLayout;
class QVBoxLayout;

namespace ui {
class Avatar;
class LoadFailure;
class Spinner;
} // namespace ui

namespace popups {

// Starts the store's fetch of today's notifications, then opens the notifications pop-up over
// the window of `context` (a page of a dashboard); it follows the store while it is open.
// Completes when the pop-up has closed. `store`: default the process's store.
QCoro::Task<> showNotificationsPopup(QWidget *context, AppStore *store = nullptr);

// How a kind of notification looks.
struct NotificationKind
{
    QColor color;
    ui::Icon icon;
    QString text; // for a birthday: what follows the name
    bool prefixName = false;
};
NotificationKind notificationKind(const QString &upperKind);

// The time of a notification's `createdAt` in local time ("09:05 AM"); empty when there is
// none or it cannot be read.
QString notificationTime(const QVariant &createdAt);

// One notification: a round badge with the member's photo or the kind's icon, the name with
// the member id, the kind's text and the time. It does nothing when clicked.
class NotificationTile : public QWidget
{
    Q_OBJECT
public:
    NotificationTile(const Row &row, const QString &photoUrl, QWidget *parent = nullptr);

    QString kind() const { return m_kind; }
    QString name() const { return m_name; }
    QString memberId() const { return m_memberId; }
    QString message() const { return m_message; }
    QString timeText() const { return m_time; }
    QColor color() const { return m_style.color; }
    ui::Icon icon() const { return m_style.icon; }
    // The member's photo covers the badge (it has loaded).
    bool showsPhoto() const;
    QString photoUrl() const { return m_photoUrl; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QRect badgeRect() const;
    int textLeft() const;
    int textWidth(int width) const;
    int messageHeight(int width) const;

    QString m_kind;
    QString m_name;
    QString m_memberId;
    QString m_message;
    QString m_time;
    QString m_photoUrl;
    NotificationKind m_style;
    ui::Avatar *m_photo = nullptr;
};

// The pop-up's panel: a header with a close button and today's notifications of the store.
class NotificationsPanel : public QWidget
{
    Q_OBJECT
public:
    explicit NotificationsPanel(AppStore *store, QWidget *parent = nullptr);

    QList<NotificationTile *> tiles() const;
    bool isLoadingShown() const;
    bool isEmptyShown() const;
    bool isFailureShown() const;

    QSize sizeHint() const override;
    // The panel takes its full allowed height, whatever its text would wrap to.
    bool hasHeightForWidth() const override { return false; }

private:
    void rebuild();

    QPointer<AppStore> m_store;
    QStackedLayout *m_body = nullptr;
    QWidget *m_loading = nullptr;
    QWidget *m_empty = nullptr;
    ui::LoadFailure *m_failed = nullptr;
    QWidget *m_listHost = nullptr;
    QVBoxLayout *m_list = nullptr;
    // What the body shows now, so a store notification that changes nothing here rebuilds
    // nothing.
    bool m_shownLoading = false;
    RowList m_shownRows;
    QStringList m_shownPhotos;
    QString m_shownError;
    bool m_built = false;
};

} // namespace popups
