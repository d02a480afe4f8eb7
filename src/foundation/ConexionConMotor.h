#pragma once
// A connection opened from an ADO-style connection string ("...;User ID=u;Password=p;Data
// Source=NAME") over ODBC, which tells the engine of its data source in TDriver once it is
// open. The catalogues can be built on one; their queries then follow its engine.
#include "DBobj.h"

#include <QString>

class TADOConnectionEx : public DBConn {
public:
    QString ConnectionString;
    // The engine name ("ACCESS", "INTERBASE", "SYBASE", "SQLSERVER", "ORACLE", "MYSQL" or
    // empty).
    QString TDriver;

    // Opens the connection (DoConnect). A connection that does not open raises EDatabaseError
    // and leaves TDriver as it was.
    void Open();
    bool Connected() const { return IsConnected(); }
    // Connects, then detects the engine.
    void DoConnect();
    // The engine of the connection string's data source: the driver named in the user's ODBC
    // list (else the system's) decides, by the table of MotorDelDriver; a data source without a
    // driver leaves TDriver alone. Once open, the connection's own database product confirms: a
    // MariaDB or MySQL server is "MYSQL" whatever its driver is called. Queries made on the
    // connection afterwards follow TDriver.
    void DetectoMotor();

    void setTDriver(const QString& value) { TDriver = value; }
    bool IsDefaultDriverStored() const { return false; }
    QString DoubleDefinition() const;

    // The value of a key of a connection string ("Data Source", "User ID"...): the text after
    // the key and its "=" up to the next ";" or the end, blanks around it dropped. A value in
    // quotes ("..." or '...') or braces ({...}) is read whole up to its close, a doubled close
    // standing for one. Keys are whole parts of the string, found without letter case (the
    // first one counts); empty when absent.
    static QString ValorDeCadena(const QString& connectionString, const QString& key);
    // The engine name for a driver name by this connection's table (later rows win); an
    // unmatched driver gives the empty name.
    static QString MotorDelDriver(const QString& driver);
};
