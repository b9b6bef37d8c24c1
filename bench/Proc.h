// What the kernel says of this process: resident memory and bytes read, for the benchmarks' reports.
#pragma once

#include <QByteArray>
#include <QFile>

namespace nortap::bench {

inline long long procField(const char *file, const char *key) {
    QFile f(QString::fromLatin1(file));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray &l : f.readAll().split('\n'))
        if (l.startsWith(key)) return l.mid(int(qstrlen(key))).trimmed().split(' ').value(0).toLongLong();
    return 0;
}
inline long long residentMb() {
    return procField("/proc/self/status", "VmRSS:") / 1024;
}
inline long long peakMb() {
    return procField("/proc/self/status", "VmHWM:") / 1024;
}
inline long long bytesRead() {
    return procField("/proc/self/io", "rchar:");
}

} // namespace nortap::bench
