#pragma once
// A transaction that the server stopped to break a deadlock or a lock wait between stations is
// gone whole, and run again from its start it usually succeeds: the one way a piece of work
// starts over after such a stop.
#include "DBobj.h"

#include <QString>

#include <initializer_list>

namespace conflicto {

// Times a piece of work is tried before the stop is reported.
inline constexpr int kIntentos = 8;

// Two stations stopped by the same deadlock would otherwise start over in step and meet
// again: each waits a random while, longer after every try, before it starts over.
void espero(int intento);

// Whether a failure on the connection is its engine stopping the transaction to break a
// deadlock or a lock wait.
bool esConflicto(const DBConn* db, const EDatabaseError& e);

// What the user reads when the work was stopped on every try.
QString mensajeAgotado();

} // namespace conflicto

// Runs `trabajo`, a whole transaction of its own on the connections given, and again from its
// start when the server stops it to break a deadlock or a lock wait, up to conflicto::kIntentos
// times in all; then the failure is reported in Spanish, with `agotado` when the work is no
// save. Work that runs inside a caller's transaction runs once: the caller's earlier work went
// with the transaction, and only the caller can start it over.
template <class Trabajo>
decltype(auto) repito_tras_conflicto(std::initializer_list<DBConn*> conexiones, Trabajo&& trabajo,
                                     const QString& agotado = conflicto::mensajeAgotado()) {
    bool propia = true;
    for (const DBConn* db : conexiones)
        propia = propia && db && !db->InTransaction();
    for (int intento = 1;; ++intento) {
        try {
            return trabajo();
        } catch (const EDatabaseError& e) {
            bool conflicto = false;
            for (const DBConn* db : conexiones)
                conflicto = conflicto || conflicto::esConflicto(db, e);
            if (!propia || !conflicto)
                throw;
            if (intento >= conflicto::kIntentos)
                throw EDatabaseError(agotado);
        }
        conflicto::espero(intento);
    }
}
