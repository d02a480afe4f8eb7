#pragma once

#include <QString>

class DBConn;

// A lock named on the connection's server (per database) for the object's life, that every
// station's connection sees; on an engine without such locks it takes nothing. Raises
// EDatabaseError with `ocupado` when another holder keeps it past `segundos`.
//
// Made inside the connection's open transaction and given the table that the transaction
// writes, it serialises that work on every engine: where the engine has no named locks, every
// writer locks the whole database, and the transaction takes that lock at once through a write
// to `tabla` that changes nothing, so that another station's transaction that reads before it
// writes waits for this one to end instead of failing at its first write. A holder that writes
// under the name commits before it lets the object go.
class TBloqueoConNombre {
public:
    TBloqueoConNombre(DBConn* db, const QString& nombre, int segundos, const QString& ocupado,
                      const QString& tabla = QString());
    ~TBloqueoConNombre();
    TBloqueoConNombre(const TBloqueoConNombre&) = delete;
    TBloqueoConNombre& operator=(const TBloqueoConNombre&) = delete;

private:
    DBConn* m_db;
    QString m_nombre;
    bool m_tomado = false;
};
