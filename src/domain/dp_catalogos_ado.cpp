// The catalogues built on a connection that detects its engine (TADOConnectionEx): the same
// catalogues, whose queries follow the engine that the connection found.
#include "ConexionConMotor.h"
#include "dp_bultos.h"
#include "dp_catalogos.h"
#include "dp_paises.h"

Taduanas::Taduanas(TADOConnectionEx* ado, bool Cod) : Taduanas(static_cast<DBConn*>(ado), Cod) {}

TTipo_transp::TTipo_transp(TADOConnectionEx* ado, bool Cod)
    : TTipo_transp(static_cast<DBConn*>(ado), Cod) {}

TUc::TUc(TADOConnectionEx* ado, bool Cod) : cons(ado) {
    Data = QelDataSet->CreateDataSet("DUA00023", &cons, QString(), Cod, 2, QString(), QString());
    DataImp = QelDataSet->CopyDataSet(*Data, QString());
}

Ttipo_doc::Ttipo_doc(TADOConnectionEx* ado, bool Cod) : Ttipo_doc(static_cast<DBConn*>(ado), Cod) {}

Tbultos::Tbultos(TADOConnectionEx* ado, bool Cod) : Tbultos(static_cast<DBConn*>(ado), Cod) {}

TPaises::TPaises(TADOConnectionEx* ado, const QString& where)
    : TPaises(static_cast<DBConn*>(ado), where) {}
