#include "Obj_Ini_Config.h"

#include "Funciones.h"
#include "Registro.h"

QString Get_Config_Value_Str(const QString& section, const QString& key) {
    const QString keyPath = QLatin1String("Software\\Veltrano\\") +
                            Registro::programName().toUpper() + QLatin1String("\\CFG\\") + section;
    const QString value = Registro::readString(keyPath, key);
    if (!value.isEmpty())
        return value;
    return ini_leer_valor(ini_resolver_archivo(QString()), section, key, false);
}
