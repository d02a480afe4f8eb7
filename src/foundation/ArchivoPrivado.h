#pragma once
// Files that only their owner may read (diagnostic captures, kept answers, certificates with
// their keys, the settings with the proxy password), written so that no other user can read
// them or make the program write through a symbolic link.
#include <QByteArray>
#include <QString>

namespace privado {

// The folder, created when missing and made owner-only (0700) on every call. False, with the
// reason, when it cannot be, or when the name is a symbolic link or not a folder.
bool carpeta(const QString& dir, QString* error = nullptr);

// Writes the bytes to the file, created owner-only (0600) or emptied and made owner-only. A
// symbolic link or anything but a plain file at that name is never written through. False,
// with the reason, when the file could not be written whole.
bool escribo(const QString& path, const QByteArray& bytes, QString* error = nullptr);

// Writes all the bytes to an open file, going on after a signal; false when the system
// refused some of them (errno says why).
bool escribo_en(int fd, const QByteArray& bytes);

// Writes the bytes whole or not at all: into a new file beside the name, then put in its place
// by a rename, so that a stop at any instant leaves either the old content or the new. With
// `duradero`, the file and its folder are flushed to the disk before it returns, so that a power
// loss keeps it too. What lies at the name must be a plain file or nothing (a link there is
// refused, never written through). False, with the reason, when it was not written.
bool escribo_entero(const QString& path, const QByteArray& bytes, QString* error = nullptr,
                    bool duradero = true);

// What reading a file that must be a regular file gave.
enum class Lectura { Leido, NoEsArchivoComun, Grande, Fallo };
// The bytes of a regular file (a link is followed to one) of at most `maximo` bytes. A pipe or
// a device is refused before it is read: opening a pipe waits for a writer, and a device may
// never end. *porque says why not, in Spanish ("no existe", "no es un archivo común"...).
Lectura leo_archivo_comun(const QString& path, qint64 maximo, QByteArray* bytes, QString* porque);

// Whether users other than the owner may read the file.
bool legible_por_otros(const QString& path);

} // namespace privado
