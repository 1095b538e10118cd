#pragma once
#include <QString>
#include <utility>

#include "core/gateway.h"

namespace px::school {

// What a read of the school's data gave: its value, or the failure that left it unknown.
// Every read of this layer answers so; none throws for the server (only a text the code page
// cannot hold throws, before anything is sent), and none reports anything itself. A read
// that failed is never taken for one that found nothing: `value` then holds only what came
// before the failure (often nothing), and `reason` says why, as the server or the client
// library put it.
template <class T>
struct Read {
    T value{};
    bool failed = false;
    QString reason;

    bool ok() const { return !failed; }
    const T& operator*() const { return value; }
    const T* operator->() const { return &value; }
    void fail(QString why)
    {
        failed = true;
        reason = std::move(why);
    }
};

// Sends a read's statement on the school connection: its rows, or `read` marked failed with
// the reason.
template <class T>
Result rows_for(Read<T>& read, const QString& sql)
{
    Result r = select(sql, &read.reason);
    read.failed = !r.valid();
    return r;
}

}   // namespace px::school
