#pragma once

#include <QString>

class DBConn;

// A lock named on the connection's server (per database) for the object's life, that every
// station's connection sees; on an engine without such locks it takes nothing. Raises
// EDatabaseError with `ocupado` when another holder keeps it past `segundos`.
class TBloqueoConNombre {
public:
    TBloqueoConNombre(DBConn* db, const QString& nombre, int segundos, const QString& ocupado);
    ~TBloqueoConNombre();
    TBloqueoConNombre(const TBloqueoConNombre&) = delete;
    TBloqueoConNombre& operator=(const TBloqueoConNombre&) = delete;

private:
    DBConn* m_db;
    QString m_nombre;
    bool m_tomado = false;
};
