#pragma once
// Per-user settings in place of the Windows registry. Every setting of the program goes
// through this file; nobody else opens QSettings.
//
// Where the values live:
//   - current user: $XDG_CONFIG_HOME/Veltrano/registry.ini (read and written);
//   - local machine: <first entry of XDG_CONFIG_DIRS, default /etc/xdg>/Veltrano/registry.ini
//     (read only).
//
// Key paths are written as the registry writes them, with "\" between the parts, for example
// "Software\Veltrano\amparo\CFG\PLANILLA". A leading "Software\Veltrano\" is dropped (every key
// of the program lives below it), so that key is the group "amparo/CFG/PLANILLA" of the file;
// "Software\Veltrano\Proxy" is the group "Proxy". Key paths outside that root (the local
// machine's "SOFTWARE\Clients\Mail") keep all their parts.
//
// As in the registry, key parts and value names are found ignoring letter case: a value
// written as "USER" is read back as "user", and writing over it keeps the name it had. A value
// name may hold "/" or "\" (a RUT): it is stored percent-encoded and never makes a group.
//
// All values are text in the file. An integer is a value that is a whole decimal number
// (optional sign, digits, within 32 bits); anything else reads as "missing or not an integer".
//
// Nothing is cached: each call opens the file, reads or writes, and closes it.
#include <QString>
#include <QStringList>

#include <optional>

namespace Registro {

enum class Root { CurrentUser, LocalMachine };

// The two settings files.
QString userFile();
QString machineFile();

// True when the key holds at least one value or subkey.
bool keyExists(const QString& keyPath, Root root = Root::CurrentUser);
bool valueExists(const QString& keyPath, const QString& name, Root root = Root::CurrentUser);

// Text of a value; empty when the key or the value is missing.
QString readString(const QString& keyPath, const QString& name, Root root = Root::CurrentUser);
// The value as an integer; nullopt when missing or not a whole decimal number.
std::optional<int> readInteger(const QString& keyPath, const QString& name,
                               Root root = Root::CurrentUser);
// The value as an integer, or fallback when missing or not a whole decimal number.
int readInt(const QString& keyPath, const QString& name, int fallback = 0,
            Root root = Root::CurrentUser);

// Writers (current user only). The key is created when missing.
void writeString(const QString& keyPath, const QString& name, const QString& value);
void writeInteger(const QString& keyPath, const QString& name, int value);
// Reads an integer value, first writing `initial` when the value is missing.
int readOrCreateInteger(const QString& keyPath, const QString& name, int initial);
// Removes one value (nothing happens when it is missing).
void removeValue(const QString& keyPath, const QString& name);

// Names of the subkeys of a key, in the file's order.
QStringList subKeys(const QString& keyPath, Root root = Root::CurrentUser);

// The running program. Its base name (file name without folder and last extension, letter
// case kept) names its settings key and its INI file.
QString executablePath();
// Makes the program act as if it ran from another path (tests, a renamed executable).
// An empty path returns to the real one.
void setExecutablePath(const QString& path);
QString programName();
// "Software\Veltrano\" + programName().
QString programKey();

// Shorthands for values of the program's key.
QString readProgramString(const QString& name);
int readProgramInt(const QString& name, int fallback = 0);
void writeProgramString(const QString& name, const QString& value);
void writeProgramInteger(const QString& name, int value);

// The proxy of the HTTPS clients: key "Software\Veltrano\Proxy".
struct ProxySettings {
    QString host;           // HOST; no proxy when empty (not trimmed: a blank is a host)
    int port = 0;           // PORT
    int authentication = 0; // AUTENTICATION: 0 none, 1 basic, 2 digest, 3 NTLM
    QString user;           // USER
    QString password;       // PASS
    bool enabled() const { return !host.isEmpty(); }
};
// Reads the proxy key, first creating each missing value (HOST, USER, PASS empty; PORT,
// AUTENTICATION 0). A PORT or AUTENTICATION that is not an integer reads as 0.
ProxySettings readProxy();

} // namespace Registro
