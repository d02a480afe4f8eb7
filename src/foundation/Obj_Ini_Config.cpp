/*
 * Reads workstation settings from the per-program settings key first, and falls back to the
 * executable's INI file; writes go only to the settings key.
 */
#include "Obj_Ini_Config.h"

#include "Funciones.h"
#include "Registro.h"

namespace {

QString claveConfig(const QString& section) {
    return QLatin1String("Software\\Veltrano\\") + Registro::programName().toUpper() +
           QLatin1String("\\CFG\\") + section;
}

} // namespace

QString Get_Config_Value_Str(const QString& section, const QString& key) {
    const QString value = Registro::readString(claveConfig(section), key);
    // An empty stored value counts as unset, so it falls through to the INI file.
    if (!value.isEmpty())
        return value;
    return ini_leer_valor(ini_resolver_archivo(QString()), section, key, false);
}

void Set_Config_Value_Str(const QString& section, const QString& key, const QString& value) {
    Registro::writeString(claveConfig(section), key, value);
}
