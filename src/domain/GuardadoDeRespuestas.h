#pragma once
// The store of the authority's answer to a posted request, apart from the send that posts it and
// reads the answer: the elements the store acts on, what it leaves in the request's row, and the
// store itself with its loop of tries, of an answer just read or of one the station's journal
// keeps pending. The
// outcome is known before the store runs and kept with the answer in the journal, so that a
// later try or a later run tells by the row alone whether the store landed (ProtocoloDeEnvio.h).
#include "ProtocoloDeEnvio.h"
#include "XmlDoc.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

#include <libxml/tree.h>

namespace protocolo {

// What became of the store of an answer under its claim.
enum class Guardado {
    Aplicado,   // the answer's outcome is stored, the claim ended with it
    YaEstaba,   // the row already holds that outcome and no claim: an earlier try stored it
    NoAplicado, // the claim was ended otherwise (a mark), and the row does not hold the outcome
    Eliminada,  // the request is gone
    SinGuardar  // the database did not let it be stored, try after try: it stays pending
};
// What the store of one answer does in each try, besides the claim's own reading and end.
struct TPasosDelGuardado {
    // Loads the request as it was posted, for the try given (1 for the first).
    std::function<void(int intento)> cargo;
    // In the store's transaction, before the claim is read, at every try whose transaction is
    // the store's own; false when the transaction must begin again without what it did. What
    // it takes exists only if that try commits: a try that fails leaves nothing of it, and the
    // next try takes its own.
    std::function<bool()> antes;
    // The answer's writes, under the claim.
    std::function<void()> aplico;
    // Once the outcome is committed, with what the committing try's `antes` took.
    std::function<void()> confirmado;
    // The connection was lost: waits for the server, false when it does not come back.
    std::function<bool()> espero_servidor;
};

// Stores the answer of journal entry `s` under its claim, in one transaction of `db` that
// starts over after a deadlock, a lock wait or a lost connection: under a TEsperaAcotada the
// tries after a lock wait end within about a minute, whatever the server's own wait; those
// after a lost connection keep their own count. `leo`: the claim is read first (a store that an
// earlier try or run may have made); otherwise a first try takes it for its own, and its end tells
// whether it still stood. *falla says why a store that stays pending failed.
Guardado guardo_respuesta(TSolAmparo& a, DBConn* db, const TAsiento& s, bool leo,
                          const TPasosDelGuardado& pasos, QString* falla);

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

// Reads an answer's text as a document: the message of a parse failure, or empty.
XmlDoc parseo_respuesta(const QString& respuesta, QString* error);
// The list of elements of an answer read, nullptr when it has none.
xmlNodePtr respuestas_de(const XmlDoc& doc);
// The customs number that the accepted elements of an answer give (the last NRO_SA of each,
// the last element deciding), 0 when none; whether any element was accepted.
qint64 numero_aceptado(xmlNodePtr respuestas, bool* aceptada);
// Keeps, owner-only, a copy of an answer for the user: the path, or empty when it could not be
// written (the reason in *error).
QString guardo_copia_de_respuesta(int codigo, int mensaje, const QString& texto, QString* error);

// The answer to a request's post, as read for its store.
struct TRespuesta {
    QString texto;         // as it came, one Latin-1 character a byte
    XmlDoc doc;            // the answer read, when it is XML
    QString errorXml;      // otherwise why not
    bool aceptada = false; // some element accepted the request
    qint64 numero = 0;     // the customs number given
    QString archivo;       // where a copy of an accepted answer was kept
    QString porque;        // or why it could not be
    // The journal entry of the post, with the answer once it came.
    TAsiento asiento;
    bool respuestaAnotada = false; // the answer is in the journal
    QString noAnotada;             // otherwise why it could not be written there
};

// What a send adds to the store of an answer, and what it is told of it. Each may be empty.
struct TDelEnvio {
    // Before each try, with the request's code.
    std::function<void(int codigo)> antes_de_guardar;
    // What the send takes for what follows in the store's commit (TPasosDelGuardado::antes),
    // and what it keeps of it once committed.
    std::function<bool()> antes;
    std::function<void()> confirmado;
    // The outcome is stored, the journal not told yet; then the journal is told.
    std::function<void()> guardada;
    std::function<void()> cerrada;
    // The connection was lost while storing the answer for `codigo`: the store waits for the
    // database server to store it again.
    std::function<void(int codigo, const QString& aviso)> espera_servidor;
};

// What the store of a request's answer leaves for its send.
struct TGuardadoDeRespuesta {
    bool fallo = false; // mensaje says why
    // The answer could not be stored, not even after starting over: it stays pending on this
    // station, with the claim, until a later store.
    bool sinGuardar = false;
    QString mensaje;
    QString respuesta;     // the row's "Respuesta"
    qint64 nroAmparo = -1; // the customs number given by the answer, -1 when none
    // What the stored request holds once the outcome is stored.
    std::optional<TSolicitudLeida> leida;
};

// Stores the answer `rr` to the post of request `codigo` under its claim (guardo_respuesta),
// loaded in `a` as its document was built, and closes its entry in `diario`; one that cannot be
// stored stays pending in the journal, flushed to the disk. `leo`: the answer comes from a
// journal. *errores numbers the error elements of a send command.
TGuardadoDeRespuesta guardo_respuesta_de_solicitud(TSolAmparo& a, DBConn* db, int codigo,
                                                   TDiario* diario, bool leo, const TRespuesta& rr,
                                                   int* errores, const TDelEnvio& envio);

// Stores the answer that journal entry `s` keeps pending (termino_envios_anteriores'
// TGuardoAsiento): what to tell the user, and whether the request changed.
QString guardo_asiento(TSolAmparo& a, DBConn* db, const TAsiento& s, TDiario* diario, bool* cambio,
                       int* errores, const TDelEnvio& envio);

} // namespace protocolo
