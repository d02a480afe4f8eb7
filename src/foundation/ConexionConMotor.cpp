#include "ConexionConMotor.h"

#include "DialectoSQL.h"

#include <QFileInfo>

namespace {

// A quoted value from its opening quote or brace at `i`: the text up to the matching close, a
// doubled close standing for one (as ADO quotes "..." and '...', and ODBC braces {...}). `i`
// ends after the close; an unclosed value runs to the end of the string.
QString valorEntreComillas(const QString& cs, qsizetype& i) {
    const QChar close = cs[i] == u'{' ? QChar(u'}') : cs[i];
    QString value;
    for (++i; i < cs.size(); ++i) {
        if (cs[i] != close) {
            value += cs[i];
        } else if (i + 1 < cs.size() && cs[i + 1] == close) {
            value += close;
            ++i;
        } else {
            ++i;
            break;
        }
    }
    return value;
}

} // namespace

QString TADOConnectionEx::ValorDeCadena(const QString& cs, const QString& key) {
    // Walks the string part by part, so that a key written inside another part's quoted value
    // is never taken for a part of its own.
    const QString wanted = key.trimmed();
    qsizetype i = 0;
    while (i < cs.size()) {
        const qsizetype eq = cs.indexOf(u'=', i);
        if (eq < 0)
            return {};
        // A part without "=" holds no value.
        const qsizetype semicolon = cs.indexOf(u';', i);
        if (semicolon >= 0 && semicolon < eq) {
            i = semicolon + 1;
            continue;
        }
        const QString name = cs.mid(i, eq - i).trimmed();
        i = eq + 1;
        while (i < cs.size() && cs[i] == u' ')
            ++i;
        QString value;
        if (i < cs.size() && (cs[i] == u'"' || cs[i] == u'\'' || cs[i] == u'{')) {
            value = valorEntreComillas(cs, i);
            // Whatever stands between the closing quote and the next ";" belongs to no value.
            const qsizetype end = cs.indexOf(u';', i);
            i = end < 0 ? cs.size() : end + 1;
        } else {
            const qsizetype end = cs.indexOf(u';', i);
            value = cs.mid(i, end < 0 ? -1 : end - i).trimmed();
            i = end < 0 ? cs.size() : end + 1;
        }
        if (name.compare(wanted, Qt::CaseInsensitive) == 0)
            return value;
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
