#include "ConexionConMotor.h"

#include "DialectoSQL.h"

#include <QFileInfo>

QString TADOConnectionEx::ValorDeCadena(const QString& cs, const QString& key) {
    qsizetype from = 0;
    while (from < cs.size()) {
        const qsizetype at = cs.indexOf(key, from, Qt::CaseInsensitive);
        if (at < 0)
            return {};
        from = at + key.size();
        // The key must start a part of the string and be followed by its "=".
        const QStringView before = QStringView(cs).left(at).trimmed();
        if (!before.isEmpty() && !before.endsWith(u';'))
            continue;
        qsizetype i = from;
        while (i < cs.size() && cs[i] == u' ')
            ++i;
        if (i >= cs.size() || cs[i] != u'=')
            continue;
        ++i;
        while (i < cs.size() && cs[i] == u' ')
            ++i;
        if (i < cs.size() && (cs[i] == u'"' || cs[i] == u'\'')) {
            const qsizetype end = cs.indexOf(cs[i], i + 1);
            return cs.mid(i + 1, end < 0 ? -1 : end - i - 1);
        }
        const qsizetype end = cs.indexOf(u';', i);
        return cs.mid(i, end < 0 ? -1 : end - i).trimmed();
    }
    return {};
}

QString TADOConnectionEx::MotorDelDriver(const QString& driver) {
    static const struct {
        const char* substring;
        const char* engine;
    } table[] = {{"ACCESS", "ACCESS"}, {"INTERBASE", "INTERBASE"},  {"ADAPTIVE", "SYBASE"},
                 {"IB7", "INTERBASE"}, {"SQL SERVER", "SQLSERVER"}, {"ORACLE", "ORACLE"}};
    const QString name = driver.toUpper();
    QString engine;
    for (const auto& row : table)
        if (name.contains(QLatin1String(row.substring)))
            engine = QLatin1String(row.engine);
    return engine;
}

void TADOConnectionEx::Open() {
    DoConnect();
}

void TADOConnectionEx::DoConnect() {
    TDBParameters p;
    p.Alias = ValorDeCadena(ConnectionString, QStringLiteral("Data Source"));
    p.Username = ValorDeCadena(ConnectionString, QStringLiteral("User ID"));
    p.Password = ValorDeCadena(ConnectionString, QStringLiteral("Password"));
    p.Tipo = BDAdo;
    if (!Connect(p, QString()))
        throw EDatabaseError(QStringLiteral("No se pudo conectar a la base de datos %1: %2")
                                 .arg(p.Alias, lastError()));
    DetectoMotor();
}

void TADOConnectionEx::DetectoMotor() {
    const QString driver =
        DriverDe_ODBC(ValorDeCadena(ConnectionString, QStringLiteral("Data Source")));
    // No engine of an earlier connection survives an unknown driver.
    if (!driver.isEmpty())
        TDriver = MotorDelDriver(QFileInfo(driver).fileName());
    if (IsConnected()) {
        if (TDialectoSQL::esMysql(TDialectoSQL::motorDelProducto(Producto)))
            TDriver = QStringLiteral("MYSQL");
        TipoMotor = TDriver;
    }
}

QString TADOConnectionEx::DoubleDefinition() const {
    return TDialectoSQL(TDriver).tipoDoble();
}
