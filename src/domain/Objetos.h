#pragma once
// The program-wide shared objects of the domain. The program start creates them once and they
// live until the program ends.
#include "dp_configuracion.h"
#include "ob_Amparo.h"

class __linea;
class Tdeposito;

extern TSolAmparo* _Amparo;
extern __configuracion* _configuracion;
extern __linea* _linea;
extern Tdeposito* _depositos;

extern int nro_deposito;

extern bool tiene_factura;
extern bool tiene_tally;
extern bool tiene_desglose;
