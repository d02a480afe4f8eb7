/*
 * Keeps registry-style keys and values in INI files read through QSettings: a per-user file under
 * the generic config location and a machine-wide file under the first XDG config directory. Each
 * public call opens a Key on its root's file, walks the key path's parts as groups matched
 * ignoring case, and reads, writes or removes one value. When a Key wrote or removed anything, its
 * destructor syncs the file and makes it owner-only. Writes always go to the user file. The
 * program helpers key values by the executable's base name.
 */
#include "Registro.h"

#include "ArchivoPrivado.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>

namespace Registro {

namespace {

QString g_executableOverride;

// Both slash kinds separate parts and empty parts are dropped. A leading "Software\Veltrano", in
// any case, is cut, since both files already sit in a Veltrano folder. For example,
// "Software\Veltrano\Proxy" gives ["Proxy"] and "software/veltrano" gives [].
QStringList keyParts(const QString& keyPath) {
    QString p = keyPath;
    p.replace(QLatin1Char('/'), QLatin1Char('\\'));
    QStringList parts = p.split(QLatin1Char('\\'), Qt::SkipEmptyParts);
    if (parts.size() >= 2 &&
        parts[0].compare(QLatin1String("Software"), Qt::CaseInsensitive) == 0 &&
        parts[1].compare(QLatin1String("Veltrano"), Qt::CaseInsensitive) == 0)
        parts = parts.mid(2);
    return parts;
}

// A value name never makes a group in the file.
QString encodeName(const QString& name) {
    // "%" is escaped too, so a name that already holds "%2F" is stored as "%252F" and decodes back
    // to itself; "a/b" is stored as "a%2Fb".
    QString out;
    out.reserve(name.size());
    for (const QChar c : name) {
        if (c == QLatin1Char('%'))
            out += QLatin1String("%25");
        else if (c == QLatin1Char('/'))
            out += QLatin1String("%2F");
        else if (c == QLatin1Char('\\'))
            out += QLatin1String("%5C");
        else
            out += c;
    }
    return out;
}

QString decodeName(const QString& stored) {
    QString out;
    out.reserve(stored.size());
    for (qsizetype i = 0; i < stored.size(); ++i) {
        if (stored[i] == QLatin1Char('%') && i + 2 < stored.size()) {
            const QString hex = stored.mid(i + 1, 2).toUpper();
            // Only the three codes encodeName makes are turned back; any other "%xx" stays as
            // written.
            if (hex == QLatin1String("25") || hex == QLatin1String("2F") ||
                hex == QLatin1String("5C")) {
                out += QChar(hex.toUShort(nullptr, 16));
                i += 2;
                continue;
            }
        }
        out += stored[i];
    }
    return out;
}

// One open settings file positioned on a key. Key parts are matched to the groups already
// in the file ignoring letter case, as the registry does.
class Key {
public:
    // m_exists starts true only for a non-empty path. Once a part matches no group, later parts
    // are not searched and are taken as given. beginGroup still runs for them, so a later write
    // creates the missing groups. An empty path leaves the group empty, so hasPath is false and
    // writes are ignored.
    Key(Root root, const QString& keyPath)
        : m_settings(root == Root::CurrentUser ? userFile() : machineFile(), QSettings::IniFormat) {
        const QStringList parts = keyParts(keyPath);
        m_exists = !parts.isEmpty();
        for (const QString& part : parts) {
            QString use;
            if (m_exists) {
                const QStringList groups = m_settings.childGroups();
                for (const QString& g : groups) {
                    if (g.compare(part, Qt::CaseInsensitive) == 0) {
                        use = g;
                        break;
                    }
                }
            }
            if (use.isEmpty()) {
                m_exists = false;
                use = part;
            }
            m_settings.beginGroup(use);
        }
    }

    bool exists() const { return m_exists; }
    bool hasPath() const { return !m_settings.group().isEmpty(); }

    // Stored (encoded) name of a value, or empty when the key has no such value.
    QString storedName(const QString& name) {
        if (!m_exists)
            return QString();
        const QStringList keys = m_settings.childKeys();
        for (const QString& k : keys) {
            if (decodeName(k).compare(name, Qt::CaseInsensitive) == 0)
                return k;
        }
        return QString();
    }

    std::optional<QString> read(const QString& name) {
        const QString k = storedName(name);
        if (k.isEmpty())
            return std::nullopt;
        const QVariant v = m_settings.value(k);
        // A hand-edited value with commas comes back from QSettings as a list.
        if (v.typeId() == QMetaType::QStringList)
            return v.toStringList().join(QLatin1Char(','));
        return v.toString();
    }

    // Runs only after a write or remove. sync comes first so the file is on disk before its mode
    // is set.
    ~Key() {
        if (!m_written)
            return;
        // The settings hold the proxy password: only their owner reads them.
        m_settings.sync();
        privado::carpeta(QFileInfo(m_settings.fileName()).absolutePath());
        QFile::setPermissions(m_settings.fileName(), QFile::ReadOwner | QFile::WriteOwner);
    }
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;

    // An existing stored name is reused, so the value keeps its stored spelling and no second key
    // differing only in case appears. m_exists becomes true so later reads through the same Key
    // see the value.
    void write(const QString& name, const QVariant& value) {
        if (!hasPath())
            return;
        prepareFile();
        m_written = true;
        QString k = storedName(name);
        if (k.isEmpty())
            k = encodeName(name);
        m_settings.setValue(k, value);
        m_exists = true;
    }

    // The file is touched only when the value is there, so removing a missing value never creates
    // a file.
    void remove(const QString& name) {
        const QString k = storedName(name);
        if (!k.isEmpty()) {
            prepareFile();
            m_settings.remove(k);
            m_written = true;
        }
    }

    QSettings& settings() { return m_settings; }

private:
    // A settings file made here starts owner-only in an owner-only folder, so it is never
    // readable by others, not even between its writing and the change of its mode.
    void prepareFile() {
        // When the file exists nothing happens. When the folder step fails, no empty file is
        // written and the file is first made by sync.
        const QString file = m_settings.fileName();
        if (QFileInfo::exists(file))
            return;
        if (privado::carpeta(QFileInfo(file).absolutePath()))
            privado::escribo(file, QByteArray());
    }

    QSettings m_settings;
    bool m_exists = false;
    bool m_written = false;
};

// After trimming, the text must be an optional sign and digits only, so "", "1.5" and "12abc" give
// nullopt. toInt fails on overflow, so "3000000000" also gives nullopt.
std::optional<int> parseInteger(const QString& text) {
    static const QRegularExpression whole(QStringLiteral("^[+-]?[0-9]+$"));
    const QString t = text.trimmed();
    if (!whole.match(t).hasMatch())
        return std::nullopt;
    bool ok = false;
    const int v = t.toInt(&ok, 10);
    if (!ok)
        return std::nullopt;
    return v;
}

} // namespace

QString userFile() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QLatin1String("/Veltrano/registry.ini");
}

QString machineFile() {
    QString dir = QStringLiteral("/etc/xdg");
    // Only the first entry is used: "/opt/cfg:/etc/xdg" gives "/opt/cfg/Veltrano/registry.ini".
    // When the variable is unset or empty, /etc/xdg is used.
    const QStringList dirs =
        qEnvironmentVariable("XDG_CONFIG_DIRS").split(QLatin1Char(':'), Qt::SkipEmptyParts);
    if (!dirs.isEmpty())
        dir = dirs.first();
    return dir + QLatin1String("/Veltrano/registry.ini");
}

// Every part must match an existing group, and the key must hold at least one value or subkey.
bool keyExists(const QString& keyPath, Root root) {
    Key k(root, keyPath);
    if (!k.exists())
        return false;
    return !k.settings().childKeys().isEmpty() || !k.settings().childGroups().isEmpty();
}

bool valueExists(const QString& keyPath, const QString& name, Root root) {
    Key k(root, keyPath);
    return !k.storedName(name).isEmpty();
}

QString readString(const QString& keyPath, const QString& name, Root root) {
    Key k(root, keyPath);
    return k.read(name).value_or(QString());
}

std::optional<int> readInteger(const QString& keyPath, const QString& name, Root root) {
    Key k(root, keyPath);
    const std::optional<QString> text = k.read(name);
    if (!text)
        return std::nullopt;
    return parseInteger(*text);
}

int readInt(const QString& keyPath, const QString& name, int fallback, Root root) {
    return readInteger(keyPath, name, root).value_or(fallback);
}

void writeString(const QString& keyPath, const QString& name, const QString& value) {
    Key k(Root::CurrentUser, keyPath);
    k.write(name, value);
}

void writeInteger(const QString& keyPath, const QString& name, int value) {
    Key k(Root::CurrentUser, keyPath);
    k.write(name, value);
}

// A missing value is written as initial and returned. A present value that is not a whole number
// returns 0, not initial, and is left unchanged.
int readOrCreateInteger(const QString& keyPath, const QString& name, int initial) {
    Key k(Root::CurrentUser, keyPath);
    const std::optional<QString> text = k.read(name);
    if (!text) {
        k.write(name, initial);
        return initial;
    }
    return parseInteger(*text).value_or(0);
}

void removeValue(const QString& keyPath, const QString& name) {
    Key k(Root::CurrentUser, keyPath);
    k.remove(name);
}

QStringList subKeys(const QString& keyPath, Root root) {
    Key k(root, keyPath);
    if (!k.exists())
        return {};
    // Names come back spelled as they are stored in the file, with the "Software\Veltrano" prefix
    // never among them.
    return k.settings().childGroups();
}

// The override wins, then the running application's path. Without an application object, the /proc
// link to the executable is resolved.
QString executablePath() {
    if (!g_executableOverride.isEmpty())
        return g_executableOverride;
    if (QCoreApplication::instance())
        return QCoreApplication::applicationFilePath();
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
}

void setExecutablePath(const QString& path) {
    g_executableOverride = path;
}

QString programName() {
    const QString file = QFileInfo(executablePath()).fileName();
    const qsizetype dot = file.lastIndexOf(QLatin1Char('.'));
    // Only the last extension is cut, and only when the dot is not the first character: "app.bin"
    // gives "app", "a.b.c" gives "a.b", and ".hidden" stays as it is.
    return dot > 0 ? file.left(dot) : file;
}

QString programKey() {
    return QLatin1String("Software\\Veltrano\\") + programName();
}

QString readProgramString(const QString& name) {
    return readString(programKey(), name);
}

int readProgramInt(const QString& name, int fallback) {
    return readInt(programKey(), name, fallback);
}

void writeProgramString(const QString& name, const QString& value) {
    // With an empty name the key would reduce to "Software\Veltrano\", whose parts are all cut, so
    // nothing would be written anyway.
    if (!programName().isEmpty())
        writeString(programKey(), name, value);
}

void writeProgramInteger(const QString& name, int value) {
    if (!programName().isEmpty())
        writeInteger(programKey(), name, value);
}

// Each missing value is written as empty text or 0, so after the first call the user file lists
// all five names. A PORT or AUTENTICATION that does not parse reads as 0 and is not rewritten. All
// reads share one Key, so the destructor syncs once and makes the file owner-only.
ProxySettings readProxy() {
    Key k(Root::CurrentUser, QStringLiteral("Software\\Veltrano\\Proxy"));
    auto text = [&](const char* name) {
        const std::optional<QString> v = k.read(QLatin1String(name));
        if (v)
            return *v;
        k.write(QLatin1String(name), QString());
        return QString();
    };
    auto integer = [&](const char* name) {
        const std::optional<QString> v = k.read(QLatin1String(name));
        if (v)
            return parseInteger(*v).value_or(0);
        k.write(QLatin1String(name), 0);
        return 0;
    };
    ProxySettings p;
    p.host = text("HOST");
    p.port = integer("PORT");
    p.authentication = integer("AUTENTICATION");
    p.user = text("USER");
    p.password = text("PASS");
    return p;
}

} // namespace Registro
