/*
 * Checks the crop dialog, its frame arithmetic and the JPEG helpers against pictures painted on
 * the spot. Geometry is tested twice: as plain rectangles through CropGeometry, and through a real
 * dialog driven by button clicks and mouse events. Calls that return coroutines are run to their
 * end with QCoro::waitFor, and user choices are supplied by answers queued before the call. Source
 * files go into one temporary folder shared by the tests. The queued crop answers and the picture
 * folder are set through static calls, so they outlive a single dialog or call.
 */
#include "system/AppError.h"
#include "system/FileSelector.h"
#include "ui/system/ImageCropDialog.h"
#include "ui/system/ImageTools.h"

#include <QCoroTask>
#include <QFileInfo>
#include <QImageReader>
#include <QPainter>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

// The cropper's frame keeps its ratio and stays on the picture; picking scales the
// picture down; JPEG encoding honours its quality.
class TstImageCrop : public QObject
{
    Q_OBJECT
private:
    // Shared by all tests and deleted with its contents when the test object goes; files written
    // elsewhere have to be removed by the test itself.
    QTemporaryDir m_dir;

    static QImage picture(int width, int height)
    {
        // A QImage made from a size starts with undefined pixels. The 10 × 10 squares cover all of
        // it, clipped at the right and bottom edges, so nothing undefined is left.
        QImage image(width, height, QImage::Format_RGB32);
        QPainter painter(&image);
        for (int y = 0; y < height; y += 10) // detail, so JPEG size depends on quality
            for (int x = 0; x < width; x += 10)
                painter.fillRect(x, y, 10, 10, QColor::fromHsv((x * 7 + y * 3) % 360, 200, 200));
        return image;
    }

    // QCoro 0.8's waitFor does not return when the task throws: catch inside a coroutine.
    static QCoro::Task<QString> errorOf(QCoro::Task<QString> task)
    {
        try {
            co_await task;
        } catch (const AppError &error) {
            co_return error.message();
        }
        // Empty means nothing was thrown. The task's own result is dropped, so an unexpected
        // success shows up as a mismatch with the expected message.
        co_return QString();
    }

    static double ratioOf(const QRectF &rect) { return rect.width() / rect.height(); }

private Q_SLOTS:
    // Qt Test runs this first and skips the other tests if it fails.
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    void presetsFitTheLargestFrame_data()
    {
        QTest::addColumn<int>("preset");
        QTest::addColumn<QRect>("frame");
        // On a 600 × 400 picture.
        QTest::newRow("own") << int(ImageCropDialog::Aspect::Original) << QRect(0, 0, 600, 400);
        // The side is the picture's height, 400, centred at (600 - 400) / 2 = 100.
        QTest::newRow("square") << int(ImageCropDialog::Aspect::Square) << QRect(100, 0, 400, 400);
        QTest::newRow("3:2") << int(ImageCropDialog::Aspect::Ratio3x2) << QRect(0, 0, 600, 400);
        // The exact width is 400 × 4 / 3 = 533.3 and the exact x 33.3; the comparison allows one
        // pixel for rounding.
        QTest::newRow("4:3") << int(ImageCropDialog::Aspect::Ratio4x3) << QRect(34, 0, 534, 400);
        // Here the width is the limit: 600 × 9 / 16 = 337.5 high, leaving 31.25 above.
        QTest::newRow("16:9") << int(ImageCropDialog::Aspect::Ratio16x9) << QRect(0, 32, 600, 338);
    }
    void presetsFitTheLargestFrame()
    {
        QFETCH(int, preset);
        QFETCH(QRect, frame);
        ImageCropDialog dialog(picture(600, 400), QStringLiteral("Crop Photo"));
        dialog.setAspect(ImageCropDialog::Aspect(preset));
        const QRect crop = dialog.cropRect();
        QVERIFY2(qAbs(crop.x() - frame.x()) <= 1 && qAbs(crop.y() - frame.y()) <= 1
                && qAbs(crop.width() - frame.width()) <= 1 && qAbs(crop.height() - frame.height()) <= 1,
            qPrintable(QStringLiteral("%1,%2 %3x%4")
                           .arg(crop.x())
                           .arg(crop.y())
                           .arg(crop.width())
                           .arg(crop.height())));
        // No tolerance here: whichever way the frame was rounded, the image must have exactly the
        // size cropRect reports.
        QCOMPARE(dialog.croppedImage().size(), crop.size());
    }

    void presetButtonsChooseTheRatio()
    {
        ImageCropDialog dialog(picture(600, 400), QStringLiteral("Crop Photo"));
        dialog.show();
        auto *square = dialog.findChild<QPushButton *>(QStringLiteral("cropPreset_square"));
        QVERIFY(square);
        QTest::mouseClick(square, Qt::LeftButton);
        QCOMPARE(dialog.aspect(), ImageCropDialog::Aspect::Square);
        QCOMPARE(dialog.cropRect().width(), dialog.cropRect().height());
    }

    void resizingKeepsTheRatioInsideThePicture_data()
    {
        QTest::addColumn<int>("corner");
        QTest::addColumn<QPointF>("to");
        QTest::addColumn<double>("ratio");
        QTest::newRow("shrink from bottom right") << int(Qt::BottomRightCorner) << QPointF(300, 150) << 1.0;
        QTest::newRow("grow past the edge") << int(Qt::BottomRightCorner) << QPointF(5000, 5000) << 1.5;
        QTest::newRow("top left past the origin")
            << int(Qt::TopLeftCorner) << QPointF(-50, -80) << 16.0 / 9.0;
        // The target is the bottom left corner of the square the test starts from, so the dragged
        // corner is pulled towards its opposite and only the minimum size keeps the frame open.
        QTest::newRow("collapse to a point") << int(Qt::TopRightCorner) << QPointF(100, 300) << 4.0 / 3.0;
    }
    void resizingKeepsTheRatioInsideThePicture()
    {
        QFETCH(int, corner);
        QFETCH(QPointF, to);
        QFETCH(double, ratio);
        const QRectF bounds(0, 0, 600, 400);
        // The square is first brought to the row's ratio, so resized starts from a frame that
        // already obeys it.
        const QRectF start = CropGeometry::fit(QRectF(100, 100, 200, 200), ratio);
        const QRectF result = CropGeometry::resized(start, Qt::Corner(corner), to, ratio, bounds, 32);
        QVERIFY(qAbs(ratioOf(result) - ratio) < 1e-6);
        // The bounds are widened by a hair because floating-point edges may land just outside 0 or
        // 600.
        QVERIFY(bounds.adjusted(-1e-6, -1e-6, 1e-6, 1e-6).contains(result));
        QVERIFY(qMin(result.width(), result.height()) >= 32 - 1e-6);
    }

    void movingStaysOnThePicture()
    {
        const QRectF bounds(0, 0, 600, 400);
        // The size is kept and each axis is clamped on its own: x 1100 stops at 600 - 200 = 400, y
        // -900 stops at 0.
        QCOMPARE(CropGeometry::moved(QRectF(100, 100, 200, 200), QPointF(1000, -1000), bounds),
            QRectF(400, 0, 200, 200));
        QCOMPARE(CropGeometry::moved(QRectF(100, 100, 200, 200), QPointF(-30, 20), bounds),
            QRectF(70, 120, 200, 200));
    }

    void draggingTheFrameMovesIt()
    {
        ImageCropDialog dialog(picture(600, 400), QStringLiteral("Crop Photo"));
        dialog.setAspect(ImageCropDialog::Aspect::Square); // 400 × 400 at x 100
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QWidget *view = dialog.findChild<QWidget *>(QStringLiteral("cropView"));
        QVERIFY(view);
        const QPoint centre = view->rect().center();
        QTest::mousePress(view, Qt::LeftButton, {}, centre);
        // A move during a drag carries no button of its own but lists the left one as held, so the
        // event is built by hand with both values.
        QMouseEvent move(QEvent::MouseMove, QPointF(centre + QPoint(-400, 0)),
            view->mapToGlobal(QPointF(centre + QPoint(-400, 0))), Qt::NoButton, Qt::LeftButton,
            Qt::NoModifier);
        QApplication::sendEvent(view, &move);
        QTest::mouseRelease(view, Qt::LeftButton, {}, centre + QPoint(-400, 0));
        QCOMPARE(dialog.cropRect(), QRect(0, 0, 400, 400)); // stopped at the left edge
    }

    void cropFileFollowsTheQueuedAnswer()
    {
        const QString source = m_dir.filePath(QStringLiteral("source.png"));
        QVERIFY(picture(300, 200).save(source));
        // The answer must be queued before cropFile runs. False stands for a cancelled dialog and
        // gives an empty path.
        ImageCropDialog::queueAnswer(false);
        QCOMPARE(QCoro::waitFor(ImageCropDialog::cropFile(nullptr, source, QStringLiteral("Crop Photo"))),
            QString());
        ImageCropDialog::queueAnswer(true);
        const QString cropped
            = QCoro::waitFor(ImageCropDialog::cropFile(nullptr, source, QStringLiteral("Crop Photo")));
        QVERIFY(!cropped.isEmpty());
        // No preset was chosen, so the untouched frame must span the whole picture.
        QCOMPARE(QImage(cropped).size(), QSize(300, 200));
        QFile::remove(cropped);
    }

    void cropOfAnUnreadableFileFails()
    {
        const QString broken = m_dir.filePath(QStringLiteral("broken.jpg"));
        QFile file(broken);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("not an image");
        // Closing flushes the text to disk before cropFile opens the file.
        file.close();
        const QString error = QCoro::waitFor(
            errorOf(ImageCropDialog::cropFile(nullptr, broken, QStringLiteral("Crop Photo"))));
        QCOMPARE(error, QStringLiteral("The picture could not be read."));
    }

    void jpegQualityChangesTheSize()
    {
        const QImage image = picture(400, 300);
        const QByteArray high = ImageTools::encodeJpeg(image, 80);
        const QByteArray low = ImageTools::encodeJpeg(image, 20);
        QVERIFY(high.startsWith("\xFF\xD8"));
        QVERIFY(low.size() < high.size());
        // A null image gives empty data instead of an error.
        QVERIFY(ImageTools::encodeJpeg(QImage(), 80).isEmpty());
    }

    void transparentPartsBecomeWhite()
    {
        QImage image(20, 20, QImage::Format_ARGB32);
        // Qt::transparent is black with zero alpha, and JPEG stores no alpha, so merely dropping
        // it would give a black picture.
        image.fill(Qt::transparent);
        QImage decoded;
        QVERIFY(decoded.loadFromData(ImageTools::encodeJpeg(image, 90), "JPEG"));
        // JPEG is lossy, so nearly white is enough.
        QVERIFY(QColor(decoded.pixel(10, 10)).lightness() > 240);
    }

    void pickedPictureIsScaledDownAsJpeg_data()
    {
        QTest::addColumn<QSize>("original");
        QTest::addColumn<QSize>("written");
        // The longer side is brought to 1600 and the other follows: 1600 / 2000 = 0.8, so 1000
        // becomes 800.
        QTest::newRow("wide") << QSize(2000, 1000) << QSize(1600, 800);
        QTest::newRow("tall") << QSize(900, 3200) << QSize(450, 1600);
        QTest::newRow("small stays") << QSize(640, 480) << QSize(640, 480);
    }
    void pickedPictureIsScaledDownAsJpeg()
    {
        QFETCH(QSize, original);
        QFETCH(QSize, written);
        const QString source = m_dir.filePath(QStringLiteral("big.png"));
        QVERIFY(picture(original.width(), original.height()).save(source));
        QueuedFileSelector selector;
        // Just one answer is queued; the second pickImage below finds none and counts as
        // cancelled.
        selector.queueAnswer(source);
        const QString path
            = QCoro::waitFor(ImageTools::pickImage(selector, QStringLiteral("Pick"), 1600, 70));
        QVERIFY(path.endsWith(QStringLiteral(".jpg")));
        QImageReader reader(path);
        QCOMPARE(reader.format(), QByteArray("jpeg"));
        QCOMPARE(reader.size(), written);
        QFile::remove(path);
        // Cancelled: nothing is written.
        QCOMPARE(
            QCoro::waitFor(ImageTools::pickImage(selector, QStringLiteral("Pick"), 1600, 70)), QString());
    }

    // A member's picture waits for its upload where no other account of the computer can
    // read it: in the folder the application names, made for this user alone, never in the
    // temporary folder everyone shares.
    void picturesStayInAFolderOfTheUsersOwn()
    {
        const QString named = m_dir.filePath(QStringLiteral("app-temp/pictures"));
        const auto picked = [this] {
            const QString source = m_dir.filePath(QStringLiteral("face.png"));
            if (!picture(64, 64).save(source))
                return QString();
            QueuedFileSelector selector;
            selector.queueAnswer(source);
            return QCoro::waitFor(ImageTools::pickImage(selector, QStringLiteral("Pick"), 1600, 70));
        };
        // Must run before setPictureFolder, to see which folder is used when none has been named.
        const QString fallback = picked();
        QVERIFY(!fallback.isEmpty());
        QVERIFY(QFileInfo(fallback).absolutePath() != QFileInfo(QDir::tempPath()).absoluteFilePath());
        ImageTools::setPictureFolder(named);
        const QString path = picked();
        // Reset before the checks, because a failing QCOMPARE leaves the function at once and
        // would leave the folder set for later calls.
        ImageTools::setPictureFolder({});
        QCOMPARE(QFileInfo(path).absolutePath(), QFileInfo(named).absoluteFilePath());
        // Qt reports the current user's rights beside the owner's, so the user bits are masked
        // out. The exact match then fails if group or others have any right.
        for (const QString &folder : { QFileInfo(fallback).absolutePath(), named })
            QCOMPARE(QFile::permissions(folder)
                    & ~(QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser),
                QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        // The other picture lies under m_dir and goes with it.
        QFile::remove(fallback);
    }
};

QTEST_MAIN(TstImageCrop)
#include "tst_imagecrop.moc"
