#pragma once
// A station's journal of its sends: what a station needs to finish a send after any stop, kept
// on its own disk. Each run of the program writes one journal file, envios/<run>.diario, and
// only that run writes it while it lives; a run that ended leaves its journal to a later run of
// the station, which finishes what it holds.
//
//   step of a send                         what the journal holds of it
//   -------------------------------------  ---------------------------------------------------
//   the run starts, before any claim       "corrida": the run's mark and its station's name
//                                          (account@machine)
//   claimed (before the claim commits)     "reclamo": the request, its message number and the
//                                          claim's mark; not flushed (an entry a power loss
//                                          takes leaves the claim held, never given back)
//   about to post                          "publicado": the request, its message number, the
//                                          claim's mark and the number held before; written
//                                          and flushed to the disk before the post begins
//   answer received                        "respondido": the answer's bytes and what its store
//                                          leaves in the row, written as it arrives, before
//                                          anything else is done with it
//   its store failed: the answer waits     "pendiente", flushed with the answer
//   no answer (the exchange failed after   "sin respuesta": why
//   the post, or the answer is no XML)
//   an answer that can never be stored     "respuesta inutil": why; the send then reads as one
//                                          without an answer
//   nothing left the station (the          "no publicado": the post is withdrawn, and the
//   exchange failed before sending)        claim reads again as never posted
//   outcome committed, claim given back    "hecho": nothing is left to do
//   or ended by a mark
//
// An entry is written whole or not at all: its header carries its kind, its body's length and
// digest, and a check of the header's own text. Only what a stop leaves before an entry's
// flush returns reads as never written: a last header that passes its check whose body runs
// past the end of the file or is followed by zeros only (or zeros alone); it was never
// flushed, so nothing that depended on it happened. A header that fails its check is damage,
// wherever it is. Journals of an earlier version, whose headers carry no check, are read entry
// by entry; they hold no claim's entry, so they never prove a claim never posted. Only the
// "publicado" entry is flushed on its own, which is the one flush a send costs; the answer is
// flushed when its store does not commit at once.
//
// What a journal proves of the claims of its run (the claim's mark names the run):
//
//   the journal of the run                 what it proves
//   -------------------------------------  ---------------------------------------------------
//   whole up to its end                    a claim with a post not done is held by it; a claim
//                                          whose entry it holds with no post after it was never
//                                          posted, and goes back; a claim whose entry it does
//                                          not hold (a journal older than the claim, restored
//                                          from a copy, or of an earlier version) proves
//                                          nothing, and stays held
//   damaged (anything that is neither an   nothing: every claim of its run stays held and is
//   entry nor what a stop leaves: a        told; it is set aside once, as
//   header or a body whose check fails)    envios/<run>.diario.danado, and kept there until
//                                          the operator removes it; its whole entries before
//                                          the damage are finished when it is set aside, and
//                                          an answer there whose claim still stands is stored
//                                          at every later start and send until it is
//   missing, unreadable, too large         nothing: every claim of its run stays held and is
//                                          told
//
// A journal is locked (flock) by its run for the run's life: it is made under a temporary name,
// locked and flushed before it takes its name, so no other run ever finds it unlocked while its
// run lives. A later run takes an ended run's journal only under the same lock, and removes it
// only once nothing in it is open. A journal keeps what its open sends need and no more: past a
// size it is written again whole (a new file, flushed, put in its place by a rename) with only
// its open sends, so reading it costs what its open sends hold, not its run's history. Reading a
// journal changes nothing in it.
#include "ProtocoloDeEnvio.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class TDiario {
public:
    // What a read of a run's journal found.
    enum class Estado {
        Entero,   // whole up to its end: it proves which claims of its run were never posted
        Danado,   // something in it is not an entry, before its end
        Apartado, // damaged and set aside earlier
        Falta,    // there is no journal of that run
        Ilegible  // it cannot be read, or it is too large to be one
    };
    struct TLectura {
        Estado estado = Estado::Falta;
        QString archivo; // the file read, or the one that would be the journal
        QString marca;   // the run's mark, from its first entry (empty: not said)
        QString nombre;  // its station's name, account@machine
        QList<TAsiento> abiertos;
        // The claims of its run whose entry it holds and that no "hecho" closed: Reclamado
        // while no post of the claim followed its entry (or the post was withdrawn, nothing
        // having left the station), Publicado once one did.
        QList<TAsiento> reclamos;
        QStringList bases;  // the data source names its posts were made under
        QString porque;     // Ilegible: why
        qint64 enteros = 0; // bytes of whole entries
        qint64 largo = 0;   // bytes of the file
    };

    // This run's journal in the station's folder, made now (see creo_si_falta()).
    TDiario(const QString& carpeta, const QString& marca, const QString& nombre);
    ~TDiario();
    TDiario(const TDiario&) = delete;
    TDiario& operator=(const TDiario&) = delete;

    // Whether this run's journal is on the disk, locked; made now when it could not be before.
    bool creo_si_falta(QString* error = nullptr);

    // The journal file of a run.
    static QString archivo_de(const QString& carpeta, const QString& corrida);
    // The journal of a run of this station that ended, held by this run until it goes (nullptr
    // while its run lives, or while another run of the station holds it). It is read once,
    // when taken.
    static std::unique_ptr<TDiario> de_corrida_terminada(const QString& archivo);
    // The journals in the station's folder other than this run's, oldest first.
    static QStringList otros(const QString& carpeta, const QString& corrida);
    // The journals set aside as damaged in the station's folder, oldest first. Taken with
    // de_corrida_terminada, one is read and never written nor removed.
    static QStringList apartados(const QString& carpeta);
    // What the journal of a run holds, read without changing it (its run may be writing it):
    // at `archivo`, or set aside beside it. Read again only when the file changed.
    static TLectura consulto(const QString& archivo);

    // A claim of this run, before the claim commits (not flushed): false, with the reason,
    // when the entry could not be written, and the claim must not commit.
    bool anoto_reclamo(const TAsiento& a, QString* error);
    // The claim ended otherwise (given back, or its outcome stored): its entry need not be
    // written again when the journal is written whole.
    void olvido_reclamo(const TAsiento& a);
    // Before a post: false, with the reason, when the entry is not on the disk, and nothing
    // may be posted.
    bool anoto_publicacion(const TAsiento& a, QString* error);
    // The answer, as it arrives.
    bool anoto_respuesta(const TAsiento& a, QString* error);
    // The post written for `a` never left the station (the exchange failed before sending
    // anything): its claim reads again as one never posted.
    bool anoto_no_publicado(const TAsiento& a, QString* error);
    // The exchange ended without an answer that can be read.
    bool anoto_sin_respuesta(const TAsiento& a, QString* error = nullptr);
    // The answer received can never be stored (a.motivo says why): from then on the send reads
    // as one without an answer, its request held until a mark ends its claim.
    bool anoto_respuesta_inutil(const TAsiento& a, QString* error = nullptr);
    // Nothing is left to do for that send.
    bool anoto_hecho(const TAsiento& a, QString* error = nullptr);
    // The answer of send `a` waits for a later send's store, its own having failed (another
    // run of the station tells so, rather than a send going on): written and flushed with what
    // was written before it.
    bool anoto_pendiente(const TAsiento& a, QString* error);
    // What was written reaches the disk.
    bool aseguro(QString* error);
    // An entry that could not be written stands in this object, which holds the truth of its
    // run's sends: the journal is written again whole at the next entry, and at its end. A
    // failure of each write is told by the call that made it.

    // The sends this journal holds that are not done, in their order.
    QList<TAsiento> abiertos() const;
    // What was read of an ended run's journal when it was taken; for this run's, what it
    // holds now.
    TLectura lectura() const;
    // A damaged journal goes aside, once, under the name returned (kept until the operator
    // removes it); it is written no more.
    QString aparto();
    // The end of this run: its journal goes when nothing in it is open and `reclamos` is false
    // (no claim of the run stands); otherwise it stays, written whole when an entry was lost.
    void termino(bool reclamos);
    const QString& archivo() const { return m_archivo; }

    // Called, for tests, right after a journal or a run's lock is made under its temporary
    // name, before it is locked and named: where another run may look at the folder.
    static std::function<void(const QString& temporal)> tras_crear;
    // Called, for tests, right before such a file takes its name, with its temporary name:
    // from then on another run may find it.
    static std::function<void(const QString& temporal)> antes_de_nombrar;

private:
    TDiario() = default;
    bool agrego(const QByteArray& tipo, const QByteArray& cuerpo, bool duradero, QString* error);
    bool hago(QString* error);
    bool reescribo(QString* error);
    void quito();
    QString m_archivo;
    int m_fd = -1;
    // The send's threads write this run's journal: the post and the answer on the exchange's,
    // the rest on the send's. One lock covers each entry and its place among the open sends.
    mutable std::mutex m_m;
    TLectura m_estado;
    QString m_marca;
    QString m_nombre;
    // An entry was not written, or a stop's cut ends the file: the next write rewrites it whole.
    bool m_reescribir = false;
    bool m_apartado = false;
    // The size of the file when it was last written whole: it is written whole again once it
    // grows past twice this and past a floor.
    qint64 m_base = 0;
};

namespace diario {
// A file made whole and locked before it has its name: made under a temporary name beside it,
// locked (exclusive flock), written, flushed, named (replacing what the name held), its folder
// flushed. The open descriptor, or -1 with the reason when it was not named. A failed lock is
// an error.
int creo_bloqueado(const QString& path, const QByteArray& contenido, QString* error);
} // namespace diario
