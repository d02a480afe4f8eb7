#include "Arranque.h"

#include "ClienteCorreo.h"
#include "Comando.h"
#include "DBobj.h"
#include "DialogoSalidaPlanilla.h"
#include "EnvioSolicitudes.h"
#include "Funciones.h"
#include "ObjetosApp.h"
#include "VentanaErrores.h"
#include "VentanaListado.h"
#include "VentanaPrincipal.h"

#include <QTimer>

Tt* t = nullptr;

QString Tt::aliasFromArguments(const QStringList& parameters) {
    QString alias = QStringLiteral("AMPARO");
    for (const QString& raw : parameters) {
        if (raw.isEmpty())
            break;
        const QString p = raw.toUpper();
        if (saco_campo(p, 1, '=', QChar(0), true) == QLatin1String("/ALIAS"))
            alias = saco_campo(p, 2, '=', QChar(0), true);
    }
    return alias;
}

bool Tt::FormCreate(const QStringList& parameters) {
    // Both connections stay for the whole run.
    dbDeposito = new DBConn();
    DBParameters = TDBParameters();
    DBParameters.Alias = aliasFromArguments(parameters);
    DBParameters.Username = QLatin1String(kDefaultDbUser);
    DBParameters.Password = QLatin1String(kDefaultDbPassword);
    DBParameters.Tipo = BDFireDac;
    if (!dbDeposito->Connect(DBParameters, QString())) {
        AvisoError(QStringLiteral("No se pudo conectar a la base de datos de Amparos\n\n") +
                   dbDeposito->MotivoDeFalla());
        return false;
    }

    dbAduana = new DBConn();
    DBParameters = TDBParameters();
    DBParameters.Alias = QStringLiteral("ADUANA_DEPO");
    DBParameters.Username = QLatin1String(kDefaultDbUser);
    DBParameters.Password = QLatin1String(kDefaultDbPassword);
    DBParameters.Tipo = BDFireDac;
    if (!dbAduana->Connect(DBParameters, QStringLiteral("ADUANA"))) {
        AvisoError(QStringLiteral("No se pudo conectar a la base de datos ADUANA\n\n") +
                   dbAduana->MotivoDeFalla());
        return false;
    }

    // Every window assumes that all shared objects exist: a start without one of them would
    // fail later and further from the cause, so it ends here, as for a missing database.
    if (!ejecuto_comando([] { inicializo_objetos(dbDeposito, dbAduana); }))
        return false;
    // What an earlier run of this station left of its sends is finished before anything else:
    // the answers it kept are stored, the posts left without one are told, and the claims it
    // never posted are given back.
    ejecuto_comando([] {
        TEnvioWS envio({dbDeposito, _Amparo, _configuracion, Cert, Signer, SoapDna});
        if (const QStringList avisos = envio.explico_reclamos(true).avisos; !avisos.isEmpty())
            Mensaje(avisos.join(QLatin1Char('\n')));
    });
    return true;
}

bool arranco_programa(const QStringList& parameters) {
    // The mail programs are known before any window exists.
    if (!MapiMail)
        MapiMail = new TMailClient();
    Form1 = new TForm1();
    t = new Tt();
    if (!t->FormCreate(parameters))
        return false;
    Form1->show();
    // Made once and kept hidden; the commands that show them make their own. Nothing needs
    // them before the user can act, so they are made once the main window is up.
    QTimer::singleShot(0, Form1, [] {
        if (!frmErroresAmparo)
            frmErroresAmparo = new TfrmErroresAmparo();
        if (!listado_amparos)
            listado_amparos = new Tlistado_amparos();
        if (!frmSelectSalidaPlanilla)
            frmSelectSalidaPlanilla = new TfrmSelectSalidaPlanilla();
    });
    return true;
}
