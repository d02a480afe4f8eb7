#pragma once
// A transaction that the server stopped to break a deadlock or a lock wait between stations is
// gone whole, and run again from its start it usually succeeds: the one way a piece of work
// starts over after such a stop. Its tries end within about a minute, whatever the server's
// own lock wait: each waits a bounded while for another connection's row lock.
#include "DBobj.h"

#include <QElapsedTimer>
#include <QString>

#include <initializer_list>
#include <vector>

namespace conflicto {

// Times a piece of work is tried before the stop is reported.
inline constexpr int kIntentos = 8;

// How long each try waits at most for another connection's row lock, and how long the tries
// of one piece of work may take in all.
struct TPlazos {
    int segundosPorIntento = 15;
    qint64 milisegundosEnTotal = 60000;
};
TPlazos plazos();
// Tests make the bounds shorter; TPlazos{} gives the usual ones back.
void cambioPlazos(const TPlazos& plazos);

// Whether the work starts over after its try number `intento` was stopped, `transcurrido`
// milliseconds after its first try began: the count allows one more, and one more that waits
// its whole bound still ends within the total.
bool otroIntento(int intento, qint64 transcurrido);

// Two stations stopped by the same deadlock would otherwise start over in step and meet
// again: each waits a random while, longer after every try, before it starts over.
void espero(int intento);

// Whether a failure on the connection is its engine stopping the transaction to break a
// deadlock or a lock wait.
bool esConflicto(const DBConn* db, const EDatabaseError& e);

// What the user reads when the work was stopped on every try.
QString mensajeAgotado();

} // namespace conflicto

// While it lives, the sessions of the connections given wait at most
// conflicto::plazos().segundosPorIntento for another connection's row lock, whatever their
// own wait, also on a session opened again after the connection was lost; afterwards each gets
// its own wait back. One made while the connection is already bounded leaves it to that one.
class TEsperaAcotada {
public:
    explicit TEsperaAcotada(DBConn* db) : TEsperaAcotada({db}) {}
    explicit TEsperaAcotada(std::initializer_list<DBConn*> conexiones);
    ~TEsperaAcotada();
    TEsperaAcotada(const TEsperaAcotada&) = delete;
    TEsperaAcotada& operator=(const TEsperaAcotada&) = delete;

private:
    std::vector<DBConn*> m_propias;
};

// Runs `trabajo`, a whole transaction of its own on the connections given, and again from its
// start when the server stops it to break a deadlock or a lock wait, while
// conflicto::otroIntento allows; then the failure is reported in Spanish, with `agotado` when
// the work is no save. The tries wait under a TEsperaAcotada and the wait cursor stays up from
// the first to the last. Work that runs inside a caller's transaction runs once: the caller's
// earlier work went with the transaction, and only the caller can start it over.
template <class Trabajo>
decltype(auto) repito_tras_conflicto(std::initializer_list<DBConn*> conexiones, Trabajo&& trabajo,
                                     const QString& agotado = conflicto::mensajeAgotado()) {
    bool propia = true;
    for (const DBConn* db : conexiones)
        propia = propia && db && !db->InTransaction();
    if (!propia)
        return trabajo();
    const TDBWaitCursor::Espera cursor;
    const TEsperaAcotada acotada(conexiones);
    QElapsedTimer reloj;
    reloj.start();
    for (int intento = 1;; ++intento) {
        try {
            return trabajo();
        } catch (const EDatabaseError& e) {
            bool conflicto = false;
            for (const DBConn* db : conexiones)
                conflicto = conflicto || conflicto::esConflicto(db, e);
            if (!conflicto)
                throw;
            if (!conflicto::otroIntento(intento, reloj.elapsed()))
                throw EDatabaseError(agotado);
        }
        conflicto::espero(intento);
    }
}
