// Sends 200 requests of 20 items each through the send window's logic (load, document,
// signature, post to a loopback relay, answer stored) on the engine of AMPARO_TEST_ENGINE; prints
// requests per second and the share of time spent building, signing, posting and saving.
#include "EnvioFixture.h"

#include <QApplication>
#include <QElapsedTimer>

#include <cstdio>

namespace {

constexpr int kSolicitudes = 200;
constexpr int kItems = 20;

void mido(const QString& engine) {
    envio::Entorno env(engine);
    if (!env.ok()) {
        std::fprintf(stderr, "%s: no database: %s\n", qPrintable(engine),
                     qPrintable(env.fixture.error()));
        return;
    }
    QList<QPair<QString, bool>> items;
    for (int i = 0; i < kItems; ++i)
        items << qMakePair(QString(), false);
    QList<int> codigos;
    for (int i = 0; i < kSolicitudes; ++i)
        codigos << env.solicitud(QStringLiteral("banco%1").arg(i), 9, 0, items);
    env.relay.answer(200, envio::respuesta({envio::aceptado({{"NRO_SA", "4711"}})}));

    TEnvioWS envio(env.objetos());
    if (!preparo_certificado(env.objetos()))
        return;
    envio.comienzo();
    QElapsedTimer t;
    t.start();
    int fallos = 0;
    for (int code : std::as_const(codigos)) {
        const TEnvioWS::Resultado r = envio.envio(code);
        if (r.fallo || r.respuesta != QStringLiteral("Operación exitosa"))
            ++fallos;
    }
    const double total = t.nsecsElapsed() / 1e9;
    const TEnvioWS::Tiempos& f = envio.tiempos();
    const double suma = double(f.armado + f.firmado + f.enviado + f.guardado);
    auto parte = [&](qint64 v) { return suma > 0 ? 100.0 * double(v) / suma : 0.0; };
    std::printf("%-8s %5d requests x %d items: %7.1f requests/s (%.2f s)  build %4.1f%%  sign "
                "%4.1f%%  post %4.1f%%  save %4.1f%%%s\n",
                qPrintable(engine), kSolicitudes, kItems, kSolicitudes / total, total,
                parte(f.armado), parte(f.firmado), parte(f.enviado), parte(f.guardado),
                fallos ? qPrintable(QStringLiteral("  (%1 not accepted)").arg(fallos)) : "");
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // One engine per process (AMPARO_TEST_ENGINE, sqlite when unset).
    mido(testenv::currentEngine());
    return 0;
}
