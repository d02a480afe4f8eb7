// The send window's work on the engine of AMPARO_TEST_ENGINE: a send of ten requests and ten
// sends of one (one ticked) against signing and posting the same documents alone, with the
// write transactions each request commits; the list of requests to send against the same rows
// listed in one statement, at two sizes; an answer with many error elements against an answer
// with one, the whole send and the answer's own handling alone.
#include "BenchTable.h"
#include "EnvioFixture.h"
#include "ListViewEx.h"
#include "Objetos.h"

#include <QApplication>
#include <QRegularExpression>
#include <QtEndian>

#include <algorithm>
#include <cstdio>

#include <libxml/parser.h>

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

// Write transactions that the engine committed, every connection together: SQLite's file
// change counter (bytes 24 to 27 of the database file, raised by each transaction that changed
// the file), InnoDB's count of read-write commits. InnoDB also commits the statistics it
// gathers behind the statements, of its own accord: that is held off while work is counted.
class Confirmaciones {
public:
    Confirmaciones(envio::Entorno& env, const QString& engine)
        : m_env(env), m_sqlite(engine == QLatin1String("sqlite")) {
        if (!m_sqlite)
            m_env.fixture.exec("AMPARO", "SET GLOBAL innodb_monitor_enable='trx_rw_commits'");
    }
    // Per request: the commits of the work over the requests it handled.
    double por_solicitud(int solicitudes, const std::function<void()>& trabajo) {
        QString recalculo;
        if (!m_sqlite) {
            recalculo = m_env.valor("select @@GLOBAL.innodb_stats_auto_recalc");
            m_env.fixture.exec("AMPARO", "SET GLOBAL innodb_stats_auto_recalc=OFF");
        }
        const qint64 antes = cuenta();
        trabajo();
        const qint64 despues = cuenta();
        if (!m_sqlite)
            m_env.fixture.exec("AMPARO", "SET GLOBAL innodb_stats_auto_recalc=" + recalculo);
        return antes < 0 || despues < 0 ? -1 : double(despues - antes) / solicitudes;
    }

private:
    qint64 cuenta() {
        if (!m_sqlite) {
            bool ok = false;
            const qint64 n = m_env
                                 .valor("select count from information_schema.INNODB_METRICS "
                                        "where name='trx_rw_commits'")
                                 .toLongLong(&ok);
            return ok ? n : -1;
        }
        QFile f(testenv::dataSourceEntry(QStringLiteral("AMPARO"), QStringLiteral("Database")));
        if (!f.open(QIODevice::ReadOnly) || !f.seek(24))
            return -1;
        const QByteArray b = f.read(4);
        return b.size() == 4 ? qFromBigEndian<quint32>(b.constData()) : -1;
    }
    envio::Entorno& m_env;
    bool m_sqlite;
};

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
    Confirmaciones confirmaciones(env, engine);

    // Send, per request: ours is the whole send, as the send window makes it for ten requests
    // ticked and for one; the anchor signs and posts the same documents alone, one after the
    // other, with nothing else running. Every round sends requests that are to send and not yet
    // numbered, whose items' movements have their package type in the deposit's table, as the
    // send window's requests are.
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
        const auto deNuevoParaEnviar = [&] {
            env.fixture.exec("AMPARO",
                             {"update AMP00001 set estado=9, YSaNroId=0, YSaTipReg=''" + enLista,
                              "update AMP00002 set numerado=0, operacion=''" + enLista});
            documentos.clear();
        };
        // As the send window does on "Enviar": the ticked requests in one send.
        const auto envioDe = [&](const QList<int>& marcadas) {
            int respondidas = 0;
            envio.comienzo();
            envio.envio(marcadas, [&](qsizetype, const TEnvioWS::Resultado& r) {
                respondidas += r.nroAmparo == 4711;
            });
            if (respondidas != marcadas.size())
                std::fprintf(stderr, "numbered %d of %lld\n", respondidas,
                             static_cast<long long>(marcadas.size()));
        };
        const auto diez = [&] { envioDe(codigos); };
        const auto diezDeUna = [&] {
            for (int codigo : std::as_const(codigos))
                envioDe({codigo});
        };
        const auto ours = [&](const std::function<void()>& envios) {
            return [&, envios] {
                deNuevoParaEnviar();
                return bench::timedMs(envios) / codigos.size();
            };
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
        const bench::Figures f = bench::alternate(5, ours(diez), anchor);
        {
            const TEnvioWS::Tiempos& d = envio.tiempos();
            const double n = 1e6 * 10 * 6;

            std::fprintf(stderr,
                         "phases per request: build %.2f sign %.2f post %.2f store %.2f ms; "
                         "waited %.2f ms\n",
                         d.armado / n, d.firmado / n, d.enviado / n, d.guardado / n, d.espera / n);
        }
        const bench::Figures uno = bench::alternate(5, ours(diezDeUna), anchor);
        // Counted on sends of their own after the timed ones.
        const auto commits = [&](const std::function<void()>& envios) {
            deNuevoParaEnviar();
            const double c = confirmaciones.por_solicitud(codigos.size(), envios);
            return c < 0 ? QStringLiteral("commits not counted")
                         : QStringLiteral("%1 commits per request").arg(c, 0, 'f', 1);
        };
        bench::row("send of ten, per request (20 items)", engine, bench::ms(f.ours),
                   bench::ms(f.anchor) + " sign+post", f.ratio, "<= 2x", f.ratio <= 2.0,
                   commits(diez));
        bench::row("send of one ticked, per request", engine, bench::ms(uno.ours),
                   bench::ms(uno.anchor) + " sign+post", uno.ratio, "<= 2x", uno.ratio <= 2.0,
                   commits(diezDeUna));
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

        // The answer's own handling, timed alone within each send: reading the answer, clearing
        // the request's old lines and storing its state and its error lines, in one commit.
        // The anchor does the same work bare: libxml2 reads the same answer, and the engine's
        // client runs the statements of that storing in one transaction.
        const bool sqlite = engine == QLatin1String("sqlite");
        bench::Client client(engine, "AMPARO", sqlite ? bench::sqlitePrologue(*env.db) : QString());
        const QString anchorName = sqlite ? QStringLiteral("sqlite3") : QStringLiteral("mariadb");
        // Each round takes every size in turn, ours then the anchor, so that the sizes and
        // their growth are measured under the same load. The handling clears the lines of the
        // answer before: every timed one, ours or the anchor's, finds those of an answer of its
        // own size, as the same answer given twice leaves them.
        struct Tamano {
            int errores = 0;
            QByteArray respuesta;
            QStringList guardado;
            int repeticiones = 1;
            std::vector<double> ours, anchor, ratio;
        };
        std::vector<Tamano> tamanos;
        for (int e : {1, 100, 1000}) {
            Tamano t;
            t.errores = e;
            t.respuesta = conErrores(e);
            env.relay.answer(200, t.respuesta);
            t.guardado = bench::statementsOf([&] { envio.envio(code); });
            const qsizetype desde = t.guardado.indexOf(
                QRegularExpression(QStringLiteral("^delete from AMP00006\\b.*"),
                                   QRegularExpression::CaseInsensitiveOption |
                                       QRegularExpression::DotMatchesEverythingOption));
            t.guardado = t.guardado.mid(std::max<qsizetype>(desde, 0));
            t.guardado.prepend(QStringLiteral("BEGIN"));
            t.guardado << QStringLiteral("COMMIT");
            t.repeticiones = std::clamp(1000 / e, 3, 50);
            tamanos.push_back(std::move(t));
        }
        const auto propio = [&](const Tamano& t) {
            client.ms(t.guardado, 1);
            env.relay.answer(200, t.respuesta);
            const qint64 antes = envio.tiempos().guardado;
            envio.envio(code);
            return (envio.tiempos().guardado - antes) / 1e6;
        };
        const auto desnudo = [&](const Tamano& t) {
            const double lectura = bench::timedMs([&] {
                xmlFreeDoc(xmlReadMemory(t.respuesta.constData(),
                                         static_cast<int>(t.respuesta.size()), nullptr, nullptr,
                                         XML_PARSE_NONET));
            });
            return lectura + client.ms(t.guardado, t.repeticiones);
        };
        for (const Tamano& t : tamanos) {
            propio(t);
            desnudo(t);
        }
        constexpr int kRondas = 15;
        // us per error between two sizes, in each round, ours and the anchor's.
        std::vector<double> pasoCorto, pasoLargo, pasoCortoAncla, pasoLargoAncla;
        for (int r = 0; r < kRondas; ++r) {
            for (Tamano& t : tamanos) {
                const double x = propio(t), y = desnudo(t);
                t.ours.push_back(x);
                t.anchor.push_back(y);
                t.ratio.push_back(y > 0 ? x / y : 0);
            }
            const auto paso = [&](int de, int a, bool ancla) {
                const Tamano &t0 = tamanos[de], &t1 = tamanos[a];
                const auto& v0 = ancla ? t0.anchor : t0.ours;
                const auto& v1 = ancla ? t1.anchor : t1.ours;
                return (v1.back() - v0.back()) / (t1.errores - t0.errores) * 1000;
            };
            pasoCorto.push_back(paso(0, 1, false));
            pasoLargo.push_back(paso(1, 2, false));
            pasoCortoAncla.push_back(paso(0, 1, true));
            pasoLargoAncla.push_back(paso(1, 2, true));
        }
        for (const Tamano& t : tamanos) {
            const double ratio = bench::median(t.ratio);
            bench::row(QStringLiteral("  its handling alone, %1 error%2")
                           .arg(t.errores)
                           .arg(t.errores > 1 ? "s" : ""),
                       engine, bench::ms(bench::median(t.ours)),
                       bench::ms(bench::median(t.anchor)) + " xml+" + anchorName, ratio, "<= 2x",
                       ratio <= 2.0, QStringLiteral("%1 statements").arg(t.guardado.size()));
        }
        // Linear: an error costs no more among a thousand than among a hundred.
        const double corto = bench::median(pasoCorto), largo = bench::median(pasoLargo);
        const double crecimiento = corto > 0 ? largo / corto : 0;
        bench::row("  its cost per error, 100 to 1,000", engine,
                   QString::number(largo, 'f', 1) + " us",
                   QString::number(corto, 'f', 1) + " us 1-100", crecimiento, "<= 1.5x",
                   corto > 0 && crecimiento <= 1.5,
                   QStringLiteral("anchor %1 us 1-100, %2 us 100-1,000")
                       .arg(bench::median(pasoCortoAncla), 0, 'f', 1)
                       .arg(bench::median(pasoLargoAncla), 0, 'f', 1));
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
