// The send window's work on the engine of AMPARO_TEST_ENGINE: a send per request against
// signing and posting the same document alone; the list of requests to send against the same
// rows listed in one statement, at two sizes; an answer with many error elements against an
// answer with one, at two sizes.
#include "BenchTable.h"
#include "EnvioFixture.h"
#include "ListViewEx.h"
#include "Objetos.h"

#include <QApplication>

#include <cstdio>

namespace {

constexpr int kItems = 20;

// Requests to send, written straight into the tables: n of them, every other one numbered
// and with an item that adds movements.
void solicitudesParaEnviar(envio::Entorno& env, int desde, int n) {
    QStringList st;
    for (int b = 0; b < n; b += 250) {
        QStringList cab, items;
        for (int i = b; i < std::min(n, b + 250); ++i) {
            const int codigo = desde + i;
            cab << QStringLiteral("(%1, 'lista %1', 'CO-%1', '20240315', 9, %2, '')")
                       .arg(codigo)
                       .arg(i % 2 ? 5000 + i : 0);
            items << QStringLiteral("(%1, 0, 1, '%2')").arg(codigo).arg(i % 2 ? "S" : "");
        }
        st << "insert into AMP00001 (codigo, nombre, YSaCerOri, YSaFecEmi, estado, YSaNroId, "
              "YSaTipReg) values " +
                  cab.join(',')
           << "insert into AMP00002 (codigo, orden, item, operacion) values " + items.join(',');
    }
    const QString err = env.fixture.exec("AMPARO", st);
    if (!err.isEmpty())
        std::fprintf(stderr, "fill: %s\n", qPrintable(err));
}

void mido(const QString& engine) {
    envio::Entorno env(engine);
    if (!env.ok()) {
        std::fprintf(stderr, "%s: no database: %s\n", qPrintable(engine),
                     qPrintable(env.fixture.error()));
        return;
    }
    TEnvioWS envio(env.objetos());
    if (!preparo_certificado(env.objetos()))
        return;
    envio.comienzo();

    // Send, per request: ours is the whole send; the anchor signs and posts the same documents
    // alone, one after the other, with nothing else running. Every round sends requests that
    // are to send and not yet numbered, whose items' movements have their package type in the
    // deposit's table, as the send window's requests are.
    {
        QList<QPair<QString, bool>> items;
        QStringList movimientos;
        for (int i = 0; i < kItems; ++i) {
            items << qMakePair(QString(), false);
            movimientos << QStringLiteral("(%1, 2024, 'PAL', 0)").arg(1001 + i);
        }
        env.fixture.exec("AMPARO", "insert into CARGA001 (movimiento, ano_mov, tipobulto, "
                                   "amparo) values " +
                                       movimientos.join(','));
        __linea linea(env.db.get());
        _linea = &linea;
        QList<int> codigos;
        QStringList lista;
        for (int i = 0; i < 10; ++i) {
            codigos << env.solicitud(QStringLiteral("banco%1").arg(i), 9, 0, items);
            lista << QString::number(codigos.last());
        }
        const QString enLista = " where codigo in (" + lista.join(',') + ")";
        env.relay.answer(200, envio::respuesta({envio::aceptado({{"NRO_SA", "4711"}})}));
        QList<QByteArray> documentos;
        envio.armo_documento = [&](TSolAmparo& a) {
            const QString d = a.DAE();
            documentos << d.toLatin1();
            return d;
        };
        const auto ours = [&] {
            env.fixture.exec("AMPARO",
                             {"update AMP00001 set estado=9, YSaNroId=0, YSaTipReg=''" + enLista,
                              "update AMP00002 set numerado=0, operacion=''" + enLista});
            documentos.clear();
            int respondidas = 0;
            const double t = bench::timedMs([&] {
                // As the send window does: the marked requests in one send.
                envio.envio(codigos, [&](qsizetype, const TEnvioWS::Resultado& r) {
                    respondidas += r.nroAmparo == 4711;
                });
            });
            if (respondidas != codigos.size())
                std::fprintf(stderr, "numbered %d of %lld\n", respondidas,
                             static_cast<long long>(codigos.size()));
            return t / codigos.size();
        };
        const TObjetosEnvio o = env.objetos();
        const auto anchor = [&] {
            const double t = bench::timedMs([&] {
                for (const QByteArray& d : std::as_const(documentos))
                    o.soap->RequestSoapDna(QStringLiteral("AMPARO"), {o.signer->SignXml(d)},
                                           o.configuracion->UserDna, o.configuracion->PassDna,
                                           false);
            });
            return t / documentos.size();
        };
        const bench::Figures f = bench::alternate(5, ours, anchor);
        {
            const TEnvioWS::Tiempos& d = envio.tiempos();
            const double n = 1e6 * 10 * 6;

            std::fprintf(stderr,
                         "phases per request: build %.2f sign %.2f post %.2f store %.2f ms; "
                         "waited %.2f ms\n",
                         d.armado / n, d.firmado / n, d.enviado / n, d.guardado / n, d.espera / n);
        }
        bench::row("send, per request (20 items)", engine, bench::ms(f.ours),
                   bench::ms(f.anchor) + " sign+post", f.ratio, "<= 2x", f.ratio <= 2.0);
        envio.armo_documento = [](TSolAmparo& a) { return a.DAE(); };
        _linea = nullptr;
    }

    if (qEnvironmentVariableIsSet("BENCH_SEND_ONLY"))
        return;
    // The list of requests to send.
    TListViewEx lista;
    lista.setColumnCount(6);
    int siguiente = 100000;
    for (int n : {500, 1000}) {
        env.fixture.exec("AMPARO", {"delete from AMP00002 where codigo >= 100000",
                                    "delete from AMP00001 where codigo >= 100000",
                                    "update AMP00001 set estado=3 where codigo < 100000"});
        solicitudesParaEnviar(env, siguiente, n);
        TQelQuery q(env.db.get());
        const bench::Figures f = bench::alternate(
            5,
            [&] { return bench::timedMs([&] { env.amparo->cargo_lista(&lista, 9, QString()); }); },
            [&] {
                return bench::timedMs([&] {
                    q.Abro({"select codigo,nombre,YSaCerOri,YSaFecEmi,estado,YSaNroId,YSaTipReg "
                            "from AMP00001",
                            "where codigo>0", "and estado=9"});
                    int rows = 0;
                    for (; !q.GetEof(); q.Next())
                        rows += q.FieldByName("codigo").AsInteger() > 0;
                    q.SetActive(false);
                    if (rows != n)
                        std::fprintf(stderr, "listed %d of %d\n", rows, n);
                });
            });
        if (lista.topLevelItemCount() != n)
            std::fprintf(stderr, "list holds %d of %d\n", lista.topLevelItemCount(), n);
        bench::row(QStringLiteral("send list of %1 requests").arg(n), engine, bench::ms(f.ours),
                   bench::ms(f.anchor) + " 1 select", f.ratio, "<= 5x", f.ratio <= 5.0);
    }

    // An answer with E error elements on a request of 1,000 items.
    {
        QList<QPair<QString, bool>> items;
        for (int i = 0; i < 1000; ++i)
            items << qMakePair(QString(), false);
        const int code = env.solicitud(QStringLiteral("errores"), 9, 0, items);
        const auto conErrores = [&](int e) {
            QList<envio::Elemento> elementos;
            for (int i = 0; i < e; ++i)
                elementos << envio::error(QStringLiteral("1%1").arg(i, 3, 10, QChar('0')),
                                          QStringLiteral("Error número %1").arg(i),
                                          QStringLiteral("Ayuda %1").arg(i), i + 1);
            return envio::respuesta(elementos);
        };
        for (int e : {50, 100}) {
            const QByteArray muchos = conErrores(e), uno = conErrores(1);
            const bench::Figures f = bench::alternate(
                3,
                [&] {
                    env.relay.answer(200, muchos);
                    return bench::timedMs([&] { envio.envio(code); });
                },
                [&] {
                    env.relay.answer(200, uno);
                    return bench::timedMs([&] { envio.envio(code); });
                });
            bench::row(QStringLiteral("answer with %1 errors, 1,000 items").arg(e), engine,
                       bench::ms(f.ours), bench::ms(f.anchor) + " 1 error", f.ratio, "<= 2x",
                       f.ratio <= 2.0);
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (!qEnvironmentVariableIsSet("BENCH_NO_HEADER"))
        bench::header();
    // One engine per process (AMPARO_TEST_ENGINE, sqlite when unset).
    mido(testenv::currentEngine());
    return 0;
}
