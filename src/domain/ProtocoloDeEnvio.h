#pragma once
// A request's way through a send, and who may write it meanwhile. Several stations share one
// database; a send posts a request's document to the authority, and the authority may number
// it. A request is therefore held by the send that claimed it until that send's own store of
// the answer ends the claim, so that no other write lands on content that was posted, and no
// second post numbers it twice.
//
//   phase       what the request row holds                 who may write the request
//   ----------  -----------------------------------------  -----------------------------------
//   free        no claim (enviando_por empty)              any station, while the row still
//                                                          holds what that station read
//                                                          (state, registration type, customs
//                                                          and message numbers)
//   claimed     the claim: the new message number,         the claiming send: it builds and
//               station and run (enviando_por), who        signs; nothing left the machine, so
//               (enviando_quien), since (enviando_desde)   a failure gives the claim back
//   posted      the same                                   nobody: the bytes may have reached
//                                                          the relay
//   answered    the same; the answer kept on the           the store of that answer, by this
//               station's disk as pending                  station, in this run or a later one
//   stored      the outcome; no claim, the message number  as free
//               kept (it tells a store that finds its own
//               outcome committed)
//
// A claim whose post may have left never expires: it ends by its store, or by "Marcar como
// Alta"/"Marcar como Baja" after a question that says where and since when it was made and
// that the authority may already have numbered the request.
#include "ProgramError.h"

#include <QList>
#include <QString>

#include <memory>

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

// Who is sending from here: a station is this account on this machine with its data folder,
// and keeps its mark across runs, so that a run started again knows a claim left by an earlier
// one. Each run has a mark of its own as well, and holds a lock file for its life, so that a
// claim of a run still alive is never taken for one that was interrupted.
class TEstacion {
public:
    // The station of this account, machine and data folder, for a new run.
    static std::shared_ptr<TEstacion> de_este_equipo();
    // A station of the given readable name and data folder, for a new run (several stations
    // in one process, as tests want them).
    TEstacion(const QString& nombre, const QString& carpeta);
    ~TEstacion();
    TEstacion(const TEstacion&) = delete;
    TEstacion& operator=(const TEstacion&) = delete;

    // "account@machine", as messages name it.
    const QString& nombre() const { return m_nombre; }
    // Station and run, as a claim stores it (at most 40 characters).
    const QString& marca() const { return m_marca; }
    // Whether a claim's mark is this station's, of this run or of another.
    bool es_mia(const QString& marca) const;
    // Whether the run that made a mark of this station is still running.
    bool ejecucion_viva(const QString& marca) const;
    // Where this station keeps its pending answers and its runs' lock files.
    const QString& carpeta() const { return m_carpeta; }

private:
    QString m_nombre;
    QString m_carpeta;
    QString m_marcaEstacion;
    QString m_marca;
    int m_fd = -1;
};

// A claim standing on a request.
struct TReclamo {
    QString marca;    // station and run; empty when the request is free
    QString quien;    // readable station name
    qint64 desde = 0; // server seconds (Unix time) when it was made
    bool existe() const { return !marca.isEmpty(); }
};

// What enviando_quien holds once a mark ended a claim, followed by the marking station.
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

// An answer of the authority that this station has not stored yet: the request and the
// message number of its claim, the claim's mark, the database, and the kept answer.
struct TPendiente {
    QString archivo; // the note that keeps it pending
    QString base;    // the data source the request lives in
    int codigo = 0;
    int mensaje = 0;
    QString marca;
    QString respuesta; // the kept answer's file
};
// Notes the answer pending before its store begins, so that a run that stops half-way leaves
// it for the next; false, with the reason, when the note cannot be written.
bool anoto(TPendiente& p, const TEstacion& yo, QString* error);
// The answers pending for the data source `base` on this station, oldest first: this run's,
// and those of its runs that ended.
QList<TPendiente> pendientes(const TEstacion& yo, const QString& base);
// The answer is stored: its note goes (the kept answer stays).
void quito(const TPendiente& p);

} // namespace protocolo
