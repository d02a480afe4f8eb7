/*
 * Checks single field values and answers with the words that complete a refusal message, or an
 * empty string when the value is accepted. The catalogue rules all go through one helper, so a
 * missing catalogue and a code the catalogue cannot name are treated the same way in every list.
 */
#include "ReglasDeCampos.h"

#include "Objetos.h"

namespace {

// A code is on a list when the catalogue names it: the lists show the catalogue's names.
template <typename Catalogo> QString enLista(Catalogo* catalogo, int codigo, const char* lista) {
    // A null catalogue accepts every code. Otherwise a code is refused only when the catalogue's
    // name for it comes back empty.
    if (!catalogo || !catalogo->doy_nombre(codigo).isEmpty())
        return {};
    return QStringLiteral("no está en la lista de ") + QString::fromUtf8(lista);
}

} // namespace

namespace regla {

QString pais(int codigo) {
    return enLista(_paises, codigo, "países");
}

QString unidad_comercial(int codigo) {
    return enLista(_uc, codigo, "unidades comerciales");
}

QString aduana(int codigo) {
    return enLista(_aduanas, codigo, "aduanas");
}

QString tipo_transporte(int codigo) {
    return enLista(_transportes, codigo, "tipos de transporte");
}

QString consignatario(const QString& documento) {
    if (!_consignatarios || !_consignatarios->doy_nombre_por_RUT(documento).isEmpty())
        return {};
    return QStringLiteral("no está en la lista de consignatarios");
}

// Only transport types 1 and 4 answer true; every other code, including 0, answers false.
bool conocimiento_pide_fecha(int tipoTransporte) {
    return tipoTransporte == 1 || tipoTransporte == 4;
}

// The bound is strict: 2000 is refused and 2001 is accepted.
QString ano_dua(qint64 ano) {
    return ano > 2000 ? QString() : QStringLiteral("no es un año posterior a 2000");
}

// The negative case is tested first so it gets its own words: -3 gives "es negativo", 0 gives "no
// es mayor que 0", and 5 gives nothing.
QString mayor_que_cero(qint64 v) {
    if (v < 0)
        return QStringLiteral("es negativo");
    return v > 0 ? QString() : QStringLiteral("no es mayor que 0");
}

} // namespace regla
