#pragma once
// INI files and their settings cache. An INI file is read with our own reader: a section
// header "[NAME]" alone on its line, then "KEY=value" lines up to the next section; section and
// key ignore letter case, the value is the text after the first "=", trimmed.
#include <QString>

// The folder that stands for the system-wide one where shared INI files live: the first entry
// of XDG_CONFIG_DIRS (default /etc/xdg) followed by "/Veltrano", without a trailing "/".
QString windir();

// The INI file meant by a file name given by a caller: the file itself when it exists
// (relative names against the current folder), else the file of that name in windir(). With
// no name: the executable's base name + ".ini" beside the executable, else in windir().
// Empty when none exists.
QString ini_resolver_archivo(const QString& fileName);

// The value of key in section of an INI file; empty when the file, section or key is missing.
// trimKey: blanks around the key on the line are ignored ("USER = x" is key USER); without it
// the key must stand right before its "=".
QString ini_leer_valor(const QString& path, const QString& section, const QString& key,
                       bool trimKey = true);

// The value from the settings cache ("Software\Veltrano\<file base name>\Ini\<section>"),
// else from the INI file; a value found in the file is copied into the cache, so later reads
// take the cached copy even after the file changed. Every setting asked for is left in the
// cache (empty when it was not found).
QString get_ini(const QString& fileName, const QString& section, const QString& key);
// The value from the INI file alone.
QString get_ini_file(const QString& fileName, const QString& section, const QString& key);
// Writes a value into the settings cache of get_ini.
void Set_ini(const QString& fileName, const QString& section, const QString& key,
             const QString& value);
