#pragma once
// A new database file made beside its final place and moved there only when complete, so that an
// interrupted run never leaves a half-made register under the register's name.

#include <QString>

namespace nortap::data {

// "<target>.<tag>-XXXXXXXX.tmp", created empty and held locked while this object lives; removed
// with its journals unless placed. A run killed meanwhile leaves it unlocked: removeLeftovers()
// of the next run clears it. Throws DbError when it cannot be made.
class ScratchFile {
  public:
    ScratchFile(const QString &target, const QString &tag);
    ~ScratchFile();
    ScratchFile(const ScratchFile &) = delete;
    ScratchFile &operator=(const ScratchFile &) = delete;

    const QString &path() const { return path_; }
    // Syncs the file and moves it to `to` unless `to` exists (false then; the file stays).
    bool placeAt(const QString &to);

  private:
    QString path_;
    int fd_ = -1;
    bool placed_ = false;
};

// A folder made beside its final place, "<target>.<tag>-XXXXXXXX.tmp", held locked while this object
// lives and removed with everything in it unless placed. Throws DbError when it cannot be made, or
// when `target` is there and no folder.
class ScratchFolder {
  public:
    ScratchFolder(const QString &target, const QString &tag);
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder &) = delete;
    ScratchFolder &operator=(const ScratchFolder &) = delete;

    const QString &path() const { return path_; }
    // Becomes the target folder when there is none; else its files move into the one there, and a
    // file of the same name there is kept. False when something could not be moved.
    bool place();
    // Becomes `to`, whole, unless something is there already (false then; the folder stays).
    bool placeAt(const QString &to);

  private:
    QString target_, path_;
    int fd_ = -1;
    bool placed_ = false;
};

// Removes what interrupted runs left beside `target`: scratch files and folders nobody holds, and
// the files' journals.
void removeLeftovers(const QString &target);

// Moves `from` to `to` unless `to` exists, atomically where the file system has hard links.
bool moveNoReplace(const QString &from, const QString &to);

// A SQLite file with its journals.
void removeDatabaseFile(const QString &path);

} // namespace nortap::data
