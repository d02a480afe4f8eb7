/*
 * Owner-only folders and files, made through POSIX calls on the name in the system's encoding.
 * `carpeta` looks at the name with lstat, so a link is judged as a link. `escribo` opens with
 * O_NOFOLLOW and then checks the open descriptor, not the name. `escribo_entero` fills a temporary
 * file beside the name and renames it over. Both writers fill their descriptor through
 * `escribo_en`. Each function that takes an error text empties it first, so a true return leaves
 * it empty.
 */
#include "ArchivoPrivado.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace privado {

namespace {

void setError(QString* error, const QString& text) {
    if (error)
        *error = text;
}

QString systemError() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace

bool carpeta(const QString& dir, QString* error) {
    setError(error, QString());
    const QByteArray path = QFile::encodeName(dir);
    struct stat st {};
    // lstat, not stat, so a link to a folder is refused below instead of being taken for one.
    if (::lstat(path.constData(), &st) != 0) {
        if (!QDir().mkpath(dir)) {
            setError(error, QStringLiteral("No se pudo crear la carpeta ") + dir);
            return false;
        }
        // The first lstat failed and left `st` unfilled; the checks below need the mode of what
        // mkpath made.
        if (::lstat(path.constData(), &st) != 0) {
            setError(error, QStringLiteral("No se pudo crear la carpeta ") + dir);
            return false;
        }
    }
    if (S_ISLNK(st.st_mode) || !S_ISDIR(st.st_mode)) {
        setError(error, QStringLiteral("%1 no es una carpeta").arg(dir));
        return false;
    }
    // 07777 keeps the permission bits together with setuid, setgid and sticky. A folder at 0755 is
    // set to 0700; one already at 0700 gets no call. chmod here cannot go through a link, because
    // links were refused above.
    if ((st.st_mode & 07777) != 0700 && ::chmod(path.constData(), 0700) != 0) {
        setError(error,
                 QStringLiteral("No se pudo reservar la carpeta %1: %2").arg(dir, systemError()));
        return false;
    }
    return true;
}

bool escribo_en(int fd, const QByteArray& bytes) {
    qsizetype hecho = 0;
    while (hecho < bytes.size()) {
        // write may take fewer bytes than asked, so the loop goes on from `hecho`. A return of 0
        // counts as a failure, so the loop cannot spin without progress.
        const ssize_t n = ::write(fd, bytes.constData() + hecho, size_t(bytes.size() - hecho));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        hecho += n;
    }
    return true;
}

bool escribo(const QString& path, const QByteArray& bytes, QString* error) {
    setError(error, QString());
    const QByteArray name = QFile::encodeName(path);
    // No blocking on a FIFO planted at the name; checked to be a plain file before writing.
    const int fd =
        ::open(name.constData(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
    if (fd < 0) {
        setError(error, QStringLiteral("No se pudo escribir %1: %2").arg(path, systemError()));
        return false;
    }
    struct stat st {};
    // O_CREAT's 0600 applies only to a new file, so an existing file is brought to 0600 by fchmod
    // below.
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (!ok)
        setError(error, QStringLiteral("%1 no es un archivo común: no se escribe").arg(path));
    // Only a file that holds something is cut: on ext4 a cut to nothing makes the close start
    // writing the new bytes out at once, and removing the file soon after (a note that lives
    // for one store) then waits on that disk write.
    ok = ok && ::fchmod(fd, 0600) == 0 && (st.st_size == 0 || ::ftruncate(fd, 0) == 0);
    ok = ok && escribo_en(fd, bytes);
    // close is checked too: a write error may show only when the file is closed.
    if (::close(fd) != 0)
        ok = false;
    // A name that is not a plain file already gave its reason; any other failure takes errno's
    // text.
    if (!ok && error && error->isEmpty())
        *error = QStringLiteral("No se pudo escribir %1: %2").arg(path, systemError());
    return ok;
}

bool escribo_entero(const QString& path, const QByteArray& bytes, QString* error, bool duradero) {
    setError(error, QString());
    const QByteArray name = QFile::encodeName(path);
    const auto falla = [&](const QString& porque) {
        setError(error, QStringLiteral("No se pudo escribir %1: %2").arg(path, porque));
        return false;
    };
    struct stat st {};
    // A missing name passes. A link, folder or pipe at the name stops here, before any temporary
    // file is made.
    if (::lstat(name.constData(), &st) == 0 && !S_ISREG(st.st_mode)) {
        setError(error, QStringLiteral("%1 no es un archivo común: no se escribe").arg(path));
        return false;
    }
    // For example, "/d/conf.ini" gives "/d/conf.ini.XXXXXX", and mkostemp replaces the six X.
    // Being in the same folder keeps the rename on one file system.
    QByteArray temporal = name + ".XXXXXX";
    // mkstemp makes the file new, owner-only, never through a link.
    const int fd = ::mkostemp(temporal.data(), O_CLOEXEC);
    if (fd < 0)
        return falla(systemError());
    bool ok = escribo_en(fd, bytes);
    // errno is read here, before close or unlink can change it.
    QString porque = ok ? QString() : systemError();
    // With `duradero`, the bytes reach the disk before the rename shows them under the name.
    if (ok && duradero && ::fsync(fd) != 0) {
        ok = false;
        porque = systemError();
    }
    if (::close(fd) != 0 && ok) {
        ok = false;
        porque = systemError();
    }
    // rename replaces whatever was at the name in one step, a link included, and never writes
    // through it.
    if (ok && ::rename(temporal.constData(), name.constData()) != 0) {
        ok = false;
        porque = systemError();
    }
    if (!ok) {
        ::unlink(temporal.constData());
        return falla(porque);
    }
    // The new name is durable only once its folder is.
    if (duradero) {
        const QByteArray dir = QFile::encodeName(QFileInfo(path).absolutePath());
        const int dfd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        const bool sincronizada = dfd >= 0 && ::fsync(dfd) == 0;
        if (dfd >= 0)
            ::close(dfd);
        // False here comes after the rename: the new content is already in place, but its folder
        // was not flushed.
        if (!sincronizada)
            return falla(systemError());
    }
    return true;
}

bool legible_por_otros(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    // stat follows a link, so the target's mode decides. A name that cannot be looked at counts as
    // not readable by others.
    return (st.st_mode & (S_IRGRP | S_IROTH)) != 0;
}

Lectura leo_archivo_comun(const QString& path, qint64 maximo, QByteArray* bytes, QString* porque) {
    const QByteArray name = QFile::encodeName(path);
    const auto fallo = [&](int error) {
        *porque = error == EACCES || error == EPERM
                      ? QStringLiteral("este usuario no tiene permiso para leerlo")
                  : error == ENOENT ? QStringLiteral("no existe")
                                    : QStringLiteral("no se puede leer (%1)")
                                          .arg(QString::fromLocal8Bit(std::strerror(error)));
        return Lectura::Fallo;
    };
    const auto noComun = [&] {
        *porque = QStringLiteral("no es un archivo común");
        return Lectura::NoEsArchivoComun;
    };
    const auto grande = [&] {
        *porque = QStringLiteral("es demasiado grande (más de %1 bytes)").arg(maximo);
        return Lectura::Grande;
    };
    struct stat st {};
    // The size is checked before opening, so a file over `maximo` is never read.
    if (::stat(name.constData(), &st) != 0)
        return fallo(errno);
    if (!S_ISREG(st.st_mode))
        return noComun();
    if (st.st_size > maximo)
        return grande();
    // Without waiting, should the name have become a pipe since it was looked at.
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return fallo(errno);
    const auto cierro = qScopeGuard([fd] { ::close(fd); });
    // The name may have changed since stat; this checks the file that was actually opened.
    if (::fstat(fd, &st) != 0)
        return fallo(errno);
    if (!S_ISREG(st.st_mode))
        return noComun();
    QByteArray out;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return fallo(errno);
        if (n == 0)
            break;
        out.append(buffer, n);
        // The file can grow after stat. With `maximo` 100 and a file grown to 150 bytes, the first
        // read of 150 already stops it.
        if (out.size() > maximo)
            return grande();
    }
    *bytes = out;
    return Lectura::Leido;
}

} // namespace privado
