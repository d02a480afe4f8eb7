#pragma once
// One stock movement of the deposit's warehouse (a row of CARGA001, which other programs of
// the deposit keep too), keyed by movement number and year. The program itself reads and
// writes only the package type; the whole record with its load, save, state and balance is
// kept so that the shared row format lives in one place.
#include "QelQuery.h"
#include "dp_imagenes_mov.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

class __linea {
public:
    explicit __linea(DBConn* db);
    ~__linea();
    __linea(const __linea&) = delete;
    __linea& operator=(const __linea&) = delete;

    // Package type of a movement; empty when the movement has no row.
    QString doy_tipo_bulto(double movimiento, int ano);
    // Package types of many movements in a statement per hundred movements, each found under
    // clave_movimiento of its number and year; a movement without a row has no entry.
    QHash<QString, QString> doy_tipos_bulto(const QList<QPair<double, int>>& movimientos);
    static QString clave_movimiento(double movimiento, int ano);
    // Stores the package type of an existing movement. A movement that has no row is never
    // created here: nothing changes and the answer is false.
    bool seteo_tipo_bulto(double movimiento, int ano, const QString& bulto);

    // Loads the record; year 0 looks the movement up by number alone. The images are not
    // loaded. False when there is no such row (the record is then cleared).
    bool cargo(double movimiento, int ano, bool cargar_ubicaciones = false);
    // Writes the record, its images and its recomputed balance in one transaction, inserting
    // the row first when it is new.
    bool salvo();
    void inicializar();
    void set_estado(double movimiento, int ano, int estado);
    void set_saldo(double movimiento, int ano, double saldo);
    bool existe(double movimiento, int ano);
    double doy_saldo(double movimiento, double salida, int ano);

    TQelQuery cons;
    TQelQuery cons1;
    TQelQuery cons2;
    TQelQuery cons_saldos;

    QString padre;
    QString bl;
    int conoc = 0;
    QString ReferenciaCli;
    int TipoMercaderia = 0;
    int numero = 0;
    QString tipo_reg;
    double bruto = 0;
    QString tipobulto;
    double totalbulto = 0;
    QString CodParAR;
    QString marcas;
    QString descrip;
    QString deposito;
    double movimiento = 0;
    double salida = 0;
    double mov_ref = 0;
    QString producto;
    QString mercpeli;
    QString sustpeli;
    QString tipooper;
    QString coddoccons;
    QString nrodoccons;
    QString consignatario;
    QString endoso;
    QDateTime fecha_endoso;
    double nroActaEmis = 0;
    QString textacta;
    double saldo = 0;
    double saldo_frac = 0;
    int estado = 0;
    int depo_origen = 0;
    int ano_mov = 0;
    int ano_mov_ref = 0;
    int usuario = 0;
    double linea_padre = 0;
    bool numerado = false;
    bool tr_anp = false;
    bool numerado_anp = false;
    QDateTime fecha;
    QDateTime ing_terr_nac;
    QString ubicacion;
    double ot = 0;
    QString id_operacion;
    QString agente;
    double bultos_oper = 0;
    double kilos_oper = 0;
    double salida_anp = 0;
    int activo = 0;
    QString desglose;
    QString cliente;
    QString ClienteFactMens;
    bool facturada = false;
    int tarifa = 0;
    double cif = 0;
    double area = 0;
    double volumen = 0;
    bool revision = false;
    int prendado = 0;
    QString obs_prenda;
    QString emp_prenda;
    int endosos = 0;
    bool consolidado = false;
    bool acta = false;
    double bruto_acta = 0;
    double bultos_acta = 0;
    QString tipo_bultos_acta;
    QDateTime Primer_Fecha_Facturacion;
    QDateTime fecha_ini_act;
    int carpeta = 0;
    int Origen = 0;
    double saldopeso = 0;
    double saldocif = 0;
    double saldovol = 0;
    double saldoarea = 0;
    QString onu;
    int amparo = 0;
    int condicion = 0;
    QString observaciones;
    int habilitado = 0;
    bool bloqueado = false;
    bool env_cont = false;
    QString motivo_acta;
    QString imagen;
    QString rutUsuarioZF;
    bool autoconsumible = false;
    int TipoCarga = 0;
    int propietario = 0;

    __imagenes_mov imagenes;
    QStringList lista_movimientos_padre;

private:
    void leo_registro();
    QString desglose_del_cliente();
    QString fecha_literal(const QDateTime& d) const;
    QString bool_literal(bool v) const;

    DBConn* m_db;
};
