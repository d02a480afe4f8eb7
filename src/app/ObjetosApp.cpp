#include "ObjetosApp.h"

#include "BloqueoConNombre.h"
#include "DialectoSQL.h"

TX509Signer* Signer = nullptr;
TX509Certificate* Cert = nullptr;
TSoapDNA* SoapDna = nullptr;

// The objects live until the process ends; nothing frees them one by one.
void inicializo_objetos(DBConn* dbDepo, DBConn* dbAdu) {
    // The objects add the tables and columns they lack; stations starting at the same moment
    // on a database not yet set up do that work one after the other.
    const QString ocupado =
        QStringLiteral("Otra estación está preparando la base de datos %1 desde hace más de un "
                       "minuto; intente abrir el programa de nuevo más tarde.");
    const TBloqueoConNombre catalogo(dbAdu, QStringLiteral("arranque.catalogo"), 60,
                                     ocupado.arg(QStringLiteral("ADUANA_DEPO")));
    const TBloqueoConNombre deposito(dbDepo, QStringLiteral("arranque.deposito"), 60,
                                     ocupado.arg(QStringLiteral("AMPARO")));
    _aduanas = new Taduanas(dbAdu, false);
    _transportes = new TTipo_transp(dbAdu, false);
    _uc = new TUc(dbAdu, false);
    _paises = new TPaises(dbAdu, QString());
    _tipo_doc = new Ttipo_doc(dbAdu, false);
    _bultos = new Tbultos(dbAdu, false);
    _depositos = new Tdeposito(dbAdu);
    // The deposit's own tables live in the request database.
    _consignatario = new __cliente(dbDepo, dbDepo);
    _consignatarios = new __cliente(dbDepo, dbDepo);
    _Amparo = new TSolAmparo(dbDepo, dbDepo);
    _configuracion = new __configuracion(dbDepo);
    _linea = new __linea(dbDepo);
    Signer = new TX509Signer();
    Cert = new TX509Certificate();
    // Opens the "WS" data source and goes on without it when it cannot.
    SoapDna = new TSoapDNA();
    tiene_factura = false;
    tiene_tally = false;
    tiene_desglose = false;
    _configuracion->cargo();
}
