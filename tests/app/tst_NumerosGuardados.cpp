// Numbers that another system stored in a request's columns in forms the program never writes
// (bytes, a whole number's text with an exponent, a sign, blanks or leading zeros, a decimal
// past what a double holds): shown as stored, kept by the editor and its dialogs confirmed
// untouched, refused by the save and by the send naming the field, never posted (the loopback
// relay counts the posts). A column the save does not write keeps what was stored.
#include "EditorFixture.h"
#include "EditorSolicitud.h"
#include "GuionModal.h"
#include "ListViewEx.h"
#include "RecordingDialogs.h"
#include "VentanaEnvio.h"

#include <QAction>
#include <QTreeWidget>
#include <QtTest>

using namespace envio;
using namespace editor;

namespace {

// A number column of the request and the field as the save's and the send's refusals name it.
struct Columna {
    const char* tabla;
    const char* columna;
    const char* campo;
};

const QList<Columna> kColumnas{
    {"AMP00001", "YSaNroIma", "el número de imagen del certificado de origen"},
    {"AMP00001", "YSaNroId", "el número de amparo"},
    {"AMP00001", "YSaPaiEnEm", "el país de la entidad emisora"},
    {"AMP00002", "movimiento", "el número de movimiento del ítem 1"},
    {"AMP00002", "ano", "el año del movimiento del ítem 1"},
    {"AMP00002", "cantidad", "la cantidad del ítem 1"},
    {"AMP00002", "fob", "el valor FOB del ítem 1"},
    {"AMP00002", "uc", "la unidad comercial del ítem 1"},
    {"AMP00002", "item", "el número de ítem del ítem 1"},
    {"AMP00007", "aduana", "la aduana del DUA 1 del ítem 1"},
    {"AMP00007", "ano", "el año del DUA 1 del ítem 1"},
    {"AMP00007", "numero", "el número del DUA 1 del ítem 1"},
    {"AMP00007", "item", "el ítem del DUA 1 del ítem 1"},
    {"AMP00003", "imagen", "el número de imagen de la factura 1"},
    {"AMP00004", "tipo_transp", "el tipo de transporte del conocimiento 1"},
    {"AMP00004", "tipo_manif", "el tipo de manifiesto del conocimiento 1"},
    {"AMP00004", "conoc_dna", "el número de conocimiento de la DNA del conocimiento 1"},
    {"AMP00004", "aduanadua", "la aduana del DUA del conocimiento 1"},
    {"AMP00004", "anodua", "el año del DUA del conocimiento 1"},
    {"AMP00004", "numerodua", "el número del DUA del conocimiento 1"},
    {"AMP00004", "imagen", "el número de imagen del conocimiento 1"}};

bool entera(const QString& columna) {
    return columna != QLatin1String("cantidad") && columna != QLatin1String("fob");
}

// A stored value: the SQL that stores it, as the windows show it and as the refusals quote it.
struct Valor {
    QString sql;
    QString mostrado;
    QString citado;
};

// A stored request that every check of the save and the send passes: an item with a DUA
// reference, an invoice and a bill (without a DUA).
int solicitudCompleta(Entorno& env, const QString& nombre) {
    const int code = env.solicitud(nombre, 9, 0);
    const QString c = QString::number(code);
    const QString error = env.fixture.exec(
        "AMPARO",
        // With a certificate's document code the editor leaves the image number to the save.
        {"update AMP00001 set YSaNumCons='" + kRutConsignatario +
             "', YSaDirEnEm='Av. Paulista 1313', YSaCiuEnEm1='Sao Paulo', "
             "certificadocodigodocumento='VU' where codigo=" +
             c,
         "update AMP00002 set uc=2 where codigo=" + c,
         "insert into AMP00007 (codigo, orden, ordinal, aduana, ano, numero, item) values (" + c +
             ", 0, 0, 1, 2023, 12, 1)",
         "insert into AMP00003 (codigo, orden, factura, fecha, imagen) values (" + c +
             ", 0, 'F-1', '20240301', 5)",
         "insert into AMP00004 (codigo, orden, tipo_transp, tipo_manif, nro_manif, depo_manif, "
         "fecha_manif, conoc_dna, conocimiento, imagen) values (" +
             c + ", 0, 1, 0, 'MAN1', '1650', '20240101', 0, 'BL-1', 6)"});
    return error.isEmpty() ? code : 0;
}

// A column of the request's rows exactly as stored: its type and bytes.
QStringList guardado(Entorno& env, const QString& tabla, const QString& columna, int code) {
    const QString forma = env.fixture.isMariaDb()
                              ? QStringLiteral("concat(coalesce(hex(%1),'NULL'))")
                              : QStringLiteral("typeof(%1)||':'||coalesce(hex(%1),'')");
    const QString orden = tabla == QLatin1String("AMP00001") ? QString() : " order by orden";
    return env.columna(QStringLiteral("select %1 from %2 where codigo=%3")
                           .arg(forma.arg(columna), tabla)
                           .arg(code) +
                       orden);
}

// A field of a loaded request as the windows show it.
QString mostrado(const TSolAmparo& a, const QString& tabla, const QString& columna) {
    const QByteArray c = columna.toLatin1();
    if (tabla == QLatin1String("AMP00001")) {
        if (columna == QLatin1String("YSaNroIma"))
            return real_mostrado(a.YSaNroIma, a.YSaNroImaGuardada);
        return a.enterosGuardados.muestro(
            c.constData(), columna == QLatin1String("YSaNroId") ? a.YSaNroId : a.YSaPaiEnEm);
    }
    if (tabla == QLatin1String("AMP00003"))
        return real_mostrado(a.Facturas.get_item(0)->YSaFacIma,
                             a.Facturas.get_item(0)->imagenGuardada);
    if (tabla == QLatin1String("AMP00002")) {
        const TAmparoItem* it = a.AmparoItems.Get_Item(0);
        if (columna == QLatin1String("movimiento"))
            return real_mostrado(it->YSaNroMovSt, it->movimientoGuardado);
        if (columna == QLatin1String("cantidad"))
            return real_mostrado(it->YSaCntUni, it->cantidadGuardada);
        if (columna == QLatin1String("fob"))
            return real_mostrado(it->YSaFobDol, it->fobGuardado);
        const qint64 v = columna == QLatin1String("ano")  ? it->YSaAnoMovSt
                         : columna == QLatin1String("uc") ? it->YSAUNICOMER
                                                          : it->YSAITEM;
        return it->enterosGuardados.muestro(c.constData(), v);
    }
    if (tabla == QLatin1String("AMP00007")) {
        const TAmparoItemDua* d = a.AmparoItems.Get_Item(0)->Duas.Get_Item(0);
        const qint64 v = columna == QLatin1String("aduana")   ? d->aduana
                         : columna == QLatin1String("ano")    ? d->Ano
                         : columna == QLatin1String("numero") ? d->Numero
                                                              : d->Item;
        return d->enterosGuardados.muestro(c.constData(), v);
    }
    const TAmparoConocimiento* k = a.Conocimientos.get_item(0);
    if (columna == QLatin1String("imagen"))
        return real_mostrado(k->YSaCoIma, k->imagenGuardada);
    const QHash<QString, qint64> v{{"tipo_transp", k->YSaCoTpoTra}, {"tipo_manif", k->YSaCoTpoMic},
                                   {"conoc_dna", k->YSAConRoDna},   {"aduanadua", k->AduanaDUA},
                                   {"anodua", k->AnoDUA},           {"numerodua", k->NumeroDUA}};
    return k->enterosGuardados.muestro(c.constData(), v.value(columna));
}

// The editor on the loaded request, every dialog confirmed untouched, then "Aceptar": the
// messages it gave.
QStringList editorIntacto(Entorno& env, int code) {
    RecordingDialogs dialogs;
    if (!env.amparo->Cargo(code))
        return {"<no se cargó>"};
    Tsol_amparo ed;
    ed.cargo_form();
    ed.show();
    const GuionModal::Paso confirmo = [](QDialog* d) { pulso(d, "BitBtn1"); };
    const auto edito = [&](QTreeWidget* lista, const char* accion) {
        lista->clearSelection();
        lista->topLevelItem(0)->setSelected(true);
        GuionModal guion({confirmo});
        ed.findChild<QAction*>(QLatin1String(accion))->trigger();
    };
    edito(ed.movimientos(), "Modificar1");
    edito(ed.facturas(), "Modificar2");
    edito(ed.conocimientos(), "Modificar3");
    pulso(&ed, "aceptar");
    if (ed.result() == QDialog::Accepted)
        dialogs.errors << QStringLiteral("<guardada>");
    return dialogs.errors;
}

// The send of one request: what its row says.
TEnvioWS::Resultado envioDe(Entorno& env, int code) {
    TEnvioWS envio(env.objetos());
    if (!preparo_certificado(env.objetos()))
        return {};
    envio.comienzo();
    return envio.envio(code);
}

} // namespace

class TestNumerosGuardados : public QObject {
    Q_OBJECT

    int m_casos = 0;

    // Each value in `valores` stored in the column of a request of its own (the column altered
    // first, once, by `altero`): shown as `mostrado`, the untouched editor refused naming the
    // field, the send refused naming it, nothing posted, the stored bytes as they were.
    void intactoYRechazado(Entorno& env, const Columna& c, const QList<Valor>& valores) {
        for (const Valor& v : valores) {
            const QString que = QString("%1.%2 = %3").arg(c.tabla, c.columna, v.sql);
            const int code = solicitudCompleta(env, "caso" + QString::number(++m_casos));
            QVERIFY2(code > 0, qPrintable(que));
            QCOMPARE(env.fixture.exec("AMPARO", QString("update %1 set %2=%3 where codigo=%4")
                                                    .arg(c.tabla, c.columna, v.sql)
                                                    .arg(code)),
                     QString());
            const QStringList antes = guardado(env, c.tabla, c.columna, code);

            TSolAmparo a(env.db.get(), env.db.get());
            QVERIFY2(a.Cargo(code), qPrintable(que));
            QVERIFY2(mostrado(a, c.tabla, c.columna) == v.mostrado,
                     qPrintable(que + ": " + mostrado(a, c.tabla, c.columna)));

            const QStringList mensajes = editorIntacto(env, code);
            const QString campo = QString::fromUtf8(c.campo);
            QVERIFY2(!mensajes.isEmpty() &&
                         mensajes.last().startsWith("No se puede guardar la solicitud: " + campo +
                                                    " (" + v.citado + ") "),
                     qPrintable(que + ": " + mensajes.join(" | ")));
            QCOMPARE(guardado(env, c.tabla, c.columna, code), antes);

            const qsizetype publicadas = env.relay.requests().size();
            const TEnvioWS::Resultado r = envioDe(env, code);
            QVERIFY2(r.rechazada, qPrintable(que + ": " + r.respuesta + r.mensaje));
            QVERIFY2(
                r.respuesta.startsWith("No se envió: " + campo + " es " + v.citado + ", que ") ||
                    r.respuesta.startsWith("No se envió: " + campo + " (" + v.citado + ") "),
                qPrintable(que + ": " + r.respuesta));
            QCOMPARE(env.relay.requests().size(), publicadas);
            QCOMPARE(guardado(env, c.tabla, c.columna, code), antes);
            QCOMPARE(env.valor(QString("select estado from AMP00001 where codigo=%1").arg(code)),
                     QString("9"));
        }
    }

private slots:
    void bytes_data() {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<int>("columna");
        const QString e = testenv::currentEngine();
        if (e != QLatin1String("sqlite")) {
            QTest::newRow(qPrintable(e)) << e << -1;
            return;
        }
        for (int i = 0; i < kColumnas.size(); ++i)
            QTest::newRow(
                qPrintable(QString("%1: %2.%3").arg(e, kColumnas[i].tabla, kColumnas[i].columna)))
                << e << i;
    }
    // The embedded engine keeps bytes in any column: bytes that spell a number are no number,
    // shown as their literal everywhere; a numbered request so never goes out as a new one.
    void bytes() {
        QFETCH(QString, engine);
        QFETCH(int, columna);
        if (columna < 0)
            QSKIP("only the embedded engine keeps bytes in a number column");
        Entorno env(engine);
        Compartidos c(env);
        QVERIFY(env.ok());
        QVERIFY2(c.ok(), qPrintable(c.error));
        QList<Valor> valores;
        for (const char* b : {"1001", "-5", "1234567890123456"}) {
            const QString literal =
                "X'" + QString::fromLatin1(QByteArray(b).toHex().toUpper()) + "'";
            valores << Valor{literal, literal, "\"" + literal + "\""};
        }
        intactoYRechazado(env, kColumnas[columna], valores);
    }

    // A numbered request waiting to be sent, its customs number bytes that spell it: the send
    // window shows them as stored, does not list it as a new request, and "Enviar" posts
    // nothing, naming the field; the bytes stay.
    void bytesEnLaVentanaDeEnvio() {
        if (testenv::currentEngine() != QLatin1String("sqlite"))
            QSKIP("only the embedded engine keeps bytes in a number column");
        Entorno env(testenv::currentEngine());
        Compartidos c(env);
        QVERIFY(env.ok());
        QVERIFY2(c.ok(), qPrintable(c.error));
        RecordingDialogs dialogs;
        const int code = solicitudCompleta(env, "numerada");
        QVERIFY(code > 0);
        QCOMPARE(
            env.fixture.exec("AMPARO", QString("update AMP00001 set YSaNroId=cast('1001' as blob), "
                                               "YSaTipReg='S' where codigo=%1")
                                           .arg(code)),
            QString());
        const QStringList antes = guardado(env, "AMP00001", "YSaNroId", code);
        QCOMPARE(antes, QStringList{"blob:31303031"});
        env.relay.queue({{200, respuesta({aceptado({{"NRO_SA", "1003"}})})}});

        TfrmEnvioWS w(env.objetos());
        w.cargo_form();
        QCOMPARE(w.lista()->topLevelItemCount(), 1);
        QTreeWidgetItem* fila = w.lista()->topLevelItem(0);
        QCOMPARE(fila->text(4).trimmed(), QString("X'31303031'"));
        QVERIFY(fila->text(3) != QLatin1String("Amparo"));
        w.findChild<QAction*>("Marcartodos1")->trigger();
        QTest::mouseClick(w.botonEnviar(), Qt::LeftButton);
        QCOMPARE(env.relay.requests().size(), 0);
        fila = w.lista()->topLevelItem(0);
        QVERIFY2(fila->text(5).contains("el número de amparo es \"X'31303031'\""),
                 qPrintable(fila->text(5)));
        QCOMPARE(guardado(env, "AMP00001", "YSaNroId", code), antes);
        QCOMPARE(env.valor(QString("select estado from AMP00001 where codigo=%1").arg(code)),
                 QString("9"));
    }

    void textoDeEntero_data() {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<int>("columna");
        const QString e = testenv::currentEngine();
        if (e != QLatin1String("mariadb")) {
            QTest::newRow(qPrintable(e)) << e << -1;
            return;
        }
        for (int i = 0; i < kColumnas.size(); ++i)
            if (entera(kColumnas[i].columna))
                QTest::newRow(qPrintable(
                    QString("%1: %2.%3").arg(e, kColumnas[i].tabla, kColumnas[i].columna)))
                    << e << i;
    }
    // A whole-number column that another system made text holds a whole number only as its
    // digits: an exponent, a sign, blanks or leading zeros are shown as stored and refused.
    void textoDeEntero() {
        QFETCH(QString, engine);
        QFETCH(int, columna);
        if (columna < 0)
            QSKIP("the embedded engine reads such a text as an integer when it stores it");
        Entorno env(engine);
        Compartidos c(env);
        QVERIFY(env.ok());
        QVERIFY2(c.ok(), qPrintable(c.error));
        const Columna& col = kColumnas[columna];
        QCOMPARE(env.fixture.exec(
                     "AMPARO",
                     QString("alter table %1 modify %2 varchar(40)").arg(col.tabla, col.columna)),
                 QString());
        QList<Valor> valores;
        for (const char* t : {"1e2", "+12", " 12", "007", "-0"})
            valores << Valor{QString("'%1'").arg(t), t, QString("\"%1\"").arg(t)};
        intactoYRechazado(env, col, valores);
    }

    void fueraDeUnDoble_data() {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<int>("columna");
        const QString e = testenv::currentEngine();
        for (int i = 0; i < kColumnas.size(); ++i) {
            const QByteArray n = kColumnas[i].columna;
            if (n == "cantidad" || n == "fob" || n == "YSaNroId" || n == "movimiento")
                QTest::newRow(qPrintable(
                    QString("%1: %2.%3").arg(e, kColumnas[i].tabla, kColumnas[i].columna)))
                    << e << i;
        }
    }
    // A value the program cannot hold exactly (a decimal past 2^53, which a double reads as its
    // neighbour) is kept as stored by the untouched windows and refused quoting it as stored.
    void fueraDeUnDoble() {
        QFETCH(QString, engine);
        QFETCH(int, columna);
        Entorno env(engine);
        Compartidos c(env);
        QVERIFY(env.ok());
        QVERIFY2(c.ok(), qPrintable(c.error));
        const Columna& col = kColumnas[columna];
        QList<Valor> valores;
        if (env.fixture.isMariaDb()) {
            QCOMPARE(env.fixture.exec("AMPARO", QString("alter table %1 modify %2 decimal(30,3)")
                                                    .arg(col.tabla, col.columna)),
                     QString());
            for (const char* t : {"9007199254740993.000", "-9007199254740993.000"})
                valores << Valor{t, t, QString("\"%1\"").arg(t)};
        } else {
            const QString literal =
                "X'" + QString::fromLatin1(QByteArray("9007199254740993").toHex().toUpper()) + "'";
            valores << Valor{literal, literal, "\"" + literal + "\""};
            // The engine keeps a whole number past 2^53 as such, which a double cannot hold.
            if (entera(col.columna))
                valores << Valor{"9007199254740993", "9007199254740993", "9007199254740993"};
        }
        intactoYRechazado(env, col, valores);
    }

    // A bill's column that no window shows nor the save writes keeps exactly what was stored
    // through the untouched editor's save and a send: a real number with every digit, a text
    // with a NUL, a word, an empty text, bytes.
    void columnaNoEscrita() {
        Entorno env(testenv::currentEngine());
        Compartidos c(env);
        QVERIFY(env.ok());
        QVERIFY2(c.ok(), qPrintable(c.error));
        const bool mariadb = env.fixture.isMariaDb();
        QStringList valores{"777", "1e300", "1e-320", "12.5", "'abc'", "''", "NULL"};
        if (mariadb) {
            QCOMPARE(env.fixture.exec("AMPARO", "alter table AMP00004 modify nro_man_terr "
                                                "varchar(40)"),
                     QString());
            valores << "concat('1', char(0), '2')";
        } else {
            valores << "'1'||char(0)||'2'"
                    << "cast('12' as blob)";
        }
        for (const QString& v : std::as_const(valores)) {
            const int code = solicitudCompleta(env, "caso" + QString::number(++m_casos));
            QVERIFY2(code > 0, qPrintable(v));
            QCOMPARE(env.fixture.exec("AMPARO",
                                      QString("update AMP00004 set nro_man_terr=%1 where codigo=%2")
                                          .arg(v)
                                          .arg(code)),
                     QString());
            const QStringList antes = guardado(env, "AMP00004", "nro_man_terr", code);
            QCOMPARE(editorIntacto(env, code), QStringList{"<guardada>"});
            QVERIFY2(guardado(env, "AMP00004", "nro_man_terr", code) == antes,
                     qPrintable(v + ": " +
                                guardado(env, "AMP00004", "nro_man_terr", code).join(',') + " / " +
                                antes.join(',')));
            env.relay.queue({{200, respuesta({aceptado({{"NRO_SA", "120"}})})}});
            const qsizetype publicadas = env.relay.requests().size();
            const TEnvioWS::Resultado r = envioDe(env, code);
            QVERIFY2(!r.rechazada && !r.fallo, qPrintable(v + ": " + r.respuesta + r.mensaje));
            QCOMPARE(env.relay.requests().size(), publicadas + 1);
            QCOMPARE(guardado(env, "AMP00004", "nro_man_terr", code), antes);
            // A save of the numbered request keeps it too.
            TSolAmparo a(env.db.get(), env.db.get());
            QVERIFY(a.Cargo(code));
            a.nombre = QStringLiteral("otra vez");
            a.Salvo();
            QCOMPARE(guardado(env, "AMP00004", "nro_man_terr", code), antes);
        }
    }

    void mismaReglaAlGuardarYAlEnviar_data() {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<int>("columna");
        const QString e = testenv::currentEngine();
        for (int i = 0; i < kColumnas.size(); ++i) {
            const QByteArray n = kColumnas[i].columna;
            if (n == "aduanadua" || n == "anodua")
                QTest::newRow(qPrintable(
                    QString("%1: %2.%3").arg(e, kColumnas[i].tabla, kColumnas[i].columna)))
                    << e << i;
        }
    }
    // A bill without a DUA number whose DUA office or year holds a word: what the save refuses
    // the send refuses too, by the same check, though the document would not carry it.
    void mismaReglaAlGuardarYAlEnviar() {
        QFETCH(QString, engine);
        QFETCH(int, columna);
        Entorno env(engine);
        Compartidos c(env);
        QVERIFY(env.ok());
        QVERIFY2(c.ok(), qPrintable(c.error));
        const Columna& col = kColumnas[columna];
        if (env.fixture.isMariaDb())
            QCOMPARE(env.fixture.exec("AMPARO", QString("alter table %1 modify %2 varchar(40)")
                                                    .arg(col.tabla, col.columna)),
                     QString());
        intactoYRechazado(env, col, {Valor{"'abc'", "abc", "\"abc\""}});
    }
};

QTEST_MAIN(TestNumerosGuardados)
#include "tst_NumerosGuardados.moc"
