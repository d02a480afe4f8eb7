// Who holds a request on its way: a station known across its runs, a run known alive by its
// lock, and the journal in which a station keeps its sends on its own disk.
#include "DiarioDeEnvios.h"
#include "LimiteDeArchivo.h"
#include "ProtocoloDeEnvio.h"
#include "TestEnv.h"

#include <QThread>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <barrier>
#include <memory>
#include <mutex>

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
        // Another run of this data folder under another machine name is named by its own.
        const QString otroNombre = "La solicitud Norte se está enviando a la DNA desde esta "
                                   "estación, en el programa abierto como ana@caja9 con esta "
                                   "misma carpeta de datos";
        QTest::newRow("a run of this folder under another machine name")
            << "otroNombre"
            << "nada" << otroNombre
            << "Enviándose desde esta estación, en el programa abierto como ana@caja9";
        QTest::newRow("a run of this folder under another machine name, posting")
            << "otroNombre"
            << "publicado" << otroNombre
            << "Enviándose desde esta estación, en el programa abierto como ana@caja9";
        // Another window holds the answer its store could not keep: told so, never as a send
        // going on (which a mark would refuse).
        QTest::newRow("another window, its answer not stored")
            << "viva"
            << "respondido"
            << "La solicitud Norte se envió a la DNA desde esta estación, en otra ventana del "
               "programa el 14/11/2023 19:13:20, y su respuesta llegó pero no se pudo guardar"
            << "Respondida por la DNA el 14/11/2023 19:13:20 a un envío desde esta estación, "
               "en otra ventana";
        // A run that ended and whose journal proves nothing: held, and said why.
        const QString retenida = "La solicitud Norte está retenida por un envío desde esta "
                                 "estación el 14/11/2023 19:13:20, y el registro de ese envío en "
                                 "esta estación ";
        QTest::newRow("a run that ended, its journal gone")
            << "terminada"
            << "sinDiario" << retenida + "no está"
            << "Retenida por un envío desde esta estación";
        QTest::newRow("a run that ended, its journal damaged")
            << "terminada"
            << "danado" << retenida + "está dañado"
            << "Retenida por un envío desde esta estación";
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
            otra = quien == "otra" ? std::make_unique<TEstacion>("luis@caja2", dir.path() + "/otra")
                                   : std::make_unique<TEstacion>("ana@caja1", dir.path());
        if (quien == "otroNombre")
            otra = std::make_unique<TEstacion>("ana@caja9", dir.path());
        TEstacion& autora = otra ? *otra : *yo;
        TReclamo r;
        r.marca = autora.marca();
        r.quien = autora.nombre();
        r.desde = QDateTime(QDate(2023, 11, 14), QTime(19, 13, 20)).toSecsSinceEpoch();
        r.base = "AMPARO";
        r.codigo = 7;
        r.mensaje = 42;
        // A run keeps its journal while a claim of it may stand.
        autora.reclamado("AMPARO", 7, 42, true);
        if (diario != "nada" && diario != "sinDiario")
            anoto(autora, r, diario == "danado" ? "publicado" : diario);
        if (quien == "enCurso")
            yo->en_curso("AMPARO", 7, 42, true);
        const QString archivo = autora.diario().archivo();
        if (quien == "terminada")
            otra.reset();
        if (diario == "sinDiario")
            QVERIFY(QFile::remove(archivo));
        if (diario == "danado")
            cambioUnByte(archivo, "nombre=");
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
        TDiario d(dir.path(), kMarca, "ana@caja1");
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

        QList<TAsiento> abiertos = de(d.abiertos(), "AMPARO");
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
        // Read from the disk as this run holds it.
        const TDiario::TLectura leida = TDiario::consulto(d.archivo());
        QCOMPARE(leida.abiertos.size(), 3);
        QCOMPARE(leida.marca, QString(kMarca));
        QCOMPARE(leida.nombre, QString("ana@caja1"));
        QCOMPARE(leida.bases, (QStringList{"AMPARO", "OTRA"}));
        QCOMPARE(int(leida.estado), int(TDiario::Estado::Entero));

        QVERIFY(d.anoto_hecho(a));
        QVERIFY(d.anoto_hecho(b));
        QVERIFY(de(d.abiertos(), "AMPARO").isEmpty());
        QCOMPARE(de(d.abiertos(), "OTRA").size(), 1);
        // An answer that can never be stored leaves a send without an answer.
        TAsiento inutil = asiento("OTRA", 9, 44);
        inutil.motivo = "número demasiado grande";
        QVERIFY(d.anoto_respuesta_inutil(inutil));
        QCOMPARE(int(de(d.abiertos(), "OTRA").first().fase), int(TAsiento::Fase::SinRespuesta));
        QVERIFY(d.anoto_hecho(inutil));
        QVERIFY(d.abiertos().isEmpty());
        QVERIFY(TDiario::consulto(d.archivo()).abiertos.isEmpty());
    }

    void diarioCortado_data() {
        QTest::addColumn<QString>("como");
        QTest::addColumn<bool>("danado");
        QTest::addColumn<int>("abiertos"); // open sends read before what is not whole
        QTest::newRow("the last entry cut by one byte") << "corto1" << false << 2;
        QTest::newRow("the last entry cut to its header") << "cortoCabecera" << false << 2;
        QTest::newRow("zeros after the last entry (power loss)") << "ceros" << false << 2;
        QTest::newRow("damage before the first entry") << "primera" << true << 0;
        QTest::newRow("damage between entries") << "entre" << true << 1;
        QTest::newRow("damage in the last entry") << "ultima" << true << 2;
    }
    // A stop in the middle of writing an entry leaves it unwritten, never half read; a journal
    // damaged otherwise proves nothing, is set aside once under the name said, and kept there.
    // Reading it changes nothing.
    void diarioCortado() {
        QFETCH(QString, como);
        QFETCH(bool, danado);
        QFETCH(int, abiertos);
        QTemporaryDir dir;
        QString archivo;
        {
            TDiario d(dir.path(), kMarca, "ana@caja1");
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
        if (como == "corto1")
            todo.chop(1);
        else if (como == "cortoCabecera")
            todo.truncate(todo.indexOf('\n', ultima) + 1);
        else if (como == "ceros")
            todo += QByteArray(4096, '\0');
        else if (como == "primera")
            todo[todo.indexOf("nombre=") + 8] ^= 1;
        else if (como == "entre")
            todo[todo.lastIndexOf("publicado ") + 40] ^= 1;
        else
            todo[todo.indexOf("respuesta=", ultima) + 12] ^= 1;
        f.resize(0);
        f.write(todo);
        f.close();
        const TDiario::TLectura leida = TDiario::consulto(archivo);
        QCOMPARE(int(leida.estado),
                 int(danado ? TDiario::Estado::Danado : TDiario::Estado::Entero));
        QCOMPARE(leida.abiertos.size(), abiertos);
        std::unique_ptr<TDiario> d = TDiario::de_corrida_terminada(archivo);
        QVERIFY(d);
        QCOMPARE(testenv::fileBytes(archivo), todo);
        if (danado) {
            QCOMPARE(d->aparto(), archivo + ".danado");
            QCOMPARE(d->aparto(), archivo + ".danado");
            d.reset();
            QVERIFY(!QFile::exists(archivo));
            QCOMPARE(testenv::fileBytes(archivo + ".danado"), todo);
            QVERIFY(!QFile::exists(archivo + ".danado.danado"));
            const TDiario::TLectura aparte = TDiario::consulto(archivo);
            QCOMPARE(int(aparte.estado), int(TDiario::Estado::Apartado));
            QCOMPARE(aparte.archivo, archivo + ".danado");
            return;
        }
        QCOMPARE(d->abiertos().size(), 2);
        if (como != "ceros")
            QCOMPARE(int(d->abiertos()[1].fase), int(TAsiento::Fase::Publicado));
        // What follows goes after the whole entries.
        QVERIFY(d->anoto_hecho(d->abiertos()[0]));
        QCOMPARE(TDiario::consulto(archivo).abiertos.size(), 1);
        QCOMPARE(int(TDiario::consulto(archivo).estado), int(TDiario::Estado::Entero));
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
        QVERIFY(mio->anoto_hecho(asiento("AMPARO", 7, 42)));
        mio.reset();
        QVERIFY(!QFile::exists(archivo));
    }

    // A run's journal is there from its start, naming the run and its station, before any
    // claim; a run that ends with nothing open and no claim standing leaves nothing behind, one
    // with a claim that may stand keeps it.
    void diarioDesdeElComienzo() {
        QTemporaryDir dir;
        auto e = std::make_unique<TEstacion>("ana@caja1", dir.path());
        const QString archivo = e->diario().archivo();
        const TDiario::TLectura l = TDiario::consulto(archivo);
        QCOMPARE(int(l.estado), int(TDiario::Estado::Entero));
        QCOMPARE(l.marca, e->marca());
        QCOMPARE(l.nombre, QString("ana@caja1"));
        // Locked while its run lives.
        QVERIFY(!TDiario::de_corrida_terminada(archivo));
        e.reset();
        QVERIFY(!QFile::exists(archivo));

        e = std::make_unique<TEstacion>("ana@caja1", dir.path());
        const QString conReclamo = e->diario().archivo();
        e->reclamado("AMPARO", 7, 42, true);
        e.reset();
        QVERIFY(QFile::exists(conReclamo));
    }

    // Another run looks at the folder in the instant a run makes its lock and its journal: it
    // never finds either unlocked under its name, so it never takes a live run's journal for an
    // ended one's, nor its run for ended.
    void creacionBloqueadaAntesDeNombrar() {
        QTemporaryDir dir;
        QStringList vistos;
        int tomados = 0;
        bool dentro = false;
        TDiario::tras_crear = [&](const QString& temporal) {
            if (dentro)
                return;
            dentro = true;
            vistos << temporal;
            const TEstacion otra("ana@caja1", dir.path());
            for (const QString& archivo : TDiario::otros(dir.path(), otra.marca().section('.', 1)))
                if (TDiario::de_corrida_terminada(archivo))
                    ++tomados;
            dentro = false;
        };
        const auto sinGancho = qScopeGuard([] { TDiario::tras_crear = nullptr; });
        const TEstacion yo("ana@caja1", dir.path());
        TDiario::tras_crear = nullptr;
        // Its lock and its journal, each made under a temporary name.
        QCOMPARE(vistos.size(), 2);
        QCOMPARE(tomados, 0);
        QVERIFY(QFile::exists(yo.diario().archivo()));
        QVERIFY(!TDiario::de_corrida_terminada(yo.diario().archivo()));
        const TEstacion otra("ana@caja1", dir.path());
        QVERIFY(otra.corrida_viva(yo.marca()));
        for (const QString& temporal : std::as_const(vistos))
            QVERIFY(!QFile::exists(temporal));
    }

    // Several threads write one journal at once, past the size at which it is written again
    // whole: no entry written is lost, a post left open stays, and the journal holds no more
    // than its open sends need. The threads post together, released at once, and whenever they
    // all wait the journal on the disk holds the open sends this run knows, in the same order:
    // a post's entry and its place among the open sends go in as one.
    void reescritoSinPerderAbiertos_data() {
        QTest::addColumn<bool>("retenida"); // a post without an answer stays open throughout
        QTest::newRow("one post held throughout") << true;
        QTest::newRow("every send done but the last of each thread") << false;
    }
    void reescritoSinPerderAbiertos() {
        QFETCH(bool, retenida);
        QTemporaryDir dir;
        TDiario d(dir.path(), kMarca, "ana@caja1");
        const TAsiento held = asiento("AMPARO", 1, 1);
        if (retenida) {
            QVERIFY(d.anoto_publicacion(held, nullptr));
            QVERIFY(d.anoto_sin_respuesta(held));
        }
        constexpr int kHilos = 8;
        constexpr int kEnvios = 40;
        const auto claves = [](const QList<TAsiento>& abiertos) {
            QStringList out;
            for (const TAsiento& a : abiertos)
                out << QString("%1/%2/%3/%4")
                           .arg(a.base)
                           .arg(a.codigo)
                           .arg(a.mensaje)
                           .arg(int(a.fase));
            return out;
        };
        // Run by the last thread to arrive, while the others wait: what tells the two apart.
        std::mutex m;
        QStringList diferencias;
        int vueltas = 0;
        const auto comparo = [&]() noexcept {
            const QStringList memoria = claves(d.abiertos());
            const TDiario::TLectura l = TDiario::consulto(d.archivo());
            const QStringList disco = claves(l.abiertos);
            std::lock_guard<std::mutex> g(m);
            ++vueltas;
            if (l.estado != TDiario::Estado::Entero || memoria != disco)
                diferencias << QString("at wait %1, state %2: run %3 / disk %4")
                                   .arg(vueltas)
                                   .arg(int(l.estado))
                                   .arg(memoria.join(' '), disco.join(' '));
        };
        std::barrier juntos(kHilos, comparo);
        QStringList fallas;
        QList<QThread*> hilos;
        for (int h = 0; h < kHilos; ++h)
            hilos << QThread::create([&, h] {
                for (int i = 0; i < kEnvios; ++i) {
                    // Released at once, they post together.
                    juntos.arrive_and_wait();
                    TAsiento a = asiento("AMPARO", 100 + h, 1000 * (h + 1) + i);
                    const bool publicado = d.anoto_publicacion(a, nullptr);
                    juntos.arrive_and_wait();
                    if (!publicado) {
                        std::lock_guard<std::mutex> g(m);
                        fallas << QString("post %1 of thread %2").arg(i).arg(h);
                        continue;
                    }
                    a.fase = TAsiento::Fase::Respondido;
                    a.respuesta = QByteArray(64 * 1024, char('a' + h));
                    d.anoto_respuesta(a, nullptr);
                    // The last of each thread stays open.
                    if (i + 1 < kEnvios)
                        d.anoto_hecho(a);
                }
                juntos.arrive_and_wait();
            });
        for (QThread* t : hilos)
            t->start();
        for (QThread* t : hilos) {
            t->wait();
            delete t;
        }
        QVERIFY2(fallas.isEmpty(), qPrintable(fallas.join(", ")));
        QCOMPARE(vueltas, 2 * kEnvios + 1);
        QVERIFY2(diferencias.isEmpty(), qPrintable(diferencias.join(QLatin1Char('\n'))));
        const TDiario::TLectura l = TDiario::consulto(d.archivo());
        QCOMPARE(int(l.estado), int(TDiario::Estado::Entero));
        QCOMPARE(l.abiertos.size(), int(retenida) + kHilos);
        QCOMPARE(claves(l.abiertos), claves(d.abiertos()));
        if (retenida) {
            QCOMPARE(l.abiertos.first().codigo, 1);
            QCOMPARE(int(l.abiertos.first().fase), int(TAsiento::Fase::SinRespuesta));
        }
        for (const TAsiento& a : l.abiertos.mid(int(retenida)))
            QCOMPARE(a.respuesta.size(), 64 * 1024);
        // 320 answers of 64 KiB went through it; it holds a few of them.
        QVERIFY2(l.largo < 3 * (1 << 20), qPrintable(QString::number(l.largo)));
    }

    // An entry that the disk refuses is told to its caller; the run's journal object keeps the
    // send as it is, and the journal is written whole with it once the disk takes it again.
    void escrituraQueFalla() {
        QTemporaryDir dir;
        TDiario d(dir.path(), kMarca, "ana@caja1");
        const TAsiento a = asiento("AMPARO", 7, 42);
        QVERIFY(d.anoto_publicacion(a, nullptr));
        QVERIFY(d.anoto_publicacion(asiento("AMPARO", 8, 43), nullptr));
        QString error;
        {
            // The disk takes no more: not even the journal written again whole.
            const LimiteDeArchivo limite(64);
            QVERIFY(!d.anoto_hecho(a, &error));
            QVERIFY2(error.contains(d.archivo()), qPrintable(error));
            QVERIFY(!d.anoto_publicacion(asiento("AMPARO", 9, 44), &error));
        }
        // This run knows it done, and the post that failed never open.
        QCOMPARE(d.abiertos().size(), 1);
        QCOMPARE(d.abiertos().first().codigo, 8);
        QCOMPARE(TDiario::consulto(d.archivo()).abiertos.size(), 2);
        // The next entry writes it whole.
        QVERIFY(d.anoto_sin_respuesta(asiento("AMPARO", 8, 43)));
        const TDiario::TLectura l = TDiario::consulto(d.archivo());
        QCOMPARE(l.abiertos.size(), 1);
        QCOMPARE(int(l.abiertos.first().fase), int(TAsiento::Fase::SinRespuesta));
        QCOMPARE(l.marca, QString(kMarca));
    }

    // An entry is found by the claim's run, request and message number, whatever the data
    // source is called now; when the run posted under several names, an entry under another
    // name may be another database's: it proves nothing, and the claim stays held.
    void asientoBajoOtroNombreDeBase_data() {
        QTest::addColumn<QStringList>("bases"); // the names the run posted under
        QTest::addColumn<int>("situacion");
        QTest::newRow("one name") << QStringList{"AMPARO"}
                                  << int(protocolo::Situacion::SinRespuesta);
        QTest::newRow("two names")
            << QStringList{"AMPARO", "OTRA"} << int(protocolo::Situacion::SinPrueba);
    }
    void asientoBajoOtroNombreDeBase() {
        QFETCH(QStringList, bases);
        QFETCH(int, situacion);
        QTemporaryDir dir;
        auto autora = std::make_unique<TEstacion>("ana@caja1", dir.path());
        autora->reclamado("AMPARO", 7, 42, true);
        TReclamo r;
        r.marca = autora->marca();
        r.quien = autora->nombre();
        r.desde = 1700000000;
        r.base = "AMPAROBIS";
        r.codigo = 7;
        r.mensaje = 42;
        for (const QString& base : bases) {
            TAsiento a = asiento(base, 7, 42);
            a.marca = r.marca;
            QVERIFY(autora->diario().anoto_publicacion(a, nullptr));
        }
        autora.reset();
        const TEstacion yo("ana@caja1", dir.path());
        QCOMPARE(int(protocolo::situacion(r, yo)), situacion);
        QCOMPARE(protocolo::asiento_de(r, yo).has_value(), bases.size() == 1);
        if (bases.size() > 1)
            QVERIFY2(protocolo::rehuso_por_reclamo("Norte", r, yo).contains("no permite saber"),
                     qPrintable(protocolo::rehuso_por_reclamo("Norte", r, yo)));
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
    static constexpr char kMarca[] = "0123456789abcdef.0000abcd";
    static QList<TAsiento> de(const QList<TAsiento>& todos, const QString& base) {
        QList<TAsiento> out;
        for (const TAsiento& a : todos)
            if (a.base == base)
                out << a;
        return out;
    }
    // Changes one byte of a file, the one after the first `tras`.
    static void cambioUnByte(const QString& archivo, const QByteArray& tras) {
        QFile f(archivo);
        QVERIFY(f.open(QIODevice::ReadWrite));
        QByteArray todo = f.readAll();
        QVERIFY(todo.contains(tras));
        todo[todo.indexOf(tras) + tras.size()] ^= 1;
        f.resize(0);
        f.write(todo);
    }
    static TAsiento asiento(const QString& base, int codigo, int mensaje) {
        TAsiento a;
        a.base = base;
        a.codigo = codigo;
        a.mensaje = mensaje;
        a.anterior = mensaje - 1;
        a.marca = kMarca;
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
            a.fase = TAsiento::Fase::Respondido;
            a.respuesta = "<r/>";
            QVERIFY(e.diario().anoto_respuesta(a, nullptr));
            // Its store failed: the answer waits for a send.
            QVERIFY(e.diario().anoto_pendiente(a, nullptr));
        }
    }
};

QTEST_MAIN(TestProtocoloDeEnvio)
#include "tst_ProtocoloDeEnvio.moc"
