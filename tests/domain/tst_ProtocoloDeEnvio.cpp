// Who holds a request on its way: a station known across its runs, a run known alive by its
// lock, and the journal in which a station keeps its sends on its own disk.
#include "DiarioDeEnvios.h"
#include "ProtocoloDeEnvio.h"
#include "TestEnv.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

class TestProtocoloDeEnvio : public QObject {
    Q_OBJECT

private slots:

    // A station started again knows its claims; another account or data folder does not.
    void estacionQueSeReconoce() {
        QTemporaryDir dir;
        auto primera = std::make_unique<TEstacion>("ana@caja1", dir.path());
        const QString marca = primera->marca();
        QVERIFY(marca.size() <= 40);
        const TEstacion segunda("ana@caja1", dir.path());
        const TEstacion otraCuenta("luis@caja1", dir.path());
        const TEstacion otraCarpeta("ana@caja1", dir.path() + "/otra");
        QVERIFY(segunda.es_mia(marca));
        QVERIFY(!otraCuenta.es_mia(marca));
        QVERIFY(!otraCarpeta.es_mia(marca));
        QVERIFY(segunda.marca() != marca);
        // Alive while its run lasts, never taken for interrupted; over once it ended.
        QVERIFY(segunda.ejecucion_viva(marca));
        QVERIFY(!otraCuenta.ejecucion_viva(marca));
        primera.reset();
        QVERIFY(!segunda.ejecucion_viva(marca));
        QVERIFY(segunda.ejecucion_viva(segunda.marca()));
    }

    void mensajes_data() {
        // Who made the claim: "otra" (another station), "viva" (another run of this station,
        // still going), "terminada" (a run of this station that ended), "esta" (this run, its
        // send over), "enCurso" (this run, its send going on).
        QTest::addColumn<QString>("quien");
        // What this station's journal holds of it: "nada", "publicado", "sinRespuesta",
        // "respondido".
        QTest::addColumn<QString>("diario");
        QTest::addColumn<QString>("comienzo");
        QTest::addColumn<QString>("enLista");
        const QString otra = "La solicitud Norte se está enviando a la DNA desde la estación "
                             "luis@caja2 desde el ";
        const QString ventana =
            "La solicitud Norte se está enviando a la DNA desde esta estación, en otra ventana";
        const QString sinRespuesta = "La solicitud Norte se envió a la DNA desde esta estación el ";
        const QString respondida = "El envío de la solicitud Norte a la DNA se interrumpió en esta "
                                   "estación el 14/11/2023 19:13:20, con su respuesta recibida";
        const QString noPublicada = "El envío de la solicitud Norte a la DNA se interrumpió en "
                                    "esta estación el 14/11/2023 19:13:20, antes de llegar";
        QTest::newRow("another station") << "otra"
                                         << "nada" << otra << "Enviándose desde luis@caja2";
        QTest::newRow("another window of this station")
            << "viva"
            << "nada" << ventana << "Enviándose desde esta estación";
        QTest::newRow("another window, posting")
            << "viva"
            << "publicado" << ventana << "Enviándose desde esta estación";
        QTest::newRow("another window, its post unanswered")
            << "viva"
            << "sinRespuesta" << sinRespuesta << "Enviada desde esta estación";
        QTest::newRow("a run that ended before its post")
            << "terminada"
            << "nada" << noPublicada << "Envío interrumpido en esta estación";
        QTest::newRow("a run that ended after its post")
            << "terminada"
            << "publicado" << sinRespuesta << "Enviada desde esta estación";
        QTest::newRow("a run that ended with the answer kept")
            << "terminada"
            << "respondido" << respondida << "Envío interrumpido en esta estación";
        QTest::newRow("this run's send, over without an answer")
            << "esta"
            << "sinRespuesta" << sinRespuesta << "Enviada desde esta estación";
        QTest::newRow("this run's send, over, its store failed")
            << "esta"
            << "respondido" << respondida << "Envío interrumpido en esta estación";
        QTest::newRow("this run's send, going on")
            << "enCurso"
            << "publicado" << ventana << "Enviándose desde esta estación";
    }
    // A refusal, and a list's row, say what the station knows of the claim: where and since
    // when it was made, and whether its document left and its answer came.
    void mensajes() {
        QFETCH(QString, quien);
        QFETCH(QString, diario);
        QFETCH(QString, comienzo);
        QFETCH(QString, enLista);
        QTemporaryDir dir;
        auto yo = std::make_unique<TEstacion>("ana@caja1", dir.path());
        std::unique_ptr<TEstacion> otra;
        if (quien == "otra" || quien == "viva" || quien == "terminada")
            otra = std::make_unique<TEstacion>(quien == "otra" ? "luis@caja2" : "ana@caja1",
                                               dir.path());
        TEstacion& autora = otra ? *otra : *yo;
        TReclamo r;
        r.marca = autora.marca();
        r.quien = autora.nombre();
        r.desde = QDateTime(QDate(2023, 11, 14), QTime(19, 13, 20)).toSecsSinceEpoch();
        r.base = "AMPARO";
        r.codigo = 7;
        r.mensaje = 42;
        if (diario != "nada")
            anoto(autora, r, diario);
        if (quien == "enCurso")
            yo->en_curso("AMPARO", 7, 42, true);
        if (quien == "terminada")
            otra.reset();
        const QString texto = protocolo::rehuso_por_reclamo("Norte", r, *yo);
        QVERIFY2(texto.startsWith(comienzo), qPrintable(texto));
        QVERIFY2(protocolo::en_lista(r, *yo).startsWith(enLista),
                 qPrintable(protocolo::en_lista(r, *yo)));
        QVERIFY2(protocolo::pregunta_liberar("Norte", r, *yo).contains("puede haberla numerado"),
                 qPrintable(protocolo::pregunta_liberar("Norte", r, *yo)));
    }

    // A journal keeps each send until it is done, in its phases, for its own database.
    void diario() {
        QTemporaryDir dir;
        TDiario d(dir.path(), "0000abcd");
        QString error;
        TAsiento a = asiento("AMPARO", 7, 42);
        QVERIFY2(d.anoto_publicacion(a, &error), qPrintable(error));
        QVERIFY(d.anoto_publicacion(asiento("AMPARO", 8, 43), &error));
        QVERIFY(d.anoto_publicacion(asiento("OTRA", 9, 44), &error));
        a.fase = TAsiento::Fase::Respondido;
        a.respuesta = QByteArray("<r>\n\0ñ</r>", 10);
        a.resultado = TSolicitudLeida{3, "", 120, 42};
        a.copia = dir.path() + "/copia.xml";
        QVERIFY(d.anoto_respuesta(a, &error));
        TAsiento b = asiento("AMPARO", 8, 43);
        b.motivo = "HTTP 500";
        d.anoto_sin_respuesta(b);
        // A failure after the answer came never takes it back.
        TAsiento tarde = a;
        tarde.motivo = "tarde";
        d.anoto_sin_respuesta(tarde);

        QList<TAsiento> abiertos = d.abiertos("AMPARO");
        QCOMPARE(abiertos.size(), 2);
        QCOMPARE(abiertos[0].codigo, 7);
        QCOMPARE(int(abiertos[0].fase), int(TAsiento::Fase::Respondido));
        QCOMPARE(abiertos[0].respuesta, a.respuesta);
        QVERIFY(abiertos[0].resultado && *abiertos[0].resultado == *a.resultado);
        QCOMPARE(abiertos[0].copia, a.copia);
        QCOMPARE(abiertos[0].marca, a.marca);
        QCOMPARE(abiertos[0].anterior, 41);
        QCOMPARE(int(abiertos[1].fase), int(TAsiento::Fase::SinRespuesta));
        QCOMPARE(abiertos[1].motivo, QString("HTTP 500"));
        QCOMPARE(TDiario::consulto(d.archivo()).size(), 3);

        d.anoto_hecho(a);
        d.anoto_hecho(b);
        QVERIFY(d.abiertos("AMPARO").isEmpty());
        QCOMPARE(d.abiertos("OTRA").size(), 1);
        // An answer that can never be stored leaves a send without an answer.
        TAsiento inutil = asiento("OTRA", 9, 44);
        inutil.motivo = "número demasiado grande";
        d.anoto_respuesta_inutil(inutil);
        QCOMPARE(int(d.abiertos("OTRA").first().fase), int(TAsiento::Fase::SinRespuesta));
        d.anoto_hecho(inutil);
        QVERIFY(d.abiertos(QString()).isEmpty());
        // Every send done, a journal past its size starts empty again.
        TAsiento grande = asiento("AMPARO", 10, 45);
        QVERIFY(d.anoto_publicacion(grande, nullptr));
        grande.fase = TAsiento::Fase::Respondido;
        grande.respuesta = QByteArray(3 << 19, 'x');
        QVERIFY(d.anoto_respuesta(grande, nullptr));
        QVERIFY(QFileInfo(d.archivo()).size() > (1 << 20));
        d.anoto_hecho(grande);
        QCOMPARE(QFileInfo(d.archivo()).size(), 0);
    }

    void diarioCortado_data() {
        QTest::addColumn<int>("quito");   // bytes cut from the end of the last entry
        QTest::addColumn<bool>("basura"); // a whole entry of garbage in the middle
        QTest::newRow("the last entry cut by one byte") << 1 << false;
        QTest::newRow("the last entry cut to its header") << -1 << false;
        QTest::newRow("an entry damaged before the last") << 0 << true;
    }
    // A stop in the middle of writing an entry leaves it unwritten, never half read; a journal
    // damaged otherwise is left aside, and said.
    void diarioCortado() {
        QFETCH(int, quito);
        QFETCH(bool, basura);
        QTemporaryDir dir;
        QString archivo;
        {
            TDiario d(dir.path(), "0000abcd");
            QVERIFY(d.anoto_publicacion(asiento("AMPARO", 7, 42), nullptr));
            TAsiento b = asiento("AMPARO", 8, 43);
            QVERIFY(d.anoto_publicacion(b, nullptr));
            b.fase = TAsiento::Fase::Respondido;
            b.respuesta = "<respuesta/>";
            QVERIFY(d.anoto_respuesta(b, nullptr));
            archivo = d.archivo();
        }
        QFile f(archivo);
        QVERIFY(f.open(QIODevice::ReadWrite));
        QByteArray todo = f.readAll();
        const qsizetype ultima = todo.lastIndexOf("respondido ");
        if (basura)
            todo[todo.indexOf("marca=") + 6] = 'X';
        else
            todo.truncate(quito > 0 ? todo.size() - quito : todo.indexOf('\n', ultima) + 1);
        f.resize(0);
        f.write(todo);
        f.close();
        std::unique_ptr<TDiario> d = TDiario::de_corrida_terminada(archivo);
        QVERIFY(d);
        QString danado;
        const QList<TAsiento> abiertos = d->abiertos("AMPARO", &danado);
        if (basura) {
            QCOMPARE(danado, archivo + ".danado");
            QVERIFY(QFile::exists(danado));
            return;
        }
        QVERIFY(danado.isEmpty());
        QCOMPARE(abiertos.size(), 2);
        QCOMPARE(int(abiertos[1].fase), int(TAsiento::Fase::Publicado));
        // What follows goes after the whole entries.
        d->anoto_hecho(abiertos[0]);
        QCOMPARE(d->abiertos("AMPARO").size(), 1);
    }

    // A journal of a run still going is left to it; once the run ended, to one run at a time.
    void diarioDeOtraCorrida() {
        QTemporaryDir dir;
        auto viva = std::make_unique<TEstacion>("ana@caja1", dir.path());
        QVERIFY(viva->diario().anoto_publicacion(asiento("AMPARO", 7, 42), nullptr));
        const QString archivo = viva->diario().archivo();
        const TEstacion yo("ana@caja1", dir.path());
        QCOMPARE(TDiario::otros(dir.path(), yo.marca().section('.', 1)),
                 QStringList{QFileInfo(archivo).absoluteFilePath()});
        QVERIFY(!TDiario::de_corrida_terminada(archivo));
        viva.reset();
        QVERIFY(QFile::exists(archivo));
        std::unique_ptr<TDiario> mio = TDiario::de_corrida_terminada(archivo);
        QVERIFY(mio);
        QVERIFY(!TDiario::de_corrida_terminada(archivo));
        mio->anoto_hecho(asiento("AMPARO", 7, 42));
        mio.reset();
        QVERIFY(!QFile::exists(archivo));
    }

    // A link planted where the journals go is never written through: nothing is posted.
    void enlaceEnLugarDeLaCarpeta() {
        QTemporaryDir dir;
        QTemporaryDir destino;
        QVERIFY(QFile::link(destino.path(), dir.path() + "/envios"));
        const TEstacion yo("ana@caja1", dir.path());
        QString error;
        QVERIFY(!yo.diario().anoto_publicacion(asiento("AMPARO", 7, 42), &error));
        QVERIFY(!error.isEmpty());
        QCOMPARE(QDir(destino.path()).entryList(QDir::Files), QStringList());
    }

private:
    static TAsiento asiento(const QString& base, int codigo, int mensaje) {
        TAsiento a;
        a.base = base;
        a.codigo = codigo;
        a.mensaje = mensaje;
        a.anterior = mensaje - 1;
        a.marca = "0123456789abcdef.0000abcd";
        a.clase = "solicitud";
        a.desde = 1700000000;
        return a;
    }
    static void anoto(TEstacion& e, const TReclamo& r, const QString& fase) {
        TAsiento a = asiento(r.base, r.codigo, r.mensaje);
        a.marca = r.marca;
        QVERIFY(e.diario().anoto_publicacion(a, nullptr));
        if (fase == "sinRespuesta")
            e.diario().anoto_sin_respuesta(a);
        if (fase == "respondido") {
            a.respuesta = "<r/>";
            QVERIFY(e.diario().anoto_respuesta(a, nullptr));
        }
    }
};

QTEST_MAIN(TestProtocoloDeEnvio)
#include "tst_ProtocoloDeEnvio.moc"
