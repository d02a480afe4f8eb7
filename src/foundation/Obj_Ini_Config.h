#pragma once
// Configuration values of the workstation: the settings key
// "Software\Veltrano\<EXECUTABLE BASE NAME>\CFG\<section>" first, then the INI file named after
// the executable (where the key must stand right before its "=").
#include <QString>

QString Get_Config_Value_Str(const QString& section, const QString& key);
// Writes a value into the settings key that Get_Config_Value_Str reads first.
void Set_Config_Value_Str(const QString& section, const QString& key, const QString& value);
