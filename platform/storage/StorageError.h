#pragma once

#include "system/AppError.h"

// A failure of the local store, the preferences or the secure store. The kind lets a
// caller tell a damaged box (set it aside and go on) from a refused call.
class StorageError : public AppError
{
public:
    enum class Kind {
        InvalidUse, // a call the store refuses: closed box, bad key, late adapter, ...
        Unsupported, // a value the encoding cannot hold
        Damaged, // stored bytes or the store file cannot be read
        Io, // the disk or the keyring refused
    };

    StorageError(Kind kind, const QString &message) : AppError(message), m_kind(kind) { }

    Kind kind() const { return m_kind; }

private:
    Kind m_kind;
};

// A typed record that cannot be read or written: a missing field, a field of another
// type, bytes that end too early, an unknown type id.
class RecordError : public StorageError
{
public:
    explicit RecordError(const QString &message) : StorageError(Kind::Damaged, message) { }
};
