#pragma once
// What an ODBC data source names, read from unixODBC's lists as the driver manager reads
// them (the user's list first, then the system's): its driver, and the database file or the
// server it reaches. A connection that cannot be opened says with it what it tried.
#include <QString>

struct TFuenteDeDatos {
    QString nombre;
    // In the user's or the system's list.
    bool definida = false;
    // As its Driver entry names it (a registered name or a library path).
    QString driver;
    // The SQLite driver: the database is a file, which opening must never create.
    bool sqlite = false;
    // MariaDB's or MySQL's driver, by its name or its library: the server speaks MySQL's
    // protocol, whatever it turns out to be once open.
    bool mysql = false;
    // SQLite: the database file (Database entry).
    QString archivo;
    // A server engine: the host (Server entry), its port and its local socket, as written.
    QString servidor;
    QString puerto;
    QString socket;
};

// Reads the data source; the letter case of its name does not count.
TFuenteDeDatos leoFuenteDeDatos(const QString& nombre);

// For the user, in Spanish: the data source's name and, on lines of their own, the file or
// the server it names.
QString describoFuente(const TFuenteDeDatos& fuente);
