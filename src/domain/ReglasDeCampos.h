#pragma once
// What each field of a cover request takes: one rule per field, that the request editor and its
// dialogs ask of what the user gives, and the save and the send of what a request holds. A rule
// says why it refuses a value, in words that follow the value in a message ("no está en la
// lista de aduanas"), or nothing when it takes it.
#include <QString>

namespace regla {

// A code of the catalogue that the field's list shows. Without the catalogue loaded nothing is
// checked: there is no list to hold the code against.
QString pais(int codigo);
QString unidad_comercial(int codigo);
QString aduana(int codigo);
QString tipo_transporte(int codigo);

// The year of a DUA, whether a reference of an item or a bill's: a year after 2000.
QString ano_dua(qint64 ano);
// A DUA's number, its item, a movement's year: a whole number greater than 0.
QString mayor_que_cero(qint64 v);
// A consignee of the list: a consignee (type 4) with that document. Without the consignee
// table loaded nothing is checked.
QString consignatario(const QString& documento);

// The transport types whose bills are asked their arrival date (sea and air).
bool conocimiento_pide_fecha(int tipoTransporte);
// A bill names a DUA only with its number: its office and year are asked for then.
inline bool conocimiento_con_dua(qint64 numeroDua, bool numeroGuardado) {
    return numeroDua != 0 || numeroGuardado;
}

} // namespace regla
