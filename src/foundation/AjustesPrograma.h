#pragma once
// Values of the program's settings key ("Software\Veltrano\" + the executable's base name):
// the test switch "DESA", "DirVUCE", "CERT" + RUT, "tipo_planilla", "MailClient"...
#include <QString>

// Writes a text value; skipped silently when the program has no name.
void set_key_value_CURRENT_USER(const QString& name, const QString& value);
// Integer form: 0 when the value is missing or not a whole number.
void get_key_value_CURRENT_USER(const QString& name, int& value);
// Text form: empty when the value is missing.
void get_key_value_CURRENT_USER(const QString& name, QString& value);
// True exactly when "DESA" is the integer 1: the exchange relay's test environment.
bool enviar_a_desa();
