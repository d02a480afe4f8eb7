/*
 * Holds the dialect's named lock from construction, and lets it go at destruction only if it was
 * taken.
 */
#include "BloqueoConNombre.h"

#include "DBobj.h"
#include "DialectoSQL.h"
#include "QelQuery.h"

TBloqueoConNombre::TBloqueoConNombre(DBConn* db, const QString& nombre, int segundos,
                                     const QString& ocupado, const QString& tabla)
    : m_db(db), m_nombre(nombre) {
    TQelQuery q(m_db);
    const QString toma = q.Dialecto().tomoBloqueoConNombre(nombre, segundos);
    // An empty statement means the engine has no named locks. The table is then written only
    // inside an open transaction.
    if (toma.isEmpty()) {
        const QString escritura = q.Dialecto().tomoEscrituraDe(tabla);
        if (!tabla.isEmpty() && !escritura.isEmpty() && m_db->InTransaction())
            q.Ejecuto({escritura});
        return;
    }
    q.Abro({toma});
    // Taken only when the first row's first column is 1; no row, or any other value, raises
    // `ocupado`.
    m_tomado = !q.GetEof() && q.GetFields().value(0).AsInteger() == 1;
    q.SetActive(false);
    if (!m_tomado)
        throw EDatabaseError(ocupado);
}

TBloqueoConNombre::~TBloqueoConNombre() {
    if (!m_tomado)
        return;
    try {
        TQelQuery q(m_db);
        q.Abro({q.Dialecto().sueltoBloqueoConNombre(m_nombre)});
        q.SetActive(false);
    } catch (const EDatabaseError&) {
        // A connection that is gone gave its lock back with it.
    }
}
