#pragma once

#include <QCoro/QCoroTask>
#include <QDialog>
#include <QImage>
#include <QRectF>

class QButtonGroup;
class CropView;

// The crop frame's geometry in image pixels; kept apart from the widget so it is tested
// on its own.
namespace CropGeometry {
// The largest rectangle of the ratio (width / height) centred in the bounds.
QRectF fit(const QRectF &bounds, double ratio);
// The rectangle moved by delta, kept inside the bounds.
QRectF moved(const QRectF &rect, const QPointF &delta, const QRectF &bounds);
// The rectangle resized by dragging one corner to point while the opposite corner stays;
// keeps the ratio, stays inside the bounds and keeps at least minSide on its shorter side.
QRectF resized(const QRectF &rect, Qt::Corner corner, const QPointF &point, double ratio,
    const QRectF &bounds, double minSide);
} // namespace CropGeometry

// Lets the user choose the part of a picture to keep. The frame keeps the chosen aspect
// ratio (the picture's own, square, 3:2, 4:3 or 16:9); it is moved by dragging inside it
// and resized by dragging a corner.
class ImageCropDialog : public QDialog
{
    Q_OBJECT
public:
    enum class Aspect { Original, Square, Ratio3x2, Ratio4x3, Ratio16x9 };
    Q_ENUM(Aspect)

    ImageCropDialog(const QImage &image, const QString &title, QWidget *parent = nullptr);

    void setAspect(Aspect aspect);
    Aspect aspect() const { return m_aspect; }
    double ratio() const;
    QRect cropRect() const; // in image pixels
    void setCropRect(const QRectF &rect); // kept to the ratio and the image
    QImage croppedImage() const;

    // Opens the cropper on a picture file. Completes with the path of the cropped picture
    // (PNG, in the temporary folder), or empty when the user cancelled. Throws AppError
    // when the file cannot be read or the result cannot be written.
    static QCoro::Task<QString> cropFile(QWidget *parent, const QString &path, const QString &title);

    // Test seam: the next cropFile() answers at once without showing the dialog; true
    // keeps the initial frame (the whole picture), false cancels.
    static void queueAnswer(bool accept);

private:
    QImage m_image;
    Aspect m_aspect = Aspect::Original;
    CropView *m_view = nullptr;
    QButtonGroup *m_presets = nullptr;
};
