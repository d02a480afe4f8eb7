#include "GuardadoDeRespuestas.h"

#include "Funciones.h"
#include "Funciones_Xml.h"
#include "ob_Amparo.h"

#include <limits>

namespace protocolo {

// The elements of an answer that its store acts on, in order: an error, or an acceptance that
// carries references. One without a code, or an acceptance without references, does nothing.
QList<TElemento> elementos_de(xmlNodePtr respuestas) {
    QList<TElemento> out;
    for (xmlNodePtr e : XmlElementosHijos(respuestas)) {
        const QString codigo = IXmlValorStr(e, QStringLiteral("Codigo"));
        if (codigo.isEmpty())
            continue;
        if (codigo != kAceptada) {
            out << TElemento{e, true, 0, QString()};
            continue;
        }
        const QList<xmlNodePtr> referencias =
            XmlElementosHijos(exactChild(e, QStringLiteral("Referencias")));
        if (referencias.isEmpty())
            continue;
        TElemento el{e, false, 0, QString()};
        for (xmlNodePtr ref : referencias) {
            if (IXmlValorStr(ref, QStringLiteral("Codigo")).toUpper() != QLatin1String("NRO_SA"))
                continue;
            const QString valor = IXmlValorStr(ref, QStringLiteral("Valor"));
            el.numero = entero_al_comienzo(valor);
            if (el.numero >= std::numeric_limits<qint64>::max() && el.desborde.isEmpty())
                el.desborde = valor.trimmed();
        }
        out << el;
    }
    return out;
}

// What the store of an answer leaves in the request's row, from the request as its document
// was built (`publicada`, with the operation of that document as registration type; `guardado`,
// the type stored before; `conBajas`, whether it had items to release): as the store applies
// the answer's elements in order.
TSolicitudLeida resultado_de(xmlNodePtr respuestas, const TSolicitudLeida& publicada,
                             const QString& guardado, bool conBajas) {
    TSolicitudLeida r = publicada;
    const QList<TElemento> elementos = elementos_de(respuestas);
    for (const TElemento& e : elementos) {
        if (e.error) {
            r.estado = 4;
        } else if (e.numero > 0) {
            r.estado = 3;
            r.YSaTipReg.clear();
            r.YSaNroId = e.numero;
        } else if (conBajas) {
            r.YSaTipReg.clear();
            if (r.YSaNroId > 0)
                r.estado = 3;
            conBajas = false;
        } else {
            r.estado = 0;
            r.YSaNroId = 0;
            r.YSaTipReg = QStringLiteral("A");
        }
    }
    // An answer that changes nothing leaves the type that was stored.
    if (elementos.isEmpty())
        r.YSaTipReg = guardado;
    return r;
}

// Loads a request as its document was built from it: building the document gives the request
// the operation it carries, which an answer with errors keeps.
bool cargo_como_se_publico(TSolAmparo& a, int codigo) {
    if (!a.Cargo(codigo))
        return false;
    a.YSaTipReg = a.operacionDNA();
    return true;
}

// The store of an image change's answer: nothing of it is kept but the end of its claim.
Guardado guardo_imagen(TSolAmparo& a, DBConn* db, const TAsiento& s, bool leo,
                       const std::function<bool()>& espero, QString* falla) {
    TPasosDelGuardado pasos;
    pasos.cargo = [](int) {};
    pasos.aplico = [] {};
    pasos.espero_servidor = espero;
    return guardo_respuesta(a, db, s, leo, pasos, falla);
}

} // namespace protocolo
