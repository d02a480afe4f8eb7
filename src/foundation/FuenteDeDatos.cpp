#include "FuenteDeDatos.h"

#include <QFileInfo>

#include <odbcinst.h>

namespace {

// One entry of a section of one of unixODBC's lists.
QString entrada(const QByteArray& seccion, const char* clave, UWORD lista) {
    char buf[4096] = {0};
    if (!SQLSetConfigMode(lista))
        return {};
    SQLGetPrivateProfileString(seccion.constData(), clave, "", buf, sizeof buf, "odbc.ini");
    SQLSetConfigMode(ODBC_BOTH_DSN);
    return QString::fromLocal8Bit(buf).trimmed();
}

// The list that defines the data source, as the driver manager picks it: the user's when the
// section names a driver there.
UWORD listaDe(const QByteArray& seccion) {
    return entrada(seccion, "Driver", ODBC_USER_DSN).isEmpty() ? ODBC_SYSTEM_DSN : ODBC_USER_DSN;
}

// The driver's library: a path as written, else the one that the driver list registers
// under that name.
QString libreriaDe(const QString& driver) {
    if (driver.contains(QLatin1Char('/')))
        return driver;
    char buf[4096] = {0};
    const QByteArray nombre = driver.toLocal8Bit();
    SQLGetPrivateProfileString(nombre.constData(), "Driver", "", buf, sizeof buf, "odbcinst.ini");
    return QString::fromLocal8Bit(buf).trimmed();
}

bool esSqlite(const QString& driver) {
    const QString libreria = libreriaDe(driver);
    return driver.contains(QLatin1String("sqlite"), Qt::CaseInsensitive) ||
           QFileInfo(libreria).fileName().contains(QLatin1String("sqlite"), Qt::CaseInsensitive);
}

// MariaDB's Connector/ODBC (libmaodbc) or MySQL's (libmyodbc).
bool esMysql(const QString& driver) {
    const QString libreria = QFileInfo(libreriaDe(driver)).fileName();
    return driver.contains(QLatin1String("mariadb"), Qt::CaseInsensitive) ||
           driver.contains(QLatin1String("mysql"), Qt::CaseInsensitive) ||
           libreria.startsWith(QLatin1String("libmaodbc")) ||
           libreria.startsWith(QLatin1String("libmyodbc"));
}

} // namespace

TFuenteDeDatos leoFuenteDeDatos(const QString& nombre) {
    TFuenteDeDatos f;
    f.nombre = nombre;
    if (nombre.trimmed().isEmpty())
        return f;
    const QByteArray seccion = nombre.toLocal8Bit();
    const UWORD lista = listaDe(seccion);
    f.driver = entrada(seccion, "Driver", lista);
    f.definida = !f.driver.isEmpty();
    if (!f.definida)
        return f;
    f.sqlite = esSqlite(f.driver);
    if (f.sqlite) {
        f.archivo = entrada(seccion, "Database", lista);
        return f;
    }
    f.mysql = esMysql(f.driver);
    f.servidor = entrada(seccion, "Server", lista);
    f.puerto = entrada(seccion, "Port", lista);
    f.socket = entrada(seccion, "Socket", lista);
    return f;
}

QString describoFuente(const TFuenteDeDatos& f) {
    QString out = QStringLiteral("Fuente de datos: ") + f.nombre;
    if (f.sqlite && !f.archivo.isEmpty())
        out += QStringLiteral("\nArchivo: ") + f.archivo;
    if (!f.servidor.isEmpty())
        out += QStringLiteral("\nServidor: ") + f.servidor +
               (f.puerto.isEmpty() ? QString() : QStringLiteral(", puerto ") + f.puerto);
    else if (!f.socket.isEmpty())
        out += QStringLiteral("\nServidor: el de este equipo, por ") + f.socket;
    return out;
}
