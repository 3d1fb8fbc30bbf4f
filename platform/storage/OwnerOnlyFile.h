#pragma once

#include "storage/StorageError.h"

#include <QByteArray>

#include <optional>

// A small file that only its owner may read or write. Written to a fresh temporary file
// created with mode 0600, synced, then renamed over the old one: the content is never
// readable by anyone else, not even for an instant, and a crash leaves the old file or the
// new one. Reading refuses a file of another user or a link, and narrows a file that was
// widened meanwhile back to 0600. Failures throw a StorageError (kind Io).
namespace OwnerOnlyFile {

std::optional<QByteArray> read(const QString &path); // nullopt when there is no file
void write(const QString &path, const QByteArray &content);
void remove(const QString &path); // an absent file is fine

// For files another program writes (a database): their folder, made when missing, and
// narrowed to its owner (0700) when it is wider; and an existing file narrowed to 0600 (an
// absent one is fine). A folder or file that cannot be narrowed fails.
void makePrivateFolder(const QString &path);
void narrow(const QString &path);

} // namespace OwnerOnlyFile
