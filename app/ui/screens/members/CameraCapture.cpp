/*
 * Runs a modal camera preview and turns the one picture taken into a JPEG file, whose path is the
 * result. The handlers of the buttons and the camera put an image or a failure text into two
 * shared values and close the dialog. The coroutine waits for the closing and then decides by
 * these values alone: a failure throws, no picture gives an empty path, and a picture is scaled
 * and saved.
 */
#include "ui/screens/members/CameraCapture.h"

#include "system/AppError.h"
#include "ui/overlay/ModalLayer.h"
#include "ui/overlay/OverlayManager.h"
#include "ui/system/ImageTools.h"
#include "ui/theme/Theme.h"

#include <QCamera>
#include <QFile>
#include <QHBoxLayout>
#include <QImageCapture>
#include <QLabel>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <QVideoWidget>

#include <memory>

namespace cameracapture {

QCoro::Task<QString> takePhoto(QWidget *context, int maxDimension, int quality)
{
    const QList<QCameraDevice> cameras = QMediaDevices::videoInputs();
    if (cameras.isEmpty())
        throw AppError(
            QStringLiteral("No camera was found on this computer. Use \"Choose from Gallery\" instead."));

    auto *body = new QWidget;
    body->setObjectName(QStringLiteral("cameraDialog"));
    body->setMinimumSize(560, 460);
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(ui::pad::L, ui::pad::L, ui::pad::L, ui::pad::L);
    auto *preview = new QVideoWidget(body);
    preview->setMinimumHeight(360);
    column->addWidget(preview, 1);
    auto *status = new QLabel(body);
    status->setTextFormat(Qt::PlainText);
    column->addWidget(status);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), body);
    cancel->setProperty("kind", QStringLiteral("text"));
    auto *capture = new QPushButton(QStringLiteral("Capture"), body);
    capture->setObjectName(QStringLiteral("cameraCaptureButton"));
    buttons->addWidget(cancel);
    buttons->addWidget(capture);
    column->addLayout(buttons);

    // Camera, session and capture are children of the dialog's body, so they are released together
    // with it.
    auto *camera = new QCamera(cameras.first(), body);
    auto *session = new QMediaCaptureSession(body);
    auto *imageCapture = new QImageCapture(body);
    session->setCamera(camera);
    session->setImageCapture(imageCapture);
    session->setVideoOutput(preview);

    // What the dialog ends with: a picture, or a failure text.
    auto picture = std::make_shared<QImage>();
    // Shared because the body and its handlers may be gone when the coroutine reads the values
    // after the dialog.
    auto failure = std::make_shared<QString>();
    QObject::connect(cancel, &QPushButton::clicked, body, [body] { ui::closeModal(body); });
    QObject::connect(capture, &QPushButton::clicked, body, [imageCapture, capture] {
        // Stays off: a second press would ask for another picture while the first is under way,
        // and a picture and a failure both close the dialog.
        capture->setEnabled(false);
        imageCapture->capture();
    });
    QObject::connect(
        imageCapture, &QImageCapture::imageCaptured, body, [body, picture](int, const QImage &image) {
            *picture = image;
            ui::closeModal(body, true);
        });
    // An empty `failure` means that nothing failed, so an error without a text of its own is given
    // one here.
    auto fail = [body, failure](const QString &text) {
        *failure = text.isEmpty() ? QStringLiteral("The camera stopped working.") : text;
        ui::closeModal(body);
    };
    QObject::connect(imageCapture, &QImageCapture::errorOccurred, body,
        [fail](int, QImageCapture::Error, const QString &text) { fail(text); });
    QObject::connect(
        camera, &QCamera::errorOccurred, body, [fail](QCamera::Error, const QString &text) { fail(text); });
    camera->start();

    ui::ModalOptions options;
    options.objectName = QStringLiteral("cameraModal");
    options.maxWidth = 720;
    co_await ui::OverlayManager::of(context)->showDialog(body, options);

    if (!failure->isEmpty())
        throw AppError(*failure);
    // No failure and no picture: the dialog was closed without a capture.
    if (picture->isNull())
        co_return QString();
    QImage image = *picture;
    // The longer side is brought down to the limit and the shape is kept: with a limit of 1024, a
    // picture of 1920 × 1080 becomes 1024 × 576. Smaller pictures are not enlarged.
    if (image.width() > maxDimension || image.height() > maxDimension)
        image = image.scaled(maxDimension, maxDimension, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    const QString path = ImageTools::temporaryFilePath(QStringLiteral("camera_"), QStringLiteral(".jpg"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(ImageTools::encodeJpeg(image, quality)) < 0)
        throw AppError(QStringLiteral("Cannot save the picture: ") + file.errorString());
    co_return path;
}

} // namespace cameracapture
