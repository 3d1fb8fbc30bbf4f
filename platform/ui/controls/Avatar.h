#pragma once

#include <QCoro/QCoroTask>
#include <QImage>
#include <QPointer>
#include <QWidget>

#include <functional>

class QNetworkAccessManager;
class QNetworkReply;

namespace ui {

// A round picture of a person: an image from the network (kept in a disk cache and a
// memory cache, so lists scroll without reloading), from a local file, or, without one,
// the person's initial (or a person icon). A picture that cannot be loaded shows an
// error icon.
class Avatar : public QWidget
{
    Q_OBJECT
public:
    enum class State { Empty, Loading, Loaded, Failed };

    explicit Avatar(const QString &objectName, int diameter = 44, QWidget *parent = nullptr);
    ~Avatar() override;

    // "http(s)://…" loads from the network; anything else is read as a local file path;
    // an empty text shows the placeholder.
    void setSource(const QString &source);
    QString source() const { return m_source; }
    // The name whose first letter is the placeholder.
    void setName(const QString &name);
    void setDiameter(int diameter);

    State state() const { return m_state; }
    QSize sizeHint() const override;

    // Pictures that need more than a plain GET (private files read with the session's
    // token): `handles` picks their links, `fetch` returns the bytes or throws. Such pictures
    // stay in the memory cache only, never on disk.
    struct Fetcher
    {
        std::function<bool(const QUrl &)> handles;
        std::function<QCoro::Task<QByteArray>(QUrl)> fetch;
    };
    static void setFetcher(Fetcher fetcher);

    // The network manager (with its disk cache) that every avatar shares.
    static QNetworkAccessManager *network();
    // Empties the memory cache and the disk cache of pictures.
    static void clearImageCaches();

Q_SIGNALS:
    void stateChanged(ui::Avatar::State state);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void setState(State state);
    void loadNetwork(const QUrl &url);
    QCoro::Task<> loadFetched(QUrl url, quint64 generation);
    void finishLoad(const QString &key, const QByteArray &bytes);

    int m_diameter;
    QString m_source;
    QString m_name;
    QImage m_image;
    State m_state = State::Empty;
    QPointer<QNetworkReply> m_reply;
    quint64 m_generation = 0; // which load the current source belongs to
};

} // namespace ui
