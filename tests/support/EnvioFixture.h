#pragma once
// What a send needs, made fresh for one test: the databases of one engine with a configuration
// row, the shared objects, a signing certificate in the user's store, and a loopback relay
// that answers scripted documents.
#include "DBobj.h"
#include "EnvioSolicitudes.h"
#include "FirmadorXml.h"
#include "GuardadoDeRespuestas.h"
#include "LoopbackHttpServer.h"
#include "Objetos.h"
#include "Registro.h"
#include "TestCerts.h"
#include "TestEnv.h"
#include "UtilSoapDNA.h"
#include "dp_configuracion.h"
#include "ob_Amparo.h"

#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace envio {

inline const QString kRuc = QStringLiteral("210000000018");
inline const QString kFirmante = QStringLiteral("EMPRESA DE PRUEBA");

// One answer element of the relay's answer document.
struct Elemento {
    QString codigo;
    QString descripcion;
    QString ayuda;
    QList<QPair<QString, QString>> referencias; // (Codigo, Valor)
    bool conReferencias = false;
    QString tipo = QStringLiteral("S");
};

inline Elemento aceptado(const QList<QPair<QString, QString>>& refs = {}) {
    Elemento e;
    e.codigo = QStringLiteral("3811");
    e.descripcion = QStringLiteral("Operacion aceptada");
    e.referencias = refs;
    e.conReferencias = !refs.isEmpty();
    return e;
}

inline Elemento error(const QString& codigo, const QString& descripcion,
                      const QString& ayuda = QString(), int linea = -1) {
    Elemento e;
    e.codigo = codigo;
    e.descripcion = descripcion;
    e.ayuda = ayuda;
    if (linea >= 0) {
        e.conReferencias = true;
        e.referencias = {{QStringLiteral("ITEM"), QString::number(linea)}};
    }
    return e;
}

inline QByteArray respuesta(const QList<Elemento>& elementos) {
    QString x = QStringLiteral("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n"
                               "<DAERespuesta>\r\n<Respuestas>\r\n");
    for (const Elemento& e : elementos) {
        x += QStringLiteral("<Respuesta>\r\n<Codigo>") + e.codigo +
             QStringLiteral("</Codigo>\r\n") + QStringLiteral("<Tipo>") + e.tipo +
             QStringLiteral("</Tipo>\r\n<Descripcion>") + e.descripcion.toHtmlEscaped() +
             QStringLiteral("</Descripcion>\r\n<Ayuda>") + e.ayuda.toHtmlEscaped() +
             QStringLiteral("</Ayuda>\r\n");
        if (e.conReferencias) {
            x += QStringLiteral("<Referencias>\r\n");
            for (const auto& [c, v] : e.referencias)
                x += QStringLiteral("<Referencia><Codigo>") + c +
                     QStringLiteral("</Codigo><Valor>") + v +
                     QStringLiteral("</Valor></Referencia>\r\n");
            x += QStringLiteral("</Referencias>\r\n");
        }
        x += QStringLiteral("<Log>sin novedad</Log>\r\n</Respuesta>\r\n");
    }
    x += QStringLiteral("</Respuestas>\r\n</DAERespuesta>\r\n");
    return x.toLatin1();
}

// The signing certificate of the whole test process, made once.
inline QString certificadoPem() {
    static QString pem;
    if (pem.isEmpty()) {
        const testcerts::Key key = testcerts::makeKey();
        const testcerts::Cert x = testcerts::makeCert(
            key.get(), {{"CN", kFirmante}, {"serialNumber", "RUC" + kRuc}}, "0A1B2C");
        QDir().mkpath(TX509Certificate::StoreFolder());
        testcerts::writeP12(TX509Certificate::StoreFolder() + "/empresa.p12", x.get(), key.get(),
                            kFirmante);
        pem = testenv::root() + "/empresa.pem";
        testcerts::writePem(pem, x.get());
    }
    return pem;
}

struct Verificacion {
    int codigo = -1;
    QString salida;
};

// xmlsec1 --verify on a posted document, trusting the test certificate.
inline Verificacion verifico(const QByteArray& documento) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("firmado.xml"));
    testcerts::writeBytes(file, documento);
    QProcess p;
    p.start(QStringLiteral("xmlsec1"),
            {QStringLiteral("--verify"), QStringLiteral("--trusted-pem"), certificadoPem(), file});
    p.waitForFinished(60000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromLocal8Bit(p.readAllStandardError())};
}

// The document of a posted request (the uploaded file of the multipart body).
inline QByteArray documentoPublicado(const LoopbackHttpServer::Request& r) {
    const auto parts = LoopbackHttpServer::parts(r);
    for (const auto& p : parts)
        if (!p.fileName.isEmpty())
            return p.data;
    return QByteArray();
}

class Entorno {
public:
    explicit Entorno(const QString& engine) : fixture(engine, TestDb::Schema) {
        if (!fixture.ok())
            return;
        // A fresh database: what the stations' journals hold belongs to the databases of
        // earlier tests, which had the same name.
        vacioDiarios();
        certificadoPem();
        fixture.exec("AMPARO",
                     "insert into CARGA005 (ruc, mail_dna, lugar, usar_firmador_externo, "
                     "Id_firmador_externo, Addr_firmador_externo, UserDna, PassDna, deposito) "
                     "values ('" +
                         kRuc +
                         "', 'aduana@empresa.uy', 'mvd', 0, 0, '', 'usuario', 'clave', '1')");
        db = testenv::openConnection(QStringLiteral("AMPARO"));
        if (!db)
            return;
        amparo = std::make_unique<TSolAmparo>(db.get(), db.get());
        configuracion = std::make_unique<__configuracion>(db.get());
        configuracion->cargo();
        _Amparo = amparo.get();
        _configuracion = configuracion.get();
        // Generous: a loaded machine running sanitized tests in parallel is slow to answer.
        soap.setTimeouts(10000, 60000);
        Registro::writeProgramString(QStringLiteral("HOST_RELAY"), relay.hostPort());
        Registro::writeProgramString(QStringLiteral("CERT") + kRuc, kFirmante);
    }
    ~Entorno() {
        _Amparo = nullptr;
        _configuracion = nullptr;
    }

    // Back to as made, for the next row of a table that shares it: no request stored, the
    // message counter at 0, no station's journal, the shared objects and the relay new. The
    // tables keep their columns as the rows left them. Empty, or what failed.
    QString vacio() {
        _Amparo = nullptr;
        _configuracion = nullptr;
        // Its station's journal is let go before the folders go.
        amparo.reset();
        configuracion.reset();
        if (db && db->SqlDatabase().isOpen())
            db->SqlDatabase().rollback();
        QStringList vaciar;
        for (const char* t : {"AMP00001", "AMP00002", "AMP00003", "AMP00004", "AMP00005",
                              "AMP00006", "AMP00007", "AMP00008", "CARGA001"})
            vaciar << QStringLiteral("delete from ") + QLatin1String(t);
        vaciar << QStringLiteral("insert into AMP00005 (mensaje) values (0)");
        const QString e = fixture.exec(QStringLiteral("AMPARO"), vaciar);
        if (!e.isEmpty())
            return e;
        vacioDiarios();
        relay.olvido();
        amparo = std::make_unique<TSolAmparo>(db.get(), db.get());
        configuracion = std::make_unique<__configuracion>(db.get());
        configuracion->cargo();
        _Amparo = amparo.get();
        _configuracion = configuracion.get();
        Registro::writeProgramString(QStringLiteral("HOST_RELAY"), relay.hostPort());
        Registro::writeProgramString(QStringLiteral("CERT") + kRuc, kFirmante);
        return QString();
    }

    bool ok() const { return fixture.ok() && db && amparo; }

    TObjetosEnvio objetos() {
        return {db.get(), amparo.get(), configuracion.get(), &cert, &signer, &soap};
    }

    // A stored request; items given by their operation and numbered flag.
    int solicitud(const QString& nombre, int estado, int nroId,
                  const QList<QPair<QString, bool>>& items = {{QString(), false}}) {
        TSolAmparo a(db.get(), db.get());
        a.nombre = nombre;
        a.YSaCerOri = QStringLiteral("CO-") + nombre;
        a.YSaFecEmi = QDate(2024, 3, 15);
        a.YSaFecIngre = QDate(2024, 3, 20);
        a.YSaNomEnEm = QStringLiteral("Cámara de Comercio ¿Sur?");
        a.YSaDirEnEm = QStringLiteral("Av. Paulista 1313");
        a.YSaCiuEnEm = QStringLiteral("Sao Paulo");
        a.YSaNumCons = QStringLiteral("215556660014");
        a.YSaPaiEnEm = 76;
        a.estado = estado;
        a.YSaNroId = nroId;
        a.YSaNroIma = 1234;
        int n = 0;
        for (const auto& [op, numerado] : items) {
            TAmparoItem* it = a.AmparoItems.Add();
            it->YSAITEM = ++n;
            it->YSADenCom = QStringLiteral("Mercaderia ") + QString::number(n);
            it->YSaCntUni = 10;
            it->YSaFobDol = 100.5;
            it->YSaNCM = QStringLiteral("84713000");
            it->YSaAnoMovSt = 2024;
            it->YSaNroMovSt = 1000 + n;
            it->YSaDepoMovSt = QStringLiteral("1");
            it->YSAUNICOMER = 1; // the demo catalogue's unit
            it->Operacion = op;
            it->numerado = numerado;
        }
        a.Salvo();
        return a.codigo;
    }

    QString valor(const QString& sql) { return fixture.value(QStringLiteral("AMPARO"), sql); }
    QStringList columna(const QString& sql) {
        return fixture.column(QStringLiteral("AMPARO"), sql);
    }

    TestDb fixture;
    std::unique_ptr<DBConn> db;
    std::unique_ptr<TSolAmparo> amparo;
    std::unique_ptr<__configuracion> configuracion;
    TX509Certificate cert;
    TX509Signer signer;
    TSoapDNA soap;
    LoopbackHttpServer relay;

private:
    static void vacioDiarios() {
        for (const QString& carpeta : {QStringLiteral(""), QStringLiteral("/estacion-b")})
            QDir(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + carpeta +
                 QStringLiteral("/envios"))
                .removeRecursively();
    }
};

// One Entorno for the rows of a test function: made at its first row and made empty again at
// each of the next, made anew where a row changes the tables otherwise than the last did (the
// statements that change them, "alter table ...", given). The test class calls suelto() from
// init(), so that no other function meets it.
class EntornoDeFilas {
public:
    // Null, with the row failed, when it could not be made.
    Entorno* para(const QString& engine, const QStringList& cambios = {}) {
        if (m_env && m_cambios == cambios) {
            const QString e = m_env->vacio();
            if (e.isEmpty())
                return m_env.get();
            qWarning("made anew: %s", qPrintable(e));
        }
        m_env.reset();
        m_cambios.clear();
        auto env = std::make_unique<Entorno>(engine);
        if (!env->ok()) {
            QTest::qFail(qPrintable("no test environment: " + env->fixture.error()), __FILE__,
                         __LINE__);
            return nullptr;
        }
        for (const QString& sql : cambios) {
            const QString e = env->fixture.exec(QStringLiteral("AMPARO"), sql);
            if (!e.isEmpty()) {
                QTest::qFail(qPrintable(sql + ": " + e), __FILE__, __LINE__);
                return nullptr;
            }
        }
        m_env = std::move(env);
        m_cambios = cambios;
        m_funcion = QString::fromLatin1(QTest::currentTestFunction());
        return m_env.get();
    }
    // Let go when the test function is another.
    void suelto() {
        if (m_funcion != QLatin1String(QTest::currentTestFunction()))
            m_env.reset();
    }
    void suelto_todo() { m_env.reset(); }

private:
    std::unique_ptr<Entorno> m_env;
    QStringList m_cambios;
    QString m_funcion;
};

// A second station on the same databases and relay: its own connection and shared objects.
class OtraEstacion {
public:
    OtraEstacion() {
        db = testenv::openConnection(QStringLiteral("AMPARO"));
        if (!db)
            return;
        amparo = std::make_unique<TSolAmparo>(db.get(), db.get());
        amparo->uso_estacion(estacion);
        configuracion = std::make_unique<__configuracion>(db.get());
        configuracion->cargo();
        soap.setTimeouts(10000, 60000);
    }
    bool ok() const { return db && amparo; }
    // Another machine: its claims are never this station's.
    static std::shared_ptr<TEstacion> otraMaquina() {
        return std::make_shared<TEstacion>(
            kNombre, QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) +
                         QStringLiteral("/estacion-b"));
    }
    static constexpr char kNombre[] = "operador@estacion-b";
    TObjetosEnvio objetos() {
        return {db.get(), amparo.get(), configuracion.get(), &cert, &signer, &soap};
    }

    std::shared_ptr<TEstacion> estacion = otraMaquina();
    std::unique_ptr<DBConn> db;
    std::unique_ptr<TSolAmparo> amparo;
    std::unique_ptr<__configuracion> configuracion;
    TX509Certificate cert;
    TX509Signer signer;
    TSoapDNA soap;
};

} // namespace envio
