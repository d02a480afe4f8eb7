#pragma once
// A request's way through a send, and who may write it meanwhile. Several stations share one
// database; a send posts a request's document to the authority, and the authority may number
// it. A request is therefore held by the send that claimed it until that send's own store of
// the answer ends the claim, so that no other write lands on content that was posted, and no
// second post numbers it twice.
//
//   phase     what the request row holds      the station's journal   who may write it
//   --------  ------------------------------  ----------------------  -------------------------
//   free      no claim (enviando_por empty)   nothing                 any station, while the row
//                                                                     still holds what it read
//                                                                     (state, registration type,
//                                                                     customs, message numbers)
//   claimed   the claim: the new message      no post of it (the run's the claiming send: it
//             number, station and run         journal exists from     builds and signs; nothing
//             (enviando_por), who             its start)              left, so a failure gives
//             (enviando_quien), since when                            the claim back
//             (enviando_desde)
//   posted    the same                        "publicado", on the     nobody: the bytes may have
//                                             disk before the post    reached the relay
//   answered  the same                        "respondido": the       the store of that answer,
//                                             answer, as it came      by this station, in this
//                                                                     run or a later one
//   stored    the outcome; no claim; the      "hecho"                 as free
//             message number kept
//
// A claim of this station is explained by its journal (DiarioDeEnvios.h), at the start and at
// each send: an answer received is stored; a post without an answer is told as sent and
// unanswered, with the mark's question as the way out. A claim is given back as never posted
// only on proof: the journal of the run that made it (the claim's mark names the run) is
// present, whole up to its end and holds no post of it. A journal that is missing, damaged,
// unreadable or too large proves nothing: its run's claims stay held and are told so, with the
// mark's question as the way out. An entry is found by the claim's run, request and message
// number, whatever the data source is called now; one that may be another database's holds
// its claim. A store knows that its outcome landed by what the row holds
// (state, registration type and customs number as that answer leaves them, its message number,
// and no claim), never by the claim's columns alone.
//
// A claim whose post may have left never expires: it ends by its store, or by "Marcar como
// Alta"/"Marcar como Baja" after a question that says where and since when it was made and
// that the authority may already have numbered the request.
#include "DBobj.h"
#include "EstacionDeEnvio.h"
#include "ProgramError.h"
#include "ReintentoTrasConflicto.h"

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class DBConn;
class TDiario;
class TSolAmparo;

// What a station read of a stored request, by a request list or a load: its state,
// registration type, customs number and the message number of its last document. The send and
// the authority own these fields: a station writes the request only while the stored row still
// holds what it read.
struct TSolicitudLeida {
    int estado = 0;
    QString YSaTipReg;
    qint64 YSaNroId = 0;
    int mensaje = 0;
    bool operator==(const TSolicitudLeida&) const = default;
};

// A write or a send finds the stored request changed since it was read: nothing was written or
// posted.
class ESolicitudCambiada : public EProgramError {
public:
    using EProgramError::EProgramError;
};

// A write or a send finds the request held by a send's claim: nothing was written or posted.
class ESolicitudReclamada : public ESolicitudCambiada {
public:
    using ESolicitudCambiada::ESolicitudCambiada;
};

// A claim's entry could not be written in the run's journal: the claim was not taken (in a
// caller's transaction, its write goes when that transaction starts over), and nothing may be
// posted.
class EDiarioNoEscrito : public EDatabaseError {
public:
    using EDatabaseError::EDatabaseError;
};

// A claim standing on a request.
struct TReclamo {
    QString marca;    // station and run; empty when the request is free
    QString quien;    // readable station name
    qint64 desde = 0; // server seconds (Unix time) when it was made
    // The request it stands on, as read with it: what the station's journal knows it by.
    QString base;
    int codigo = 0;
    int mensaje = 0;
    bool existe() const { return !marca.isEmpty(); }
};

// One send as the station's journal tells it (DiarioDeEnvios.h).
struct TAsiento {
    enum class Fase { Publicado, Respondido, SinRespuesta, Reclamado };
    QString base; // the data source of the request
    int codigo = 0;
    int mensaje = 0;  // the message number of the claim
    int anterior = 0; // the message number the request held before it
    QString marca;    // the claim's mark
    QString clase;    // "solicitud" or "imagen"
    qint64 desde = 0; // when it was posted (Unix seconds)
    // Reclamado: a claim's entry, no post after it (TDiario::TLectura::reclamos only).
    Fase fase = Fase::Publicado;
    QByteArray respuesta;                     // Respondido: the answer as received
    std::optional<TSolicitudLeida> resultado; // Respondido: what its store leaves in the row
    QString copia;                            // the copy of the answer kept for the user
    bool pendiente = false;                   // Respondido: its store failed, a send stores it
    QString motivo;                           // SinRespuesta: why
    QString diario;                           // the journal file that holds it

    bool mismo_envio(const TAsiento& o) const {
        return base == o.base && codigo == o.codigo && mensaje == o.mensaje;
    }
};

// What enviando_quien holds once a mark ended a claim, followed by the marking station: said
// to a station whose send that mark ended.
inline constexpr char kReclamoTerminadoPor[] = "marcada en ";

namespace protocolo {

// Why a write of request `nombre` is refused while `r` holds it, said for this station.
QString rehuso_por_reclamo(const QString& nombre, const TReclamo& r, const TEstacion& yo);
// The short text a request list shows for a request that `r` holds.
QString en_lista(const TReclamo& r, const TEstacion& yo);
// The question that comes before a mark ends a claim on purpose.
QString pregunta_liberar(const QString& nombre, const TReclamo& r, const TEstacion& yo);
// The write of a request that changed since it was read.
QString cambiada(const QString& nombre);

// What this station knows of a claim that stands, from its mark, its runs and its journals.
enum class Situacion {
    OtraEstacion,     // made by another station
    EnCurso,          // a send of this station still running (this run's, or another window's)
    RespondidaEnOtra, // a send of another window of this station, answered, its store failed
    Respondida,       // ended, its answer received and not stored yet: a send stores it
    SinRespuesta,     // posted, and no answer came back: the authority may have numbered it
    NoPublicada,      // ended before its post, as its run's whole journal proves: nothing left
                      // the station, the claim goes back
    SinPrueba         // ended, and its run's journal is missing, damaged, unreadable, or cannot
                      // tell the database: the authority may have numbered it
};
Situacion situacion(const TReclamo& r, const TEstacion& yo);
// The journal entry of this station that explains the claim, when there is one: found by the
// claim's run, request and message number, whatever the data source is called now.
std::optional<TAsiento> asiento_de(const TReclamo& r, const TEstacion& yo);
// Where the copies of the authority's answers are kept for the user, and the newest copy of
// an answer to the post of request `codigo` with message number `mensaje` (empty: none).
QString carpeta_de_respuestas();
QString copia_de_respuesta(int codigo, int mensaje);
// Every send that this station's journals hold open, this run's first.
QList<TAsiento> asientos_abiertos(const TEstacion& yo);

// What the station's journals and claims came to, at the start or at a send.
struct TExplicacion {
    QStringList avisos;   // what to tell the user, once each
    bool cambios = false; // a request's stored outcome or claim changed: its lists are stale
};
// Stores one answer a journal keeps: its entry and the journal that holds it (nullptr: a note
// of an earlier version of the program). What to tell (empty: nothing), and *cambio whether
// the row changed.
using TGuardoAsiento = std::function<QString(const TAsiento& s, TDiario* diario, bool* cambio)>;
// Explains every claim of this station on `a`'s database: the answers its journals keep are
// stored through `guardo`; a post without an answer is told (at the start, or when its claim
// was ended elsewhere); a claim that its run's whole journal holds no post of was never
// posted, and is given back; a claim whose run's journal is missing, damaged or unreadable
// stays held and is told at the start. A damaged journal is set aside once and said. Sends of
// this run under way and of runs of this station still going are left to them; journals of
// runs that ended with nothing open go.
TExplicacion termino_envios_anteriores(TSolAmparo& a, bool alIniciar, const TGuardoAsiento& guardo);
// Nothing is left to do for entry `s` of journal `diario` (nullptr: a note of an earlier
// version, which goes). False, with the reason, when the journal could not be written: its run
// keeps the send done all the same, and writes its journal again whole.
bool cierro(TDiario* diario, const TAsiento& s, QString* error = nullptr);
// What to tell when the journal could not say that the send of request `nombre` is over.
QString no_anotado(const QString& nombre, const QString& falla);
// A mark at this station ends claim `r` on purpose: the post without an answer that a journal
// of this station keeps for it is done.
void cierro_por_marca(TSolAmparo& a, const TReclamo& r);

// A send command holds one, so that the tries of a store blocked by another station end
// within about a minute.
using TEsperaAcotada = ::TEsperaAcotada;

} // namespace protocolo
