#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QImage>
#include <QString>

#include <functional>

class QWidget;

// A member's photo, from the camera or a picture file, cropped by the user and stored as a
// small JPEG in the temporary folder.
namespace memberphoto {

enum class Source { Camera, Gallery };

constexpr int kMaxDimension = 1600;
constexpr int kPickQuality = 70;
constexpr int kMaxBytes = 50000;
constexpr int kFirstQuality = 80;
constexpr int kLastQuality = 20;

struct Encoded
{
    QByteArray bytes;
    int quality = 0;
};
// JPEG of the image at quality 80, then 75, 70, ... while the result is over 50,000 bytes;
// the result at quality 20 is kept whatever its size. Each step encodes the decoded image
// again, never the previous JPEG.
Encoded reencode(const QImage &image);

// A picture from the source, at most 1600 × 1600 at quality 70, as a file path; empty when
// the user cancelled. Throws AppError when the source cannot give one (no camera).
QCoro::Task<QString> pick(QWidget *context, Source source);

// Test seam: the next pick() answers with this function instead of the platform's.
void setPickerForTests(std::function<QCoro::Task<QString>(Source)> picker);

} // namespace memberphoto
