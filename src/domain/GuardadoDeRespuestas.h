#pragma once
// What the store of the authority's answer to a posted request needs of that answer, apart from
// the send that reads it: the elements the store acts on, and what it leaves in the request's
// row. That outcome is known before the store runs and kept with the answer in the station's
// journal, so that a later try or a later run tells by the row alone whether the store landed
// (ProtocoloDeEnvio.h).
#include "ProtocoloDeEnvio.h"

#include <QList>
#include <QString>

#include <functional>

#include <libxml/tree.h>

namespace protocolo {

// The code of an answer element that accepts what was posted.
inline const QString kAceptada = QStringLiteral("3811");

// An element of an answer that its store acts on.
struct TElemento {
    xmlNodePtr nodo = nullptr;
    bool error = false; // any code but the accepted one
    qint64 numero = 0;  // accepted: the customs number its last NRO_SA gives (0: none)
    QString desborde;   // the text of an NRO_SA wider than the program keeps, when one is
};
// The elements of the answer list `respuestas` that its store acts on, in order: an error, or
// an acceptance that carries references. One without a code, or an acceptance without
// references, does nothing.
QList<TElemento> elementos_de(xmlNodePtr respuestas);

// What the store of an answer leaves in the request's row, from the request as its document
// was built (`publicada`, with the operation of that document as registration type; `guardado`,
// the type stored before; `conBajas`, whether it had items to release): as the store applies
// the answer's elements in order. An answer without its list (nullptr) changes nothing.
TSolicitudLeida resultado_de(xmlNodePtr respuestas, const TSolicitudLeida& publicada,
                             const QString& guardado, bool conBajas);

// Loads a request as its document was built from it: building the document gives the request
// the operation it carries, which an answer with errors keeps.
bool cargo_como_se_publico(TSolAmparo& a, int codigo);

// The store of an image change's answer: nothing of it is kept but the end of its claim.
Guardado guardo_imagen(TSolAmparo& a, DBConn* db, const TAsiento& s, bool leo,
                       const std::function<bool()>& espero, QString* falla);

} // namespace protocolo
