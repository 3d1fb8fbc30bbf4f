/*
 * Gets a picture from the camera or the file selector, and turns an image into a JPEG by lowering
 * the quality until it fits. A function set for tests goes before both sources.
 */
#include "ui/screens/members/MemberPhoto.h"

#include "engine/PluginRegistry.h"
#include "system/AppError.h"
#include "system/FileSelector.h"
#include "ui/parts/ScreenParts.h"
#include "ui/system/ImageTools.h"

#include <utility>

namespace memberphoto {

namespace {
std::function<QCoro::Task<QString>(Source)> &testPicker()
{
    static std::function<QCoro::Task<QString>(Source)> picker;
    return picker;
}
} // namespace

Encoded reencode(const QImage &image)
{
    Encoded out;
    out.quality = kFirstQuality;
    out.bytes = ImageTools::encodeJpeg(image, out.quality);
    // At most 13 encodings, from 80 down to 20 in steps of 5.
    while (out.bytes.size() > kMaxBytes && out.quality > kLastQuality) {
        out.quality -= 5;
        out.bytes = ImageTools::encodeJpeg(image, out.quality);
    }
    return out;
}

void setPickerForTests(std::function<QCoro::Task<QString>(Source)> picker)
{
    testPicker() = std::move(picker);
}

QCoro::Task<QString> pick(QWidget *context, Source source)
{
    if (testPicker()) {
        // Moved out before the wait, so the function serves one call and lives in this coroutine
        // until its task ends.
        auto picker = std::exchange(testPicker(), {});
        co_return co_await picker(source);
    }
    if (source == Source::Camera)
        co_return co_await screenparts::takePhoto(context, kMaxDimension, kPickQuality);
    FileSelector *selector = PluginRegistry::instance().find<FileSelector>();
    if (!selector)
        throw AppError(QStringLiteral("No file selector is available on this computer."));
    co_return co_await ImageTools::pickImage(
        *selector, QStringLiteral("Choose a photo"), kMaxDimension, kPickQuality);
}

} // namespace memberphoto
