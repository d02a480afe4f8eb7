/*
 * Passes settings reads and writes through to Registro's per-program values, turning a missing
 * value into 0 or empty text.
 */
#include "AjustesPrograma.h"

#include "Registro.h"

void set_key_value_CURRENT_USER(const QString& name, const QString& value) {
    Registro::writeProgramString(name, value);
}

void get_key_value_CURRENT_USER(const QString& name, int& value) {
    value = Registro::readProgramInt(name, 0);
}

void get_key_value_CURRENT_USER(const QString& name, QString& value) {
    // Cleared first, so the text stays empty when the program has no name.
    value.clear();
    if (Registro::programName().isEmpty())
        return;
    value = Registro::readProgramString(name);
}

bool enviar_a_desa() {
    int desa = 0;
    get_key_value_CURRENT_USER(QStringLiteral("DESA"), desa);
    // A missing value reads as 0, so false.
    return desa == 1;
}
