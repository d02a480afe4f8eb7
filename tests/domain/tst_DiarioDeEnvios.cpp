// What a station's journal proves of its run's claims: a header that fails its own check is
// damage and never a cut entry, a claim is proven never posted only by its own entry with no
// post after it, a journal of an earlier version proves nothing of that, the journal written
// again whole keeps every open post, and no other run finds a journal under its name unlocked.
#include "DiarioDeEnvios.h"
#include "ProtocoloDeEnvio.h"
#include "TestEnv.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

namespace {

constexpr char kNombre[] = "ana@caja1";

// A claim of run `e` on request 7 with message 42, as the request's row would hold it.
TReclamo reclamoDe(const TEstacion& e) {
    TReclamo r;
    r.marca = e.marca();
    r.quien = e.nombre();
    r.desde = 1700000000;
    r.base = "AMPARO";
    r.codigo = 7;
    r.mensaje = 42;
    return r;
}

TAsiento publicacionDe(const TReclamo& r) {
    TAsiento a;
    a.base = r.base;
    a.codigo = r.codigo;
    a.mensaje = r.mensaje;
    a.anterior = r.mensaje - 1;
    a.marca = r.marca;
    a.clase = "solicitud";
    a.desde = r.desde;
    return a;
}

QByteArray leo(const QString& archivo) {
    QFile f(archivo);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void escribo(const QString& archivo, const QByteArray& bytes) {
    QFile f(archivo);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

// An entry as an earlier version of the program wrote it: no check in its header.
QByteArray entradaAntigua(const QByteArray& tipo, const QByteArray& cuerpo) {
    return tipo + ' ' + QByteArray::number(cuerpo.size()) + ' ' +
           QCryptographicHash::hash(cuerpo, QCryptographicHash::Sha1).toHex() + '\n' + cuerpo +
           '\n';
}

} // namespace

class TestDiarioDeEnvios : public QObject {
    Q_OBJECT

private slots:
    void cabecera_data() {
        QTest::addColumn<QString>("como");
        QTest::addColumn<bool>("danado");
        // A changed header is damage, wherever the change lands.
        QTest::newRow("a digit of the length made larger") << "largoMayor" << true;
        QTest::newRow("a digit of the length made smaller") << "largoMenor" << true;
        QTest::newRow("the newline that ends the header") << "finDeCabecera" << true;
        QTest::newRow("a letter of the kind") << "tipo" << true;
        QTest::newRow("a digit of the body's digest") << "digesto" << true;
        QTest::newRow("a digit of the header's check") << "control" << true;
        QTest::newRow("the file ends inside the header") << "cabeceraCortada" << true;
        QTest::newRow("a byte of the body zeroed") << "cuerpoConCero" << true;
        // What a stop leaves before the entry's flush returned reads as never written.
        QTest::newRow("cut inside the body") << "cuerpoCortado" << false;
        QTest::newRow("cut right after the header") << "soloCabecera" << false;
        QTest::newRow("the header followed by zeros only") << "cabeceraYCeros" << false;
        QTest::newRow("zeros after the last entry") << "ceros" << false;
    }
    // The post of a claim is the journal's last entry, and its header or its body is changed
    // or cut. Damage proves nothing: the claim stays held. A cut post was never flushed, so
    // never posted: the claim's entry proves it never left.
    void cabecera() {
        QFETCH(QString, como);
        QFETCH(bool, danado);
        QTemporaryDir dir;
        auto autora = std::make_unique<TEstacion>(kNombre, dir.path());
        const TReclamo r = reclamoDe(*autora);
        QVERIFY(autora->reclamado(r.base, r.codigo, r.mensaje, true));
        const QString archivo = autora->diario().archivo();
        const qsizetype antes = leo(archivo).size();
        QVERIFY(autora->diario().anoto_publicacion(publicacionDe(r), nullptr));
        autora.reset();
        QByteArray todo = leo(archivo);
        const qsizetype cabecera = antes;
        const qsizetype nl = todo.indexOf('\n', cabecera);
        QVERIFY(todo.mid(cabecera).startsWith("publicado "));
        const QList<QByteArray> partes = todo.mid(cabecera, nl - cabecera).split(' ');
        QCOMPARE(partes.size(), 4);
        const qsizetype largo = cabecera + partes[0].size() + 1;
        const qsizetype digesto = largo + partes[1].size() + 1;
        const qsizetype control = digesto + partes[2].size() + 1;
        if (como == "largoMayor")
            todo[largo] = char(todo[largo] + 1);
        else if (como == "largoMenor")
            todo[largo] = char(todo[largo] - 1);
        else if (como == "finDeCabecera")
            todo[nl] = 'x';
        else if (como == "tipo")
            todo[cabecera + 2] ^= 1;
        else if (como == "digesto")
            todo[digesto + 3] = todo[digesto + 3] == 'a' ? 'b' : 'a';
        else if (como == "control")
            todo[control + 1] = todo[control + 1] == 'a' ? 'b' : 'a';
        else if (como == "cabeceraCortada")
            todo.truncate(largo + 1);
        else if (como == "cuerpoConCero")
            todo[nl + 5] = '\0';
        else if (como == "cuerpoCortado")
            todo.chop(10);
        else if (como == "soloCabecera")
            todo.truncate(nl + 1);
        else if (como == "cabeceraYCeros")
            todo = todo.left(nl + 1) + QByteArray(todo.size() - nl - 1, '\0');
        else if (como == "ceros")
            todo += QByteArray(4096, '\0');
        escribo(archivo, todo);

        const TDiario::TLectura l = TDiario::consulto(archivo);
        QCOMPARE(int(l.estado), int(danado ? TDiario::Estado::Danado : TDiario::Estado::Entero));
        const TEstacion yo(kNombre, dir.path());
        const protocolo::Situacion s = protocolo::situacion(r, yo);
        if (danado) {
            QCOMPARE(int(s), int(protocolo::Situacion::SinPrueba));
            QVERIFY2(protocolo::rehuso_por_reclamo("Norte", r, yo).contains("está dañado"),
                     qPrintable(protocolo::rehuso_por_reclamo("Norte", r, yo)));
        } else {
            QCOMPARE(int(s), int(como == "ceros" ? protocolo::Situacion::SinRespuesta
                                                 : protocolo::Situacion::NoPublicada));
        }
    }

    void prueba_data() {
        // What the ended run's journal holds of the claim (7, 42).
        QTest::addColumn<QString>("historia");
        QTest::addColumn<int>("situacion");
        QTest::newRow("its entry, no post") << "reclamo" << int(protocolo::Situacion::NoPublicada);
        QTest::newRow("its entry, a post that never left (withdrawn)")
            << "retirada" << int(protocolo::Situacion::NoPublicada);
        QTest::newRow("its entry, a post closed as done")
            << "hecho" << int(protocolo::Situacion::SinPrueba);
        QTest::newRow("a copy of the journal from before the claim")
            << "copia" << int(protocolo::Situacion::SinPrueba);
        QTest::newRow("the journal made again without it")
            << "rehecho" << int(protocolo::Situacion::SinPrueba);
        QTest::newRow("another run's journal") << "otra" << int(protocolo::Situacion::SinPrueba);
        QTest::newRow("its entry under another data source name, the run's only one")
            << "otraBase" << int(protocolo::Situacion::NoPublicada);
    }
    // A claim of a run that ended is proven never posted only by a whole journal of that run
    // holding the claim's own entry and no post after it; a journal without the entry proves
    // nothing, and the claim stays held with the mark's question as the way out.
    void prueba() {
        QFETCH(QString, historia);
        QFETCH(int, situacion);
        QTemporaryDir dir;
        auto autora = std::make_unique<TEstacion>(kNombre, dir.path());
        TReclamo r = reclamoDe(*autora);
        const QString archivo = autora->diario().archivo();
        const QByteArray copia = leo(archivo);
        if (historia != "rehecho" && historia != "otra")
            QVERIFY(autora->reclamado(historia == "otraBase" ? "AMPAROBIS" : "AMPARO", r.codigo,
                                      r.mensaje, true));
        else
            QVERIFY(autora->reclamado("AMPARO", 9, 50, true));
        if (historia == "retirada" || historia == "hecho") {
            const TAsiento a = publicacionDe(r);
            QVERIFY(autora->diario().anoto_publicacion(a, nullptr));
            QVERIFY(historia == "retirada" ? autora->diario().anoto_no_publicado(a, nullptr)
                                           : autora->diario().anoto_hecho(a, nullptr));
            // Its run still counts it: the journal stays.
            QVERIFY(autora->reclamado("AMPARO", 9, 50, true));
        }
        autora.reset();
        if (historia == "copia")
            escribo(archivo, copia);
        if (historia == "otra") {
            // The journal of another run of the station, under this run's name.
            auto otra = std::make_unique<TEstacion>(kNombre, dir.path());
            QVERIFY(otra->reclamado("AMPARO", r.codigo, r.mensaje, true));
            const QString suyo = otra->diario().archivo();
            otra.reset();
            QVERIFY(QFile::remove(archivo));
            QVERIFY(QFile::rename(suyo, archivo));
        }
        QCOMPARE(int(TDiario::consulto(archivo).estado), int(TDiario::Estado::Entero));
        const TEstacion yo(kNombre, dir.path());
        QCOMPARE(int(protocolo::situacion(r, yo)), situacion);
        if (situacion == int(protocolo::Situacion::SinPrueba)) {
            const QString texto = protocolo::rehuso_por_reclamo("Norte", r, yo);
            QVERIFY2(texto.contains("puede haberla numerado") && texto.contains("Marcar como Alta"),
                     qPrintable(texto));
        }
    }

    // A journal that an earlier version of the program wrote (no check in its headers, no
    // claim's entry) is read entry by entry: its post holds its claim, its other claims prove
    // nothing; a later run closes its entries in the new form after the old ones.
    void diarioDeVersionAnterior() {
        QTemporaryDir dir;
        const QString marca = "0123456789abcdef.0000abcd";
        QVERIFY(QDir().mkpath(dir.path() + "/envios"));
        const QString archivo = TDiario::archivo_de(dir.path(), "0000abcd");
        const auto cuerpo = [](const QList<std::pair<QByteArray, QByteArray>>& campos) {
            QByteArray out;
            for (const auto& [k, v] : campos)
                out += k + '=' + v.toPercentEncoding() + '\n';
            return out;
        };
        QByteArray todo =
            entradaAntigua("corrida", cuerpo({{"marca", marca.toUtf8()}, {"nombre", kNombre}}));
        todo += entradaAntigua("publicado", cuerpo({{"base", "AMPARO"},
                                                    {"codigo", "7"},
                                                    {"mensaje", "42"},
                                                    {"anterior", "41"},
                                                    {"marca", marca.toUtf8()},
                                                    {"clase", "solicitud"},
                                                    {"desde", "1700000000"}}));
        escribo(archivo, todo);
        const TDiario::TLectura l = TDiario::consulto(archivo);
        QCOMPARE(int(l.estado), int(TDiario::Estado::Entero));
        QCOMPARE(l.marca, marca);
        QCOMPARE(l.abiertos.size(), 1);
        QVERIFY(l.reclamos.isEmpty());

        const TEstacion yo(kNombre, dir.path());
        TReclamo posteado{marca, kNombre, 1700000000, "AMPARO", 7, 42};
        QCOMPARE(int(protocolo::situacion(posteado, yo)), int(protocolo::Situacion::SinRespuesta));
        TReclamo otro{marca, kNombre, 1700000000, "AMPARO", 8, 43};
        QCOMPARE(int(protocolo::situacion(otro, yo)), int(protocolo::Situacion::SinPrueba));

        {
            std::unique_ptr<TDiario> d = TDiario::de_corrida_terminada(archivo);
            QVERIFY(d);
            TAsiento a;
            a.base = "AMPARO";
            a.codigo = 8;
            a.mensaje = 43;
            // A post of the old run still open, so that the journal stays.
            QVERIFY(d->anoto_sin_respuesta(a));
            TAsiento hecho = a;
            hecho.codigo = 7;
            hecho.mensaje = 42;
            QVERIFY(d->anoto_sin_respuesta(hecho));
        }
        const TDiario::TLectura despues = TDiario::consulto(archivo);
        QCOMPARE(int(despues.estado), int(TDiario::Estado::Entero));
        QCOMPARE(despues.abiertos.size(), 1);
        QCOMPARE(int(despues.abiertos.first().fase), int(TAsiento::Fase::SinRespuesta));
        // After an entry with its check, one without is damage.
        escribo(archivo, leo(archivo) + entradaAntigua("hecho", cuerpo({{"base", "AMPARO"},
                                                                        {"codigo", "7"},
                                                                        {"mensaje", "42"}})));
        QCOMPARE(int(TDiario::consulto(archivo).estado), int(TDiario::Estado::Danado));
    }

    // Past its size the journal is written again whole with only its open sends: a post that
    // has no answer yet stays, as posted, and so do the claims' entries still open.
    void reescrituraConservaLaPublicacionSinRespuesta() {
        QTemporaryDir dir;
        TEstacion e(kNombre, dir.path());
        TDiario& d = e.diario();
        const TReclamo r = reclamoDe(e);
        QVERIFY(e.reclamado(r.base, r.codigo, r.mensaje, true));
        QVERIFY(d.anoto_publicacion(publicacionDe(r), nullptr));
        QVERIFY(e.reclamado("AMPARO", 8, 43, true));
        for (int i = 0; i < 40; ++i) {
            TAsiento a = publicacionDe(r);
            a.codigo = 100 + i;
            a.mensaje = 1000 + i;
            QVERIFY(e.reclamado(a.base, a.codigo, a.mensaje, true));
            QVERIFY(d.anoto_publicacion(a, nullptr));
            a.fase = TAsiento::Fase::Respondido;
            a.respuesta = QByteArray(64 * 1024, 'r');
            QVERIFY(d.anoto_respuesta(a, nullptr));
            QVERIFY(d.anoto_hecho(a, nullptr));
            e.reclamado(a.base, a.codigo, a.mensaje, false);
        }
        // Written again whole: 40 answers of 64 KiB went through it, it holds at most a few.
        const TDiario::TLectura l = TDiario::consulto(d.archivo());
        QCOMPARE(int(l.estado), int(TDiario::Estado::Entero));
        QVERIFY2(l.largo < (2 << 20), qPrintable(QString::number(l.largo)));
        QCOMPARE(l.abiertos.size(), 1);
        QCOMPARE(l.abiertos.first().codigo, 7);
        QCOMPARE(int(l.abiertos.first().fase), int(TAsiento::Fase::Publicado));
        QCOMPARE(l.abiertos.first().marca, r.marca);
        QCOMPARE(l.abiertos.first().anterior, 41);
        QCOMPARE(l.reclamos.size(), 2);
        QCOMPARE(int(l.reclamos[0].fase), int(TAsiento::Fase::Publicado));
        QCOMPARE(l.reclamos[1].codigo, 8);
        QCOMPARE(int(l.reclamos[1].fase), int(TAsiento::Fase::Reclamado));
    }

    // A run's lock file and its journal are locked before they take their names: in the
    // instant before each is named, another open of it finds it locked.
    void bloqueadoAntesDeNombrarse() {
        QTemporaryDir dir;
        QStringList nombrados;
        QStringList libres;
        TDiario::antes_de_nombrar = [&](const QString& temporal) {
            nombrados << temporal;
            const int fd = ::open(QFile::encodeName(temporal).constData(), O_RDONLY | O_CLOEXEC);
            if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) == 0)
                libres << temporal;
            if (fd >= 0)
                ::close(fd);
        };
        const auto sinGancho = qScopeGuard([] { TDiario::antes_de_nombrar = nullptr; });
        TEstacion yo(kNombre, dir.path());
        // Written again whole, it is named again.
        TAsiento a = publicacionDe(reclamoDe(yo));
        a.respuesta = QByteArray(600 * 1024, 'r');
        a.fase = TAsiento::Fase::Respondido;
        QVERIFY(yo.diario().anoto_publicacion(a, nullptr));
        QVERIFY(yo.diario().anoto_respuesta(a, nullptr));
        QVERIFY(yo.diario().anoto_respuesta(a, nullptr));
        TDiario::antes_de_nombrar = nullptr;
        QCOMPARE(nombrados.filter(".lock.").size(), 1);
        QVERIFY2(nombrados.filter(".diario.").size() >= 2, qPrintable(nombrados.join('\n')));
        QCOMPARE(libres, QStringList());
    }
};

QTEST_MAIN(TestDiarioDeEnvios)
#include "tst_DiarioDeEnvios.moc"
