// Who holds a request on its way: a station known across its runs, a run known alive by its
// lock, and the answers a station keeps pending on its own disk.
#include "ProtocoloDeEnvio.h"
#include "TestEnv.h"

#include <QDir>
#include <QFile>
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
        QTest::addColumn<QString>("quien"); // "otra", "viva" or "terminada"
        QTest::addColumn<QString>("comienzo");
        QTest::newRow("another station") << "otra"
                                         << "La solicitud Norte se está enviando a la DNA desde "
                                            "la estación luis@caja2 desde el ";
        QTest::newRow("another window of this station")
            << "viva"
            << "La solicitud Norte se está enviando a la DNA desde esta estación, en otra ventana";
        QTest::newRow("a run of this station that ended")
            << "terminada"
            << "El envío de la solicitud Norte a la DNA se interrumpió en esta "
               "estación el ";
    }
    // A refusal says where the claim was made and since when.
    void mensajes() {
        QFETCH(QString, quien);
        QFETCH(QString, comienzo);
        QTemporaryDir dir;
        const TEstacion yo("ana@caja1", dir.path());
        auto otra =
            std::make_unique<TEstacion>(quien == "otra" ? "luis@caja2" : "ana@caja1", dir.path());
        const TReclamo r{otra->marca(), otra->nombre(), 1700000000};
        if (quien == "terminada")
            otra.reset();
        const QString texto = protocolo::rehuso_por_reclamo("Norte", r, yo);
        QVERIFY2(texto.startsWith(comienzo), qPrintable(texto));
        QVERIFY2(protocolo::pregunta_liberar("Norte", r, yo).contains("puede haberla numerado"),
                 qPrintable(protocolo::pregunta_liberar("Norte", r, yo)));
    }

    // A note is this station's and this database's; it goes once the answer is stored.
    void pendientes() {
        QTemporaryDir dir;
        const TEstacion yo("ana@caja1", dir.path());
        const TEstacion otra("luis@caja2", dir.path());
        protocolo::TPendiente p{QString(), "AMPARO",   7,
                                42,        yo.marca(), dir.path() + "/AMPARO_7_x.xml"};
        QString error;
        QVERIFY2(protocolo::anoto(p, yo, &error), qPrintable(error));
        protocolo::TPendiente ajena{QString(), "AMPARO",     8,
                                    43,        otra.marca(), dir.path() + "/AMPARO_8_x.xml"};
        QVERIFY(protocolo::anoto(ajena, otra, &error));
        protocolo::TPendiente otraBase{QString(), "OTRA",     9,
                                       44,        yo.marca(), dir.path() + "/AMPARO_9_x.xml"};
        QVERIFY(protocolo::anoto(otraBase, yo, &error));

        const QList<protocolo::TPendiente> mias = protocolo::pendientes(yo, "AMPARO");
        QCOMPARE(mias.size(), 1);
        QCOMPARE(mias.first().codigo, 7);
        QCOMPARE(mias.first().mensaje, 42);
        QCOMPARE(mias.first().marca, yo.marca());
        QCOMPARE(mias.first().respuesta, p.respuesta);
        protocolo::quito(mias.first());
        QVERIFY(protocolo::pendientes(yo, "AMPARO").isEmpty());
        QCOMPARE(protocolo::pendientes(yo, "OTRA").size(), 1);
    }

    // A link planted where the notes go is never written through.
    void enlaceEnLugarDeLaCarpeta() {
        QTemporaryDir dir;
        QTemporaryDir destino;
        QVERIFY(QFile::link(destino.path(), dir.path() + "/respuestas"));
        const TEstacion yo("ana@caja1", dir.path());
        protocolo::TPendiente p{QString(), "AMPARO", 7, 42, yo.marca(), dir.path() + "/r.xml"};
        QString error;
        QVERIFY(!protocolo::anoto(p, yo, &error));
        QVERIFY(!error.isEmpty());
        QCOMPARE(QDir(destino.path()).entryList(QDir::Files), QStringList());
    }
};

QTEST_MAIN(TestProtocoloDeEnvio)
#include "tst_ProtocoloDeEnvio.moc"
