#pragma once
// A station's journal of its sends: what a station needs to finish a send after any stop, kept
// on its own disk. Each run of the program writes one journal file, and only that run writes
// it while it lives; a run that ended leaves its journal to the next run of the station, which
// finishes what it holds.
//
//   step of a send                         what the journal holds of it
//   -------------------------------------  ---------------------------------------------------
//   claimed, document built                nothing: a claim no journal explains was never
//                                          posted, and is given back
//   about to post                          "publicado": the request, its message number, the
//                                          claim's mark and the number held before; written
//                                          and flushed to the disk before the post begins
//   answer received                        "respondido": the answer's bytes and what its store
//                                          leaves in the row, written as it arrives, before
//                                          anything else is done with it
//   no answer (the exchange failed after   "sin respuesta": why
//   the post, or the answer is no XML)
//   an answer that can never be stored     "respuesta inutil": why; the send then reads as one
//                                          without an answer
//   outcome committed, claim given back    "hecho": nothing is left to do
//   or ended by a mark
//
// An entry is written whole or not at all: each one carries its length and a digest, and a
// last entry that a stop cut short reads as never written (it was never flushed, so nothing
// that depended on it happened). Only the "publicado" entry is flushed on its own, which is
// the one flush a send costs; the answer is flushed when its store does not commit at once.
#include "ProtocoloDeEnvio.h"

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>

#include <memory>
#include <mutex>
#include <optional>

class TDiario {
public:
    // This run's journal in the station's folder; the file is made at its first entry.
    TDiario(const QString& carpeta, const QString& corrida);
    ~TDiario();
    TDiario(const TDiario&) = delete;
    TDiario& operator=(const TDiario&) = delete;

    // The journal of a run of this station that ended, held by this run until it goes (nullptr
    // while its run lives, or while another run of the station holds it).
    static std::unique_ptr<TDiario> de_corrida_terminada(const QString& archivo);
    // The journals in the station's folder other than this run's.
    static QStringList otros(const QString& carpeta, const QString& corrida);

    // Before a post: false, with the reason, when the entry is not on the disk, and nothing
    // may be posted.
    bool anoto_publicacion(const TAsiento& a, QString* error);
    // The answer, as it arrives.
    bool anoto_respuesta(const TAsiento& a, QString* error);
    // The exchange ended without an answer that can be read.
    void anoto_sin_respuesta(const TAsiento& a);
    // The answer received can never be stored (a.motivo says why): from then on the send reads
    // as one without an answer, its request held until a mark ends its claim.
    void anoto_respuesta_inutil(const TAsiento& a);
    // Nothing is left to do for that send.
    void anoto_hecho(const TAsiento& a);
    // What was written reaches the disk: an answer whose store did not commit.
    bool aseguro(QString* error);

    // The sends this journal holds that are not done, in their order; for the data source
    // `base`, or all when it is empty. *danado tells of a journal that holds an entry that is
    // not whole before its last one: it is then left aside (renamed) and reported.
    QList<TAsiento> abiertos(const QString& base, QString* danado = nullptr);
    const QString& archivo() const { return m_archivo; }
    // The sends a journal file holds that are not done, read without changing it (another run
    // may be writing it).
    static QList<TAsiento> consulto(const QString& archivo);

private:
    explicit TDiario(const QString& archivo, int fd);
    bool agrego(const QByteArray& tipo, const QByteArray& cuerpo, bool duradero, QString* error);
    bool abro(QString* error);
    QString m_archivo;
    int m_fd = -1;
    // The send's threads write this run's journal: the post and the answer on the exchange's,
    // the rest on the send's.
    std::mutex m_m;
    // This run's sends not done yet: with none left, the journal starts empty again.
    QSet<QByteArray> m_abiertos;
};
