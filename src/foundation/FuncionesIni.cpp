/*
 * Settings lookup over INI files with a per-file, per-section cache kept in the program's registry
 * store. get_ini asks the cache first and only on an empty answer finds the file through
 * ini_resolver_archivo, scans it with ini_leer_valor and copies a found value back. get_ini_file
 * skips the cache, and Set_ini writes only to the cache, not to a file. The cache path uses the
 * file's base name and the section alone, so equal base names in different folders share one
 * cache.
 */
#include "FuncionesIni.h"

#include "Registro.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

namespace {

// Base name without its last extension: "conf/app.v2.ini" gives "app.v2". A name whose only dot
// leads it, such as ".ini", is kept whole because dot must be over 0. An empty name stands for the
// program's own file.
QString baseNameOf(const QString& fileName) {
    if (fileName.isEmpty())
        return Registro::programName();
    const QString file = QFileInfo(fileName).fileName();
    const qsizetype dot = file.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? file.left(dot) : file;
}

QString cacheKey(const QString& fileName, const QString& section) {
    return QLatin1String("Software\\Veltrano\\") + baseNameOf(fileName) + QLatin1String("\\Ini\\") +
           section;
}

// INI files written on Windows are Latin-1; ones edited here are UTF-8.
QString decodeText(const QByteArray& bytes) {
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8(bytes);
    if (!utf8.hasError())
        return text;
    return QString::fromLatin1(bytes);
}

} // namespace

QString windir() {
    // Folder of the machine-wide settings file, with a trailing "/" dropped so callers can append
    // "/" and a name; a folder of "/" becomes "", and the joined path is still "/name".
    const QString machine = QFileInfo(Registro::machineFile()).absolutePath();
    return machine.endsWith(QLatin1Char('/')) ? machine.chopped(1) : machine;
}

QString ini_resolver_archivo(const QString& fileName) {
    QStringList candidates;
    // A named file is tried as given, then by its bare file name in windir(). Without a name, the
    // program's own ".ini" beside the executable comes before the one in windir().
    if (!fileName.isEmpty()) {
        candidates << fileName << windir() + QLatin1Char('/') + QFileInfo(fileName).fileName();
    } else {
        const QString name = Registro::programName() + QLatin1String(".ini");
        candidates << QFileInfo(Registro::executablePath()).absolutePath() + QLatin1Char('/') + name
                   << windir() + QLatin1Char('/') + name;
    }
    for (const QString& c : candidates) {
        const QFileInfo fi(c);
        // Only an existing regular file counts; a folder of that name is passed over for the next
        // candidate.
        if (fi.exists() && fi.isFile())
            return fi.absoluteFilePath();
    }
    return QString();
}

QString ini_leer_valor(const QString& path, const QString& section, const QString& key,
                       bool trimKey) {
    if (path.isEmpty())
        return QString();
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    // The whole line is compared in upper case, so a header with blanks around it or text after
    // "]" is not recognised.
    const QString header = QLatin1Char('[') + section.toUpper() + QLatin1Char(']');
    const QString wanted = key.toUpper();
    const QStringList lines = decodeText(f.readAll()).split(QLatin1Char('\n'));
    bool inSection = false;
    for (QString line : lines) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (!inSection) {
            inSection = line.toUpper() == header;
            continue;
        }
        // Only the first block of a section is read: the scan stops at the next header, so the
        // same section written again later in the file is never reached.
        if (line.trimmed().startsWith(QLatin1Char('[')))
            break; // a key of a later section is not this section's
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq < 0)
            continue;
        QString name = line.left(eq);
        // Quotes anywhere in the key name are dropped, so "\"USER\"=x" matches key USER.
        name.remove(QLatin1Char('"'));
        if (trimKey)
            name = name.trimmed();
        if (name.toUpper() == wanted)
            return line.mid(eq + 1).trimmed();
    }
    return QString();
}

QString get_ini(const QString& fileName, const QString& section, const QString& key) {
    const QString keyPath = cacheKey(fileName, section);
    QString value;
    // An empty cached value counts as missing, so the file is read again on every call until it
    // yields something.
    if (Registro::valueExists(keyPath, key))
        value = Registro::readString(keyPath, key);
    else
        Registro::writeString(keyPath, key, QString());
    if (!value.isEmpty())
        return value;
    value = ini_leer_valor(ini_resolver_archivo(fileName), section, key, true);
    if (!value.isEmpty())
        Registro::writeString(keyPath, key.toUpper(), value);
    return value;
}

QString get_ini_file(const QString& fileName, const QString& section, const QString& key) {
    return ini_leer_valor(ini_resolver_archivo(fileName), section, key, true);
}

void Set_ini(const QString& fileName, const QString& section, const QString& key,
             const QString& value) {
    Registro::writeString(cacheKey(fileName, section), key, value);
}
