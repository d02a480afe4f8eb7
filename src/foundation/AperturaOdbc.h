#pragma once
// Opening a connection of Qt's ODBC driver so that its text reaches the database whole,
// whatever the locale of the process.
#include <QSqlDatabase>

// QSqlDatabase::open, with the driver manager set to hand text to the driver as UTF-8. Every
// connection to a database opens through here: the program's, the tests' and any tool's.
bool abrirConTextoUtf8(QSqlDatabase& db);
