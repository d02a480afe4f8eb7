#include "Objetos.h"

Taduanas* _aduanas = nullptr;
TTipo_transp* _transportes = nullptr;
TUc* _uc = nullptr;
TPaises* _paises = nullptr;
Ttipo_doc* _tipo_doc = nullptr;
Tbultos* _bultos = nullptr;
Tdeposito* _depositos = nullptr;

__cliente* _consignatario = nullptr;
__cliente* _consignatarios = nullptr;
TSolAmparo* _Amparo = nullptr;
__configuracion* _configuracion = nullptr;
__linea* _linea = nullptr;

int nro_deposito = 0;

bool tiene_factura = false;
bool tiene_tally = false;
bool tiene_desglose = false;
