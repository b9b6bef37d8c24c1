// Arbitrary bytes as an Access file: the reader never crashes or hangs, refuses what it cannot
// read with an ImportError, and never delivers fewer rows of a table than the file declares
// without saying so.

#include "data/import/MdbReader.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

using namespace nortap::data::import;

namespace {

[[noreturn]] void fail(const char *what, const QString &detail = {}) {
    std::fprintf(stderr, "fuzz_mdbreader: %s %s\n", what, detail.toUtf8().constData());
    std::abort();
}

// libmdb reads a file by name: one scratch file, rewritten for every input.
const char *scratch() {
    static const QByteArray path = [] {
        QByteArray p = qgetenv("TMPDIR");
        if (p.isEmpty()) p = "/tmp";
        p += "/fuzz_mdbreader-XXXXXX";
        const int fd = ::mkstemp(p.data());
        if (fd < 0) fail("no scratch file");
        ::close(fd);
        std::atexit([] { ::unlink(path.constData()); });
        return p;
    }();
    return path.constData();
}

void put(const uint8_t *data, size_t size) {
    const int fd = ::open(scratch(), O_WRONLY | O_TRUNC);
    if (fd < 0) fail("cannot write the scratch file");
    for (size_t done = 0; done < size;) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n <= 0) fail("short write");
        done += size_t(n);
    }
    ::close(fd);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    put(data, size);
    MdbReader::Options o;
    o.expectedTables = {QStringLiteral("Пользователи"), QStringLiteral("Точки геодезические"),
                        QStringLiteral("Поселения")};
    try {
        MdbReader reader(QString::fromLocal8Bit(scratch()), o);
        for (const JetTable &t : reader.tables()) {
            qint64 seen = 0;
            size_t touched = 0;
            const qint64 n = reader.readRows(t, [&](const QVariantList &values) {
                if (values.size() != t.columns.size()) fail("row of the wrong width in", t.name);
                for (const QVariant &v : values)
                    touched += size_t(v.toString().size()) + size_t(v.toByteArray().size());
                ++seen;
                return true;
            });
            if (n != seen) fail("row count differs from the rows delivered in", t.name);
            if (n < t.declaredRows) fail("fewer rows than declared, reported as read in", t.name);
            (void)touched;
        }
    } catch (const ImportError &e) {
        if (e.text().isEmpty()) fail("a refusal without a text");
    }
    return 0;
}
