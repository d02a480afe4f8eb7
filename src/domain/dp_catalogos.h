#pragma once
// The customs catalogues read from the catalogue database: customs offices, transport types,
// commercial units and document types. Each copies its table into memory once, when it is
// created, and answers names for codes, codes for names and pick lists from that copy.
#include "Obj_DataSet.h"
#include "QelQuery.h"

#include <QDateTime>
#include <QString>

#include <memory>

class QComboBox;
class TADOConnectionEx;

// Reading the current row of a copy: a column the copy lacks reads as empty or 0.
QString valor_texto(const TQelClientDataset* d, const QString& campo);
int valor_entero(const TQelClientDataset* d, const QString& campo);
// A pick list of one item has it selected; any other has none.
void selecciono_unico(QComboBox* combo);

class Taduanas {
public:
    Taduanas(DBConn* Db, bool Cod);
    Taduanas(TADOConnectionEx* ado, bool Cod);

    int doy_codigo(const QString& nom);
    QString doy_nombre(int cod);
    QString doy_nombre_Impr(int cod);
    bool inicializo();
    bool cargo_nombre(const QString& nom);
    bool cargo_codigo(int cod);
    // Offices valid at a date (every office for a zero date), names only, in table order.
    void cargo_combo(QComboBox* combo, const QDateTime& fecha);
    // Offices that take cover requests, read from the database, by name.
    void cargo_combo_derivado(QComboBox* combo, const QDateTime& fecha);

    TQelQuery cons;
    std::unique_ptr<TQelClientDataset> Data;
    std::unique_ptr<TQelClientDataset> DataImp;
    int codigo = 0;
    QString nombre;
};

class TTipo_transp {
public:
    TTipo_transp(DBConn* Db, bool Cod);
    TTipo_transp(TADOConnectionEx* ado, bool Cod);

    int doy_codigo(const QString& nom);
    QString doy_nombre(int cod);
    QString doy_nombre_Impr(int cod);
    // Every transport type (only those with a cost when costo) with its code attached.
    void cargo_combo(QComboBox* combo, bool costo);
    void cargo_combo_terrestre(QComboBox* combo);
    // Deletes every other transport type from the table.
    void asigno_transporte_por_defecto(int cod);

    TQelQuery cons;
    std::unique_ptr<TQelClientDataset> Data;
    std::unique_ptr<TQelClientDataset> DataImp;
};

class TUc {
public:
    // Creates the table when the engine says that it is missing.
    TUc(DBConn* Db, bool Cod);
    // Takes the table as it is: no probe, no creation; the codes of the main copy are
    // "codigo" filled to width 2.
    TUc(TADOConnectionEx* ado, bool Cod);

    int doy_codigo(const QString& nom);
    QString doy_nombre(int cod);
    QString doy_nombreImpr(int cod);
    QString doy_solo_nombre(int cod);
    // Empty when the unit is unknown or the table has no authority codes.
    QString doy_codigoDNA(int cod);
    QString doy_nombreImprPorCodigoDNA(const QString& codDna);
    bool tabla_existe();
    void crear_tabla_uc();
    void cargo_combo(QComboBox* combo);
    void cargo_combo_mas_blanco(QComboBox* combo);

    TQelQuery cons;
    std::unique_ptr<TQelClientDataset> Data;
    std::unique_ptr<TQelClientDataset> DataImp;
};

class Ttipo_doc {
public:
    Ttipo_doc(DBConn* Db, bool Cod);
    Ttipo_doc(TADOConnectionEx* ado, bool Cod);

    int doy_codigo(const QString& nom);
    QString doy_nombre(int cod);
    QString doy_nombre(const QString& cod);
    QString doy_codigo_DGI(int cod);
    void cargo_combo(QComboBox* combo);
    // Every document type but the internal number (code 0), with its code attached.
    void cargo_combo_sin_interno(QComboBox* combo);

    TQelQuery cons;
    std::unique_ptr<TQelClientDataset> Data;
};
