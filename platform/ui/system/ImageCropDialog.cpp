/*
 * Cuts a picture to a frame of fixed aspect ratio and saves the cut as a PNG. The frame lives in
 * CropView in image pixels: mouse positions are converted to image pixels on the way in and the
 * frame to widget pixels for painting, so resizing the window leaves the crop alone. Drags change
 * it through the CropGeometry functions, which hold it inside the picture, while a preset button
 * calls setAspect(), which starts a new frame. cropFile() ties this together: read, ask or take a
 * queued answer, cut, save.
 */
#include "ImageCropDialog.h"

#include "DialogAwait.h"
#include "ImageTools.h"
#include "system/AppError.h"
#include "ui/controls/Buttons.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QQueue>
#include <QVBoxLayout>

#include <cmath>

namespace CropGeometry {

// Tries the full width first and falls back to the full height when that is too tall. Bounds of
// 1600 x 900 at ratio 1 give 1600 x 1600, then 900 x 900 with the left edge at 350. Empty bounds
// or a ratio of zero or less return the bounds unchanged.
QRectF fit(const QRectF &bounds, double ratio)
{
    if (bounds.isEmpty() || ratio <= 0)
        return bounds;
    QSizeF size(bounds.width(), bounds.width() / ratio);
    if (size.height() > bounds.height())
        size = QSizeF(bounds.height() * ratio, bounds.height());
    QRectF rect(QPointF(), size);
    rect.moveCenter(bounds.center());
    return rect;
}

// Shifts first, then pushes back whatever edge went over, without changing the size. For a
// rectangle larger than the bounds, right and bottom win, being checked last.
QRectF moved(const QRectF &rect, const QPointF &delta, const QRectF &bounds)
{
    QRectF result = rect.translated(delta);
    if (result.left() < bounds.left())
        result.moveLeft(bounds.left());
    if (result.top() < bounds.top())
        result.moveTop(bounds.top());
    if (result.right() > bounds.right())
        result.moveRight(bounds.right());
    if (result.bottom() > bounds.bottom())
        result.moveBottom(bounds.bottom());
    return result;
}

// Settles one width from the pointer, the room left and the minimum, then derives the height from
// it to keep the ratio. With the anchor at 0,0, bounds of 600 x 300, ratio 1.5 and the pointer at
// 300,100, the width is max(300, 150) = 300 and the height 200.
QRectF resized(const QRectF &rect, Qt::Corner corner, const QPointF &point, double ratio,
    const QRectF &bounds, double minSide)
{
    // The corner opposite the dragged one stays where it is.
    QPointF anchor;
    switch (corner) {
    case Qt::TopLeftCorner:
        anchor = rect.bottomRight();
        break;
    case Qt::TopRightCorner:
        anchor = rect.bottomLeft();
        break;
    case Qt::BottomLeftCorner:
        anchor = rect.topRight();
        break;
    case Qt::BottomRightCorner:
        anchor = rect.topLeft();
        break;
    }
    const bool towardsLeft = corner == Qt::TopLeftCorner || corner == Qt::BottomLeftCorner;
    const bool towardsTop = corner == Qt::TopLeftCorner || corner == Qt::TopRightCorner;
    const double roomX = towardsLeft ? anchor.x() - bounds.left() : bounds.right() - anchor.x();
    const double roomY = towardsTop ? anchor.y() - bounds.top() : bounds.bottom() - anchor.y();
    // Distances count away from the anchor, so a pointer dragged past it on both axes gives
    // negative values and the minimum below takes over.
    const double dx = towardsLeft ? anchor.x() - point.x() : point.x() - anchor.x();
    const double dy = towardsTop ? anchor.y() - point.y() : point.y() - anchor.y();

    double width = std::max(dx, dy * ratio);
    width = std::min({ width, roomX, roomY * ratio });
    // The shorter side has to keep minSide. For wide ratios that is the height, so at 1.5 and 32
    // the width must be at least 48.
    const double minWidth = ratio >= 1 ? minSide * ratio : minSide;
    // The minimum is itself cut to the room left: staying inside the bounds goes before the
    // minimum size.
    width = std::max(width, std::min(minWidth, std::min(roomX, roomY * ratio)));
    const double height = width / ratio;
    const double left = towardsLeft ? anchor.x() - width : anchor.x();
    const double top = towardsTop ? anchor.y() - height : anchor.y();
    return QRectF(left, top, width, height);
}

} // namespace CropGeometry

// Shows the picture scaled into the widget, the frame over it and the parts outside
// the frame dimmed.
class CropView : public QWidget
{
public:
    explicit CropView(const QImage &image, QWidget *parent) : QWidget(parent), m_image(image)
    {
        setObjectName(QStringLiteral("cropView"));
        setMinimumSize(320, 240);
        setMouseTracking(true);
    }

    // In image pixels. The dialog writes this and the ratio directly and has to call update()
    // afterwards.
    QRectF crop;
    double ratio = 1.0;

    QRectF imageBounds() const { return QRectF(QPointF(), QSizeF(m_image.size())); }

    // Where the image is drawn, in widget pixels.
    QRectF target() const
    {
        // Leaves at least 8 pixels on each side, enough for the corner handles that stick out by
        // 5. A picture of 1000 x 500 in a 516 x 416 widget is drawn 500 x 250 at 8,83.
        const QSizeF size
            = QSizeF(m_image.size()).scaled(QSizeF(this->size()) - QSizeF(16, 16), Qt::KeepAspectRatio);
        QRectF rect(QPointF(), size);
        rect.moveCenter(QRectF(this->rect()).center());
        return rect;
    }
    // One factor serves both axes because the aspect ratio is kept. An empty image gets 1.0, which
    // avoids a division by zero.
    double scale() const { return m_image.width() > 0 ? target().width() / m_image.width() : 1.0; }
    QPointF toImage(const QPointF &p) const { return (p - target().topLeft()) / scale(); }
    QRectF toWidget(const QRectF &r) const
    {
        return QRectF(target().topLeft() + r.topLeft() * scale(), r.size() * scale());
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.fillRect(rect(), QColor(0x12, 0x12, 0x12));
        const QRectF area = target();
        painter.drawImage(area, m_image);
        const QRectF frame = toWidget(crop);
        // Two nested rectangles under the path's default odd-even fill leave a hole where the
        // frame is.
        QPainterPath outside;
        outside.addRect(area);
        outside.addRect(frame);
        painter.fillPath(outside, QColor(0, 0, 0, 150));
        painter.setPen(QPen(Qt::white, 2));
        painter.drawRect(frame);
        painter.setPen(QPen(QColor(255, 255, 255, 90), 1));
        for (int i = 1; i < 3; ++i) {
            const double x = frame.left() + frame.width() * i / 3;
            const double y = frame.top() + frame.height() * i / 3;
            painter.drawLine(QPointF(x, frame.top()), QPointF(x, frame.bottom()));
            painter.drawLine(QPointF(frame.left(), y), QPointF(frame.right(), y));
        }
        // Set only now, as an earlier brush would have filled the frame's rectangle too.
        painter.setBrush(Qt::white);
        painter.setPen(Qt::NoPen);
        for (const QPointF &c :
            { frame.topLeft(), frame.topRight(), frame.bottomLeft(), frame.bottomRight() })
            painter.drawRect(QRectF(c - QPointF(5, 5), QSizeF(10, 10)));
    }

    // Decides what the drag does until release. Corners are tried before the inside, since part of
    // each handle lies within the frame.
    void mousePressEvent(QMouseEvent *event) override
    {
        const QPointF p = event->position();
        const QRectF frame = toWidget(crop);
        const std::pair<Qt::Corner, QPointF> corners[] = { { Qt::TopLeftCorner, frame.topLeft() },
            { Qt::TopRightCorner, frame.topRight() }, { Qt::BottomLeftCorner, frame.bottomLeft() },
            { Qt::BottomRightCorner, frame.bottomRight() } };
        m_drag = Drag::None;
        for (const auto &[corner, point] : corners) {
            // Measured in widget pixels, so the reach is the same at any scale: 7 across plus 7
            // down still counts, 10 plus 10 does not.
            if ((p - point).manhattanLength() <= handleReach) {
                m_drag = Drag::Corner;
                m_corner = corner;
                break;
            }
        }
        if (m_drag == Drag::None && frame.contains(p))
            m_drag = Drag::Move;
        m_last = toImage(p);
    }

    void mouseMoveEvent(QMouseEvent *event) override
    {
        // Mouse tracking also delivers moves with no button held, so the button is checked too.
        if (m_drag == Drag::None || !(event->buttons() & Qt::LeftButton))
            return;
        const QPointF p = toImage(event->position());
        if (m_drag == Drag::Move)
            crop = CropGeometry::moved(crop, p - m_last, imageBounds());
        else
            crop = CropGeometry::resized(crop, m_corner, p, ratio, imageBounds(), minSide());
        // Advances even while an edge stops the frame, so dragging back moves it at once.
        m_last = p;
        update();
    }

    void mouseReleaseEvent(QMouseEvent *) override { m_drag = Drag::None; }

private:
    static constexpr double handleReach = 14;
    // Limited by the picture's shorter side, so a picture 20 pixels high gets 20. Dividing by 1.0
    // makes the double that std::min needs beside 32.0.
    double minSide() const { return std::min(32.0, std::min(m_image.width(), m_image.height()) / 1.0); }

    enum class Drag { None, Move, Corner };
    QImage m_image;
    Drag m_drag = Drag::None;
    Qt::Corner m_corner = Qt::TopLeftCorner;
    QPointF m_last;
};

namespace {
QQueue<bool> &queuedAnswers()
{
    static QQueue<bool> answers;
    return answers;
}
} // namespace

ImageCropDialog::ImageCropDialog(const QImage &image, const QString &title, QWidget *parent)
    : QDialog(parent), m_image(image)
{
    setObjectName(QStringLiteral("imageCropDialog"));
    setWindowTitle(title);
    resize(720, 560);

    m_view = new CropView(m_image, this);
    m_presets = new QButtonGroup(this);
    auto *presetRow = new QHBoxLayout;
    const std::pair<Aspect, const char *> presets[]
        = { { Aspect::Original, "Original" }, { Aspect::Square, "Square" }, { Aspect::Ratio3x2, "3:2" },
              { Aspect::Ratio4x3, "4:3" }, { Aspect::Ratio16x9, "16:9" } };
    // Runs parallel to presets and must keep its order and length, since index steps through it
    // with the loop.
    const char *names[] = { "original", "square", "3x2", "4x3", "16x9" };
    int index = 0;
    for (const auto &[aspect, label] : presets) {
        auto *button = new QPushButton(QString::fromLatin1(label), this);
        button->setObjectName(QStringLiteral("cropPreset_") + QString::fromLatin1(names[index++]));
        button->setCheckable(true);
        // The enum value is the button's id: the click handler casts it back, and setAspect()
        // finds the button by it.
        m_presets->addButton(button, int(aspect));
        presetRow->addWidget(button);
    }
    m_presets->setExclusive(true);
    connect(m_presets, &QButtonGroup::idClicked, this, [this](int id) { setAspect(Aspect(id)); });

    auto *cancel = ui::textButton(QStringLiteral("cropCancel"), QStringLiteral("Cancel"), {}, this);
    auto *done = new QPushButton(QStringLiteral("Done"), this);
    done->setObjectName(QStringLiteral("cropDone"));
    done->setDefault(true);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(done, &QPushButton::clicked, this, &QDialog::accept);
    presetRow->addStretch();
    presetRow->addWidget(cancel);
    presetRow->addWidget(done);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_view, 1);
    layout->addLayout(presetRow);

    setAspect(Aspect::Original);
}

double ImageCropDialog::ratio() const
{
    switch (m_aspect) {
    case Aspect::Square:
        return 1.0;
    case Aspect::Ratio3x2:
        return 3.0 / 2.0;
    case Aspect::Ratio4x3:
        return 4.0 / 3.0;
    case Aspect::Ratio16x9:
        return 16.0 / 9.0;
    case Aspect::Original:
        break;
    }
    return m_image.height() > 0 ? double(m_image.width()) / m_image.height() : 1.0;
}

// Replaces the user's frame with the largest one of the new ratio. Checking a button in code does
// not emit idClicked, so this does not call itself again.
void ImageCropDialog::setAspect(Aspect aspect)
{
    m_aspect = aspect;
    if (QAbstractButton *button = m_presets->button(int(aspect)))
        button->setChecked(true);
    m_view->ratio = ratio();
    m_view->crop = CropGeometry::fit(m_view->imageBounds(), m_view->ratio);
    m_view->update();
}

// Rounds outward to whole pixels: a frame from 10.4 to 110.6 covers 10 to 111. The intersection
// cuts off what rounding adds beyond the picture, and the result can be slightly off the exact
// ratio.
QRect ImageCropDialog::cropRect() const
{
    return m_view->crop.toAlignedRect().intersected(m_image.rect());
}

// Cuts to the picture, then shrinks to the ratio around the centre of what is left. With a square
// frame on 1600 x 900, a 400 x 400 rectangle at 1500,0 becomes 100 x 100 at 1500,150. A rectangle
// wholly outside gives the initial frame.
void ImageCropDialog::setCropRect(const QRectF &rect)
{
    const QRectF bounds = m_view->imageBounds();
    QRectF fitted = CropGeometry::fit(rect.intersected(bounds), m_view->ratio);
    m_view->crop = fitted.isEmpty() ? CropGeometry::fit(bounds, m_view->ratio) : fitted;
    m_view->update();
}

QImage ImageCropDialog::croppedImage() const
{
    return m_image.copy(cropRect());
}

void ImageCropDialog::queueAnswer(bool accept)
{
    queuedAnswers().enqueue(accept);
}

QCoro::Task<QString> ImageCropDialog::cropFile(QWidget *parent, const QString &path, const QString &title)
{
    const QImage image = ImageTools::readImage(path);
    if (image.isNull())
        throw AppError(QStringLiteral("The picture could not be read."));

    QImage result;
    // Looked at after reading, so an unreadable file throws without using up an answer.
    if (!queuedAnswers().isEmpty()) {
        if (!queuedAnswers().dequeue())
            co_return QString();
        result = image;
    } else {
        auto *dialog = new ImageCropDialog(image, title, parent);
        // The dialog can be deleted while this waits. The guard then turns null and has to be
        // checked before the dialog is touched.
        QPointer<ImageCropDialog> guard(dialog);
        const int answer = co_await openAndAwait(dialog);
        if (!guard)
            co_return QString();
        // Cut before the dialog is released, since the frame lives in its view.
        if (answer == QDialog::Accepted)
            result = dialog->croppedImage();
        dialog->deleteLater();
        if (answer != QDialog::Accepted)
            co_return QString();
    }
    const QString out = ImageTools::temporaryFilePath(QStringLiteral("cropped_"), QStringLiteral(".png"));
    if (!result.save(out, "PNG"))
        throw AppError(QStringLiteral("The cropped picture could not be saved."));
    co_return out;
}
